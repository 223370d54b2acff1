#pragma once
// CXSprite3D: a batch of lit, textured 3D quads (billboards and particles).
// CXSprite3DBatch: many 3D sprites spread over chunks of 2048.
// CXSprite3DShader: camera, projection, world transform, light, ambient
// colour and fog they are drawn with, forward or into the deferred
// renderer's targets (mode 0 opaque into the G-buffer, 1 alpha, 2 multiply,
// 3 additive).
#include <array>
#include <cstddef>
#include <memory>

#include "core/math/geometry.h"
#include "render/primitive.h"

class CXShader;
class CXTextureSampler;

// One vertex: position; normal; colour r, g, b, a; u, v (the GPU layout).
struct Sprite3DVertex {
    float x, y, z;
    float nx, ny, nz;
    float r, g, b, a;
    float u, v;
};
static_assert(sizeof(Sprite3DVertex) == 48, "Sprite3DVertex is the GPU vertex layout");

struct Sprite3DUv {
    float u = 0.0f, v = 0.0f;
};

// Width and height of a sprite in its own units.
struct Sprite3DExtent {
    float w = 1.0f, h = 1.0f;
};

class CXSprite3D : public CXPrimitive {
public:
    CXSprite3D() = default;
    ~CXSprite3D() override = default;

    // E_FAIL for a capacity of 0 or less.
    HRESULT Create(CXDevice* device, int capacity);
    void Clear();
    void SetTextureSize(float width, float height);
    // Ignored when full. All four vertices get the normal
    // -normalise((c1 - c0) × (c2 - c0)), zero for collinear corners; white
    // without a colour.
    void AddQuad(const Vec3f corners[4], Sprite3DUv uv0, Sprite3DUv uv1, const float* colour);
    // Upright quad about the centre, spread along the x and z of `right`.
    void AddBillboard(const Vec3f& centre, const Vec3f& right, float size, Sprite3DExtent extent, Sprite3DUv uv0,
                      Sprite3DUv uv1, const float* colour);
    // Quad spanned by two axes about the centre.
    void AddOriented(const Vec3f& centre, const Vec3f& axisA, const Vec3f& axisB, float scale, Sprite3DExtent extent,
                     Sprite3DUv uv0, Sprite3DUv uv1, const float* colour);
    // Upright quad about the centre spanning ± axis × width/2 × scale and
    // ± height/2 × scale vertically, white, with texture coordinates as
    // given (not scaled by the texture size): the first corner where the
    // axis points and at the bottom, the second opposite. Seen with the
    // axis pointing to the viewer's left, the picture reads the right way
    // round. The normal faces the viewer (zero for a zero axis). Ignored
    // when full.
    void AddSprite(const Vec3f& centre, const Vec3f& axis, float scale, float width, float height, Sprite3DUv uv0,
                   Sprite3DUv uv1);
    // Nothing for an empty batch; uploads when the count changed since the
    // last upload (or the GPU buffer is gone), then binds.
    void Commit();
    void Draw() override;

    int GetCapacity() const { return m_capacity; }
    int GetCount() const { return m_count; }
    int GetCommittedCount() const { return m_committedCount; }
    const Sprite3DVertex* GetVertices() const { return reinterpret_cast<const Sprite3DVertex*>(m_vertexData.data()); }

private:
    int m_capacity = 0;
    int m_count = 0;
    int m_committedCount = 0;
    float m_textureWidth = 1.0f, m_textureHeight = 1.0f;
};

class CXSprite3DBatch {
public:
    static constexpr int kChunkSprites = 2048;
    static constexpr int kMaxChunks = 64;

    CXSprite3DBatch();
    ~CXSprite3DBatch();
    CXSprite3DBatch(const CXSprite3DBatch&) = delete;
    CXSprite3DBatch& operator=(const CXSprite3DBatch&) = delete;

    // ceil(count / 2048) chunks, at most 64; nothing for a count below 1.
    HRESULT Create(CXDevice* device, int count);
    void Clear();
    void AddBillboard(const Vec3f& centre, const Vec3f& right, float size, Sprite3DExtent extent, Sprite3DUv uv0,
                      Sprite3DUv uv1, const float* colour);
    void AddOriented(const Vec3f& centre, const Vec3f& axisA, const Vec3f& axisB, float scale, Sprite3DExtent extent,
                     Sprite3DUv uv0, Sprite3DUv uv1, const float* colour);
    void SetTextureSize(float width, float height);
    // Uploads the chunks whose count changed and draws chunks 0 up to the
    // last one written.
    void Draw();
    void Release();

    int GetCapacity() const { return m_capacity; }
    int GetChunkCount() const { return m_chunkCount; }
    int GetTotal() const { return m_total; }
    int GetLastChunk() const { return m_lastChunk; }
    const CXSprite3D* GetChunk(int index) const { return m_chunks[std::size_t(index)].get(); }

private:
    CXSprite3D* NextChunk();

    CXDevice* m_device = nullptr;
    float m_textureWidth = 1.0f, m_textureHeight = 1.0f;
    int m_capacity = 0;
    int m_chunkCount = 0;
    int m_lastChunk = 0;
    int m_total = 0;
    std::array<std::unique_ptr<CXSprite3D>, kMaxChunks> m_chunks;
};

class CXSprite3DShader {
public:
    static constexpr int kTranslation = 0x1;
    static constexpr int kScale = 0x2;
    static constexpr int kSkew = 0x4;
    static constexpr int kPreTranslation = 0x8;
    static constexpr int kRotationX = 0x10;
    static constexpr int kRotationY = 0x20;
    static constexpr int kRotationZ = 0x40;
    static constexpr int kVertexBytes = 256;
    static constexpr int kPixelBytes = 80;

    CXSprite3DShader();
    ~CXSprite3DShader();
    CXSprite3DShader(const CXSprite3DShader&) = delete;
    CXSprite3DShader& operator=(const CXSprite3DShader&) = delete;

    // The forward shader and the point sampler. A missing source leaves its
    // stage empty; E_FAIL when a given source does not compile.
    HRESULT Init(CXDevice* device, const char* vsSource, std::size_t vsSize, const char* psSource, std::size_t psSize);
    // Deferred shader 0 to 3 (opaque, alpha, multiply, additive).
    HRESULT InitDeferred(int index, const char* vsSource, std::size_t vsSize, const char* psSource, std::size_t psSize);
    void Release();

    void SetDeferred(bool on, int mode);
    void ResetTransform() { m_flags = 0; }
    void SetPreTranslation(const Vec3f& t);
    void SetTranslation(const Vec3f& t);
    void SetScale(const Vec3f& s);
    void SetSkew(float a, float b);
    void SetRotation(float x, float y, float z);
    void SetAmbient(const float rgba[4]);
    void SetLight(const Vec3f& direction, const float colour[4]);
    void SetProjection(float fovDegrees, float nearZ, float farZ);
    void SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up);
    // Ignored unless end > 1, start > 0 and start < end.
    void SetFog(float start, float end, const float colour[4]);
    // E_FAIL when either is 0; else the world transform becomes identity and
    // the shader is applied for a view of that aspect.
    HRESULT SetViewSize(float width, float height);
    void Apply();
    void End();
    void UpdateConstants();

    // Key 100 (64 floats) and key 200 (20 floats).
    void BuildConstants(float vertex[64], float pixel[20]) const;
    int GetFlags() const { return m_flags; }
    CXShader* GetShader() const { return m_shader.get(); }
    CXShader* GetDeferredShader(int index) const { return m_deferredShaders[std::size_t(index)].get(); }

private:
    CXShader* Current() const;
    static HRESULT Compile(CXShader& shader, const char* vsSource, std::size_t vsSize, const char* psSource,
                           std::size_t psSize);

    CXDevice* m_device = nullptr;
    std::unique_ptr<CXShader> m_shader;
    std::array<std::unique_ptr<CXShader>, 4> m_deferredShaders;
    bool m_deferred = false;
    int m_mode = 0;
    std::unique_ptr<CXTextureSampler> m_sampler;
    Vec3f m_preTranslation;
    Vec3f m_translation;
    float m_rotation[3] = {0, 0, 0};
    Vec3f m_scale{1, 1, 1};
    float m_skew[2] = {0, 0};
    int m_flags = 0;
    Vec3f m_eye{0, 200, 300};
    Vec3f m_target{0, 0, 0};
    Vec3f m_up{0, 1, 0};
    float m_fov = 3.14159265f / 2;
    float m_near = 0.1f;
    float m_far = 1000.0f;
    float m_aspect = 1.7777778f;
    Vec3f m_lightDirection{-0.5345225f, 0.2672612f, 0.8017837f};
    float m_lightColour[4] = {1, 1, 1, 1};
    float m_ambient[4] = {0.3f, 0.3f, 0.3f, 1};
    float m_fogStart = 500, m_fogEnd = 1500;
    float m_fogColour[4] = {1, 1, 1, 1};
};
