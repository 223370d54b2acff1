#include "render/shader_source.h"

namespace {

ShaderSourceLookup& Lookup()
{
    static ShaderSourceLookup lookup;
    return lookup;
}

} // namespace

void SetShaderSourceLookup(ShaderSourceLookup lookup)
{
    Lookup() = std::move(lookup);
}

bool FindShaderSource(const std::u16string& name, std::string& text)
{
    text.clear();
    const ShaderSourceLookup& lookup = Lookup();
    return lookup && lookup(name, text) && !text.empty();
}
