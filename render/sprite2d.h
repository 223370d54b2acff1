#pragma once
// CXSprite2D: a batch of textured, coloured 2D quads in pixel coordinates at
// 96 dpi (atlas cells, glyphs, full-screen copies). Each quad is 4 vertices
// and 6 indices; successive quads get depths 0.000001 apart.
//
// CXSprite2DShader: the shader, point sampler and screen transform sprite
// batches are drawn with.
#include <cstddef>
#include <memory>
#include <string>

#include "render/primitive.h"
#include "render/texture.h"

class CXImageAtlas;
class CXShader;

// One vertex: position x, y, depth; colour r, g, b, a; u, v (the GPU layout).
struct Sprite2DVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};
static_assert(sizeof(Sprite2DVertex) == 36, "Sprite2DVertex is the GPU vertex layout");

struct Sprite2DPoint {
    float x = 0.0f, y = 0.0f;
};

class CXSprite2D : public CXPrimitive {
public:
    CXSprite2D() = default;
    ~CXSprite2D() override = default;

    // E_FAIL for a capacity of 0 or less.
    HRESULT Create(CXDevice* device, int capacity);
    // Count, committed count and depth 0.
    void Clear();
    // Takes the atlas texture's size as texture size when it has a texture.
    void SetAtlas(const CXImageAtlas* atlas);
    const CXImageAtlas* GetAtlas() const { return m_atlas; }
    void SetTextureSize(float width, float height);

    // Ignored when full. Corners in the order top-left, top-right,
    // bottom-left, bottom-right; uv0/uv1 in texture pixels; white without a
    // colour.
    void AddQuad(const Sprite2DPoint corners[4], Sprite2DPoint uv0, Sprite2DPoint uv1, const float* colour);
    // The quad (0, 0)-(width, height) scaled, turned by `angle` (radians)
    // about its first corner and moved to (x, y).
    void AddTransformed(float x, float y, float width, float height, float uvX, float uvY, float uvWidth,
                        float uvHeight, float angle, float scale, const float* colour);
    // Atlas cells by name; a name the atlas lacks adds nothing.
    void AddCell(const std::string& name, float x, float y, const float* colour);
    void AddCellTransformed(const std::string& name, float x, float y, float width, float height, float angle,
                            float scale, const float* colour);

    // Nothing for an empty batch; uploads when the count changed since the
    // last upload (or the GPU buffer is gone), then binds.
    void Commit();
    void Draw() override;

    int GetCapacity() const { return m_capacity; }
    int GetCount() const { return m_count; }
    int GetCommittedCount() const { return m_committedCount; }
    bool IsFull() const { return m_count >= m_capacity; }
    float GetDepth() const { return m_depth; }
    void SetDepth(float depth) { m_depth = depth; }
    float GetTextureWidth() const { return m_textureWidth; }
    float GetTextureHeight() const { return m_textureHeight; }
    const Sprite2DVertex* GetVertices() const { return reinterpret_cast<const Sprite2DVertex*>(m_vertexData.data()); }

private:
    int m_capacity = 0;
    int m_count = 0;
    int m_committedCount = 0;
    float m_depth = 0.0f;
    float m_textureWidth = 1.0f, m_textureHeight = 1.0f;
    const CXImageAtlas* m_atlas = nullptr;
};

class CXSprite2DShader {
public:
    static constexpr int kConstantBytes = 144;

    CXSprite2DShader();
    ~CXSprite2DShader();
    CXSprite2DShader(const CXSprite2DShader&) = delete;
    CXSprite2DShader& operator=(const CXSprite2DShader&) = delete;

    // Nothing when a device is already set. A missing source leaves its
    // stage empty; E_FAIL when a given source does not compile or the
    // sampler cannot be made.
    HRESULT Init(CXDevice* device, int kind, const char* vsSource, std::size_t vsSize, const char* psSource,
                 std::size_t psSize);
    void Release();
    // E_FAIL when either is 0 (the size is kept); otherwise uploads the
    // constants, applies the shader and sets the point sampler on slot 0.
    HRESULT SetViewSize(float width, float height);
    void SetParam(float value) { m_param = value; }
    void SetDpiScaling(bool on) { m_dpiScaling = on; }
    void SetRotation(float radians) { m_rotation = radians; }
    void SetZoom(float zoom) { m_zoom = zoom; }

    // The 144-byte block SetViewSize uploads, as 36 floats.
    void BuildConstants(float block[36]) const;
    CXShader* GetShader() const { return m_shader.get(); }
    CXDevice* GetDeviceRef() const { return m_device; }
    int GetKind() const { return m_kind; }

private:
    CXDevice* m_device = nullptr;
    std::unique_ptr<CXShader> m_shader;
    std::unique_ptr<CXTextureSampler> m_sampler;
    float m_rotation = 0;
    float m_zoom = 1;
    float m_viewWidth = 0, m_viewHeight = 0;
    float m_param = 1;
    bool m_dpiScaling = false;
    int m_kind = 0;
};
