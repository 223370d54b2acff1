#pragma once
// A small document for the object tests: object list, grid, a layer tree of
// plain nodes and an undo history of groups that undo applies newest first.
// It stands in for the layout document, which the object model cannot see.
#include <algorithm>
#include <cstring>
#include <string>
#include <map>
#include <memory>
#include <vector>

#include "core/line2d_mesh.h"
#include "layout/objects/layout_object.h"
#include "layout/objects/object_document.h"
#include "layout/objects/object_grid.h"
#include "layout/objects/object_list.h"
#include "layout/objects/parts.h"

// Tree nodes of the test document; the object code only holds pointers.
class CTreeContent
{
  public:
    std::uint32_t id = 0;
    CTreeContent* parent = nullptr;
    std::vector<CTreeContent*> children;
    CKZRData* object = nullptr;
    ObjectTreeState state;
};

// A part with a square outline of the given half size around its origin.
inline std::unique_ptr<CKZRParts> MakeSquarePart(std::uint32_t partId, float half)
{
    auto part = std::make_unique<CKZRParts>();
    part->partId = partId;
    part->outline = std::make_unique<CLine2DMesh>();
    part->outline->CreateLines(4);
    const Line2DColour white;
    part->outline->AddRect({-half, -half}, {half, half}, white, white);
    part->outlineBox = {-half, -half, half, half};
    return part;
}

class TestObjectDocument : public CObjectDocument
{
  public:
    // Document records (kind 2).
    static constexpr UndoTypeKey kCreatedKey = 0x00020001;
    static constexpr UndoTypeKey kDeletedKey = 0x00020002;
    static constexpr std::int32_t kNodeKind = 3;
    static constexpr UndoTypeKey kNodeSelectedKey = 0x00030001;
    struct DeletedInfo {
        std::int32_t id;
        std::int32_t partId;
    };

    TestObjectDocument(std::int32_t width = 4000, std::int32_t depth = 4000)
    {
        list.SetDocument(this);
        grid.SetDocument(this);
        grid.Resize(width, depth);
    }
    ~TestObjectDocument()
    {
        list.DeleteAll();
        grid.Clear();
    }

    CKZRParts* AddPart(std::unique_ptr<CKZRParts> part)
    {
        parts[part->partId] = std::move(part);
        return parts.rbegin()->second.get();
    }

    // Undo of the newest group.
    void Undo()
    {
        if (groups.empty())
            return;
        std::vector<UndoRecord> records = std::move(groups.back());
        groups.pop_back();
        recording = false;
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            ApplyRecord(*it);
        recording = true;
    }

    std::size_t CountRecords() const
    {
        std::size_t n = 0;
        for (const auto& group : groups)
            n += group.size();
        return n;
    }

    CTreeContent* AddLayer(std::uint32_t id)
    {
        CKZRData* layer = list.CreateObjectInTree(0, 0, nullptr, id);
        return layer ? layer->treeNode : nullptr;
    }

    // CObjectDocument
    CKZRDocument* AsKZRDocument() override { return nullptr; }
    CKZRDataList* GetObjectList() override { return &list; }
    CObjectGrid& GetObjectGrid() override { return grid; }
    bool IsUndoRecording() const override { return recording; }
    void BeginUndoGroup(std::int32_t) override
    {
        if (recording && depth++ == 0)
            groups.emplace_back();
    }
    void EndUndoGroup() override
    {
        if (recording && depth > 0)
            --depth;
    }
    bool PushUndoRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                        std::size_t length) override
    {
        if (!recording || depth == 0)
            return false;
        UndoRecord record;
        record.kind = kind;
        record.objectId = objectId;
        record.typeKey = typeKey;
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        record.payload.assign(b, b + length);
        groups.back().push_back(std::move(record));
        return true;
    }
    bool PushUndoRecordWithText(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                                std::size_t length, const std::u16string& text) override
    {
        if (!PushUndoRecord(kind, objectId, typeKey, bytes, length))
            return false;
        groups.back().back().wideText = text;
        return true;
    }
    void PushUndoObjectCreated(std::int32_t objectId) override
    {
        PushUndoRecord(kUndoKindDocument, objectId, kCreatedKey, &objectId, sizeof(objectId));
    }
    void PushUndoObjectDeleted(CDocumentObject& object) override
    {
        if (!recording)
            return;
        object.PushUndo();
        DeletedInfo info{object.GetObjectId(), object.GetPartId()};
        PushUndoRecord(kUndoKindDocument, info.id, kDeletedKey, &info, sizeof(info));
        deletionOrder.push_back(static_cast<std::uint32_t>(info.id));
    }

    CTreeContent* InsertTreeNode(std::uint32_t id, bool folder, std::uint32_t afterId,
                                 std::uint32_t parentId) override
    {
        auto node = std::make_unique<CTreeContent>();
        node->id = id;
        node->state.folder = folder;
        CTreeContent* raw = node.get();
        nodes[id] = std::move(node);
        if (CTreeContent* after = FindTreeNode(afterId); after && after != raw)
            PlaceAfter(raw, after);
        else if (CTreeContent* parent = FindTreeNode(parentId); parent && parent != raw)
            Attach(raw, parent, parent->children.size());
        else
            Attach(raw, nullptr, 0);
        return raw;
    }
    CTreeContent* FindTreeNode(std::uint32_t id) override
    {
        if (id == 0)
            return nullptr;
        auto it = nodes.find(id);
        return it == nodes.end() ? nullptr : it->second.get();
    }
    void RemoveTreeNode(CTreeContent* node) override
    {
        if (!node)
            return;
        if (node->object)
            node->object->SetTreeNode(nullptr);
        Detach(node);
        for (CTreeContent* child : node->children)
            child->parent = nullptr;
        nodes.erase(node->id);
    }
    bool BindTreeNode(CTreeContent* node, CKZRData* object) override
    {
        if (!node)
            return false;
        node->object = object;
        node->state.folder = object && !object->HasPart();
        return node->state.folder;
    }
    ObjectTreeLinks GetTreeLinks(CTreeContent* node) override
    {
        ObjectTreeLinks links;
        if (!node)
            return links;
        const std::vector<CTreeContent*>& siblings = SiblingsOf(node);
        auto it = std::find(siblings.begin(), siblings.end(), node);
        if (it != siblings.end()) {
            if (it != siblings.begin())
                links.previous = (*(it - 1))->id;
            if (it + 1 != siblings.end())
                links.next = (*(it + 1))->id;
        }
        links.parent = node->parent ? node->parent->id : 0;
        links.firstChild = node->children.empty() ? 0 : node->children.front()->id;
        return links;
    }
    void RelinkTreeNode(CTreeContent* node, const ObjectTreeLinks& links) override
    {
        if (!node)
            return;
        Detach(node);
        if (CTreeContent* previous = FindTreeNode(links.previous); previous && previous != node)
            PlaceAfter(node, previous);
        else if (CTreeContent* next = FindTreeNode(links.next); next && next != node) {
            std::vector<CTreeContent*>& siblings = SiblingsOf(next);
            const auto at = std::find(siblings.begin(), siblings.end(), next) - siblings.begin();
            Attach(node, next->parent, static_cast<std::size_t>(at));
        } else
            Attach(node, FindTreeNode(links.parent), links.parent ? ~std::size_t{0} : 0);
        if (CTreeContent* child = FindTreeNode(links.firstChild); child && child != node && child->parent != node) {
            Detach(child);
            Attach(child, node, 0);
        }
    }
    ObjectTreeState GetTreeState(CTreeContent* node) override
    {
        ObjectTreeState state = node->state;
        state.hasParent = node->parent != nullptr;
        return state;
    }
    void SetTreeStateRaw(CTreeContent* node, const ObjectTreeState& state) override
    {
        node->state.selected = state.selected;
        node->state.locked = state.locked;
        node->state.expanded = state.expanded;
        node->state.hidden = state.hidden;
    }
    // Like the layer tree, a selection change records the node's flags.
    void SelectTreeNode(CTreeContent* node, bool select) override
    {
        if (node->state.locked || node->state.selected == select)
            return;
        const std::uint8_t wasSelected = node->state.selected;
        PushUndoRecord(kNodeKind, static_cast<std::int32_t>(node->id), kNodeSelectedKey, &wasSelected, 1);
        node->state.selected = select;
    }
    CKZRData* GetTreeNodeObject(CTreeContent* node) override { return node->object; }
    CTreeContent* GetFirstChildNode(CTreeContent* node) override
    {
        return node->children.empty() ? nullptr : node->children.front();
    }
    CTreeContent* GetNextSiblingNode(CTreeContent* node) override
    {
        const std::vector<CTreeContent*>& siblings = SiblingsOf(node);
        auto it = std::find(siblings.begin(), siblings.end(), node);
        return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
    }
    CTreeContent* GetTopGroupNode(CTreeContent* node) override
    {
        if (!node->parent)
            return nullptr;
        while (node->parent && node->parent->parent)
            node = node->parent;
        return node->parent ? node : nullptr;
    }
    CTreeContent* GetFocusNode() override { return focus; }
    void SetFocusNode(CTreeContent* node) override { focus = node; }
    void WidenSelectionExtent(CKZRData&) override { ++widenCount; }
    CKZRData* CreateLayerOrGroup(std::uint32_t afterId, std::uint32_t parentId, CKZRParts* part) override
    {
        BeginUndoGroup(1);
        CKZRData* object = list.CreateObjectInTree(afterId, parentId, part, 0);
        if (object && !part)
            object->SetName(FormatLayerName(object->id));
        EndUndoGroup();
        return object;
    }
    std::int32_t TakeNextScriptId() override { return nextScriptId++; }
    float GetLandHeight(double, double) override { return landHeight; }

    static std::u16string FormatLayerName(std::uint32_t id)
    {
        std::string narrow = "Layer-" + std::to_string(id);
        return std::u16string(narrow.begin(), narrow.end());
    }

    CKZRDataList list;
    CObjectGrid grid;
    std::map<std::uint32_t, std::unique_ptr<CKZRParts>> parts;
    std::map<std::uint32_t, std::unique_ptr<CTreeContent>> nodes;
    std::vector<CTreeContent*> roots;
    std::vector<std::vector<UndoRecord>> groups;
    std::vector<std::uint32_t> deletionOrder;
    CTreeContent* focus = nullptr;
    bool recording = true;
    int depth = 0;
    int widenCount = 0;
    std::int32_t nextScriptId = 1;
    float landHeight = 0.0f;

  private:
    std::vector<CTreeContent*>& SiblingsOf(CTreeContent* node)
    {
        return node->parent ? node->parent->children : roots;
    }
    void Detach(CTreeContent* node)
    {
        std::vector<CTreeContent*>& siblings = SiblingsOf(node);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        node->parent = nullptr;
    }
    void Attach(CTreeContent* node, CTreeContent* parent, std::size_t at)
    {
        node->parent = parent;
        std::vector<CTreeContent*>& siblings = SiblingsOf(node);
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(at, siblings.size())), node);
    }
    void PlaceAfter(CTreeContent* node, CTreeContent* after)
    {
        std::vector<CTreeContent*>& siblings = SiblingsOf(after);
        const auto at = std::find(siblings.begin(), siblings.end(), after) - siblings.begin() + 1;
        Attach(node, after->parent, static_cast<std::size_t>(at));
    }
    void ApplyRecord(const UndoRecord& record)
    {
        if (record.kind == kUndoKindObject) {
            if (CKZRData* object = list.FindById(static_cast<std::uint32_t>(record.objectId)))
                object->ApplyUndo(record);
            return;
        }
        if (record.kind == kNodeKind) {
            CTreeContent* node = FindTreeNode(static_cast<std::uint32_t>(record.objectId));
            if (node && record.payload.size() == 1)
                node->state.selected = record.payload[0] != 0;
            return;
        }
        if (record.kind != kUndoKindDocument)
            return;
        if (record.typeKey == kCreatedKey) {
            list.DeleteObject(list.FindById(static_cast<std::uint32_t>(record.objectId)));
        } else if (record.typeKey == kDeletedKey) {
            DeletedInfo info{};
            if (record.payload.size() != sizeof(info))
                return;
            std::memcpy(&info, record.payload.data(), sizeof(info));
            auto it = parts.find(static_cast<std::uint32_t>(info.partId));
            list.CreateObject(it == parts.end() ? nullptr : it->second.get(), static_cast<std::uint32_t>(info.id));
        }
    }
};
