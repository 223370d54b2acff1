#pragma once
// CXLine2D: the render layer's 2D line batch. The lines, their bounds and
// every plan test live in CLine2DMesh (core), so part templates and layout
// objects use them without a device; this class is what the render layer
// draws, a primitive with the line vertex format {position, colour} and a
// line list, uploading the mesh's own vertex array.
//
// CXLine2DShader: the shader and screen transform 2D line batches are drawn
// with (pixel coordinates at 96 dpi, x right, y down).
#include <memory>

#include "core/image/line2d_mesh.h"
#include "platform/windows/win_types.h"
#include "render/primitive.h"

class CXShader;

class CXLine2D : public CXPrimitive, public CLine2DMesh {
public:
    CXLine2D() = default;
    // Copies the lines, counts, bounds and depth and the primitive's CPU
    // data, not its GPU buffers.
    CXLine2D(const CXLine2D& other) = default;
    ~CXLine2D() override = default;

    std::unique_ptr<CLine2DMesh> Clone() const override;

    // E_FAIL for a capacity of 0; otherwise an empty batch of `capacity`
    // lines on the device, vertex format {0x1, 0x20}, line list.
    HRESULT Create(CXDevice* device, int capacity);

    // Nothing for an empty batch; uploads the lines when their count changed
    // since the last upload (or the GPU buffer is gone), then binds.
    void Commit() override;
    // Draws when the batch has lines.
    void Draw() override;
    void DrawLines() override { Draw(); }

    // The maker that hands part readers and objects GPU batches; the render
    // layer installs it with SetLine2DMeshFactory when its device exists.
    static std::unique_ptr<CLine2DMesh> MakeForDevice(RenderDeviceHandle device, int capacity);
};

class CXLine2DShader {
public:
    static constexpr int kTranslation = 0x1;
    static constexpr int kScale = 0x2;
    static constexpr int kRotation = 0x8;
    static constexpr int kAuxiliary = 0x100;
    static constexpr int kConstantBytes = 176;

    CXLine2DShader();
    ~CXLine2DShader();
    CXLine2DShader(const CXLine2DShader&) = delete;
    CXLine2DShader& operator=(const CXLine2DShader&) = delete;

    // Nothing when a device is already set. A missing source leaves its
    // stage empty; E_FAIL when a source given does not compile.
    HRESULT Init(CXDevice* device, const char* vsSource, std::size_t vsSize, const char* psSource, std::size_t psSize);
    void Release();
    // A window rectangle; E_FAIL when it is empty (the size is kept, the
    // constants are not uploaded).
    HRESULT SetViewSize(const platform::RECT& rect);
    void ResetTransform() { m_flags = 0; }
    void SetTranslation(float x, float y);
    void SetScale(float x, float y);
    void SetRotation(float radians);
    void SetAux(float value, float pointX, float pointY);
    void SetColour(const float rgba[4]);
    void ClearColourAlpha() { m_colour[3] = 0.0f; }
    void SetDepth(float depth);
    void SetZoom(float zoom) { m_zoom = zoom; }
    void SetDpiScaling(bool on) { m_dpiScaling = on; }
    void UpdateConstants();

    // The 176-byte block UpdateConstants uploads, as 44 floats.
    void BuildConstants(float block[44]) const;
    CXShader* GetShader() const { return m_shader.get(); }
    CXDevice* GetDeviceRef() const { return m_device; }
    int GetFlags() const { return m_flags; }
    float GetDepth() const { return m_depth; }
    float GetViewWidth() const { return m_viewWidth; }
    float GetViewHeight() const { return m_viewHeight; }

private:
    CXDevice* m_device = nullptr;
    std::unique_ptr<CXShader> m_shader;
    int m_flags = 0;
    float m_translation[2] = {0, 0};
    float m_rotation = 0;
    float m_scale[2] = {1, 1};
    float m_depth = 0.5f;
    float m_auxValue = 0;
    float m_auxPoint[2] = {0, 0};
    float m_zoom = 1;
    float m_colour[4] = {0, 1, 0, 0};
    float m_viewWidth = 0, m_viewHeight = 0;
    bool m_dpiScaling = false;
};

// Rows of the 2D screen projection for a width x height view at the given
// zoom and DPI scale: pixel (0, 0) maps to the top-left corner.
void ScreenProjection2D(float m[16], float width, float height, float zoom, float dpiScale);
