#pragma once
// Shader sources are named items of the resource package. The render layer
// asks for them through one function the application sets at start-up (the
// resource package lookup); until then every source is missing, and a
// missing source leaves its shader stage empty. A few names are variants
// made from another source with a define (the two blur directions).
#include <functional>
#include <string>

// Fills `text` with the source stored under `name`; false when there is none.
using ShaderSourceLookup = std::function<bool(const std::u16string& name, std::string& text)>;

void SetShaderSourceLookup(ShaderSourceLookup lookup);
bool FindShaderSource(const std::u16string& name, std::string& text);
