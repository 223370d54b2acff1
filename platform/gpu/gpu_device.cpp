// OpenGL 4.5 core implementation of the GPU layer (see gpu_device.h for the
// conventions it keeps).
//
// [SECTION] function table
// [SECTION] format and state tables
// [SECTION] device life
// [SECTION] buffers, textures, samplers
// [SECTION] shaders and input layouts
// [SECTION] targets and clears
// [SECTION] pipeline state
// [SECTION] drawing, present, read-back
// [SECTION] recording
#include "platform/gpu/gpu_device.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/gpu/gl_functions.h"
#include "platform/gpu/gpu_surface.h"

namespace platform {

// [SECTION] function table

bool GlFunctions::Load(void* (*resolve)(const char*, void*), void* user)
{
    // A missing function does not end the lookup: the remaining pointers are still filled and only
    // the result turns false.
    bool complete = true;
// The body is two bare statements, so it works only where a plain sequence of statements may
// stand, as here, and not as the single statement of an if. The string is built by joining "gl"
// with the name of the row, which is why the rows leave the prefix out.
#define KZR_GL_LOAD(type, name)                               \
    name = reinterpret_cast<type>(resolve("gl" #name, user)); \
    if (!name)                                                \
        complete = false;
    KZR_GL_FUNCTIONS(KZR_GL_LOAD)
#undef KZR_GL_LOAD
    return complete;
}

namespace {

// [SECTION] format and state tables

struct TextureFormat {
    // The sized storage format, given to glTextureStorage2D and to the renderbuffer storage call.
    // It decides what the GPU keeps.
    GLenum internal;
    // Together with type this describes the caller's pixels in memory, not the storage. Uploads
    // pass both to glTextureSubImage2D, and GL converts from them to the internal format.
    GLenum format;
    GLenum type;
    // Size of one pixel in the caller's memory. UpdateTexture2D multiplies it by the width for a
    // tightly packed row and divides a row pitch by it to get a length in pixels.
    int bytesPerPixel;
};

// Returns false and leaves out untouched for a format without a row here. The create and update
// calls take that as a refusal, so a format becomes usable for textures and renderbuffers by being
// added to this switch.
bool TextureFormatFor(GpuFormat f, TextureFormat& out)
{
    switch (f) {
    case GpuFormat::R8G8B8A8_UNorm:
        out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
        return true;
    // Stored in the red channel, as core GL has no alpha-only storage. CreateTexture2D adds the
    // swizzle that moves it back to alpha for the shaders.
    case GpuFormat::A8_UNorm:
        out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
        return true;
    // The _REV type puts the first component in the lowest bits: red in bits 0 to 9, green in 10
    // to 19, blue in 20 to 29 and alpha in 30 and 31.
    case GpuFormat::R10G10B10A2_UNorm:
        out = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4};
        return true;
    case GpuFormat::R16G16B16A16_Float:
        out = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8};
        return true;
    case GpuFormat::R32G32B32A32_Float:
        out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
        return true;
    case GpuFormat::R32_Float:
        out = {GL_R32F, GL_RED, GL_FLOAT, 4};
        return true;
    // The typeless format gets depth storage as well. A texture made with it can be attached as a
    // depth target and also be bound for sampling.
    case GpuFormat::R32_Typeless:
    case GpuFormat::D32_Float:
        out = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4};
        return true;
    case GpuFormat::D24_UNorm_S8_UInt:
        out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4};
        return true;
    default:
        return false;
    }
}

// Must name the same formats that have depth rows in TextureFormatFor. The texture calls use it to
// ignore pixel data for depth textures, which are filled by clears and draws instead.
bool IsDepthFormat(GpuFormat f)
{
    return f == GpuFormat::R32_Typeless || f == GpuFormat::D32_Float || f == GpuFormat::D24_UNorm_S8_UInt;
}

// Serves the colour and the alpha factors alike. In the alpha position GL reads a colour factor as
// its alpha part, so GL_CONSTANT_COLOR there means the alpha of the blend colour.
GLenum BlendFactor(GpuBlend b)
{
    switch (b) {
    case GpuBlend::Zero:
        return GL_ZERO;
    case GpuBlend::One:
        return GL_ONE;
    case GpuBlend::SrcColor:
        return GL_SRC_COLOR;
    case GpuBlend::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case GpuBlend::SrcAlpha:
        return GL_SRC_ALPHA;
    case GpuBlend::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GpuBlend::DestAlpha:
        return GL_DST_ALPHA;
    case GpuBlend::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case GpuBlend::DestColor:
        return GL_DST_COLOR;
    case GpuBlend::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    case GpuBlend::BlendFactor:
        return GL_CONSTANT_COLOR;
    case GpuBlend::InvBlendFactor:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// With Subtract the weighted destination is taken from the weighted source, and RevSubtract swaps
// the two. Min and Max compare the plain colours: GL ignores the blend factors for them.
GLenum BlendEquation(GpuBlendOp op)
{
    switch (op) {
    case GpuBlendOp::Add:
        return GL_FUNC_ADD;
    case GpuBlendOp::Subtract:
        return GL_FUNC_SUBTRACT;
    case GpuBlendOp::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case GpuBlendOp::Min:
        return GL_MIN;
    case GpuBlendOp::Max:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum CompareFunc(GpuComparison c)
{
    switch (c) {
    case GpuComparison::Never:
        return GL_NEVER;
    case GpuComparison::Less:
        return GL_LESS;
    case GpuComparison::Equal:
        return GL_EQUAL;
    case GpuComparison::LessEqual:
        return GL_LEQUAL;
    case GpuComparison::Greater:
        return GL_GREATER;
    case GpuComparison::NotEqual:
        return GL_NOTEQUAL;
    case GpuComparison::GreaterEqual:
        return GL_GEQUAL;
    case GpuComparison::Always:
        return GL_ALWAYS;
    }
    // Reached when the value matches none of the cases, for example after a cast from a stray
    // integer.
    return GL_LESS;
}

GLenum AddressMode(GpuAddress a)
{
    switch (a) {
    case GpuAddress::Wrap:
        return GL_REPEAT;
    case GpuAddress::Mirror:
        return GL_MIRRORED_REPEAT;
    case GpuAddress::Clamp:
        return GL_CLAMP_TO_EDGE;
    case GpuAddress::Border:
        return GL_CLAMP_TO_BORDER;
    case GpuAddress::MirrorOnce:
        return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_CLAMP_TO_EDGE;
}

GLenum Topology(GpuTopology t)
{
    switch (t) {
    case GpuTopology::PointList:
        return GL_POINTS;
    case GpuTopology::LineList:
        return GL_LINES;
    case GpuTopology::LineStrip:
        return GL_LINE_STRIP;
    case GpuTopology::TriangleList:
        return GL_TRIANGLES;
    case GpuTopology::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

// How one vertex attribute lies in the vertex buffer and how the shader receives it.
// CreateInputLayout turns each entry into one attribute of the vertex array.
struct AttributeFormat {
    GLint size;
    GLenum type;
    // When set, integer data is scaled to the range 0 to 1 on its way to a float input: a byte of
    // 255 arrives as 1.0.
    bool normalized;
    // When set, the values reach the shader as integers, which needs the separate IFormat call.
    // The ordinary format call would convert them to float.
    bool integer;
    // Size of the whole attribute, by which CreateInputLayout moves on to the offset of the next
    // one.
    int bytes;
};

bool AttributeFormatFor(GpuFormat f, AttributeFormat& out)
{
    switch (f) {
    case GpuFormat::R32G32B32_Float:
        out = {3, GL_FLOAT, false, false, 12};
        return true;
    case GpuFormat::R32G32B32A32_Float:
        out = {4, GL_FLOAT, false, false, 16};
        return true;
    case GpuFormat::R8G8B8A8_UNorm:
        out = {4, GL_UNSIGNED_BYTE, true, false, 4};
        return true;
    case GpuFormat::R32G32_Float:
        out = {2, GL_FLOAT, false, false, 8};
        return true;
    case GpuFormat::R16G16B16A16_UInt:
        out = {4, GL_UNSIGNED_SHORT, false, true, 8};
        return true;
    default:
        return false;
    }
}

// Fits the surface's lookup to the plain function pointer that GlFunctions::Load takes. The user
// pointer must be the GpuSurface that Init passes, since the cast back is unchecked.
void* ResolveThroughSurface(const char* name, void* user)
{
    return static_cast<GpuSurface*>(user)->GetProcAddress(name);
}

// Stand in for a null descriptor in SetBlendState, SetDepthState and SetRasterState, so null
// always means the same fixed state and never "leave it as it is".
constexpr GpuBlendDesc kDefaultBlend{};
constexpr GpuDepthDesc kDefaultDepth{};
constexpr GpuRasterDesc kDefaultRaster{};

} // namespace

// The calls a recording keeps, and what its draws found set before it.
struct GpuDevice::Recording {
    // Names what a Call stands for. MakeKept has a case for each kind, and a new kind needs one
    // there too, or the call is recorded and then lost. Found entries exist for comparison alone
    // and are not made again.
    enum class Kind : std::uint8_t {
        Targets,
        ClearColour,
        ClearDepth,
        Viewport,
        Blend,
        Depth,
        Raster,
        Layout,
        VertexBuffer,
        IndexBuffer,
        Topology,
        ConstantBuffer,
        Shader,
        Texture,
        Sampler,
        Draw,
        DrawIndexed,
        Upload,
        Found, // a state element set before the recording, read by a draw in it
    };
    // One recorded call in a fixed-size form. What a, b, c, d and f hold depends on the kind;
    // descriptors too large for them go into the vectors below and a holds their index. Fields a
    // kind does not use stay zero, so two equal calls compare equal. The comparison includes the
    // floats, so a NaN makes a recording differ from any other and it is simply drawn.
    struct Call {
        Kind kind{};
        std::uint32_t a = 0, b = 0, c = 0;
        std::int32_t d = 0;
        std::uint64_t state = 0; // of the resource the call names
        float f[4] = {};
        bool operator==(const Call&) const = default;
    };
    // In the order they were made, which is also the order in which MakeKept makes them again.
    std::vector<Call> calls;
    std::vector<FramebufferKey> targets;
    std::vector<GpuBlendDesc> blends;
    std::vector<GpuDepthDesc> depths;
    std::vector<GpuRasterDesc> rasters;
    std::vector<GpuViewport> viewports;
    // The data of all recorded uploads, one after another. An Upload call keeps its start in b and
    // its length in c, as a pointer would go stale when the vector grows.
    std::vector<std::uint8_t> bytes;

    // Equal calls over equal side tables mean that drawing again would give the same picture.
    // Comparing indices is enough to pair the tables up, because each table is filled in call
    // order. The bookkeeping members further down are left out, since they only follow from the
    // calls.
    bool Same(const Recording& o) const
    {
        return calls == o.calls && targets == o.targets && blends == o.blends && depths == o.depths &&
               rasters == o.rasters && viewports == o.viewports && bytes == o.bytes;
    }

    // State elements: the targets, viewport, blend, depth, raster, input
    // layout, vertex buffer, index buffer, topology, the two programs, then
    // the uniform-buffer bindings, texture units and samplers (32 each).
    // Settled: set by the recording, or already found by one of its draws.
    static constexpr int kFixedElements = 11;
    static constexpr int kBindings = 2 * kGpuSlotsPerStage;
    // With 32 bindings per group this is 11 + 3 * 32 = 107. Uniform-buffer binding n is element 11
    // + n, texture unit n is 43 + n and sampler n is 75 + n. The setters and KeepDraw both compute
    // indices this way and have to agree.
    static constexpr int kElements = kFixedElements + 3 * kBindings;
    bool settled[kElements] = {};
    // Only meaningful once element 10 is settled. Until then the device's own m_pixelProgram is
    // the one in effect.
    std::uint32_t pixelProgram = 0;               // the pixel program the recording set
    std::uint32_t uniformBuffers[kBindings] = {}; // the constant buffers it bound
    // Both lists keep KeepDraw from hashing a buffer needlessly: an uploaded one has its bytes in
    // the recording already, and one looked at has its hash there.
    std::vector<std::uint32_t> uploaded, looked;  // constant buffers it uploaded, or whose contents it took
};

// [SECTION] device life

GpuDevice::GpuDevice(GpuSurface& surface) : m_surface(&surface), m_gl(std::make_unique<GlFunctions>())
{
}

std::unique_ptr<GpuDevice> GpuDevice::Create(GpuSurface& surface)
{
    // Resolving functions and every GL call after it need a current context, so this comes before
    // anything else. The surface is kept by pointer and used again in the destructor, so it must
    // outlive the device.
    if (!surface.MakeCurrent())
        return nullptr;
    std::unique_ptr<GpuDevice> device(new GpuDevice(surface));
    if (!device->Init())
        return nullptr;
    return device;
}

// Brings the context into the fixed conventions of this layer: first the function table, then the
// version, then the state that is set once, and at last the changeable state. False leaves the
// device unusable, and Create then destroys it.
bool GpuDevice::Init()
{
    if (!m_gl->Load(&ResolveThroughSurface, m_surface))
        return false;
    GLint major = 0, minor = 0;
    m_gl->GetIntegerv(GL_MAJOR_VERSION, &major);
    m_gl->GetIntegerv(GL_MINOR_VERSION, &minor);
    // 4.4 is refused, 4.5 and 5.0 pass. The table alone does not prove the version, because a
    // proc-address function may return a non-null pointer for a function the context does not
    // support.
    if (major < 4 || (major == 4 && minor < 5))
        return false;
    // Puts the clip-space origin at the upper left and depth in the range 0 to 1. The winding
    // chosen in ApplyRaster and the vertical flip in Present both rest on this call.
    m_gl->ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    m_gl->Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // One pipeline object serves for the whole life of the device. SetShader swaps its vertex and
    // fragment stages one at a time, which works because CompileShader makes single-stage
    // separable programs.
    m_gl->CreateProgramPipelines(1, &m_pipeline);
    m_gl->BindProgramPipeline(m_pipeline);
    // The core profile refuses to draw without a vertex array bound. This one has no attributes
    // and serves draws without an input layout, whose vertex shader makes its positions from
    // gl_VertexID.
    m_gl->CreateVertexArrays(1, &m_emptyVertexArray);
    m_gl->BindVertexArray(m_emptyVertexArray);
    // GL assumes rows padded to 4 bytes by default. A one-byte format 3 pixels wide would then be
    // read with 4 bytes per row; with an alignment of 1 the 3-byte rows are taken as they are.
    m_gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    // The three calls put the default descriptors into the mirrors. RestoreState below then sends
    // the whole mirrored state whether or not it seems changed.
    SetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    SetDepthState(nullptr, 0);
    SetRasterState(nullptr);
    // The context may have been used before (tests and benchmarks make
    // several devices on one): start from bindings this layer knows.
    RestoreState();
    return true;
}

GpuDevice::~GpuDevice()
{
    // Without the context the deletes would reach no context or a wrong one, so they are left out.
    // What the Create calls handed to callers is not deleted here; callers give it back through
    // the Delete calls while the device still exists.
    if (!m_surface->MakeCurrent())
        return;
    for (auto& f : m_framebuffers)
        m_gl->DeleteFramebuffers(1, &f.name);
    if (m_pipeline)
        m_gl->DeleteProgramPipelines(1, &m_pipeline);
    if (m_emptyVertexArray)
        m_gl->DeleteVertexArrays(1, &m_emptyVertexArray);
}

std::string GpuDevice::Renderer() const
{
    const GLubyte* text = m_gl->GetString(GL_RENDERER);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Finds the highest sample count for the packed depth-stencil renderbuffer format that does not
// exceed limit. If the driver lists 8, 4 and 2, a limit of 4 gives 4, and a limit of 1 gives 1.
// The result is 1 when the driver lists nothing.
int GpuDevice::MaxDepthSamples(int limit) const
{
    GLint count = 0;
    m_gl->GetInternalformativ(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_NUM_SAMPLE_COUNTS, 1, &count);
    int best = 1;
    if (count > 0) {
        std::vector<GLint> samples(size_t(count), 0);
        m_gl->GetInternalformativ(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_SAMPLES, count, samples.data());
        for (GLint s : samples)
            if (s <= limit)
                best = std::max(best, int(s));
    }
    return best;
}

void* GpuDevice::GetProcAddress(const char* name) const
{
    return m_surface->GetProcAddress(name);
}

// [SECTION] buffers, textures, samplers

std::uint32_t GpuDevice::CreateBuffer(GpuBufferKind kind, std::size_t bytes, const void* data)
{
    // 0 is GL's name for no object, and this layer returns it for every failed creation, so
    // callers test the name alone.
    if (bytes == 0)
        return 0;
    GLuint buffer = 0;
    m_gl->CreateBuffers(1, &buffer);
    if (!buffer)
        return 0;
    // Null data is allowed: the storage is then reserved with undefined contents.
    m_gl->NamedBufferData(buffer, GLsizeiptr(bytes), data, GL_DYNAMIC_DRAW);
    if (m_gl->GetError() == GL_OUT_OF_MEMORY) {
        m_gl->DeleteBuffers(1, &buffer);
        return 0;
    }
    NewResourceState(ResourceKind::Buffer, buffer);
    // Constant buffers keep a copy of their contents on the CPU side so that ResourceState can
    // tell whether the bytes changed. Without data the copy starts as zeros. Other kinds get only
    // a serial number, which changes with each upload.
    if (kind == GpuBufferKind::Constant) {
        std::vector<std::uint8_t>& copy = m_constantBytes[buffer];
        copy.assign(bytes, 0);
        if (data)
            std::memcpy(copy.data(), data, bytes);
    }
    return buffer;
}

void GpuDevice::UpdateBuffer(std::uint32_t buffer, const void* data, std::size_t bytes)
{
    if (!buffer || !data || !bytes)
        return;
    // The bytes are copied, so the caller may reuse its memory at once. The upload is made later
    // at the same place among the recorded calls, so draws before it still see the old contents
    // and draws after it the new ones.
    if (m_recording) {
        Recording& r = *m_recording;
        Recording::Call call{Recording::Kind::Upload};
        call.a = buffer;
        call.b = std::uint32_t(r.bytes.size());
        call.c = std::uint32_t(bytes);
        r.bytes.insert(r.bytes.end(), static_cast<const std::uint8_t*>(data),
                       static_cast<const std::uint8_t*>(data) + bytes);
        r.calls.push_back(call);
        if (std::find(r.uploaded.begin(), r.uploaded.end(), buffer) == r.uploaded.end())
            r.uploaded.push_back(buffer);
        return;
    }
    // Writes from the start of the buffer. GL refuses a range that goes beyond the buffer's size,
    // so bytes must not exceed the size given to CreateBuffer.
    m_gl->NamedBufferSubData(buffer, 0, GLsizeiptr(bytes), data);
    NoteUpload(buffer, data, bytes);
}

void GpuDevice::DeleteBuffer(std::uint32_t& buffer)
{
    if (!buffer)
        return;
    // Recorded calls may still name this buffer, so they are made while it exists.
    StopRecording();
    // GL may hand the same name out again. With the old entry gone and a fresh serial for each new
    // resource, a later buffer of that name does not pass for this one in a comparison.
    ForgetResourceState(ResourceKind::Buffer, buffer);
    m_constantBytes.erase(buffer);
    // Deleting a buffer unbinds it from every binding point.
    for (auto& bound : m_uniformBuffers)
        if (bound == buffer)
            bound = 0;
    // The mirrors follow, or a new buffer that gets the same name would look as if it were bound
    // already and setting it would be skipped. The flag makes the next draw attach the vertex and
    // index buffers anew.
    if (m_vertexBuffer == buffer)
        m_vertexBuffer = 0, m_vertexInputDirty = true;
    if (m_indexBuffer == buffer)
        m_indexBuffer = 0, m_vertexInputDirty = true;
    m_gl->DeleteBuffers(1, &buffer);
    buffer = 0;
}

std::uint32_t GpuDevice::CreateTexture2D(GpuFormat format, int width, int height, const void* data, int rowPitch)
{
    TextureFormat tf;
    if (width <= 0 || height <= 0 || !TextureFormatFor(format, tf))
        return 0;
    GLuint texture = 0;
    m_gl->CreateTextures(GL_TEXTURE_2D, 1, &texture);
    if (!texture)
        return 0;
    // Immutable storage with a single mip level; its size and format cannot change later. A
    // texture of another size has to be a new one.
    m_gl->TextureStorage2D(texture, 1, tf.internal, width, height);
    if (m_gl->GetError() != GL_NO_ERROR) {
        m_gl->DeleteTextures(1, &texture);
        return 0;
    }
    // CreateSampler picks a mipmapped minification filter in every case, so the level range is
    // held to the one level there is.
    m_gl->TextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, 0);
    // This format has no stencil part. FramebufferFor looks the texture up in this list to choose
    // the matching attachment point.
    if (tf.internal == GL_DEPTH_COMPONENT32F)
        m_depthOnly.push_back({texture, false});
    if (format == GpuFormat::A8_UNorm) {
        // Alpha-only textures sample as (0, 0, 0, a), as the shaders expect.
        m_gl->TextureParameteri(texture, GL_TEXTURE_SWIZZLE_R, GL_ZERO);
        m_gl->TextureParameteri(texture, GL_TEXTURE_SWIZZLE_G, GL_ZERO);
        m_gl->TextureParameteri(texture, GL_TEXTURE_SWIZZLE_B, GL_ZERO);
        m_gl->TextureParameteri(texture, GL_TEXTURE_SWIZZLE_A, GL_RED);
    }
    NewResourceState(ResourceKind::Texture, texture);
    // Depth textures are created without contents, even when data was passed.
    if (data && !IsDepthFormat(format))
        UpdateTexture2D(texture, format, width, height, data, rowPitch);
    return texture;
}

void GpuDevice::UpdateTexture2D(std::uint32_t texture, GpuFormat format, int width, int height, const void* data,
                                int rowPitch)
{
    TextureFormat tf;
    if (!texture || !data || width <= 0 || height <= 0 || !TextureFormatFor(format, tf) || IsDepthFormat(format))
        return;
    // Texture uploads are not recorded. Earlier recorded draws must still sample the old pixels,
    // so they are made before the upload.
    StopRecording();
    NewResourceState(ResourceKind::Texture, texture);
    const int tight = width * tf.bytesPerPixel;
    // A pitch of 0 or less means that the rows follow each other without padding.
    const int pitch = rowPitch > 0 ? rowPitch : tight;
    // GL counts the row length in pixels. With 3 pixels of 4 bytes a tight row is 12 bytes; a
    // pitch of 16 gives a row length of 16 / 4 = 4, and GL skips one pixel at each row end. The
    // length goes back to 0 afterwards because it is context state and would skew the next upload.
    if (pitch % tf.bytesPerPixel == 0) {
        if (pitch != tight)
            m_gl->PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / tf.bytesPerPixel);
        m_gl->TextureSubImage2D(texture, 0, 0, 0, width, height, tf.format, tf.type, data);
        if (pitch != tight)
            m_gl->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        // A pitch that is no whole number of pixels cannot be given as a row length. With 4-byte
        // pixels and a pitch of 14 the rows start at bytes 0, 14 and 28, so each is uploaded on
        // its own.
        const auto* rows = static_cast<const std::uint8_t*>(data);
        for (int y = 0; y < height; ++y)
            m_gl->TextureSubImage2D(texture, 0, 0, y, width, 1, tf.format, tf.type, rows + size_t(y) * pitch);
    }
}

void GpuDevice::DeleteTexture(std::uint32_t& texture)
{
    if (!texture)
        return;
    StopRecording();
    ForgetResourceState(ResourceKind::Texture, texture);
    // Deleting a texture unbinds it from the units of the current context, and the mirror has to
    // say the same, or SetTexture would skip binding a new texture with a reused name.
    for (auto& unit : m_textureUnits)
        if (unit == texture)
            unit = 0;
    // Cached framebuffers are found by the names attached to them. One that stayed would be
    // returned for a later texture with the same name, although it was built for this one.
    ForgetFramebuffersUsing(texture, false);
    m_gl->DeleteTextures(1, &texture);
    texture = 0;
}

std::uint32_t GpuDevice::CreateRenderbuffer(GpuFormat format, int width, int height, int samples)
{
    TextureFormat tf;
    if (width <= 0 || height <= 0 || !TextureFormatFor(format, tf))
        return 0;
    GLuint renderbuffer = 0;
    m_gl->CreateRenderbuffers(1, &renderbuffer);
    if (!renderbuffer)
        return 0;
    // 0 samples asks GL for ordinary single-sample storage, so a count of 0 or 1 gives the same
    // renderbuffer.
    m_gl->NamedRenderbufferStorageMultisample(renderbuffer, samples > 1 ? samples : 0, tf.internal, width, height);
    if (m_gl->GetError() != GL_NO_ERROR) {
        m_gl->DeleteRenderbuffers(1, &renderbuffer);
        return 0;
    }
    if (tf.internal == GL_DEPTH_COMPONENT32F)
        m_depthOnly.push_back({renderbuffer, true});
    return renderbuffer;
}

void GpuDevice::DeleteRenderbuffer(std::uint32_t& renderbuffer)
{
    if (!renderbuffer)
        return;
    StopRecording();
    // The true says that the name is a renderbuffer's. Textures and renderbuffers are numbered
    // separately in GL, so a texture of the same number must keep its framebuffers.
    ForgetFramebuffersUsing(renderbuffer, true);
    m_gl->DeleteRenderbuffers(1, &renderbuffer);
    renderbuffer = 0;
}

std::uint32_t GpuDevice::CreateSampler(const GpuSamplerDesc& desc)
{
    GLuint sampler = 0;
    m_gl->CreateSamplers(1, &sampler);
    if (!sampler)
        return 0;
    // The filter is read as bits: 0x10 makes minification linear, 0x04 magnification and 0x01 the
    // step between mip levels. A value of 0x14 gives GL_LINEAR_MIPMAP_NEAREST with GL_LINEAR; 0x15
    // adds the blend between levels. Only when all bits of 0x55 are set is the sampler
    // anisotropic, and a further bit such as 0x80 does not disturb that test.
    const int f = int(desc.filter);
    const bool anisotropic = (f & 0x55) == 0x55;
    const bool minLinear = anisotropic || (f & 0x10);
    const bool magLinear = anisotropic || (f & 0x04);
    const bool mipLinear = anisotropic || (f & 0x01);
    m_gl->SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                            minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                      : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    m_gl->SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    m_gl->SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(desc.addressU)));
    m_gl->SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(desc.addressV)));
    m_gl->SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(desc.addressW)));
    m_gl->SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.mipLodBias);
    m_gl->SamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, desc.minLod);
    m_gl->SamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, desc.maxLod);
    m_gl->SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, desc.borderColor);
    // GL rejects an anisotropy below 1, so a descriptor with 0 gets 1.
    if (anisotropic)
        m_gl->SamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, float(std::max(1u, desc.maxAnisotropy)));
    // Makes the sampler compare a reference value with the stored depth, as shadow samplers need.
    // Without the bit GL's default stays, and the texture's own value is returned.
    if (f & 0x80) {
        m_gl->SamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        m_gl->SamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, GLint(CompareFunc(desc.comparison)));
    }
    NewResourceState(ResourceKind::Sampler, sampler);
    return sampler;
}

void GpuDevice::DeleteSampler(std::uint32_t& sampler)
{
    if (!sampler)
        return;
    StopRecording();
    ForgetResourceState(ResourceKind::Sampler, sampler);
    // The same sampler may sit on several units, so all of them are searched.
    for (auto& bound : m_samplers)
        if (bound == sampler)
            bound = 0;
    m_gl->DeleteSamplers(1, &sampler);
    sampler = 0;
}

// [SECTION] shaders and input layouts

std::uint32_t GpuDevice::CompileShader(GpuStage stage, const char* source, std::size_t length, std::string* log)
{
    if (!source || length == 0)
        return 0;
    // The source comes with a length and need not end in NUL, while glCreateShaderProgramv takes
    // NUL-terminated strings. The copy supplies the end.
    const std::string text(source, length);
    const char* sources[] = {text.c_str()};
    GLuint program = m_gl->CreateShaderProgramv(stage == GpuStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1,
                                                sources);
    if (!program)
        return 0;
    // The link status covers compile errors too: glCreateShaderProgramv still returns a program
    // when its shader does not compile, with the shader's messages in the program's log.
    GLint linked = GL_FALSE;
    m_gl->GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        if (log) {
            GLint size = 0;
            m_gl->GetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
            // The length GL reports counts the terminating NUL and is 0 when there is no log. At
            // least one byte is kept, so data() always has room for a NUL. A log of "abc" is
            // reported as 4, read into 4 characters and cut back to 3.
            log->assign(size_t(std::max(size, 1)), '\0');
            m_gl->GetProgramInfoLog(program, GLsizei(log->size()), nullptr, log->data());
            log->resize(std::strlen(log->c_str()));
        }
        m_gl->DeleteProgram(program);
        return 0;
    }
    NewResourceState(ResourceKind::Program, program);
    return program;
}

void GpuDevice::DeleteShader(std::uint32_t& program)
{
    if (!program)
        return;
    StopRecording();
    ForgetResourceState(ResourceKind::Program, program);
    // A vertex program of 0 makes the direct draws return without effect until SetShader sets
    // another one.
    if (m_vertexProgram == program)
        m_vertexProgram = 0;
    if (m_pixelProgram == program)
        m_pixelProgram = 0;
    m_gl->DeleteProgram(program);
    program = 0;
}

// Returns the locations of the active vertex inputs in ascending order, so a caller can compare
// them with a layout, where attribute i has location i. GL lists the inputs in no promised order,
// hence the sort.
std::vector<int> GpuDevice::ShaderInputLocations(std::uint32_t program)
{
    std::vector<int> locations;
    if (!program)
        return locations;
    GLint count = 0;
    m_gl->GetProgramInterfaceiv(program, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLenum property = GL_LOCATION;
        GLint location = -1;
        m_gl->GetProgramResourceiv(program, GL_PROGRAM_INPUT, GLuint(i), 1, &property, 1, nullptr, &location);
        if (location >= 0) // built-ins such as gl_VertexID have none
            locations.push_back(location);
    }
    std::sort(locations.begin(), locations.end());
    return locations;
}

GpuInputLayout GpuDevice::CreateInputLayout(const GpuFormat* formats, int count)
{
    GpuInputLayout layout;
    // 16 attributes is the number every GL 4.5 context is bound to offer. A refused layout comes
    // back empty, as it does for an unknown format below.
    if (!formats || count <= 0 || count > 16)
        return layout;
    // All formats are looked up before the vertex array is made, so a refusal halfway leaves no GL
    // object behind.
    std::vector<AttributeFormat> attributes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (!AttributeFormatFor(formats[i], attributes[size_t(i)]))
            return layout;
    m_gl->CreateVertexArrays(1, &layout.vertexArray);
    // Attributes are packed in the order given, without padding. R32G32B32_Float, R8G8B8A8_UNorm
    // and R32G32_Float land at offsets 0, 12 and 16, for a vertex of 24 bytes. The stride is not
    // stored here; it comes with SetVertexBuffer.
    GLuint offset = 0;
    for (int i = 0; i < count; ++i) {
        const AttributeFormat& a = attributes[size_t(i)];
        m_gl->EnableVertexArrayAttrib(layout.vertexArray, GLuint(i));
        if (a.integer)
            m_gl->VertexArrayAttribIFormat(layout.vertexArray, GLuint(i), a.size, a.type, offset);
        else
            m_gl->VertexArrayAttribFormat(layout.vertexArray, GLuint(i), a.size, a.type, a.normalized, offset);
        // All attributes read from binding point 0, the one to which ApplyVertexInput attaches the
        // vertex buffer.
        m_gl->VertexArrayAttribBinding(layout.vertexArray, GLuint(i), 0);
        offset += GLuint(a.bytes);
    }
    NewResourceState(ResourceKind::Layout, layout.vertexArray);
    return layout;
}

void GpuDevice::DeleteInputLayout(GpuInputLayout& layout)
{
    if (!layout)
        return;
    StopRecording();
    ForgetResourceState(ResourceKind::Layout, layout.vertexArray);
    if (m_layout.vertexArray == layout.vertexArray) {
        m_layout = {};
        m_vertexInputDirty = true;
    }
    m_gl->DeleteVertexArrays(1, &layout.vertexArray);
    layout = {};
}

// [SECTION] targets and clears

std::uint32_t GpuDevice::FramebufferFor(int count, const GpuTarget* colors, GpuTarget depth)
{
    // The key says which targets go where, and each distinct key gets one framebuffer that stays
    // cached until one of its targets is deleted. Slots beyond count keep their default value, so
    // keys made from the same targets compare equal. colors may be null when count is 0.
    FramebufferKey key;
    key.count = std::clamp(count, 0, kGpuMaxRenderTargets);
    for (int i = 0; i < key.count; ++i)
        key.colors[i] = colors[i];
    key.depth = depth;
    for (const auto& f : m_framebuffers)
        if (f.key == key)
            return f.name;

    GLuint framebuffer = 0;
    m_gl->CreateFramebuffers(1, &framebuffer);
    GLenum drawBuffers[kGpuMaxRenderTargets];
    for (int i = 0; i < key.count; ++i) {
        const GpuTarget& c = key.colors[i];
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + GLenum(i);
        // An empty slot stays in the list as GL_NONE, so later targets keep their numbers. With
        // slots 0 and 2 filled, shader output 1 is discarded and output 2 still reaches attachment
        // 2.
        if (!c)
            drawBuffers[i] = GL_NONE;
        else if (c.renderbuffer)
            m_gl->NamedFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, c.name);
        else
            m_gl->NamedFramebufferTexture(framebuffer, attachment, c.name, 0);
        if (c)
            drawBuffers[i] = attachment;
    }
    m_gl->NamedFramebufferDrawBuffers(framebuffer, key.count, drawBuffers);
    // Read-back and Present read from attachment 0. A framebuffer without one gets GL_NONE.
    m_gl->NamedFramebufferReadBuffer(framebuffer, key.count > 0 && key.colors[0] ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    if (depth) {
        // A depth format without stencil may only go to the depth point. Attaching it as
        // depth-stencil would leave the framebuffer incomplete.
        const GLenum point = IsDepthOnly(depth) ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
        if (depth.renderbuffer)
            m_gl->NamedFramebufferRenderbuffer(framebuffer, point, GL_RENDERBUFFER, depth.name);
        else
            m_gl->NamedFramebufferTexture(framebuffer, point, depth.name, 0);
    }
    m_framebuffers.push_back({key, framebuffer});
    return framebuffer;
}

bool GpuDevice::IsDepthOnly(GpuTarget target) const
{
    return std::find(m_depthOnly.begin(), m_depthOnly.end(), target) != m_depthOnly.end();
}

// Drops each trace of a texture or renderbuffer that is about to be deleted: its entry among the
// depth-only names, the cached framebuffers that use it, and the current targets if it is one of
// them. Callers run it before the GL delete.
void GpuDevice::ForgetFramebuffersUsing(std::uint32_t name, bool renderbuffer)
{
    const GpuTarget target{name, renderbuffer};
    // The next object with this name may have a stencil part, so the note must not outlive the
    // object.
    m_depthOnly.erase(std::remove(m_depthOnly.begin(), m_depthOnly.end(), target), m_depthOnly.end());
    auto uses = [&](const FramebufferKey& k) {
        if (k.depth == target)
            return true;
        for (int i = 0; i < k.count; ++i)
            if (k.colors[i] == target)
                return true;
        return false;
    };
    for (auto it = m_framebuffers.begin(); it != m_framebuffers.end();) {
        if (uses(it->key)) {
            // 0xFFFFFFFF marks a framebuffer as not known. 0 cannot do that, being the real name
            // of the default framebuffer.
            if (m_boundFramebuffer == it->name)
                m_boundFramebuffer = 0xFFFFFFFFu;
            if (m_targetFramebuffer == it->name)
                m_targetFramebuffer = 0xFFFFFFFFu;
            m_gl->DeleteFramebuffers(1, &it->name);
            it = m_framebuffers.erase(it);
        } else {
            ++it;
        }
    }
    // The targets that were set are forgotten as a whole, not just the deleted one. Draws after
    // this go to a framebuffer without attachments until SetRenderTargets is called again.
    if (uses(m_targets)) {
        m_targets = {};
        m_targetFramebuffer = 0xFFFFFFFFu;
    }
}

void GpuDevice::BindTargets()
{
    // The framebuffer is unknown after one of its targets was deleted. It is then looked up or
    // built again from m_targets.
    if (m_targetFramebuffer == 0xFFFFFFFFu)
        m_targetFramebuffer = FramebufferFor(m_targets.count, m_targets.colors, m_targets.depth);
    BindFramebuffer(m_targetFramebuffer);
}

void GpuDevice::BindFramebuffer(std::uint32_t framebuffer)
{
    // Only the draw binding is mirrored. Code that may change it without this method has to set
    // m_boundFramebuffer to the unknown mark, as Present and RestoreState do, or the next bind
    // could be skipped wrongly.
    if (m_boundFramebuffer == framebuffer)
        return;
    m_gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    m_boundFramebuffer = framebuffer;
}

void GpuDevice::SetRenderTargets(int count, const GpuTarget* colors, GpuTarget depth)
{
    count = std::clamp(count, 0, kGpuMaxRenderTargets);
    if (m_recording) {
        Recording& r = *m_recording;
        FramebufferKey key;
        key.count = count;
        for (int i = 0; i < count; ++i)
            key.colors[i] = colors[i];
        key.depth = depth;
        // The state numbers of the targets are folded in order, so the same targets in other slots
        // give another result. With a depth state of 3 and colours of 5 and 7 it is ((3 * 31) + 5)
        // * 31 + 7 = 3045; with the colours swapped it is 3105.
        Recording::Call call{Recording::Kind::Targets};
        call.a = std::uint32_t(r.targets.size());
        // What was drawn into the targets before is part of their state.
        call.state = depth.renderbuffer ? 0 : ResourceState(ResourceKind::Texture, depth.name);
        for (int i = 0; i < count; ++i)
            call.state = call.state * 31 +
                         (colors[i].renderbuffer ? 0 : ResourceState(ResourceKind::Texture, colors[i].name));
        r.targets.push_back(key);
        r.calls.push_back(call);
        r.settled[0] = true;
        return;
    }
    // The next draw has to note these targets as written once more.
    m_targetsNoted = false;
    // A texture being written must not stay readable by the pass.
    for (int unit = 0; unit < 2 * kGpuSlotsPerStage; ++unit) {
        // Besides saving work, this keeps an absent target, whose name is 0, from matching an
        // empty unit.
        if (!m_textureUnits[unit])
            continue;
        bool written = !depth.renderbuffer && depth.name == m_textureUnits[unit];
        for (int i = 0; i < count; ++i)
            written = written || (!colors[i].renderbuffer && colors[i].name == m_textureUnits[unit]);
        if (written) {
            m_gl->BindTextureUnit(GLuint(unit), 0);
            m_textureUnits[unit] = 0;
        }
    }
    FramebufferKey key;
    key.count = count;
    for (int i = 0; i < count; ++i)
        key.colors[i] = colors[i];
    key.depth = depth;
    // Bound at the next draw: a pass that sets targets and then clears or
    // sets others first costs no framebuffer switch.
    if (!(key == m_targets) || m_targetFramebuffer == 0xFFFFFFFFu) {
        m_targets = key;
        m_targetFramebuffer = FramebufferFor(count, colors, depth);
    }
}

void GpuDevice::ClearRenderTarget(GpuTarget target, const float rgba[4])
{
    if (!target)
        return;
    if (m_recording) {
        // The target is kept as name and kind, c telling a renderbuffer from a texture. MakeKept
        // puts the two together again.
        Recording::Call call{Recording::Kind::ClearColour};
        call.a = target.name;
        call.c = target.renderbuffer;
        std::copy(rgba, rgba + 4, call.f);
        m_recording->calls.push_back(call);
        return;
    }
    NoteTargetsWritten(1, &target, {});
    // Clears ignore the scissor and the write masks, as view clears do.
    const bool masked = m_appliedBlend[0].writeMask != 0xF;
    if (m_raster.scissor)
        m_gl->Disable(GL_SCISSOR_TEST);
    if (masked)
        m_gl->ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Cleared while bound for drawing: drivers then clear in their draw
    // queue (llvmpipe on its raster threads) instead of filling the
    // texture on the calling thread at once. The targets set are bound
    // again before the next draw.
    const std::uint32_t framebuffer = FramebufferFor(1, &target, {});
    BindFramebuffer(framebuffer);
    m_gl->ClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, rgba);
    if (m_raster.scissor)
        m_gl->Enable(GL_SCISSOR_TEST);
    if (masked) {
        // The bits 1, 2, 4 and 8 stand for red, green, blue and alpha: a mask of 0x7 leaves alpha
        // unwritten. The mirror was not changed for the clear, so it still holds the mask to put
        // back.
        const std::uint8_t mask = m_appliedBlend[0].writeMask;
        m_gl->ColorMaski(0, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    }
}

void GpuDevice::ClearDepthStencil(GpuTarget target, float depth, int stencil)
{
    if (!target)
        return;
    if (m_recording) {
        Recording::Call call{Recording::Kind::ClearDepth};
        call.a = target.name;
        call.c = target.renderbuffer;
        call.d = stencil;
        call.f[0] = depth;
        m_recording->calls.push_back(call);
        return;
    }
    NoteTargetsWritten(0, nullptr, target);
    if (m_raster.scissor)
        m_gl->Disable(GL_SCISSOR_TEST);
    // GL applies the depth write mask to clears too. With writes off the clear would do nothing.
    if (!m_depth.depthWrite)
        m_gl->DepthMask(GL_TRUE);
    // Bound for drawing while cleared, as colour targets are.
    const std::uint32_t framebuffer = FramebufferFor(0, nullptr, target);
    BindFramebuffer(framebuffer);
    // A packed format is cleared in both parts by one call. A depth-only target has no stencil, so
    // the stencil value is unused for it.
    if (IsDepthOnly(target))
        m_gl->ClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &depth);
    else
        m_gl->ClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, depth, stencil);
    if (m_raster.scissor)
        m_gl->Enable(GL_SCISSOR_TEST);
    if (!m_depth.depthWrite)
        m_gl->DepthMask(GL_FALSE);
}

// [SECTION] pipeline state

void GpuDevice::SetViewport(const GpuViewport& v)
{
    if (m_recording) {
        Recording& r = *m_recording;
        Recording::Call call{Recording::Kind::Viewport};
        call.a = std::uint32_t(r.viewports.size());
        r.viewports.push_back(v);
        r.calls.push_back(call);
        r.settled[1] = true;
        return;
    }
    const GpuViewport& o = m_viewport;
    // A viewport equal to the mirrored one is not sent again, unless the real state is in doubt.
    if (m_stateKnown && v.x == o.x && v.y == o.y && v.width == o.width && v.height == o.height &&
        v.minDepth == o.minDepth && v.maxDepth == o.maxDepth)
        return;
    m_gl->ViewportIndexedf(0, v.x, v.y, v.width, v.height);
    m_gl->DepthRangeIndexed(0, v.minDepth, v.maxDepth);
    m_viewport = v;
}

namespace {

// Compares each field that ApplyBlendTarget sends. A field added to GpuBlendTarget has to be added
// in both places, or a change in it alone would go unnoticed.
bool SameBlendTarget(const GpuBlendTarget& a, const GpuBlendTarget& b)
{
    return a.enable == b.enable && a.srcColor == b.srcColor && a.destColor == b.destColor && a.colorOp == b.colorOp &&
           a.srcAlpha == b.srcAlpha && a.destAlpha == b.destAlpha && a.alphaOp == b.alphaOp &&
           a.writeMask == b.writeMask;
}

} // namespace

// Sends only the groups of settings that differ from the mirror, or all of them while m_stateKnown
// is false. RestoreState relies on the latter by passing the mirror entry itself: nothing differs
// then, and still everything is sent.
void GpuDevice::ApplyBlendTarget(int i, const GpuBlendTarget& t)
{
    GpuBlendTarget& o = m_appliedBlend[i];
    const GLuint index = GLuint(i);
    if (!m_stateKnown || t.enable != o.enable) {
        if (t.enable)
            m_gl->Enablei(GL_BLEND, index);
        else
            m_gl->Disablei(GL_BLEND, index);
    }
    if (!m_stateKnown || t.srcColor != o.srcColor || t.destColor != o.destColor || t.srcAlpha != o.srcAlpha ||
        t.destAlpha != o.destAlpha)
        m_gl->BlendFuncSeparatei(index, BlendFactor(t.srcColor), BlendFactor(t.destColor), BlendFactor(t.srcAlpha),
                                 BlendFactor(t.destAlpha));
    if (!m_stateKnown || t.colorOp != o.colorOp || t.alphaOp != o.alphaOp)
        m_gl->BlendEquationSeparatei(index, BlendEquation(t.colorOp), BlendEquation(t.alphaOp));
    if (!m_stateKnown || t.writeMask != o.writeMask)
        m_gl->ColorMaski(index, (t.writeMask & 1) != 0, (t.writeMask & 2) != 0, (t.writeMask & 4) != 0,
                         (t.writeMask & 8) != 0);
    // Comes last, because o is the mirror that the tests above compare with.
    o = t;
}

void GpuDevice::SetBlendState(const GpuBlendDesc* desc, const float factor[4], std::uint32_t sampleMask)
{
    if (m_recording) {
        Recording& r = *m_recording;
        Recording::Call call{Recording::Kind::Blend};
        call.a = std::uint32_t(r.blends.size());
        call.b = sampleMask;
        // Bit 1 says that a descriptor was given and bit 2 that a factor was. MakeKept needs them
        // to pass null again where null was passed. A descriptor is stored either way, so that the
        // index in a is valid.
        call.c = (desc ? 1u : 0u) | (factor ? 2u : 0u);
        if (factor)
            std::copy(factor, factor + 4, call.f);
        r.blends.push_back(desc ? *desc : GpuBlendDesc{});
        r.calls.push_back(call);
        r.settled[2] = true;
        return;
    }
    const GpuBlendDesc& d = desc ? *desc : kDefaultBlend;
    for (int i = 0; i < kGpuMaxRenderTargets; ++i) {
        // Unless the descriptor asks for independent targets, the first entry rules all draw
        // buffers.
        const GpuBlendTarget& t = d.independent ? d.target[i] : d.target[0];
        if (!m_stateKnown || !SameBlendTarget(t, m_appliedBlend[i]))
            ApplyBlendTarget(i, t);
    }
    if (!m_stateKnown || d.alphaToCoverage != m_alphaToCoverage) {
        if (d.alphaToCoverage)
            m_gl->Enable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            m_gl->Disable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        m_alphaToCoverage = d.alphaToCoverage;
    }
    static constexpr float kWhite[4] = {1, 1, 1, 1};
    const float* f = factor ? factor : kWhite;
    if (!m_stateKnown || !std::equal(f, f + 4, m_blendFactor)) {
        m_gl->BlendColor(f[0], f[1], f[2], f[3]);
        std::copy(f, f + 4, m_blendFactor);
    }
    if (!m_stateKnown || sampleMask != m_sampleMask) {
        // With all bits set the mask removes nothing, so the test is switched off instead of being
        // run with a full mask.
        if (sampleMask == 0xFFFFFFFFu) {
            m_gl->Disable(GL_SAMPLE_MASK);
        } else {
            m_gl->Enable(GL_SAMPLE_MASK);
            m_gl->SampleMaski(0, sampleMask);
        }
        m_sampleMask = sampleMask;
    }
}

// The function and the write mask are sent even while the test is off. m_depth therefore matches
// the context in each field, and switching the test on later needs no other call.
void GpuDevice::ApplyDepth(const GpuDepthDesc& d)
{
    const GpuDepthDesc& o = m_depth;
    if (!m_stateKnown || d.depthEnable != o.depthEnable) {
        if (d.depthEnable)
            m_gl->Enable(GL_DEPTH_TEST);
        else
            m_gl->Disable(GL_DEPTH_TEST);
    }
    if (!m_stateKnown || d.depthFunc != o.depthFunc)
        m_gl->DepthFunc(CompareFunc(d.depthFunc));
    if (!m_stateKnown || d.depthWrite != o.depthWrite)
        m_gl->DepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    m_depth = d;
}

void GpuDevice::SetDepthState(const GpuDepthDesc* desc, int stencilRef)
{
    if (m_recording) {
        Recording& r = *m_recording;
        Recording::Call call{Recording::Kind::Depth};
        call.a = std::uint32_t(r.depths.size());
        call.c = desc ? 1u : 0u;
        call.d = stencilRef;
        r.depths.push_back(desc ? *desc : GpuDepthDesc{});
        r.calls.push_back(call);
        r.settled[3] = true;
        return;
    }
    ApplyDepth(desc ? *desc : kDefaultDepth);
}

// Compares field by field with m_raster and updates it at the end. The clears and Present read
// m_raster.scissor to know whether to switch the scissor test back on.
void GpuDevice::ApplyRaster(const GpuRasterDesc& r)
{
    const GpuRasterDesc& o = m_raster;
    const bool all = !m_stateKnown;
    if (all || r.wireframe != o.wireframe)
        m_gl->PolygonMode(GL_FRONT_AND_BACK, r.wireframe ? GL_LINE : GL_FILL);
    if (all || r.cull != o.cull) {
        // For None only the switch changes and GL keeps its old face. The face is sent again with
        // the next cull mode that is not None.
        if (r.cull == GpuCull::None) {
            m_gl->Disable(GL_CULL_FACE);
        } else {
            m_gl->Enable(GL_CULL_FACE);
            m_gl->CullFace(r.cull == GpuCull::Front ? GL_FRONT : GL_BACK);
        }
    }
    // With the upper-left clip origin GL decides facing in the flipped
    // window space, where clockwise on screen is clockwise in GL too.
    if (all || r.frontCounterClockwise != o.frontCounterClockwise)
        m_gl->FrontFace(r.frontCounterClockwise ? GL_CCW : GL_CW);
    if (all || r.depthBias != o.depthBias) {
        if (r.depthBias != 0) {
            m_gl->Enable(GL_POLYGON_OFFSET_FILL);
            // The slope factor is 0, so the whole bias is constant: a depthBias of 2 moves the
            // depth by 2 of GL's offset units. It acts on filled polygons, not on lines or points.
            m_gl->PolygonOffset(0.0f, float(r.depthBias));
        } else {
            m_gl->Disable(GL_POLYGON_OFFSET_FILL);
        }
    }
    if (all || r.depthClip != o.depthClip) {
        // The sense is reversed: GL has a switch for clamping. With depthClip off, geometry beyond
        // the near or far plane is kept and its depth clamped.
        if (r.depthClip)
            m_gl->Disable(GL_DEPTH_CLAMP);
        else
            m_gl->Enable(GL_DEPTH_CLAMP);
    }
    if (all || r.scissor != o.scissor) {
        if (r.scissor)
            m_gl->Enable(GL_SCISSOR_TEST);
        else
            m_gl->Disable(GL_SCISSOR_TEST);
    }
    if (all || r.multisample != o.multisample) {
        if (r.multisample)
            m_gl->Enable(GL_MULTISAMPLE);
        else
            m_gl->Disable(GL_MULTISAMPLE);
    }
    if (all || r.antialiasedLines != o.antialiasedLines) {
        if (r.antialiasedLines)
            m_gl->Enable(GL_LINE_SMOOTH);
        else
            m_gl->Disable(GL_LINE_SMOOTH);
    }
    m_raster = r;
}

void GpuDevice::SetRasterState(const GpuRasterDesc* desc)
{
    if (m_recording) {
        Recording& r = *m_recording;
        Recording::Call call{Recording::Kind::Raster};
        call.a = std::uint32_t(r.rasters.size());
        call.c = desc ? 1u : 0u;
        r.rasters.push_back(desc ? *desc : GpuRasterDesc{});
        r.calls.push_back(call);
        r.settled[4] = true;
        return;
    }
    ApplyRaster(desc ? *desc : kDefaultRaster);
}

// Sends the complete mirrored state to the context, for use after other code has used the same
// context and left it in an unknown state. The mirrors are what counts here; the context is not
// queried.
void GpuDevice::RestoreState()
{
    // The recorded calls are made first, so the mirrors already include them when they are sent.
    StopRecording();
    // Switches off the tests for unchanged values in the Apply methods, which would otherwise send
    // nothing.
    m_stateKnown = false;
    for (int i = 0; i < kGpuMaxRenderTargets; ++i)
        ApplyBlendTarget(i, m_appliedBlend[i]);
    m_gl->BlendColor(m_blendFactor[0], m_blendFactor[1], m_blendFactor[2], m_blendFactor[3]);
    if (m_alphaToCoverage)
        m_gl->Enable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        m_gl->Disable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (m_sampleMask == 0xFFFFFFFFu) {
        m_gl->Disable(GL_SAMPLE_MASK);
    } else {
        m_gl->Enable(GL_SAMPLE_MASK);
        m_gl->SampleMaski(0, m_sampleMask);
    }
    ApplyDepth(GpuDepthDesc(m_depth));
    ApplyRaster(GpuRasterDesc(m_raster));
    // This layer leaves the stencil test off, so if it is on, other code did that.
    m_gl->Disable(GL_STENCIL_TEST);
    if (m_viewport.width >= 0) { // else none was set yet
        m_gl->ViewportIndexedf(0, m_viewport.x, m_viewport.y, m_viewport.width, m_viewport.height);
        m_gl->DepthRangeIndexed(0, m_viewport.minDepth, m_viewport.maxDepth);
    }
    // Both stages' slots lie in one range, so one loop covers uniform buffers, texture units and
    // samplers. A mirror of 0 unbinds what other code left there.
    for (int binding = 0; binding < 2 * kGpuSlotsPerStage; ++binding) {
        m_gl->BindBufferBase(GL_UNIFORM_BUFFER, GLuint(binding), m_uniformBuffers[binding]);
        m_gl->BindTextureUnit(GLuint(binding), m_textureUnits[binding]);
        m_gl->BindSampler(GLuint(binding), m_samplers[binding]);
    }
    m_gl->BindProgramPipeline(m_pipeline);
    m_gl->UseProgramStages(m_pipeline, GL_VERTEX_SHADER_BIT, m_vertexProgram);
    m_gl->UseProgramStages(m_pipeline, GL_FRAGMENT_SHADER_BIT, m_pixelProgram);
    // The framebuffer and the vertex array are not bound here. They are marked as unknown or
    // changed, and the next draw binds them.
    m_boundFramebuffer = 0xFFFFFFFFu;
    m_vertexInputDirty = true;
    // Only true again once everything has been sent.
    m_stateKnown = true;
}

void GpuDevice::SetInputLayout(GpuInputLayout layout)
{
    if (m_recording) {
        Recording::Call call{Recording::Kind::Layout};
        call.a = layout.vertexArray;
        // A layout deleted and made again may get the same name. The state number tells the two
        // apart when recordings are compared.
        call.state = ResourceState(ResourceKind::Layout, layout.vertexArray);
        m_recording->calls.push_back(call);
        m_recording->settled[5] = true;
        return;
    }
    // Just noted here: ApplyVertexInput does the GL work at the next draw, so several changes
    // between two draws cost one update.
    if (layout.vertexArray != m_layout.vertexArray) {
        m_layout = layout;
        m_vertexInputDirty = true;
    }
}

void GpuDevice::SetVertexBuffer(std::uint32_t buffer, std::uint32_t stride, std::uint32_t offset)
{
    if (m_recording) {
        Recording::Call call{Recording::Kind::VertexBuffer};
        call.a = buffer, call.b = stride, call.c = offset;
        call.state = ResourceState(ResourceKind::Buffer, buffer);
        m_recording->calls.push_back(call);
        m_recording->settled[6] = true;
        return;
    }
    if (buffer != m_vertexBuffer || stride != m_vertexStride || offset != m_vertexOffset) {
        m_vertexBuffer = buffer;
        m_vertexStride = stride;
        m_vertexOffset = offset;
        m_vertexInputDirty = true;
    }
}

void GpuDevice::SetIndexBuffer(std::uint32_t buffer)
{
    if (m_recording) {
        Recording::Call call{Recording::Kind::IndexBuffer};
        call.a = buffer;
        call.state = ResourceState(ResourceKind::Buffer, buffer);
        m_recording->calls.push_back(call);
        m_recording->settled[7] = true;
        return;
    }
    if (buffer != m_indexBuffer) {
        m_indexBuffer = buffer;
        m_vertexInputDirty = true;
    }
}

void GpuDevice::SetTopology(GpuTopology topology)
{
    if (m_recording) {
        Recording::Call call{Recording::Kind::Topology};
        call.a = std::uint32_t(topology);
        m_recording->calls.push_back(call);
        m_recording->settled[8] = true;
        return;
    }
    m_topology = Topology(topology);
}

void GpuDevice::SetConstantBuffer(GpuStage stage, int slot, std::uint32_t buffer)
{
    // A slot out of range is ignored, as it would run into the other stage's bindings or past the
    // mirror arrays.
    if (slot < 0 || slot >= kGpuSlotsPerStage)
        return;
    // Vertex slots start at 0 and pixel slots at kGpuPixelConstantBase. Textures and samplers are
    // laid out the other way round, with the pixel stage at 0.
    const int binding = (stage == GpuStage::Pixel ? kGpuPixelConstantBase : 0) + slot;
    if (m_recording) {
        // The buffer's contents are read at the draws (uploads in the
        // recording are kept with it).
        Recording::Call call{Recording::Kind::ConstantBuffer};
        call.a = buffer, call.b = std::uint32_t(stage), call.c = std::uint32_t(slot);
        m_recording->calls.push_back(call);
        m_recording->settled[Recording::kFixedElements + binding] = true;
        // KeepDraw needs to know which buffer sits on the binding, because it hashes the contents
        // at the draw and not here.
        m_recording->uniformBuffers[binding] = buffer;
        return;
    }
    if (m_stateKnown && m_uniformBuffers[binding] == buffer)
        return;
    m_uniformBuffers[binding] = buffer;
    m_gl->BindBufferBase(GL_UNIFORM_BUFFER, GLuint(binding), buffer);
}

void GpuDevice::SetShader(GpuStage stage, std::uint32_t program)
{
    if (m_recording) {
        Recording::Call call{Recording::Kind::Shader};
        call.a = program, call.b = std::uint32_t(stage);
        call.state = ResourceState(ResourceKind::Program, program);
        m_recording->calls.push_back(call);
        m_recording->settled[stage == GpuStage::Vertex ? 9 : 10] = true;
        // KeepDraw decides by this whether the pixel-stage bindings matter to a draw.
        if (stage == GpuStage::Pixel)
            m_recording->pixelProgram = program;
        return;
    }
    // A program of 0 is allowed and empties the stage. For the pixel stage that gives draws that
    // write depth only.
    std::uint32_t& bound = stage == GpuStage::Vertex ? m_vertexProgram : m_pixelProgram;
    if (m_stateKnown && program == bound)
        return;
    bound = program;
    m_gl->UseProgramStages(m_pipeline, stage == GpuStage::Vertex ? GL_VERTEX_SHADER_BIT : GL_FRAGMENT_SHADER_BIT,
                           program);
}

void GpuDevice::SetTexture(GpuStage stage, int slot, std::uint32_t texture)
{
    if (slot < 0 || slot >= kGpuSlotsPerStage)
        return;
    const int unit = (stage == GpuStage::Vertex ? kGpuVertexTextureBase : 0) + slot;
    if (m_recording) {
        Recording::Call call{Recording::Kind::Texture};
        call.a = texture, call.b = std::uint32_t(stage), call.c = std::uint32_t(slot);
        call.state = ResourceState(ResourceKind::Texture, texture);
        m_recording->calls.push_back(call);
        m_recording->settled[Recording::kFixedElements + Recording::kBindings + unit] = true;
        return;
    }
    if (m_textureUnits[unit] == texture)
        return;
    m_textureUnits[unit] = texture;
    m_gl->BindTextureUnit(GLuint(unit), texture);
}

std::uint32_t GpuDevice::BoundTexture(GpuStage stage, int slot) const
{
    // (While recording: what was bound before it.)
    if (slot < 0 || slot >= kGpuSlotsPerStage)
        return 0;
    return m_textureUnits[(stage == GpuStage::Vertex ? kGpuVertexTextureBase : 0) + slot];
}

void GpuDevice::SetSampler(GpuStage stage, int slot, std::uint32_t sampler)
{
    if (slot < 0 || slot >= kGpuSlotsPerStage)
        return;
    const int unit = (stage == GpuStage::Vertex ? kGpuVertexTextureBase : 0) + slot;
    if (m_recording) {
        Recording::Call call{Recording::Kind::Sampler};
        call.a = sampler, call.b = std::uint32_t(stage), call.c = std::uint32_t(slot);
        call.state = ResourceState(ResourceKind::Sampler, sampler);
        m_recording->calls.push_back(call);
        m_recording->settled[Recording::kFixedElements + 2 * Recording::kBindings + unit] = true;
        return;
    }
    if (m_stateKnown && m_samplers[unit] == sampler)
        return;
    m_samplers[unit] = sampler;
    m_gl->BindSampler(GLuint(unit), sampler);
}

// [SECTION] drawing, present, read-back

void GpuDevice::ApplyVertexInput()
{
    if (!m_vertexInputDirty)
        return;
    // Without a layout the empty vertex array is used, and no vertex buffer is attached, since it
    // has no attribute to read one.
    const GLuint vertexArray = m_layout ? m_layout.vertexArray : m_emptyVertexArray;
    m_gl->BindVertexArray(vertexArray);
    if (m_layout) {
        // Each vertex array stores its own buffer attachments, so a layout bound again may still
        // hold the buffers of an earlier draw. That is why both are attached anew whenever layout,
        // buffer, stride or offset changed.
        m_gl->VertexArrayVertexBuffer(vertexArray, 0, m_vertexBuffer, GLintptr(m_vertexOffset),
                                      GLsizei(m_vertexStride));
        m_gl->VertexArrayElementBuffer(vertexArray, m_indexBuffer);
    } else {
        m_gl->VertexArrayElementBuffer(vertexArray, m_indexBuffer);
    }
    m_vertexInputDirty = false;
}

void GpuDevice::Draw(std::uint32_t vertexCount, std::uint32_t firstVertex)
{
    if (m_recording) {
        // The targets, bindings and programs in effect are looked at now, but nothing reaches GL
        // until the recording ends or is stopped.
        KeepDraw(int(Recording::Kind::Draw), vertexCount, firstVertex, 0);
        return;
    }
    // Without a vertex stage nothing can be rasterised.
    if (!m_vertexProgram || vertexCount == 0 || !m_topology)
        return;
    // Brings the delayed state into the context: vertex input and framebuffer are bound here and
    // not in their setters. Each new kind of draw call needs these three steps before its GL call.
    ApplyVertexInput();
    BindTargets();
    NoteDrawnTargets();
    m_gl->DrawArrays(m_topology, GLint(firstVertex), GLsizei(vertexCount));
}

void GpuDevice::DrawIndexed(std::uint32_t indexCount, std::uint32_t firstIndex, int baseVertex)
{
    if (m_recording) {
        KeepDraw(int(Recording::Kind::DrawIndexed), indexCount, firstIndex, baseVertex);
        return;
    }
    if (!m_vertexProgram || indexCount == 0 || !m_topology || !m_indexBuffer)
        return;
    ApplyVertexInput();
    BindTargets();
    NoteDrawnTargets();
    // GL takes the start as a byte offset into the index buffer. Indices are 32 bits wide, so
    // firstIndex 6 becomes offset 24. baseVertex is added to each index after it is read.
    m_gl->DrawElementsBaseVertex(m_topology, GLsizei(indexCount), GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(std::uintptr_t(firstIndex) * 4u), baseVertex);
}

void GpuDevice::Present(GpuTarget backBuffer, int width, int height, int syncInterval)
{
    StopRecording();
    // A surface without a window has nothing to show. Flush then at least hands the queued
    // commands to the driver.
    if (m_surface->HasWindow() && backBuffer) {
        const std::uint32_t source = FramebufferFor(1, &backBuffer, {});
        // Our rows run top-down; the window's run bottom-up.
        m_gl->Disable(GL_SCISSOR_TEST);
        // The destination's y range runs from height down to 0, which turns the picture over:
        // source row 0 lands in the top row of the window. The scissor test is off because it
        // would cut the blit as well.
        m_gl->BlitNamedFramebuffer(source, m_surface->DefaultFramebuffer(), 0, 0, width, height, 0, height, width, 0,
                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (m_raster.scissor)
            m_gl->Enable(GL_SCISSOR_TEST);
        m_surface->SwapBuffers(syncInterval);
        PaceFrames(syncInterval);
        // The swap is the surface's own code, so the draw binding is no longer taken as known.
        m_boundFramebuffer = 0xFFFFFFFFu;
    } else {
        m_gl->Flush();
    }
}

void GpuDevice::PaceFrames(int syncInterval)
{
    // A swap interval of n means at most one frame per n refreshes. Not every
    // window system blocks in the swap (virtual displays, some drivers): then
    // wait here, so that a view drawn in every idle pass does not spin.
    using Clock = std::chrono::steady_clock;
    // Taken after the swap. If the swap itself waited for the display, the due time is normally
    // past and no second wait follows.
    const Clock::time_point now = Clock::now();
    if (syncInterval <= 0) {
        m_lastPresent = now;
        return;
    }
    const double rate = m_surface->RefreshRate() > 0.0 ? m_surface->RefreshRate() : kDefaultRefreshRate;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    // At 60 Hz and an interval of 1, the next frame is due 16.7 ms after the last, with an
    // interval of 2 after 33.3 ms. Presented 5 ms after the last one, a frame waits the other 11.7
    // ms.
    const Clock::time_point due = m_lastPresent + syncInterval * period;
    if (now < due) {
        std::this_thread::sleep_until(due);
        // The due time is kept instead of the waking time, so a late wake-up does not add to each
        // following frame. A frame that came late starts from its own time, and no burst of short
        // frames follows to catch up.
        m_lastPresent = due;
    } else {
        m_lastPresent = now;
    }
}

bool GpuDevice::IsContextLost() const
{
    return m_gl->GetGraphicsResetStatus() != GL_NO_ERROR;
}

void GpuDevice::Finish()
{
    // Recorded draws have not reached GL yet, and waiting without them would finish too little.
    StopRecording();
    m_gl->Finish();
}

// Returns 4 bytes per pixel, RGBA, without padding between rows: 10 by 5 pixels give 200 bytes. GL
// converts from the target's format. A missing target or an empty area gives an empty vector. The
// call waits for the GPU.
std::vector<std::uint8_t> GpuDevice::ReadPixels(GpuTarget target, int x, int y, int width, int height)
{
    StopRecording();
    std::vector<std::uint8_t> pixels;
    if (!target || width <= 0 || height <= 0)
        return pixels;
    pixels.resize(size_t(width) * size_t(height) * 4u);
    m_gl->BindFramebuffer(GL_READ_FRAMEBUFFER, FramebufferFor(1, &target, {}));
    m_gl->ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Only the read binding was changed, so m_boundFramebuffer, which mirrors the draw binding,
    // still holds.
    m_gl->BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

std::vector<float> GpuDevice::ReadRed(GpuTarget target, bool depth, int x, int y, int width, int height)
{
    StopRecording();
    std::vector<float> values;
    if (!target || width <= 0 || height <= 0)
        return values;
    values.resize(size_t(width) * size_t(height));
    // A depth target is attached alone and read through the depth component. Otherwise it is
    // attachment 0 and its red channel is read. Both give one float per pixel.
    const std::uint32_t framebuffer = depth ? FramebufferFor(0, nullptr, target) : FramebufferFor(1, &target, {});
    m_gl->BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    m_gl->ReadPixels(x, y, width, height, depth ? GL_DEPTH_COMPONENT : GL_RED, GL_FLOAT, values.data());
    m_gl->BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return values;
}

// [SECTION] recording

std::uint64_t GpuDevice::ResourceState(ResourceKind kind, std::uint32_t name) const
{
    // Gives a number that changes when the resource's contents may have changed. 0 stands for no
    // resource or one without an entry.
    if (!name)
        return 0;
    if (kind == ResourceKind::Buffer) {
        // Constant buffers are judged by their bytes: a buffer rewritten with the same values
        // counts as unchanged, so a frame that does so can still equal the last one. Other buffers
        // count as changed after each direct upload.
        if (auto bytes = m_constantBytes.find(name); bytes != m_constantBytes.end()) {
            // FNV-1a of the contents.
            std::uint64_t hash = 14695981039346656037ull;
            for (std::uint8_t b : bytes->second)
                hash = (hash ^ b) * 1099511628211ull;
            return hash;
        }
    }
    // Names are unique only within one kind, so the kind goes in the upper 32 bits. A kind of
    // value 1 and name 5 give the key 0x100000005.
    const auto state = m_resourceStates.find((std::uint64_t(kind) << 32) | name);
    return state == m_resourceStates.end() ? 0 : state->second;
}

void GpuDevice::NewResourceState(ResourceKind kind, std::uint32_t name)
{
    // Kept calls being made are the recording's own: the states they leave
    // are the ones the recording stands for.
    if (name && !m_makingKept)
        m_resourceStates[(std::uint64_t(kind) << 32) | name] = ++m_resourceSerial;
}

void GpuDevice::ForgetResourceState(ResourceKind kind, std::uint32_t name)
{
    m_resourceStates.erase((std::uint64_t(kind) << 32) | name);
}

void GpuDevice::NoteUpload(std::uint32_t buffer, const void* data, std::size_t bytes)
{
    // The copy is updated even while kept calls are being made, because the hash has to follow the
    // real contents. An upload shorter than the buffer changes only its beginning.
    if (auto copy = m_constantBytes.find(buffer); copy != m_constantBytes.end()) {
        std::memcpy(copy->second.data(), data, std::min(bytes, copy->second.size()));
        return;
    }
    NewResourceState(ResourceKind::Buffer, buffer);
}

void GpuDevice::NoteTargetsWritten(int count, const GpuTarget* colors, GpuTarget depth)
{
    // Renderbuffers are skipped, as they carry no state number. An absent target has name 0, which
    // NewResourceState ignores.
    for (int i = 0; i < count; ++i)
        if (!colors[i].renderbuffer)
            NewResourceState(ResourceKind::Texture, colors[i].name);
    if (!depth.renderbuffer)
        NewResourceState(ResourceKind::Texture, depth.name);
}

void GpuDevice::NoteDrawnTargets()
{
    if (m_targetsNoted)
        return;
    NoteTargetsWritten(m_targets.count, m_targets.colors, m_targets.depth);
    // One note per SetRenderTargets is enough for any number of direct draws. While kept calls are
    // made nothing was noted, so the flag stays false and the first direct draw afterwards still
    // notes the targets.
    m_targetsNoted = !m_makingKept;
}

// A draw reads every state element; those set before the recording and not
// yet set in it are what the recording found, and part of what it is. So
// are the contents of the constant buffers it reads that the recording did
// not upload before it. A draw without a pixel program reads no pixel-stage
// bindings.
void GpuDevice::KeepDraw(int kind, std::uint32_t count, std::uint32_t first, int baseVertex)
{
    Recording& r = *m_recording;
    using Kind = Recording::Kind;
    // Adds a Found entry and settles the element, so it is recorded once and not at each draw.
    // kElements is passed for a constant buffer's contents, which are no element of their own; the
    // bounds check keeps that from writing past the array.
    auto found = [&](int element, std::uint32_t a, std::uint32_t b, std::uint64_t state) {
        Recording::Call call{Kind::Found};
        call.a = std::uint32_t(element), call.b = a, call.c = b, call.state = state;
        r.calls.push_back(call);
        if (element < Recording::kElements)
            r.settled[element] = true;
    };
    const bool pixelStage = r.settled[10] ? r.pixelProgram != 0 : m_pixelProgram != 0;
    // Tells whether a binding belongs to the pixel stage. Group 0, the uniform buffers, has the
    // pixel slots at the upper end; textures and samplers have them at the lower end.
    auto pixelBinding = [](int group, int binding) {
        return group == 0 ? binding >= kGpuPixelConstantBase : binding < kGpuVertexTextureBase;
    };
    // The constant buffers' contents.
    for (int binding = 0; binding < Recording::kBindings; ++binding) {
        // A skipped binding stays unsettled. A later draw with a pixel program still records it.
        if (!pixelStage && pixelBinding(0, binding))
            continue;
        const int e = Recording::kFixedElements + binding;
        // The buffer on this binding is the one the recording set, or else the one bound on the
        // device before it began.
        const std::uint32_t buffer = r.settled[e] ? r.uniformBuffers[binding] : m_uniformBuffers[binding];
        if (!buffer || std::find(r.uploaded.begin(), r.uploaded.end(), buffer) != r.uploaded.end() ||
            std::find(r.looked.begin(), r.looked.end(), buffer) != r.looked.end())
            continue;
        r.looked.push_back(buffer);
        found(Recording::kElements, buffer, 0, ResourceState(ResourceKind::Buffer, buffer));
    }
    for (int e = 0; e < Recording::kElements; ++e) {
        if (r.settled[e])
            continue;
        // Takes an element number apart. With 32 bindings per group, element 50 gives (50 - 11) /
        // 32 = 1 and a remainder of 7, which is texture unit 7. The fixed elements get group -1.
        const int group = e < Recording::kFixedElements ? -1 : (e - Recording::kFixedElements) / Recording::kBindings;
        const int binding = group < 0 ? 0 : (e - Recording::kFixedElements) % Recording::kBindings;
        if (group >= 0 && !pixelStage && pixelBinding(group, binding))
            continue;
        switch (e) {
        case 0: {
            std::uint64_t state = 0;
            for (int i = 0; i < m_targets.count; ++i)
                state = state * 31 + (m_targets.colors[i].renderbuffer
                                          ? 0
                                          : ResourceState(ResourceKind::Texture, m_targets.colors[i].name));
            found(e, std::uint32_t(r.targets.size()), 0, state);
            r.targets.push_back(m_targets);
            break;
        }
        case 1:
            found(e, std::uint32_t(r.viewports.size()), 0, 0);
            r.viewports.push_back(m_viewport);
            break;
        case 2: {
            // Put together from the mirrors, since the original descriptor is not kept. It is
            // marked as independent because the targets may differ from each other.
            GpuBlendDesc blend;
            blend.alphaToCoverage = m_alphaToCoverage;
            blend.independent = true;
            std::copy(m_appliedBlend, m_appliedBlend + kGpuMaxRenderTargets, blend.target);
            found(e, std::uint32_t(r.blends.size()), m_sampleMask, 0);
            // found has just appended the entry, so back() is that entry. Nothing may be appended
            // between the two lines.
            std::copy(m_blendFactor, m_blendFactor + 4, r.calls.back().f);
            r.blends.push_back(blend);
            break;
        }
        case 3:
            found(e, std::uint32_t(r.depths.size()), 0, 0);
            r.depths.push_back(m_depth);
            break;
        case 4:
            found(e, std::uint32_t(r.rasters.size()), 0, 0);
            r.rasters.push_back(m_raster);
            break;
        case 5:
            found(e, m_layout.vertexArray, 0, ResourceState(ResourceKind::Layout, m_layout.vertexArray));
            break;
        case 6:
            found(e, m_vertexBuffer, m_vertexStride, ResourceState(ResourceKind::Buffer, m_vertexBuffer));
            // The offset has no place among found's arguments and is put into the entry it just
            // appended.
            r.calls.back().d = std::int32_t(m_vertexOffset);
            break;
        case 7:
            found(e, m_indexBuffer, 0, ResourceState(ResourceKind::Buffer, m_indexBuffer));
            break;
        case 8:
            found(e, m_topology, 0, 0);
            break;
        case 9:
            found(e, m_vertexProgram, 0, ResourceState(ResourceKind::Program, m_vertexProgram));
            break;
        case 10:
            found(e, m_pixelProgram, 0, ResourceState(ResourceKind::Program, m_pixelProgram));
            break;
        default:
            if (group == 0)
                found(e, m_uniformBuffers[binding], 0, 0); // contents looked at above
            else if (group == 1)
                found(e, m_textureUnits[binding], 0, ResourceState(ResourceKind::Texture, m_textureUnits[binding]));
            else
                found(e, m_samplers[binding], 0, ResourceState(ResourceKind::Sampler, m_samplers[binding]));
            break;
        }
    }
    // The draw goes in after the Found entries it caused, so a comparison sees what it read before
    // the draw itself.
    Recording::Call call{Kind(kind)};
    call.a = count, call.b = first, call.d = baseVertex;
    r.calls.push_back(call);
}

void GpuDevice::BeginRecording()
{
    // An open recording is made first. StopRecording sets m_recordingStopped, so the flag has to
    // be cleared after it and not before.
    StopRecording();
    m_recordingStopped = false;
    m_recording = std::make_unique<Recording>();
    if (m_lastDrawn) {
        // About as much as last time.
        m_recording->calls.reserve(m_lastDrawn->calls.size());
        m_recording->bytes.reserve(m_lastDrawn->bytes.size());
    }
}

void GpuDevice::StopRecording()
{
    if (!m_recording)
        return;
    // Moved out before the calls are made. The setters record as long as m_recording is set, so
    // otherwise they would add to the recording being read instead of reaching GL.
    std::unique_ptr<Recording> kept = std::move(m_recording);
    MakeKept(*kept, true);
    // What follows is made directly and not recorded, so the next recording has no complete
    // predecessor to be compared with and will be drawn.
    m_lastDrawn.reset();
    m_recordingStopped = true;
}

bool GpuDevice::EndRecording()
{
    // Nothing is being recorded, either because StopRecording ended it early or because none was
    // begun. Calls made since then went straight to GL, so the answer is that something may have
    // been drawn.
    if (!m_recording) {
        m_recordingStopped = false;
        return true;
    }
    std::unique_ptr<Recording> kept = std::move(m_recording);
    // Compared with the last recording that was really drawn. On a match its picture is still in
    // the targets; draws and clears are left out and the caller gets false.
    const bool same = m_lastDrawn && kept->Same(*m_lastDrawn);
    MakeKept(*kept, !same);
    // Moved only after MakeKept has read it. On a match the older recording stays, being equal to
    // this one.
    if (!same)
        m_lastDrawn = std::move(kept);
    return !same;
}

// Makes the recorded calls through the public methods, in their order. m_recording must be empty
// by now. With draws false only clears and draws are left out: state and uploads are still made,
// so the device ends up as if all calls had been made directly.
void GpuDevice::MakeKept(const Recording& r, bool draws)
{
    using Kind = Recording::Kind;
    // Keeps NewResourceState from counting these calls as changes. Otherwise drawing a recording
    // would itself make the next, identical one look different.
    m_makingKept = true;
    for (const Recording::Call& call : r.calls) {
        switch (call.kind) {
        case Kind::Targets: {
            const FramebufferKey& key = r.targets[call.a];
            SetRenderTargets(key.count, key.colors, key.depth);
            break;
        }
        case Kind::ClearColour:
            if (draws)
                ClearRenderTarget({call.a, call.c != 0}, call.f);
            break;
        case Kind::ClearDepth:
            if (draws)
                ClearDepthStencil({call.a, call.c != 0}, call.f[0], call.d);
            break;
        case Kind::Viewport:
            SetViewport(r.viewports[call.a]);
            break;
        case Kind::Blend:
            // Null goes in again where the caller passed null, as the two bits of c tell.
            SetBlendState((call.c & 1) ? &r.blends[call.a] : nullptr, (call.c & 2) ? call.f : nullptr, call.b);
            break;
        case Kind::Depth:
            SetDepthState(call.c ? &r.depths[call.a] : nullptr, call.d);
            break;
        case Kind::Raster:
            SetRasterState(call.c ? &r.rasters[call.a] : nullptr);
            break;
        case Kind::Layout:
            SetInputLayout(GpuInputLayout{call.a});
            break;
        case Kind::VertexBuffer:
            SetVertexBuffer(call.a, call.b, call.c);
            break;
        case Kind::IndexBuffer:
            SetIndexBuffer(call.a);
            break;
        case Kind::Topology:
            SetTopology(GpuTopology(call.a));
            break;
        case Kind::ConstantBuffer:
            SetConstantBuffer(GpuStage(call.b), int(call.c), call.a);
            break;
        case Kind::Shader:
            SetShader(GpuStage(call.b), call.a);
            break;
        case Kind::Texture:
            SetTexture(GpuStage(call.b), int(call.c), call.a);
            break;
        case Kind::Sampler:
            SetSampler(GpuStage(call.b), int(call.c), call.a);
            break;
        case Kind::Draw:
            if (draws)
                Draw(call.a, call.b);
            break;
        case Kind::DrawIndexed:
            if (draws)
                DrawIndexed(call.a, call.b, call.d);
            break;
        case Kind::Upload:
            // The pointer is formed only now, when the byte vector no longer grows.
            UpdateBuffer(call.a, r.bytes.data() + call.b, call.c);
            break;
        // Nothing to make: this state was set on the device before the recording and still is,
        // because the setters do not touch the device while recording.
        case Kind::Found:
            break;
        }
    }
    m_makingKept = false;
}

} // namespace platform
