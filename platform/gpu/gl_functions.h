/*
 * Holds one macro list of OpenGL function names with their pointer types and turns it into a
 * struct of function pointers, all null at first. GlFunctions::Load, defined in gpu_device.cpp,
 * expands the same list again into one lookup per name, so declaration and lookup cannot drift
 * apart. GpuDevice owns a GlFunctions, has Init fill it while the surface's context is current,
 * and then makes its GL calls through the pointers. Before Load has succeeded a pointer may still
 * be null, so its result has to be checked before the first call.
 */
#pragma once
// The OpenGL 4.5 core entry points the GPU layer calls, resolved once per
// context through the context's own proc-address function (EGL or Qt), so
// the same code runs headless and in a window. Internal to platform/.
#include <GL/glcorearb.h>

namespace platform {

// Each row gives the pointer type from glcorearb.h and the function name without its gl prefix:
// X(PFNGLFINISHPROC, Finish) becomes the member Finish and the lookup of "glFinish". A new
// function needs one row here and nothing else. The two halves of a row must belong together,
// since Load casts the resolved address with reinterpret_cast and the compiler cannot notice a
// mismatch. Every row but the last ends in a backslash, and a // comment inside the list would
// swallow the rows after it, because lines are joined before comments are removed.
#define KZR_GL_FUNCTIONS(X)                                                              \
    X(PFNGLGETSTRINGPROC, GetString)                                                     \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                 \
    X(PFNGLGETERRORPROC, GetError)                                                       \
    X(PFNGLENABLEPROC, Enable)                                                           \
    X(PFNGLDISABLEPROC, Disable)                                                         \
    X(PFNGLENABLEIPROC, Enablei)                                                         \
    X(PFNGLDISABLEIPROC, Disablei)                                                       \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                                 \
    X(PFNGLVIEWPORTINDEXEDFPROC, ViewportIndexedf)                                       \
    X(PFNGLDEPTHRANGEINDEXEDPROC, DepthRangeIndexed)                                     \
    X(PFNGLBLENDFUNCSEPARATEIPROC, BlendFuncSeparatei)                                   \
    X(PFNGLBLENDEQUATIONSEPARATEIPROC, BlendEquationSeparatei)                           \
    X(PFNGLCOLORMASKIPROC, ColorMaski)                                                   \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                                   \
    X(PFNGLSAMPLEMASKIPROC, SampleMaski)                                                 \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                     \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                     \
    X(PFNGLCULLFACEPROC, CullFace)                                                       \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                     \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                                 \
    X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                             \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                             \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                                         \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData)                                   \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                             \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                           \
    X(PFNGLCREATETEXTURESPROC, CreateTextures)                                           \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                                       \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                                     \
    X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri)                                     \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                           \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                                         \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                 \
    X(PFNGLCREATERENDERBUFFERSPROC, CreateRenderbuffers)                                 \
    X(PFNGLNAMEDRENDERBUFFERSTORAGEMULTISAMPLEPROC, NamedRenderbufferStorageMultisample) \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                 \
    X(PFNGLGETINTERNALFORMATIVPROC, GetInternalformativ)                                 \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                                   \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)                         \
    X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, NamedFramebufferRenderbuffer)               \
    X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, NamedFramebufferDrawBuffers)                 \
    X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, NamedFramebufferReadBuffer)                   \
    X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, CheckNamedFramebufferStatus)                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                   \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, ClearNamedFramebufferfv)                         \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, ClearNamedFramebufferfi)                         \
    X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer)                               \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                   \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                                           \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                     \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                     \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                                   \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                                 \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                           \
    X(PFNGLCREATESHADERPROGRAMVPROC, CreateShaderProgramv)                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                               \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                     \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                             \
    X(PFNGLGETPROGRAMINTERFACEIVPROC, GetProgramInterfaceiv)                             \
    X(PFNGLGETPROGRAMRESOURCEIVPROC, GetProgramResourceiv)                               \
    X(PFNGLCREATEPROGRAMPIPELINESPROC, CreateProgramPipelines)                           \
    X(PFNGLBINDPROGRAMPIPELINEPROC, BindProgramPipeline)                                 \
    X(PFNGLUSEPROGRAMSTAGESPROC, UseProgramStages)                                       \
    X(PFNGLDELETEPROGRAMPIPELINESPROC, DeleteProgramPipelines)                           \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                                   \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib)                         \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat)                         \
    X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, VertexArrayAttribIFormat)                       \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding)                       \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer)                         \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer)                       \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                         \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                   \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                   \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                           \
    X(PFNGLFINISHPROC, Finish)                                                           \
    X(PFNGLFLUSHPROC, Flush)                                                             \
    X(PFNGLGETGRAPHICSRESETSTATUSPROC, GetGraphicsResetStatus)

// The members are plain pointers named after the GL functions, so code reads
// m_gl->BindSampler(...) where a program linked to GL would call glBindSampler. The struct owns
// nothing and needs no cleanup. On some platforms a resolved address is tied to the context it
// came from, so use a filled set only with the context that was current when Load ran.
struct GlFunctions {
// Expands a row to a member with a null initialiser: the ClipControl row gives
// PFNGLCLIPCONTROLPROC ClipControl = nullptr. It is undefined right after its use, which keeps the
// helper out of the files that include this header and leaves Load free to expand the list with a
// macro of its own.
#define KZR_GL_DECLARE(type, name) type name = nullptr;
    // No semicolon follows, because the macro ends each declaration with its own. The members come
    // out in the order of the list, but they are reached by name, so rows can be added or moved
    // without touching other code.
    KZR_GL_FUNCTIONS(KZR_GL_DECLARE)
#undef KZR_GL_DECLARE

    // Resolves every entry point; false when one is missing.
    bool Load(void* (*resolve)(const char* name, void* user), void* user);
};

} // namespace platform
