/*
 * Exercises CXShader together with the source lookup that feeds it: compiling by name or from
 * text, choosing an entry point, checking input layouts and chaining constant buffers.
 * CompileNamed gets the text of each stage through the lookup installed by SetShaderSourceLookup.
 * The fixture installs one that reads source files before each test and removes it afterwards, so
 * a test may replace it without restoring it. The closing tests feed the lookup from the built
 * resource package, which checks that the packaged names compile and fit their vertex formats.
 */
#include "render/shader.h"

#include "render/land_mesh.h"
#include "render/shader_source.h"

#include "render_fixture.h"

using kzr_test::RenderTest;

namespace {

class ShaderTest : public RenderTest {};

// A name without source is not an error: CompileNamed still returns S_OK and leaves that stage
// empty. Callers therefore have to ask HasVertexShader and HasPixelShader, as the return value
// does not tell the two outcomes apart.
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
    // Takes away the lookup that the fixture installed. With none set, a name counts as not found
    // and does not fail the compile.
    SetShaderSourceLookup(nullptr);
    CXShader shader;
    shader.Init(device.get(), 1);
    EXPECT_EQ(shader.CompileNamed(u"LINEFIT_VSH", u"LINE_PSH"), S_OK);
    EXPECT_FALSE(shader.HasVertexShader());
    EXPECT_FALSE(shader.HasPixelShader());
}

// The two blur directions are one stored source: each name gets it with its
// own axis defined right after the #version line, and a line mark that keeps
// the compiler's line numbers those of the stored file.
TEST_F(ShaderTest, BlurDirectionsAreMadeFromOneSourceWithTheirAxisDefined)
{
    int asked = 0;
    // Knows a single name and counts the questions, so the test sees which name the search really
    // asks for. The counter is captured by reference and must outlive this lookup.
    SetShaderSourceLookup([&asked](const std::u16string& name, std::string& text) {
        ++asked;
        if (name != u"DR_FX_GAUSS_PSH")
            return false;
        text = "#version 450 core\nvoid ps_main() {}\n";
        return true;
    });
    // In the expanded texts ps_main stands on the fourth line, but the line mark gives it number
    // 2, its place in the stored text. The stored name itself comes back unchanged.
    const struct {
        const char16_t* name;
        const char* expected;
    } cases[] = {
        {u"DR_FX_GAUSH_PSH", "#version 450 core\n#define BLUR_AXIS ivec2(1, 0)\n#line 2\nvoid ps_main() {}\n"},
        {u"DR_FX_GAUSV_PSH", "#version 450 core\n#define BLUR_AXIS ivec2(0, 1)\n#line 2\nvoid ps_main() {}\n"},
        {u"DR_FX_GAUSS_PSH", "#version 450 core\nvoid ps_main() {}\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_TRUE(FindShaderSource(c.name, text));
        EXPECT_EQ(text, c.expected);
    }
    // Three searches and three questions: a direction's own name is not tried first, the stored
    // name is asked for at once.
    EXPECT_EQ(asked, 3);

    // Without the stored source a variant is missing too.
    SetShaderSourceLookup([](const std::u16string&, std::string&) { return false; });
    // Filled beforehand to show that a failed search empties the output, so a caller cannot go on
    // with text from an earlier call.
    std::string text = "left over";
    EXPECT_FALSE(FindShaderSource(u"DR_FX_GAUSV_PSH", text));
    EXPECT_TRUE(text.empty());
}

TEST_F(ShaderTest, BrokenSourceFailsAndKeepsNoCode)
{
    const std::string broken = "#version 450 core\nvoid vs_main() { this is not glsl }\n";
    CXShader shader;
    shader.Init(device.get(), 1);
    // Text that does not compile gives E_FAIL, unlike a missing name, and the reason can be read
    // from the compile log.
    EXPECT_EQ(shader.CompileVertexShader(broken.data(), broken.size()), E_FAIL);
    EXPECT_FALSE(shader.HasVertexShader());
    EXPECT_FALSE(shader.GetCompileLog().empty());
}

TEST_F(ShaderTest, EntryPointPicksTheFunctionThatRuns)
{
    // GLSL starts at main, which this text lacks, so the entry name passed in decides which
    // function becomes the start. The same text and shader object are compiled again for each
    // name, and a name that the text does not define fails.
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
    // The compile has to come first, because CreateInputLayout compares the flags with the inputs
    // of the vertex shader.
    ASSERT_EQ(shader.CompileNamed(u"SPRITE_VSH", u"SPRITE_PSH"), S_OK);
    const int sprite[] = {0x1, 0x20, 0x100};
    // No flags at all, or position and colour without the texture coordinate, leave a shader input
    // unfed and are refused. HasInputLayout stays false after both.
    EXPECT_EQ(shader.CreateInputLayout(sprite, 0), E_FAIL);
    EXPECT_EQ(shader.CreateInputLayout(sprite, 2), E_FAIL);
    EXPECT_FALSE(shader.HasInputLayout());
    // The right number of flags is not enough: 0x4 stands where 0x100 is needed. The success after
    // it shows that a refusal does not block a later attempt on the same shader.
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
    // A repeated key adds a further buffer and does not replace the first. The chain then reads
    // 100 with 64 bytes, 200 with 80, 100 with 256, so a walk from the front meets the newer 100
    // first.
    EXPECT_EQ(shader.AddConstantBuffer(100, kConstantStageVertex, 64), S_OK);
    CXConstant* first = shader.GetFirstConstant();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetKey(), 100);
    EXPECT_EQ(first->GetSize(), 64u); // the newer of the two with key 100
    // GetNext returns the general link type, and the cast holds because this chain was filled by
    // AddConstantBuffer alone.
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
    // Refers to the local package, which must stay loaded for as long as the lookup can be called.
    // Returning false for absent data is what turns a missing name into an empty stage.
    SetShaderSourceLookup([&package](const std::u16string& name, std::string& text) {
        std::uint64_t size = 0;
        const std::uint8_t* data = package.GetData(name.c_str(), &size);
        if (!data)
            return false;
        // Copies exactly size bytes, so the text does not depend on a terminating zero in the
        // package data.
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

// Every shader set of the line, sprite and text layers, and every name the
// package keeps as another's source, compiles from the built package with the
// input layout of its vertex format.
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
    // The flags stand in the order of the vertex members, and each list has to feed the inputs of
    // the shaders it is paired with below. The land list is copied from the first seven entries of
    // kLandVertexFormat.
    const std::vector<int> lines{0x1, 0x20}, sprites2D{0x1, 0x20, 0x100}, sprites3D{0x1, 0x1000, 0x20, 0x100};
    const std::vector<int> cars{0x1, 0x1000, 0x100}, land(kLandVertexFormat, kLandVertexFormat + 7);
    const struct {
        const char16_t* vertex;
        const char16_t* pixel;
        // Held by reference, so the vectors above have to live as long as this table.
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
        // Names that share one stored source with another.
        {u"TRAINW_VSH", u"TRAINW_PSH", cars},
        {u"TRAINB_VSH", u"TRAINB_PSH", cars},
        {u"DR_TRAIN_VSH", u"DR_TRAIN_PSH", cars},
        {u"DR_LAND3D_VSH", u"DR_LAND3D_PSH", land},
        {u"DR_FX_VSH", u"DR_FX_GAUSH_PSH", sprites2D},
        {u"DR_FX_VSH", u"DR_FX_GAUSV_PSH", sprites2D},
    };
    for (const auto& set : sets) {
        CXShader shader;
        shader.Init(device.get(), 1);
        // Labels failures with the pixel shader's name, which is unique in the table, whereas
        // DR_SPRITE3D_VSH alone appears in four sets.
        const std::string name = platform::Utf16ToUtf8(set.pixel);
        EXPECT_EQ(shader.CompileNamed(set.vertex, set.pixel), S_OK) << name << ": " << shader.GetCompileLog();
        // Needed besides the S_OK above, because a name missing from the package would also return
        // S_OK.
        EXPECT_TRUE(shader.HasVertexShader()) << name;
        EXPECT_TRUE(shader.HasPixelShader()) << name;
        EXPECT_EQ(shader.CreateInputLayout(set.layout.data(), int(set.layout.size())), S_OK) << name;
    }
}

} // namespace
