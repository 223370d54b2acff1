/*
 * Ties an object list, a grid and a part store to one in-memory undo history. Edits made between
 * BeginUndoGroup and EndUndoGroup push records into the newest group; Undo pops that group and
 * walks it backwards, handing object records to the object with the recorded id and creating or
 * deleting objects for document records. Recording is off during that walk, so it leaves no new
 * records. Parts have to be added before the objects that need them, because the list's resolver
 * and the undo of a deletion look them up here by id.
 */
#pragma once
// A small document for the layout objects: object list, grid, installed parts
// and an undo history of groups that undo applies newest first. It stands in
// for the layout document, which the object model cannot see, in the object
// tests and the object benchmarks. It has no layer tree: the layer-tree role
// keeps its plain defaults unless a test document adds one.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/image/line2d_mesh.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/parts/parts.h"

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

class TestObjectDocument : public CObjectDocument {
public:
    // Document records (kind 2).
    static constexpr UndoTypeKey kCreatedKey = 0x00020001;
    static constexpr UndoTypeKey kDeletedKey = 0x00020002;
    // Payload of a deletion record, stored and read back as raw bytes, so it must stay trivially
    // copyable.
    struct DeletedInfo {
        std::int32_t id;
        std::int32_t partId;
    };

    explicit TestObjectDocument(std::int32_t width = 4000, std::int32_t depth = 4000)
    {
        list.SetDocument(this);
        list.SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            auto it = parts.find(partId);
            return it == parts.end() ? nullptr : it->second.get();
        });
        grid.SetDocument(this);
        grid.Resize(width, depth);
    }
    // Objects go first, while the parts and the grid still exist: members die in reverse order of
    // declaration, so parts and grid would otherwise be gone before list.
    virtual ~TestObjectDocument()
    {
        list.DeleteAll();
        grid.Clear();
    }
    // The resolver captures this, so a copy's list would look up parts in the document it was
    // copied from.
    TestObjectDocument(const TestObjectDocument&) = delete;
    TestObjectDocument& operator=(const TestObjectDocument&) = delete;

    CKZRParts* AddPart(std::unique_ptr<CKZRParts> part)
    {
        const std::uint32_t id = part->partId;
        // A second part with the same id replaces and destroys the first, so pointers returned
        // earlier for that id dangle.
        parts[id] = std::move(part);
        return parts[id].get();
    }

    // Undo of the newest group.
    void Undo()
    {
        if (groups.empty())
            return;
        std::deque<UndoRecord> records = std::move(groups.back());
        groups.pop_back();
        // Creating and deleting objects below can call back into the Push methods, which must not
        // add to the history while it is being undone.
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

    // CObjectUndoSink
    bool IsUndoRecording() const override { return recording; }
    // Nested calls share one group: two Begin and two End calls take depth through 0, 1, 2, 1, 0
    // and open a group only at the first step. A group that gets no records stays in the history
    // and uses up one Undo.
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
        UndoRecord& record = groups.back().emplace_back();
        record.kind = kind;
        record.objectId = objectId;
        record.typeKey = typeKey;
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        // Copied, so the caller's buffer may be a local, as info is in PushUndoObjectDeleted.
        record.payload.assign(b, b + length);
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
    void PushUndoObjectDeleted(CKZRData& object) override
    {
        if (!recording)
            return;
        // What the object pushes about itself has to come before the deletion record: the backward
        // walk then re-creates the object first, and its own records find it by id.
        object.PushUndo();
        DeletedInfo info{object.GetObjectId(), object.GetPartId()};
        PushUndoRecord(kUndoKindDocument, info.id, kDeletedKey, &info, sizeof(info));
        deletionOrder.push_back(static_cast<std::uint32_t>(info.id));
    }

    // CObjectSpace and CObjectIdSource
    CKZRDataList* GetObjectList() override { return &list; }
    CObjectGrid* GetObjectGrid() override { return &grid; }
    float GetLandHeight(double, double) override { return landHeight; }
    std::int32_t TakeNextScriptId() override { return nextScriptId++; }
    std::int32_t TakeNextCarId() override { return nextCarId++; }
    std::int32_t TakeNextATSCommandId() override { return nextATSCommandId++; }
    // Keeps ids handed out later clear of one already in use: with 3 next, using 7 makes 8 next,
    // while using 2 changes nothing.
    void ReserveScriptId(std::int32_t usedId) override
    {
        if (nextScriptId <= usedId)
            nextScriptId = usedId + 1;
    }

    CKZRDataList list;
    CObjectGrid grid;
    std::map<std::uint32_t, std::unique_ptr<CKZRParts>> parts;
    std::vector<std::deque<UndoRecord>> groups;
    std::vector<std::uint32_t> deletionOrder;
    bool recording = true;
    int depth = 0;
    std::int32_t nextScriptId = 1;
    std::int32_t nextCarId = 1;
    std::int32_t nextATSCommandId = 1;
    float landHeight = 0.0f;

protected:
    // Records of kinds this document does not apply itself.
    virtual void ApplyOtherRecord(const UndoRecord& record) {}

private:
    void ApplyRecord(const UndoRecord& record)
    {
        if (record.kind == kUndoKindObject) {
            if (CKZRData* object = list.FindById(static_cast<std::uint32_t>(record.objectId)))
                object->ApplyUndo(record);
            return;
        }
        if (record.kind != kUndoKindDocument) {
            ApplyOtherRecord(record);
            return;
        }
        if (record.typeKey == kCreatedKey) {
            list.DeleteObject(list.FindById(static_cast<std::uint32_t>(record.objectId)));
        } else if (record.typeKey == kDeletedKey) {
            DeletedInfo info{};
            // A payload of another size cannot hold a DeletedInfo, so the record is skipped before
            // the copy.
            if (record.payload.size() != sizeof(info))
                return;
            std::memcpy(&info, record.payload.data(), sizeof(info));
            auto it = parts.find(static_cast<std::uint32_t>(info.partId));
            // The original id is reused so that older records in the history still match the
            // object. An unknown part id passes a null part.
            list.CreateObject(it == parts.end() ? nullptr : it->second.get(), static_cast<std::uint32_t>(info.id));
        }
    }
};
