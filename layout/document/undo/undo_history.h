#pragma once
// The undo history of a layout document: an unbounded queue of groups, each
// the snapshot records one edit pushed before it changed anything. Undo
// applies the newest group's records newest first and drops the group; there
// is no redo. The history also decides whether the document counts as
// modified since its last save.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "layout/objects/base/undo/undo_record.h"

// What undo hands the records to, newest first, and tells when the history
// changes (a group closed, undone or marked modified).
class CUndoApplier {
public:
    virtual bool ApplyUndo(const UndoRecord& record) { return false; }
    // Around the records of one group as undo applies them.
    virtual void OnUndoGroupBegin() {}
    virtual void OnUndoGroupEnd() {}
    virtual void OnUndoStateChanged() {}
    // False for a record that nothing would apply: the history refuses it
    // at push time instead of keeping a record that undo would drop.
    virtual bool AcceptsUndoRecord(std::int32_t kind, UndoTypeKey typeKey) const { return true; }
    // True for a record of what the user looks at rather than what the
    // layout is (the selection, the active layer): it is undone like any
    // other, but a group of such records alone does not make the document
    // modified.
    virtual bool IsViewStateRecord(std::int32_t kind, UndoTypeKey typeKey) const { return false; }

protected:
    ~CUndoApplier() = default;
};

struct UndoGroup {
    std::int32_t serial = 0;
    // The edit's category; kept with the group, never acted on.
    std::int32_t kind = 0;
    // The serial of the newest group up to this one that changed the
    // layout (a record that is no view state), 0 for none: the state the
    // document is in once this group is the newest.
    std::int32_t stateSerial = 0;
    // A deque: a group of a large delete holds hundreds of thousands of
    // records, and growing a vector would move every one of them again.
    std::deque<UndoRecord> records;
};

class CUndoHistory {
public:
    CUndoHistory() = default;
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    // The document applies the records and updates its tab marks.
    void SetOwner(CUndoApplier* owner) { m_owner = owner; }
    CUndoApplier* GetOwner() const { return m_owner; }

    // Groups nest: only the outermost Begin makes a group, so an edit that
    // calls other edits is undone in one step.
    void BeginGroup(std::int32_t kind);
    // Closes the innermost open group; false when recording is off, there is
    // no group or none is open.
    bool EndGroup();

    // Each appends a copy of the bytes to the open group; false (nothing
    // kept) when recording is off, no group is open or the owner refuses the
    // record's kind.
    bool PushRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                    std::size_t length);
    bool PushRecordWithBytes(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                             std::size_t length, const void* extraBytes, std::size_t extraLength);
    bool PushRecordWithText(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                            std::size_t length, const std::u16string& text);
    // A null text is kept as an empty one.
    bool PushRecordWithTextOrNull(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                                  std::size_t length, const char16_t* text);
    bool PushRecordWithString(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                              std::size_t length, const std::string& text);
    // A snapshot structure under its own key.
    template <typename T>
    bool Push(std::int32_t kind, std::int32_t objectId, const T& snapshot)
    {
        return PushRecord(kind, objectId, T::kUndoType, &snapshot, sizeof(T));
    }

    // Undoes the newest group; nothing when recording is off or the history
    // is empty.
    void Undo();
    // Drops every group and every open level.
    void Clear();

    void MarkSaved();
    // Modified: marked so, or the layout's state differs from the saved
    // one. Groups of view state alone (a selection) change no state.
    bool IsModified() const;
    // The serial naming the current state: the newest group's that changed
    // the layout, 0 for none.
    std::int32_t GetStateSerial() const;
    // For a change that cannot be undone: modified until the next save.
    void MarkModified();

    // Off while a file is read and while undo runs: nothing is recorded.
    bool IsRecording() const { return m_recording; }
    void SetRecording(bool on) { m_recording = on; }

    bool IsEmpty() const { return m_groups.empty(); }
    std::size_t GetGroupCount() const { return m_groups.size(); }
    const UndoGroup* GetNewestGroup() const { return m_groups.empty() ? nullptr : &m_groups.back(); }
    std::int32_t GetDepth() const { return m_depth; }
    std::int32_t GetSavedSerial() const { return m_savedSerial; }

private:
    UndoRecord* NewRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                          std::size_t length);
    void NotifyOwner();

    bool m_recording = true;
    std::int32_t m_nextSerial = 1;
    std::deque<UndoGroup> m_groups;
    CUndoApplier* m_owner = nullptr;
    std::int32_t m_depth = 0;
    std::int32_t m_savedSerial = 0;
    bool m_forcedModified = false;
};

// Opens a group for its lifetime, so every path out of an edit closes what
// it opened. A null history does nothing.
class CUndoGroupScope {
public:
    CUndoGroupScope(CUndoHistory* history, std::int32_t kind) : m_history(history)
    {
        if (m_history)
            m_history->BeginGroup(kind);
    }
    ~CUndoGroupScope()
    {
        if (m_history)
            m_history->EndGroup();
    }
    CUndoGroupScope(const CUndoGroupScope&) = delete;
    CUndoGroupScope& operator=(const CUndoGroupScope&) = delete;

private:
    CUndoHistory* m_history;
};
