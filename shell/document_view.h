#pragma once
// The seam between the document window and the editor's plan view of a
// document. The window keeps one view, hands it the mouse, the keys, the
// menu commands and the parts palette's drag, and calls its draw operations
// once per frame; the editor installs the maker of its views at start-up.
// Without a maker the window draws the plan itself and routes no tools.
//
// The parts palette drags a part into the plan through the tree's drop
// target (CTreeDropTarget, which the document window is): the record's node
// id is the part template's id; the window converts the screen points to
// client pixels and calls the view's *PartDrag operations.
#include <cstdint>
#include <memory>

class CKZRData;
class CKZRDocument;
class CKZRWindowDoc;
struct PlanDrawContext;

// [SECTION] The target of the palette's drag
// The view that places a part dragged in from the parts palette. Points are
// the document window's client pixels.
class CPartDragTarget {
public:
    virtual void BeginPartDrag(std::uint32_t partId, int x, int y) = 0;
    virtual void MovePartDrag(int x, int y) = 0;
    virtual void RotatePartDrag(float degrees) = 0;
    // Places the part at the point with the current turn.
    virtual void DropPartDrag(int x, int y) = 0;
    virtual void CancelPartDrag() = 0;
    virtual void ResetPartDragRotation() = 0;

protected:
    ~CPartDragTarget() = default;
};

// [SECTION] The view
class CDocumentViewBase : public CPartDragTarget {
public:
    virtual ~CDocumentViewBase() = default;

    virtual void AttachDocument(CKZRDocument* document) = 0;
    virtual CKZRDocument* GetDocument() const = 0;

    // Once per frame, inside ImGui's frame: the mouse and keys of the frame
    // to the current tool, the view's ImGui windows.
    virtual void DrawUI() = 0;
    // The render pass, in this order; the context's line batch is the
    // frame's plan batch (view pixels).
    virtual void DrawUnderlay(PlanDrawContext& context) = 0;
    virtual void DrawDocument(PlanDrawContext& context) = 0;
    virtual void DrawCursorInfo(PlanDrawContext& context) = 0;
    virtual void DrawScreenOverlay(PlanDrawContext& context) = 0;
    // The land is drawn under the plan while this is on.
    virtual bool GetLandDisplay() const { return false; }
    // The view lost the mouse before the button's release (a run starts,
    // the window lost its grab): a land stroke in progress ends as its
    // release would end it. Nothing by default.
    virtual void OnMouseLost() {}

    // A menu, tool box or key command; true when the view took it.
    virtual bool OnCommand(int id) = 0;
    // The layout's search or a paste shows the object: the view scrolls to
    // it by its own rule. Nothing by default.
    virtual void ScrollToObject(const CKZRData& object) {}
};

using DocumentViewFactory = std::unique_ptr<CDocumentViewBase> (*)(CKZRWindowDoc& host);
// Null puts the plain default back (no view).
void SetDocumentViewFactory(DocumentViewFactory factory);
DocumentViewFactory GetDocumentViewFactory();
