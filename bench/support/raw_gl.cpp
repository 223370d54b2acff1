/*
 * Wraps raw OpenGL objects in small owners for drawing beside the render layer. RawGl comes first:
 * it makes the surface's context current and fills the function pointers the rest calls through.
 * The target, the pipeline and the binding keeper hold a reference to it and call it in their
 * destructors, so it must outlive them. Objects are created and filled by name, so setting them up
 * leaves the current bindings alone.
 */
#include "bench/support/raw_gl.h"

#include "tests/support/shader_files.h"

bool ReadBenchShader(const std::u16string& name, std::string& text)
{
    return kzr_test::ReadSourceShader(name, text);
}

RawGl::RawGl(platform::GpuSurface& gpu)
{
    gpu.MakeCurrent();
// The # operator turns the member's name into GL's own: CreateBuffers is looked up as
// "glCreateBuffers". A new entry point needs only a new row in the list.
#define KZR_RAW_GL_LOAD(type, name) name = reinterpret_cast<type>(gpu.GetProcAddress("gl" #name));
    KZR_RAW_GL_FUNCTIONS(KZR_RAW_GL_LOAD)
#undef KZR_RAW_GL_LOAD
    ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
}

RawBindingsKept::RawBindingsKept(const RawGl& gl) : gl(gl)
{
    gl.GetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    gl.GetIntegerv(GL_VIEWPORT, viewport);
}

// Puts back just what the constructor read. Uniform buffers, textures, samplers and the read
// framebuffer keep whatever the peer bound.
RawBindingsKept::~RawBindingsKept()
{
    gl.BindProgramPipeline(GLuint(pipeline));
    gl.BindVertexArray(GLuint(vertexArray));
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

RawTarget::RawTarget(const RawGl& gl, int width, int height) : gl(gl), width(width), height(height)
{
    gl.CreateFramebuffers(1, &framebuffer);
    gl.CreateRenderbuffers(1, &colour);
    gl.CreateRenderbuffers(1, &depth);
    gl.NamedRenderbufferStorage(colour, GL_RGBA8, width, height);
    gl.NamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, width, height);
    gl.NamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    // Depth and stencil share one packed renderbuffer, hence the combined attachment point.
    gl.NamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
}

RawTarget::~RawTarget()
{
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteRenderbuffers(1, &colour);
    gl.DeleteRenderbuffers(1, &depth);
}

// Leaves the target bound for the draws that follow. The clears name the framebuffer and ignore
// the viewport, but write masks and the scissor test still apply to them.
void RawTarget::BindAndClear() const
{
    static const float kBlack[4] = {0, 0, 0, 1};
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    gl.Viewport(0, 0, width, height);
    gl.ClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
    gl.ClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, kBlack);
}

std::vector<std::uint8_t> RawTarget::ReadPixels() const
{
    // Four bytes a pixel keep every row a multiple of 4, so GL's default pack alignment adds no
    // padding: 256 x 256 needs exactly 262144 bytes.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The read binding goes to the default framebuffer, not back to what was bound before.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

namespace {

GLuint CompileText(const RawGl& gl, GLenum stage, std::string text, const char* entry)
{
    // GLSL wants #version ahead of other code, so the define goes in after the first line. It
    // renames the entry point, as in "#define vs_main main". With no newline at all, npos + 1
    // wraps to 0 and the define lands in front.
    const std::size_t eol = text.find('\n') + 1;
    text.insert(eol, std::string("#define ") + entry + " main\n");
    const char* sources[] = {text.c_str()};
    // Compiles and links in one call into a separable program, the kind a pipeline stage accepts.
    return gl.CreateShaderProgramv(stage, 1, sources);
}

GLuint Compile(const RawGl& gl, GLenum stage, const std::u16string& name, const char* entry)
{
    std::string text;
    ReadBenchShader(name, text);
    const std::size_t eol = text.find('\n') + 1;
    text.insert(eol, std::string("#define ") + entry + " main\n");
    const char* sources[] = {text.c_str()};
    return gl.CreateShaderProgramv(stage, 1, sources);
}

} // namespace

RawPipeline::RawPipeline(const RawGl& gl, const std::u16string& vertexShader, const std::u16string& pixelShader)
    : gl(gl)
{
    vertex = Compile(gl, GL_VERTEX_SHADER, vertexShader, "vs_main");
    pixel = Compile(gl, GL_FRAGMENT_SHADER, pixelShader, "ps_main");
    gl.CreateProgramPipelines(1, &pipeline);
    gl.UseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
    gl.UseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixel);
}

RawPipeline::RawPipeline(const RawGl& gl, const char* vertexSource, const char* pixelSource) : gl(gl)
{
    vertex = CompileText(gl, GL_VERTEX_SHADER, vertexSource, "vs_main");
    gl.CreateProgramPipelines(1, &pipeline);
    gl.UseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
    // Without a pixel source, pixel stays 0 and the fragment stage stays empty.
    if (pixelSource) {
        pixel = CompileText(gl, GL_FRAGMENT_SHADER, pixelSource, "ps_main");
        gl.UseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixel);
    }
}

RawPipeline::~RawPipeline()
{
    gl.BindProgramPipeline(0);
    gl.DeleteProgramPipelines(1, &pipeline);
    gl.DeleteProgram(vertex);
    // GL ignores the name 0, so a vertex-only pipeline takes the same path.
    gl.DeleteProgram(pixel);
}

RawMesh MakeRawMesh(const RawGl& gl, const void* vertices, std::size_t vertexBytes, const std::uint32_t* indices,
                    std::size_t indexCount)
{
    RawMesh mesh;
    gl.CreateBuffers(1, &mesh.vertices);
    gl.NamedBufferData(mesh.vertices, GLsizeiptr(vertexBytes), vertices, GL_STATIC_DRAW);
    gl.CreateBuffers(1, &mesh.indices);
    gl.NamedBufferData(mesh.indices, GLsizeiptr(indexCount * sizeof *indices), indices, GL_STATIC_DRAW);
    mesh.count = GLsizei(indexCount);
    gl.CreateVertexArrays(1, &mesh.layout);
    const GLint sizes[3] = {3, 3, 2};
    // Byte offsets of 4-byte floats: 3 put the normal at 12, 3 more the texture coordinate at 24,
    // and its 2 end at 32, the stride given below.
    const GLuint offsets[3] = {0, 12, 24};
    for (GLuint a = 0; a < 3; ++a) {
        gl.EnableVertexArrayAttrib(mesh.layout, a);
        gl.VertexArrayAttribFormat(mesh.layout, a, sizes[a], GL_FLOAT, GL_FALSE, offsets[a]);
        gl.VertexArrayAttribBinding(mesh.layout, a, 0);
    }
    gl.VertexArrayVertexBuffer(mesh.layout, 0, mesh.vertices, 0, 32);
    gl.VertexArrayElementBuffer(mesh.layout, mesh.indices);
    return mesh;
}

int LitPixels(const std::vector<std::uint8_t>& rgba, bool anyChannel)
{
    int lit = 0;
    // Alpha is not looked at, so a target cleared to opaque black counts 0. The step relies on a
    // size that is a multiple of 4.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        lit += anyChannel ? (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0 : rgba[i] > 0;
    return lit;
}
