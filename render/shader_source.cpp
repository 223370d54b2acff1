#include "render/shader_source.h"

#include <string_view>

namespace {

ShaderSourceLookup& Lookup()
{
    static ShaderSourceLookup lookup;
    return lookup;
}

// Shaders that differ from another only by a define are stored once: the
// variant is that source with its defines added after the #version line.
struct ShaderVariant {
    std::u16string_view name;
    std::u16string_view source;
    std::string_view defines;
};

constexpr ShaderVariant kShaderVariants[] = {
    {u"DR_FX_GAUSH_PSH", u"DR_FX_GAUSS_PSH", "#define BLUR_AXIS ivec2(1, 0)\n"},
    {u"DR_FX_GAUSV_PSH", u"DR_FX_GAUSS_PSH", "#define BLUR_AXIS ivec2(0, 1)\n"},
};

// The defines go after the first line (GLSL wants #version first); a #line
// keeps the compiler's line numbers those of the stored source.
void InsertDefines(std::string& text, std::string_view defines)
{
    const std::size_t end = text.find('\n');
    const std::size_t at = end == std::string::npos ? text.size() : end + 1;
    std::string inserted(defines);
    if (end == std::string::npos)
        inserted.insert(0, "\n");
    inserted += "#line 2\n";
    text.insert(at, inserted);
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
    if (!lookup)
        return false;
    for (const ShaderVariant& variant : kShaderVariants) {
        if (variant.name != name)
            continue;
        if (!lookup(std::u16string(variant.source), text) || text.empty())
            return false;
        InsertDefines(text, variant.defines);
        return true;
    }
    return lookup(name, text) && !text.empty();
}
