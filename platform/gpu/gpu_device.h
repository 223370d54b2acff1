#pragma once
// The GPU layer: a device and immediate context in one object, shaped like
// the Direct3D 11 calls the render classes make, over OpenGL 4.5 core.
//
// Conventions that keep the render code's matrices, depth range and texture
// origins as they were written for Direct3D:
// - clip control is upper-left / zero-to-one, so clip-space y points up,
//   framebuffer row 0 is the top row and texture row 0 is v = 0;
// - matrices are row-major and multiply row vectors from the right: they are
//   uploaded unchanged and GLSL declares its uniform blocks row_major and
//   writes pos * M;
// - the back buffer is our own framebuffer object (RGBA8 plus D24S8 depth),
//   copied to the window on Present;
// - vertex-stage and pixel-stage constant buffers use different uniform-block
//   bindings (gpu_types.h), samplers are sampler objects bound per texture
//   unit, vertex inputs are matched by layout(location = n) in the order of
//   the input layout's formats;
// - a texture about to become a render target is unbound from every texture
//   unit first, so no pass samples what it writes.
//
// Handles are GL object names; 0 means "none" or "creation failed".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/gpu_types.h"

namespace platform {

class GpuSurface;
struct GlFunctions;

struct GpuInputLayout {
    std::uint32_t vertexArray = 0;
    explicit operator bool() const { return vertexArray != 0; }
};

class GpuDevice {
public:
    // Makes the surface's context current and prepares the pipeline; null
    // when the context lacks OpenGL 4.5 core.
    static std::unique_ptr<GpuDevice> Create(GpuSurface& surface);
    ~GpuDevice();
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    GpuSurface& Surface() const { return *m_surface; }
    std::string Renderer() const;
    // Highest sample count up to `limit` supported for D24S8 depth (1 when
    // multisampling is unsupported).
    int MaxDepthSamples(int limit) const;

    // [Buffers] Vertex, index and constant buffers; updates replace bytes in
    // place and never reallocate.
    std::uint32_t CreateBuffer(GpuBufferKind kind, std::size_t bytes, const void* data);
    void UpdateBuffer(std::uint32_t buffer, const void* data, std::size_t bytes);
    void DeleteBuffer(std::uint32_t& buffer);

    // [Textures] 2D textures with one mip level. A8_UNorm samples as
    // (0, 0, 0, a); R32_Typeless / D32_Float make a depth texture that
    // samples its depth in r. `rowPitch` is the distance between source rows
    // in bytes (0: tightly packed).
    std::uint32_t CreateTexture2D(GpuFormat format, int width, int height, const void* data, int rowPitch);
    // Writes new pixels into a texture CreateTexture2D made at that format
    // and size, in place.
    void UpdateTexture2D(std::uint32_t texture, GpuFormat format, int width, int height, const void* data,
                         int rowPitch);
    void DeleteTexture(std::uint32_t& texture);
    // Renderbuffers for the back buffer and its depth (may be multisampled).
    std::uint32_t CreateRenderbuffer(GpuFormat format, int width, int height, int samples);
    void DeleteRenderbuffer(std::uint32_t& renderbuffer);

    std::uint32_t CreateSampler(const GpuSamplerDesc& desc);
    void DeleteSampler(std::uint32_t& sampler);

    // [Shaders] One separable program per stage. A source that does not
    // compile gives 0 and its log in `log`.
    std::uint32_t CompileShader(GpuStage stage, const char* source, std::size_t length, std::string* log);
    void DeleteShader(std::uint32_t& program);
    // Locations of the active vertex inputs of a vertex program, ascending.
    std::vector<int> ShaderInputLocations(std::uint32_t program);

    // Input layout: attribute n reads formats[n] at the offset just after
    // attribute n-1 of the vertex in slot 0. Fails on an unknown format.
    GpuInputLayout CreateInputLayout(const GpuFormat* formats, int count);
    void DeleteInputLayout(GpuInputLayout& layout);

    // [Pipeline state]
    void SetRenderTargets(int count, const GpuTarget* colors, GpuTarget depth);
    void ClearRenderTarget(GpuTarget target, const float rgba[4]);
    void ClearDepthStencil(GpuTarget target, float depth, int stencil);
    void SetViewport(const GpuViewport& viewport);
    // A null description binds the pipeline's default state.
    void SetBlendState(const GpuBlendDesc* desc, const float factor[4], std::uint32_t sampleMask);
    void SetDepthState(const GpuDepthDesc* desc, int stencilRef);
    void SetRasterState(const GpuRasterDesc* desc);
    void SetInputLayout(GpuInputLayout layout);
    void SetVertexBuffer(std::uint32_t buffer, std::uint32_t stride, std::uint32_t offset);
    void SetIndexBuffer(std::uint32_t buffer); // 32-bit indices
    void SetTopology(GpuTopology topology);
    void SetConstantBuffer(GpuStage stage, int slot, std::uint32_t buffer);
    void SetShader(GpuStage stage, std::uint32_t program);
    void SetTexture(GpuStage stage, int slot, std::uint32_t texture);
    void SetSampler(GpuStage stage, int slot, std::uint32_t sampler);
    // The texture bound at a slot (0: none).
    std::uint32_t BoundTexture(GpuStage stage, int slot) const;

    // [Drawing]
    void Draw(std::uint32_t vertexCount, std::uint32_t firstVertex);
    void DrawIndexed(std::uint32_t indexCount, std::uint32_t firstIndex, int baseVertex);

    // Copies `backBuffer` to the window (nothing on a headless surface) and
    // swaps with the given interval.
    void Present(GpuTarget backBuffer, int width, int height, int syncInterval);
    // Waits until the GPU has finished everything submitted.
    void Finish();
    // True once the driver reset the context (its objects are gone; a robust
    // context reports it, others never do).
    bool IsContextLost() const;

    // Reads a rectangle of an RGBA8 colour target as R, G, B, A bytes, top
    // row first (tests and screenshots).
    std::vector<std::uint8_t> ReadPixels(GpuTarget target, int x, int y, int width, int height);
    // Reads a float target's red channel (depth textures read their depth).
    std::vector<float> ReadRed(GpuTarget target, bool depth, int x, int y, int width, int height);

    // [Recording] A pass that would draw exactly what it drew the last time
    // leaves its targets as they are. Between BeginRecording and
    // EndRecording the state, upload, clear and draw calls are kept instead
    // of made (creating resources still happens at once). EndRecording
    // then makes them: all of them when they differ from the last recording
    // made with its draws (other calls, or resources they read in other
    // states), else all but the clears and draws, so that the state and
    // uploads are as if the pass ran. True when the draws were made. A call
    // that cannot be kept (deleting, uploading a texture, reading back,
    // presenting, finishing) first makes what was kept so far, with its
    // draws, and the rest of the pass runs as it comes.
    void BeginRecording();
    bool EndRecording();
    bool IsRecording() const { return m_recording != nullptr; }

    // Entry points for code that measures this layer against plain GL.
    void* GetProcAddress(const char* name) const;
    // Puts back into GL the state this layer last set (after plain GL calls
    // on the same context, which this layer does not see).
    void RestoreState();

private:
    struct Recording;
    explicit GpuDevice(GpuSurface& surface);
    bool Init();
    std::uint32_t FramebufferFor(int count, const GpuTarget* colors, GpuTarget depth);
    void BindFramebuffer(std::uint32_t framebuffer);
    void ApplyVertexInput();
    void ForgetFramebuffersUsing(std::uint32_t name, bool renderbuffer);
    bool IsDepthOnly(GpuTarget target) const;

    struct FramebufferKey {
        int count = 0;
        GpuTarget colors[kGpuMaxRenderTargets];
        GpuTarget depth;
        bool operator==(const FramebufferKey&) const = default;
    };
    struct CachedFramebuffer {
        FramebufferKey key;
        std::uint32_t name = 0;
    };

    GpuSurface* m_surface = nullptr;
    std::unique_ptr<GlFunctions> m_gl;
    std::uint32_t m_pipeline = 0;
    std::uint32_t m_emptyVertexArray = 0;
    std::vector<CachedFramebuffer> m_framebuffers;
    std::uint32_t m_boundFramebuffer = 0xFFFFFFFFu;
    // When the last frame was shown, for the swap interval: the refresh of
    // the window's screen, 60 Hz where it does not say.
    static constexpr double kDefaultRefreshRate = 60.0;
    std::chrono::steady_clock::time_point m_lastPresent{};
    void PaceFrames(int syncInterval);
    FramebufferKey m_targets;

    // What the next draw needs bound; applied lazily because vertex and index
    // buffer bindings belong to the vertex array object in GL.
    GpuInputLayout m_layout;
    std::uint32_t m_vertexBuffer = 0, m_vertexStride = 0, m_vertexOffset = 0;
    std::uint32_t m_indexBuffer = 0;
    bool m_vertexInputDirty = true;
    std::uint32_t m_topology = 0;
    std::uint32_t m_vertexProgram = 0;
    // The draw framebuffer of the targets set, bound before the next draw
    // (clears bind their own); 0xFFFFFFFF until looked up.
    std::uint32_t m_targetFramebuffer = 0xFFFFFFFFu;
    void BindTargets();

    // What GL holds now, so that setting the same state again costs no GL
    // call (each call makes the driver check its state again at the next
    // draw). Nothing is known until Init has set it all once.
    bool m_stateKnown = false;
    std::uint32_t m_pixelProgram = 0;
    std::uint32_t m_uniformBuffers[2 * kGpuSlotsPerStage] = {};
    std::uint32_t m_samplers[2 * kGpuSlotsPerStage] = {};
    GpuBlendTarget m_appliedBlend[kGpuMaxRenderTargets];
    bool m_alphaToCoverage = false;
    float m_blendFactor[4] = {1, 1, 1, 1};
    std::uint32_t m_sampleMask = 0xFFFFFFFFu;
    GpuViewport m_viewport{-1, -1, -1, -1, -1, -1}; // none set yet
    void ApplyBlendTarget(int i, const GpuBlendTarget& t);
    void ApplyDepth(const GpuDepthDesc& d);
    void ApplyRaster(const GpuRasterDesc& r);
    std::uint32_t m_textureUnits[2 * kGpuSlotsPerStage] = {};
    std::vector<GpuTarget> m_depthOnly; // D32F depth images (no stencil)
    GpuRasterDesc m_raster;
    GpuDepthDesc m_depth;

    // [Recording] What resources are in which state: a serial for each
    // buffer, texture, program, input layout and sampler, new whenever it is
    // made or written (a texture also when it is drawn into or cleared), and
    // the bytes of each constant buffer, whose contents are their state.
    enum class ResourceKind : std::uint64_t { Buffer, Texture, Program, Layout, Sampler };
    std::uint64_t ResourceState(ResourceKind kind, std::uint32_t name) const;
    void NewResourceState(ResourceKind kind, std::uint32_t name);
    void ForgetResourceState(ResourceKind kind, std::uint32_t name);
    void NoteUpload(std::uint32_t buffer, const void* data, std::size_t bytes);
    void NoteTargetsWritten(int count, const GpuTarget* colors, GpuTarget depth);
    void NoteDrawnTargets();
    void KeepDraw(int kind, std::uint32_t count, std::uint32_t first, int baseVertex);
    bool m_targetsNoted = false; // the targets set have new states since
    // Makes what was kept and stops keeping: a call that cannot be kept comes.
    void StopRecording();
    void MakeKept(const Recording& recording, bool draws);
    std::uint64_t m_resourceSerial = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> m_resourceStates;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> m_constantBytes;
    std::unique_ptr<Recording> m_recording; // while recording
    std::unique_ptr<Recording> m_lastDrawn; // the last recording made with its draws
    bool m_recordingStopped = false;        // a call that could not be kept came
    bool m_makingKept = false;              // making kept calls: resource states stay
};

} // namespace platform
