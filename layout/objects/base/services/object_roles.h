#pragma once
// What the layout objects hold of the floors above them, as the objects see
// it: roles with nothing to call, which the higher floor's class takes on.
// The objects keep and hand on such a pointer and never look inside; the
// floor that owns the class turns it back (a static_cast, as it alone knows
// the class).

// An object's or a car's event script: the scripting floor's script.
class CObjectScript {
protected:
    CObjectScript() = default;
    CObjectScript(const CObjectScript&) = default;
    CObjectScript& operator=(const CObjectScript&) = default;
    ~CObjectScript() = default;
};

// An object's node in the document's layer tree.
class CObjectTreeNode {
protected:
    CObjectTreeNode() = default;
    CObjectTreeNode(const CObjectTreeNode&) = default;
    CObjectTreeNode& operator=(const CObjectTreeNode&) = default;
    ~CObjectTreeNode() = default;
};

// The camera of the plan view the objects are drawn in.
class CPlanCamera {
protected:
    CPlanCamera() = default;
    CPlanCamera(const CPlanCamera&) = default;
    CPlanCamera& operator=(const CPlanCamera&) = default;
    ~CPlanCamera() = default;
};
