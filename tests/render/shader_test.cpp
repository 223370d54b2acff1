#include "render/shader.h"

#include "render_fixture.h"

using kzr_test::RenderTest;

namespace {

class ShaderTest : public RenderTest {};

TEST_F(ShaderTest, NamedSourcesCompileAndAMissingOneLeavesItsStageEmpty)
{
    struct Case {
        const char16_t* vertex;
        const char16_t* pixel;
        bool hasVertex, hasPixel;
    } cases[] = {
        {u"LINEFIT_VSH", u"LINE_PSH", true, true},
        {u"LINEFIT_VSH", u"NO_SUCH_PSH", true, false},
        {u"NO_SUCH_VSH", u"LINE_PSH", false, true},
        {u"SPRITE_VSH", u"SPRITE_PSH", true, true},
    };
    for (const Case& c : cases) {
        CXShader shader;
        shader.Init(device.get(), 1);
        EXPECT_EQ(shader.CompileNamed(c.vertex, c.pixel), S_OK) << shader.GetCompileLog();
        EXPECT_EQ(shader.HasVertexShader(), c.hasVertex);
        EXPECT_EQ(shader.HasPixelShader(), c.hasPixel);
    }
}

TEST_F(ShaderTest, WithoutSourceLookupEveryStageStaysEmpty)
{
    SetShaderSourceLookup(nullptr);
    CXShader shader;
    shader.Init(device.get(), 1);
    EXPECT_EQ(shader.CompileNamed(u"LINEFIT_VSH", u"LINE_PSH"), S_OK);
    EXPECT_FALSE(shader.HasVertexShader());
    EXPECT_FALSE(shader.HasPixelShader());
}

TEST_F(ShaderTest, BrokenSourceFailsAndKeepsNoCode)
{
    const std::string broken = "#version 450 core\nvoid vs_main() { this is not glsl }\n";
    CXShader shader;
    shader.Init(device.get(), 1);
    EXPECT_EQ(shader.CompileVertexShader(broken.data(), broken.size()), E_FAIL);
    EXPECT_FALSE(shader.HasVertexShader());
    EXPECT_FALSE(shader.GetCompileLog().empty());
}

TEST_F(ShaderTest, EntryPointPicksTheFunctionThatRuns)
{
    const std::string source = "#version 450 core\n"
                               "layout(location = 0) out vec4 colour;\n"
                               "void ps_red() { colour = vec4(1, 0, 0, 1); }\n"
                               "void ps_main() { colour = vec4(0, 1, 0, 1); }\n";
    CXShader shader;
    shader.Init(device.get(), 1);
    EXPECT_EQ(shader.CompilePixelShader(source.data(), source.size(), "ps_red"), S_OK) << shader.GetCompileLog();
    EXPECT_EQ(shader.CompilePixelShader(source.data(), source.size()), S_OK) << shader.GetCompileLog();
    EXPECT_EQ(shader.CompilePixelShader(source.data(), source.size(), "ps_none"), E_FAIL);
}

TEST_F(ShaderTest, InputLayoutMustCoverEveryShaderInput)
{
    CXShader shader;
    shader.Init(device.get(), 1);
    ASSERT_EQ(shader.CompileNamed(u"SPRITE_VSH", u"SPRITE_PSH"), S_OK);
    const int sprite[] = {0x1, 0x20, 0x100};
    EXPECT_EQ(shader.CreateInputLayout(sprite, 0), E_FAIL);
    EXPECT_EQ(shader.CreateInputLayout(sprite, 2), E_FAIL);
    EXPECT_FALSE(shader.HasInputLayout());
    const int unknown[] = {0x1, 0x20, 0x4};
    EXPECT_EQ(shader.CreateInputLayout(unknown, 3), E_FAIL);
    EXPECT_EQ(shader.CreateInputLayout(sprite, 3), S_OK);
    EXPECT_TRUE(shader.HasInputLayout());
}

TEST_F(ShaderTest, ConstantBuffersAreListedNewestFirst)
{
    CXShader shader;
    shader.Init(device.get(), 100);
    EXPECT_EQ(shader.AddConstantBuffer(100, kConstantStageVertex, 256), S_OK);
    EXPECT_EQ(shader.AddConstantBuffer(200, kConstantStagePixel, 80), S_OK);
    EXPECT_EQ(shader.AddConstantBuffer(100, kConstantStageVertex, 64), S_OK);
    CXConstant* first = shader.GetFirstConstant();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetKey(), 100);
    EXPECT_EQ(first->GetSize(), 64u); // the newer of the two with key 100
    auto* second = static_cast<CXConstant*>(first->GetNext());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetKey(), 200);
    EXPECT_EQ(second->GetStage(), kConstantStagePixel);
    EXPECT_EQ(CLinkTree::CountChain(first), 3);
}

} // namespace

#include "core/store/resource_package.h"

namespace {

// The application wires the lookup to its resource package like this.
TEST_F(ShaderTest, SourcesComeFromTheBuiltResourcePackage)
{
    CAResource package;
    ASSERT_EQ(package.Load(u"kzrqj_r100", false, nullptr), S_OK); // from the program folder
    SetShaderSourceLookup([&package](const std::u16string& name, std::string& text) {
        std::uint64_t size = 0;
        const std::uint8_t* data = package.GetData(name.c_str(), &size);
        if (!data)
            return false;
        text.assign(reinterpret_cast<const char*>(data), size_t(size));
        return true;
    });
    CXShader shader;
    shader.Init(device.get(), 1);
    EXPECT_EQ(shader.CompileNamed(u"LINEFIT_VSH", u"LINE_PSH"), S_OK) << shader.GetCompileLog();
    EXPECT_TRUE(shader.HasVertexShader());
    EXPECT_TRUE(shader.HasPixelShader());
}

} // namespace

namespace {

// Every shader set of the line, sprite and text layers compiles from the
// built package, with the input layout of its vertex format.
TEST_F(ShaderTest, LineSpriteAndTextShaderSetsCompileFromThePackage)
{
    CAResource package;
    ASSERT_EQ(package.Load(u"kzrqj_r100", false, nullptr), S_OK);
    SetShaderSourceLookup([&package](const std::u16string& name, std::string& text) {
        std::uint64_t size = 0;
        const std::uint8_t* data = package.GetData(name.c_str(), &size);
        if (!data)
            return false;
        text.assign(reinterpret_cast<const char*>(data), size_t(size));
        return true;
    });
    const std::vector<int> lines{0x1, 0x20}, sprites2D{0x1, 0x20, 0x100}, sprites3D{0x1, 0x1000, 0x20, 0x100};
    const struct {
        const char16_t* vertex;
        const char16_t* pixel;
        const std::vector<int>& layout;
    } sets[] = {
        {u"LINEFIT_VSH", u"LINE_PSH", lines},
        {u"SPRITE_VSH", u"SPRITE_PSH", sprites2D},
        {u"SPRITE_VSH", u"SPRITE_FONT_PSH", sprites2D},
        {u"LINE3D_VSH", u"LINE3D_PSH", lines},
        {u"DR_LINE3D_VSH", u"DR_LINE3D_PSH", lines},
        {u"SPRITE3D_VSH", u"SPRITE3D_PSH", sprites3D},
        {u"DR_SPRITE3D_VSH", u"DR_SPRITE3D_PSH", sprites3D},
        {u"DR_SPRITE3D_VSH", u"DR_SPRITE3D_ALP_PSH", sprites3D},
        {u"DR_SPRITE3D_VSH", u"DR_SPRITE3D_MUL_PSH", sprites3D},
        {u"DR_SPRITE3D_VSH", u"DR_SPRITE3D_ADD_PSH", sprites3D},
    };
    for (const auto& set : sets) {
        CXShader shader;
        shader.Init(device.get(), 1);
        const std::string name = platform::Utf16ToUtf8(set.pixel);
        EXPECT_EQ(shader.CompileNamed(set.vertex, set.pixel), S_OK) << name << ": " << shader.GetCompileLog();
        EXPECT_TRUE(shader.HasVertexShader()) << name;
        EXPECT_TRUE(shader.HasPixelShader()) << name;
        EXPECT_EQ(shader.CreateInputLayout(set.layout.data(), int(set.layout.size())), S_OK) << name;
    }
}

} // namespace
