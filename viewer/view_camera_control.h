#pragma once
// CViewCameraControl: which object of a running layout is active (it takes
// the focus keys) and which one the view follows, or instead the free
// global camera; each frame it writes the chosen view into the viewer
// host's camera.
//
// This holds the focus and view slots, the global camera's place and field
// of view and the test-run flag. The camera keys and the mouse drive of the
// global camera, the view histories and the caption's wording come with the
// camera controllers of the input side.
#include <array>
#include <string>

#include "core/math/geometry.h"

class CKZRData;
class CKZRDocument;
class CViewCamera;

class CViewCameraControl {
public:
    // The kinds of object the controller accepts, in its lookup order.
    enum Slot { kCamera, kPoint, kSignal, kTurntable, kTrain, kSlotCount };
    static constexpr float kNear = 10.0f;
    static constexpr float kFar = 30000.0f;
    static constexpr float kDefaultFieldOfView = 45.0f;

    // Stores the document; no focus, no view object, the global camera 120
    // units above the middle of the layout looking towards -z.
    void Init(CKZRDocument* document);
    void Release();
    // A test run: the global camera over the plan point, for the whole run.
    void StartAtPlanPoint(double x, double z);
    bool IsTestRun() const { return m_testRun; }

    void SetActive(CKZRData* object);
    // Null switches to the global camera.
    void SetView(CKZRData* object);
    void SetViewGlobal(bool on) { m_globalView = on; }
    bool IsViewGlobal() const { return m_globalView; }
    CKZRData* GetActiveObject() const;
    // Null while the global camera gives the picture.
    CKZRData* GetViewObject() const;
    // The active object's own keys; false without one.
    bool ProcessFocusKeys();

    void SetGlobalCameraPos(const Vec3d& eye, const Vec3d& target);
    void SetFOV(float degrees) { m_fieldOfView = degrees; }
    float GetFOV() const { return m_fieldOfView; }
    const Vec3d& GetGlobalEye() const { return m_eye; }
    const Vec3d& GetGlobalTarget() const { return m_target; }

    // The view object's own camera input for this frame.
    void UpdateCamera();
    // Writes this frame's view into the host's camera and the caption.
    void UpdateRenderCamera(CViewCamera& camera);
    const std::u16string& GetCaption() const { return m_caption; }

    // The slot an object of that type code takes, or -1.
    static int SlotOfType(int typeCode);

private:
    static CKZRData* FirstOf(const std::array<CKZRData*, kSlotCount>& slots);

    CKZRDocument* m_document = nullptr;
    bool m_globalView = false;
    bool m_testRun = false;
    std::u16string m_caption;
    std::array<CKZRData*, kSlotCount> m_active{};
    std::array<CKZRData*, kSlotCount> m_view{};
    float m_fieldOfView = kDefaultFieldOfView;
    Vec3d m_eye{0.0, 120.0, 0.0};
    Vec3d m_target{0.0, 100.0, -300.0};
};
