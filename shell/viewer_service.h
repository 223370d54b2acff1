#pragma once
// The seam between the document window and the viewer that runs a layout
// in 3D. The window switches the viewer on and off, hands it each frame's
// input, asks it for a world step and a picture, and lets it see the Esc
// key; the viewer installs itself at start-up. Without it the window's
// viewer mode shows the land's colour only.
#include <array>

class CKZRDocument;
class CKZRWindowDoc;
class CXDeferredRenderer;
class CXDevice;

// The input a viewer frame reads: the keyboard by virtual-key code, pad 0's
// START button and the mouse in the window's client pixels.
struct ViewerFrameInput {
    std::array<bool, 256> keys{};
    bool padStart = false;
    bool imguiWantsMouse = false;
    bool leftDown = false;
    int mouseX = 0, mouseY = 0;
    // Wheel notches of this frame and the modifiers as Dear ImGui has them.
    float mouseWheel = 0.0f;
    bool keyAlt = false, keyCtrl = false, keyShift = false;
};

class CViewerService {
public:
    virtual ~CViewerService() = default;
    // The window made its device (once per device) or is letting it go.
    virtual void AttachWindow(CKZRWindowDoc& window, CXDevice* device) = 0;
    virtual void DetachWindow() = 0;
    // Starts a run of the document; a test run puts the free camera over
    // the plan point the editor's view was centred on.
    virtual void Start(CKZRDocument& document, bool testRun, double planX, double planZ) = 0;
    // While pressed, the viewer asks the main window to leave it.
    virtual void PostExitOnKey(bool pressed) = 0;
    // The viewer asked to be left: the run ends before the next frame.
    virtual bool IsBeingLeft() const { return false; }
    virtual void Frame(const ViewerFrameInput& input) = 0;
    // The frame's picture on the device's back buffer; false when nothing
    // was drawn.
    virtual bool Render(CXDevice& device, CXDeferredRenderer* deferred, int width, int height) = 0;
    virtual void Release() = 0;
};

// Null puts the plain default back (no viewer). The caller keeps the
// service alive.
void SetViewerService(CViewerService* service);
CViewerService* GetViewerService();
