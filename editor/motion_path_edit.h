#pragma once
// What the construction tool needs of a motion path while the user edits
// its nodes in the plan: a handle of a selected node under the cursor, a
// node picked (alone, added or toggled), a node inserted on the curve, and
// moves of a node or of one of its two handles. Moves while dragging go
// without undo; the first, zero move of a drag records the undo state.
//
// Nodes are named by their index in path order. The motion path object
// reaches the tool through the lookup installed below; without one every
// object answers null and a click on a motion path is an ordinary selection
// click.
#include "core/math/geometry.h"

class CKZRData;

class CMotionPathEditing {
public:
    virtual ~CMotionPathEditing() = default;

    // The first selected node whose in (0) or out (1) handle lies within 4
    // units of the point (layout coordinates); -1 when none.
    virtual int FindHandleAt(const Vec3d& point, int& which) = 0;
    // The node within 4 units: with `additive` it joins the node selection,
    // with `toggle` its selection flips, with neither it becomes the only
    // selected node. -1 when no node lies there.
    virtual int SelectNodeAt(const Vec3d& point, bool additive, bool toggle) = 0;
    virtual bool IsNodeSelected(int node) const = 0;
    // The index of a node inserted where the point lies on the curve; -1 off
    // the curve.
    virtual int InsertNodeAtPoint(const Vec3d& point) = 0;
    virtual void MoveNode(int node, const Vec3d& delta, bool undoable) = 0;
    virtual void MoveNodeHandle(int node, int which, const Vec3d& delta, bool undoable) = 0;
};

// The editing side of a motion path object; null for other objects.
using MotionPathEditingLookup = CMotionPathEditing* (*)(CKZRData& object);
// Null puts the default back (no object is an editable motion path).
void SetMotionPathEditingLookup(MotionPathEditingLookup lookup);
CMotionPathEditing* FindMotionPathEditing(CKZRData& object);
// The lookup InstallEditorServices installs: the editing side of a motion
// path object (valid until the next call), null for other objects.
CMotionPathEditing* MotionPathEditingOf(CKZRData& object);
