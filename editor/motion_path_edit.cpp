// The motion path object seen through the construction tool's editing
// interface. The tool asks for the editing side each time it needs it, so
// one adapter, pointed at the path just looked up, serves every path.
#include "editor/motion_path_edit.h"

#include "layout/objects/system/sys_motion_path.h"

namespace {

class MotionPathAdapter : public CMotionPathEditing {
public:
    CKZRSYSMotionPath* path = nullptr;

    int FindHandleAt(const Vec3d& point, int& which) override { return path->FindHandleAt(point, which); }
    int SelectNodeAt(const Vec3d& point, bool additive, bool toggle) override
    {
        return path->SelectNodeAt(point, additive, toggle);
    }
    bool IsNodeSelected(int node) const override
    {
        return node >= 0 && node < path->GetNodeCount() && path->nodes[static_cast<std::size_t>(node)].selected;
    }
    int InsertNodeAtPoint(const Vec3d& point) override { return path->InsertNodeAtPoint(point); }
    void MoveNode(int node, const Vec3d& delta, bool undoable) override { path->MoveNode(node, delta, undoable); }
    void MoveNodeHandle(int node, int which, const Vec3d& delta, bool undoable) override
    {
        path->MoveNodeHandle(node, which, delta, undoable);
    }
};

} // namespace

CMotionPathEditing* MotionPathEditingOf(CKZRData& object)
{
    static MotionPathAdapter adapter;
    auto* path = dynamic_cast<CKZRSYSMotionPath*>(&object);
    if (!path)
        return nullptr;
    adapter.path = path;
    return &adapter;
}
