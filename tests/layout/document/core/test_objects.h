#pragma once
// Helpers for driving the document with real layout objects: a set of square
// part templates the document's list resolves by id (a part can be made
// without being installed, as one uninstalled meanwhile), objects placed in
// the layer tree, and one undoable edit.
#include <map>
#include <memory>
#include <set>

#include "core/image/line2d_mesh.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"

namespace kzr_test {

// Declare before the documents that use it: the parts must outlive their
// objects.
class TestParts {
public:
    // The part with that id (made on first use, an 80 x 80 square).
    CKZRParts* Part(std::uint32_t partId, bool installed = true)
    {
        std::unique_ptr<CKZRParts>& part = m_parts[partId];
        if (!part) {
            part = std::make_unique<CKZRParts>();
            part->partId = partId;
            part->outline = std::make_unique<CLine2DMesh>();
            part->outline->CreateLines(4);
            const Line2DColour white;
            part->outline->AddRect({-40, -40}, {40, 40}, white, white);
        }
        if (installed)
            m_installed.insert(partId);
        else
            m_installed.erase(partId);
        return part.get();
    }
    void Uninstall(std::uint32_t partId) { m_installed.erase(partId); }

    // The document's list resolves installed parts only.
    void InstallIn(CKZRDocument& document)
    {
        document.GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            return m_installed.count(partId) ? m_parts[partId].get() : nullptr;
        });
    }

private:
    std::map<std::uint32_t, std::unique_ptr<CKZRParts>> m_parts;
    std::set<std::uint32_t> m_installed;
};

// A part object (a leaf) or, for a null part, a group under `parent` (the
// top level for null), appended last; no undo group of its own.
inline CKZRData* AddInTree(CKZRDocument& document, CObjectTreeNode* parent, CKZRParts* part)
{
    return document.GetObjectList()->CreateObjectInTree(0, parent ? AsTreeContent(parent)->GetId() : 0, part, 0);
}

// An edit that moves the object inside its own undo group.
inline void MoveObject(CKZRDocument& document, CKZRData& object, double x, double z)
{
    CUndoGroupScope group(&document.Undo(), 2);
    object.PushUndoEditPos();
    object.MoveTo(Vec3d{x, 0, z}, object.rotation, false, false);
}

} // namespace kzr_test
