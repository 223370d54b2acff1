#pragma once
// The viewer's frame in the document window: the layout's 3D scene as it
// exists so far, drawn through the deferred renderer. The land is one flat
// surface over the layout's area; every visible structure (a plain object
// with a part, or one of the structure kinds) whose part has models stands
// where it is placed, turned by its angle; what lies outside the camera's
// view is not sent to the renderer. Track is not drawn yet. The G-buffer's
// lit surface goes to the back buffer; what no surface covers shows the
// sky.
//
// The camera starts over the centre the editor view showed, looking down
// at it from behind at an angle, far enough back to see what the editor
// view saw.
#include <memory>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "render/deferred_cull.h"

class CKZRDocument;
class CPRMStructShader;
class CPRMStructure;
class CXDeferredRenderer;
class CXDevice;
class CXSprite2DShader;
class CXTexture;

class CViewerFrame {
public:
    CViewerFrame();
    ~CViewerFrame();
    CViewerFrame(const CViewerFrame&) = delete;
    CViewerFrame& operator=(const CViewerFrame&) = delete;

    // The renderer, the structure shaders and the land on the device. E_FAIL
    // (nothing kept) when the renderer or its shaders cannot be made.
    HRESULT Create(CXDevice* device, CXSprite2DShader* spriteShader);
    void Release();
    bool IsCreated() const { return m_renderer != nullptr; }
    // The renderer's targets go (leaving the viewer, a resize); the next
    // frame makes them at its size.
    void ReleaseTargets();

    // Camera over the point (x, z) of the ground, seeing about `extent`
    // layout units across.
    void StartAt(double x, double z, double extent);
    // One frame of the document's scene at the view's size. False when
    // nothing could be drawn (no targets at that size).
    bool Render(CKZRDocument& document, int width, int height);

    // Structures the last frame drew (what cannot reach the view is not).
    int GetDrawnStructureCount() const { return m_drawnStructures; }
    // The pixel (top-left origin) of a layout point in a view of that size
    // under the current camera; false behind the camera.
    bool Project(const Vec3d& point, int width, int height, int& x, int& y) const;
    const Vec3f& GetEye() const { return m_eye; }
    const Vec3f& GetTarget() const { return m_target; }
    CXDeferredRenderer* GetRenderer() const { return m_renderer.get(); }

    static constexpr float kFieldOfView = 60.0f;
    static constexpr float kNear = 10.0f;

private:
    void BuildLand(double width, double depth);
    float FarPlane() const;
    // The camera's view and projection for a view of that size, as the
    // structure shader forms them.
    void CameraMatrices(int width, int height, Matrix4f& view, Matrix4f& projection) const;

    CXDevice* m_device = nullptr;
    CXSprite2DShader* m_spriteShader = nullptr;
    std::unique_ptr<CXDeferredRenderer> m_renderer;
    std::unique_ptr<CPRMStructShader> m_shader;
    std::unique_ptr<CPRMStructure> m_land;
    std::unique_ptr<CXTexture> m_landTexture;
    std::unique_ptr<CXTexture> m_plainTexture;
    double m_landWidth = -1.0, m_landDepth = -1.0;
    int m_targetWidth = 0, m_targetHeight = 0;
    Vec3f m_eye{0.0f, 1000.0f, 1000.0f};
    Vec3f m_target{0.0f, 0.0f, 0.0f};
    float m_extent = 1000.0f;
    int m_drawnStructures = 0;
    CXDeferredCull m_cull;
};
