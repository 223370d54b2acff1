/*
 * Adds a working in-memory layer tree to the shared test document, so object code can insert,
 * select, relink and remove nodes without the real tree. A map owns the nodes by id, while
 * parents, child lists and the root list hold plain pointers to them. Sibling lists change only
 * through Detach and Attach, which keep a node's parent in step with the list it is in. Links are
 * passed as ids with 0 for none, and selection changes are pushed as undo records that
 * ApplyOtherRecord plays back.
 */
#pragma once
// The shared object test document with a layer tree of plain nodes, for the
// object tests that walk, select and relink tree nodes.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/object_test_document.h"

// Tree nodes of the test document; the object code only holds pointers.
class CTreeContent : public CObjectTreeNode {
public:
    std::uint32_t id = 0;
    // Null for a node at the top; its siblings are then found in the document's roots.
    CTreeContent* parent = nullptr;
    std::vector<CTreeContent*> children;
    CKZRData* object = nullptr;
    ObjectTreeState state;
};

// The test document's node behind the role the objects hold.
inline CTreeContent* Node(CObjectTreeNode* node)
{
    // The cast is unchecked, so the pointer must come from this document's tree. Null stays null,
    // which lets callers test for it after the cast.
    return static_cast<CTreeContent*>(node);
}

class TestTreeDocument : public TestObjectDocument {
public:
    // Marks the undo records that belong to tree nodes; SelectTreeNode writes it and
    // ApplyOtherRecord accepts no other kind.
    static constexpr std::int32_t kNodeKind = 3;
    static constexpr UndoTypeKey kNodeSelectedKey = 0x00030001;

    using TestObjectDocument::TestObjectDocument;

    CTreeContent* AddLayer(std::uint32_t id)
    {
        // An object made without a part becomes a folder node in BindTreeNode, which is what a
        // layer is here.
        CKZRData* layer = list.CreateObjectInTree(0, 0, nullptr, id);
        return layer ? Node(layer->treeNode) : nullptr;
    }
    // A new object of the part in layer 1 (made with AddLayer(1)), as one
    // undo group.
    CKZRData* Make(CKZRParts* part)
    {
        BeginUndoGroup(10);
        CKZRData* object = list.CreateObjectInTree(0, 1, part, 0);
        EndUndoGroup();
        return object;
    }

    // CObjectLayerTree
    CTreeContent* InsertTreeNode(std::uint32_t id, bool folder, std::uint32_t afterId, std::uint32_t parentId) override
    {
        auto node = std::make_unique<CTreeContent>();
        node->id = id;
        node->state.folder = folder;
        CTreeContent* raw = node.get();
        // The id must not be in use: storing over an existing entry destroys the old node while
        // its relatives still point to it.
        nodes[id] = std::move(node);
        // The place is chosen in order: right after afterId, else as the last child of parentId,
        // else first among the roots. The new node is already in the map, so the tests against raw
        // keep it from being placed next to or under itself.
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
    void RemoveTreeNode(CObjectTreeNode* nodeRole) override
    {
        CTreeContent* node = Node(nodeRole);
        if (!node)
            return;
        // The object lets go of its node first, since the node is destroyed below.
        if (node->object)
            node->object->SetTreeNode(nullptr);
        Detach(node);
        // The children stay in the map without a parent and are not added to roots, so asking for
        // their siblings finds none until they are relinked.
        for (CTreeContent* child : node->children)
            child->parent = nullptr;
        // Destroys the node, so this has to come last.
        nodes.erase(node->id);
    }
    bool BindTreeNode(CObjectTreeNode* nodeRole, CKZRData* object) override
    {
        CTreeContent* node = Node(nodeRole);
        if (!node)
            return false;
        node->object = object;
        // A folder is a node whose object has no part; unbinding with a null object gives false.
        node->state.folder = object && !object->HasPart();
        return node->state.folder;
    }
    ObjectTreeLinks GetTreeLinks(CObjectTreeNode* nodeRole) override
    {
        CTreeContent* node = Node(nodeRole);
        ObjectTreeLinks links;
        if (!node)
            return links;
        // Neighbours are given as ids, so they can be kept after a node is gone. With roots 1, 2,
        // 3 the node 2 yields previous 1, next 3 and parent 0.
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
    void RelinkTreeNode(CObjectTreeNode* nodeRole, const ObjectTreeLinks& links) override
    {
        CTreeContent* node = Node(nodeRole);
        if (!node)
            return;
        // Taken out first, so that positions found below are counted in a list without the node.
        Detach(node);
        // The previous sibling decides the place if it exists, then the next one, before which the
        // node is inserted. With neither, the node goes to the end of its parent's children, as
        // Attach cuts the huge position down to the list size; with parent 0 it becomes the first
        // root.
        if (CTreeContent* previous = FindTreeNode(links.previous); previous && previous != node)
            PlaceAfter(node, previous);
        else if (CTreeContent* next = FindTreeNode(links.next); next && next != node) {
            std::vector<CTreeContent*>& siblings = SiblingsOf(next);
            const auto at = std::find(siblings.begin(), siblings.end(), next) - siblings.begin();
            Attach(node, next->parent, static_cast<std::size_t>(at));
        } else
            Attach(node, FindTreeNode(links.parent), links.parent ? ~std::size_t{0} : 0);
        // Only the first child is brought back under the node, at the front; one that is already
        // there keeps its place.
        if (CTreeContent* child = FindTreeNode(links.firstChild); child && child != node && child->parent != node) {
            Detach(child);
            Attach(child, node, 0);
        }
    }
    ObjectTreeState GetTreeState(CObjectTreeNode* nodeRole) override
    {
        CTreeContent* node = Node(nodeRole);
        ObjectTreeState state = node->state;
        // Worked out from the parent pointer on each call, so the stored state cannot go stale
        // when the node moves.
        state.hasParent = node->parent != nullptr;
        return state;
    }
    void SetTreeStateRaw(CObjectTreeNode* nodeRole, const ObjectTreeState& state) override
    {
        CTreeContent* node = Node(nodeRole);
        // Records no undo, unlike SelectTreeNode. The folder flag is left alone because it follows
        // from the bound object.
        node->state.selected = state.selected;
        node->state.locked = state.locked;
        node->state.expanded = state.expanded;
        node->state.hidden = state.hidden;
    }
    // Like the layer tree, a selection change records the node's flags.
    void SelectTreeNode(CObjectTreeNode* nodeRole, bool select) override
    {
        CTreeContent* node = Node(nodeRole);
        // A locked node or an unchanged selection leaves no undo record.
        if (node->state.locked || node->state.selected == select)
            return;
        // The old value is saved before the change, in one byte, which is the payload size
        // ApplyOtherRecord expects.
        const std::uint8_t wasSelected = node->state.selected;
        PushUndoRecord(kNodeKind, static_cast<std::int32_t>(node->id), kNodeSelectedKey, &wasSelected, 1);
        node->state.selected = select;
    }
    CKZRData* GetTreeNodeObject(CObjectTreeNode* nodeRole) override { return Node(nodeRole)->object; }
    CTreeContent* GetFirstChildNode(CObjectTreeNode* nodeRole) override
    {
        CTreeContent* node = Node(nodeRole);
        return node->children.empty() ? nullptr : node->children.front();
    }
    CTreeContent* GetNextSiblingNode(CObjectTreeNode* nodeRole) override
    {
        CTreeContent* node = Node(nodeRole);
        const std::vector<CTreeContent*>& siblings = SiblingsOf(node);
        auto it = std::find(siblings.begin(), siblings.end(), node);
        return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
    }
    CTreeContent* GetTopGroupNode(CObjectTreeNode* nodeRole) override
    {
        CTreeContent* node = Node(nodeRole);
        if (!node->parent)
            return nullptr;
        // Climbs until the parent is a root. For an object in group B, in group A, in a layer, the
        // result is A; for the layer itself it is null.
        while (node->parent && node->parent->parent)
            node = node->parent;
        return node->parent ? node : nullptr;
    }
    CTreeContent* GetFocusNode() override { return focus; }
    void SetFocusNode(CObjectTreeNode* nodeRole) override { focus = Node(nodeRole); }
    void WidenSelectionExtent(CKZRData&) override { ++widenCount; }
    CKZRData* CreateLayerOrGroup(std::uint32_t afterId, std::uint32_t parentId, CKZRParts* part) override
    {
        // Creation and naming share one group, so a single undo covers both. Only an object
        // without a part is given the layer name.
        BeginUndoGroup(1);
        CKZRData* object = list.CreateObjectInTree(afterId, parentId, part, 0);
        if (object && !part)
            object->SetName(FormatLayerName(object->id));
        EndUndoGroup();
        return object;
    }
    static std::u16string FormatLayerName(std::uint32_t id)
    {
        std::string narrow = "Layer-" + std::to_string(id);
        // Widening character by character is correct because the text is plain ASCII: id 7 gives
        // Layer-7.
        return std::u16string(narrow.begin(), narrow.end());
    }

    std::map<std::uint32_t, std::unique_ptr<CTreeContent>> nodes;
    std::vector<CTreeContent*> roots;
    CTreeContent* focus = nullptr;
    int widenCount = 0;

protected:
    void ApplyOtherRecord(const UndoRecord& record) override
    {
        if (record.kind != kNodeKind)
            return;
        // Looked up by id because the node may have been removed or made anew since the record was
        // written; a missing one is skipped.
        CTreeContent* node = FindTreeNode(static_cast<std::uint32_t>(record.objectId));
        if (node && record.payload.size() == 1)
            node->state.selected = record.payload[0] != 0;
    }

private:
    // The list is chosen by the node's current parent. Detach must therefore look it up before
    // clearing the parent, and Attach must set the parent first.
    std::vector<CTreeContent*>& SiblingsOf(CTreeContent* node) { return node->parent ? node->parent->children : roots; }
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
        // A position past the end is cut to the list size, so callers can pass a huge value to
        // append.
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(at, siblings.size())), node);
    }
    void PlaceAfter(CTreeContent* node, CTreeContent* after)
    {
        std::vector<CTreeContent*>& siblings = SiblingsOf(after);
        // The position is counted in the list as it stands, so the node must not be in it yet: it
        // is either new or already detached.
        const auto at = std::find(siblings.begin(), siblings.end(), after) - siblings.begin() + 1;
        Attach(node, after->parent, static_cast<std::size_t>(at));
    }
};
