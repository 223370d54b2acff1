#pragma once
// Plain GL 4.5 for the benchmarks' peers: the entry points loaded once from
// a surface, an off-screen target, a program pipeline compiled straight
// from resources/shaders/, and the source lookup the render layer uses in
// benchmarks. A peer does the same work as the render layer with nothing
// of ours in between.
#include <GL/glcorearb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/gpu_surface.h"

// resources/shaders/<name>.glsl of the source tree; false when missing.
bool ReadBenchShader(const std::u16string& name, std::string& text);

#define KZR_RAW_GL_FUNCTIONS(X)                                            \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                               \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                               \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                           \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData)                     \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                     \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                     \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib)           \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat)           \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding)         \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer)           \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer)         \
    X(PFNGLCREATESHADERPROGRAMVPROC, CreateShaderProgramv)                 \
    X(PFNGLCREATEPROGRAMPIPELINESPROC, CreateProgramPipelines)             \
    X(PFNGLDELETEPROGRAMPIPELINESPROC, DeleteProgramPipelines)             \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                               \
    X(PFNGLUSEPROGRAMSTAGESPROC, UseProgramStages)                         \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                     \
    X(PFNGLBINDPROGRAMPIPELINEPROC, BindProgramPipeline)                   \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                           \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                             \
    X(PFNGLBINDBUFFERRANGEPROC, BindBufferRange)                           \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                           \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                             \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                             \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                       \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                   \
    X(PFNGLCREATETEXTURESPROC, CreateTextures)                             \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                             \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                         \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                       \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                   \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                     \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                     \
    X(PFNGLCREATERENDERBUFFERSPROC, CreateRenderbuffers)                   \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                   \
    X(PFNGLNAMEDRENDERBUFFERSTORAGEPROC, NamedRenderbufferStorage)         \
    X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, NamedFramebufferRenderbuffer) \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                           \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, ClearNamedFramebufferfv)           \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, ClearNamedFramebufferfi)           \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                   \
    X(PFNGLDISABLEPROC, Disable)                                           \
    X(PFNGLENABLEPROC, Enable)                                             \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                       \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                       \
    X(PFNGLCOLORMASKPROC, ColorMask)                                       \
    X(PFNGLVIEWPORTPROC, Viewport)                                         \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                     \
    X(PFNGLDRAWELEMENTSPROC, DrawElements)                                 \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                     \
    X(PFNGLFINISHPROC, Finish)                                             \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)           \
    X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, NamedFramebufferDrawBuffers)   \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                       \
    X(PFNGLENABLEIPROC, Enablei)                                           \
    X(PFNGLDISABLEIPROC, Disablei)                                         \
    X(PFNGLBLENDFUNCSEPARATEIPROC, BlendFuncSeparatei)                     \
    X(PFNGLBLENDEQUATIONSEPARATEIPROC, BlendEquationSeparatei)             \
    X(PFNGLCULLFACEPROC, CullFace)                                         \
    X(PFNGLFRONTFACEPROC, FrontFace)                                       \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)

// The entry points, loaded when made (the surface's context is made current
// first); clip space set as the render layer sets it (upper left, 0..1).
struct RawGl {
    explicit RawGl(platform::GpuSurface& gpu);
#define KZR_RAW_GL_MEMBER(type, name) type name = nullptr;
    KZR_RAW_GL_FUNCTIONS(KZR_RAW_GL_MEMBER)
#undef KZR_RAW_GL_MEMBER
};

// The bindings our GPU layer keeps track of (program pipeline, vertex
// array, draw framebuffer, viewport), put back when a peer that drew on the
// same context goes out of scope.
struct RawBindingsKept {
    explicit RawBindingsKept(const RawGl& gl);
    ~RawBindingsKept();
    RawBindingsKept(const RawBindingsKept&) = delete;
    RawBindingsKept& operator=(const RawBindingsKept&) = delete;

    const RawGl& gl;
    GLint pipeline = 0, vertexArray = 0, framebuffer = 0, viewport[4] = {};
};

// A colour (RGBA8) and depth-stencil target of its own.
struct RawTarget {
    RawTarget(const RawGl& gl, int width, int height);
    ~RawTarget();
    RawTarget(const RawTarget&) = delete;
    RawTarget& operator=(const RawTarget&) = delete;

    // Bound for drawing, viewport set, depth 1 and colour black.
    void BindAndClear() const;
    // Its pixels, RGBA rows from the bottom.
    std::vector<std::uint8_t> ReadPixels() const;

    const RawGl& gl;
    const int width, height;
    GLuint framebuffer = 0, colour = 0, depth = 0;
};

// Vertex and index buffers and a vertex array over them, as the render
// layer lays out a model: 32-byte vertices (position, normal, texture
// coordinate, floats) and 32-bit indices, uploaded once. The caller deletes
// them.
struct RawMesh {
    GLuint vertices = 0, indices = 0, layout = 0;
    GLsizei count = 0;
};
RawMesh MakeRawMesh(const RawGl& gl, const void* vertices, std::size_t vertexBytes, const std::uint32_t* indices,
                    std::size_t indexCount);

// A program pipeline of two shaders of resources/shaders/, whose entry
// points are vs_main and ps_main.
struct RawPipeline {
    RawPipeline(const RawGl& gl, const std::u16string& vertexShader, const std::u16string& pixelShader);
    // From source texts (entry points vs_main and ps_main); no pixel source
    // makes a vertex-only pipeline (depth passes).
    RawPipeline(const RawGl& gl, const char* vertexSource, const char* pixelSource);
    ~RawPipeline();
    RawPipeline(const RawPipeline&) = delete;
    RawPipeline& operator=(const RawPipeline&) = delete;

    const RawGl& gl;
    GLuint pipeline = 0, vertex = 0, pixel = 0;
};

// Pixels of an RGBA picture whose red channel is lit (or any colour
// channel, with anyChannel).
int LitPixels(const std::vector<std::uint8_t>& rgba, bool anyChannel);
