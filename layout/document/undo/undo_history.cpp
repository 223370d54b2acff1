#include "layout/document/undo/undo_history.h"

void CUndoHistory::BeginGroup(std::int32_t kind)
{
    if (!m_recording)
        return;
    if (m_depth > 0) {
        ++m_depth;
        return;
    }
    UndoGroup group;
    group.serial = m_nextSerial++;
    group.kind = kind;
    group.stateSerial = m_groups.empty() ? 0 : m_groups.back().stateSerial;
    m_groups.push_back(std::move(group));
    m_depth = 1;
}

bool CUndoHistory::EndGroup()
{
    // An unpaired close must not drive the depth below zero, or the next
    // edit's records would land in a group that was already closed.
    if (!m_recording || m_groups.empty() || m_depth <= 0)
        return false;
    if (--m_depth > 0)
        return true;
    NotifyOwner();
    return true;
}

UndoRecord* CUndoHistory::NewRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                                    std::size_t length)
{
    if (!m_recording || m_groups.empty() || m_depth <= 0)
        return nullptr;
    if (m_owner && !m_owner->AcceptsUndoRecord(kind, typeKey))
        return nullptr;
    UndoGroup& group = m_groups.back();
    if (!m_owner || !m_owner->IsViewStateRecord(kind, typeKey))
        group.stateSerial = group.serial;
    UndoRecord& record = group.records.emplace_back();
    record.kind = kind;
    record.objectId = objectId;
    record.typeKey = typeKey;
    if (bytes && length > 0) {
        const auto* begin = static_cast<const std::uint8_t*>(bytes);
        record.payload.assign(begin, begin + length);
    }
    return &record;
}

bool CUndoHistory::PushRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                              std::size_t length)
{
    return NewRecord(kind, objectId, typeKey, bytes, length) != nullptr;
}

bool CUndoHistory::PushRecordWithBytes(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                                       std::size_t length, const void* extraBytes, std::size_t extraLength)
{
    UndoRecord* record = NewRecord(kind, objectId, typeKey, bytes, length);
    if (!record)
        return false;
    if (extraBytes && extraLength > 0) {
        const auto* begin = static_cast<const std::uint8_t*>(extraBytes);
        record->extraBytes.assign(begin, begin + extraLength);
    }
    return true;
}

bool CUndoHistory::PushRecordWithText(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                                      std::size_t length, const std::u16string& text)
{
    UndoRecord* record = NewRecord(kind, objectId, typeKey, bytes, length);
    if (!record)
        return false;
    record->wideText = text;
    return true;
}

bool CUndoHistory::PushRecordWithTextOrNull(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey,
                                            const void* bytes, std::size_t length, const char16_t* text)
{
    UndoRecord* record = NewRecord(kind, objectId, typeKey, bytes, length);
    if (!record)
        return false;
    if (text)
        record->wideText = text;
    return true;
}

bool CUndoHistory::PushRecordWithString(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey,
                                        const void* bytes, std::size_t length, const std::string& text)
{
    UndoRecord* record = NewRecord(kind, objectId, typeKey, bytes, length);
    if (!record)
        return false;
    record->narrowText = text;
    return true;
}

void CUndoHistory::Undo()
{
    if (!m_recording || m_groups.empty())
        return;
    m_recording = false;
    // Take the group out first: applying a record may look at the history
    // (its modified state) but must never see a half-undone group as newest.
    UndoGroup group = std::move(m_groups.back());
    m_groups.pop_back();
    if (m_owner)
        m_owner->OnUndoGroupBegin();
    while (!group.records.empty()) {
        if (m_owner)
            m_owner->ApplyUndo(group.records.back());
        group.records.pop_back();
    }
    if (m_owner)
        m_owner->OnUndoGroupEnd();
    m_recording = true;
    NotifyOwner();
}

void CUndoHistory::Clear()
{
    m_groups.clear();
    m_depth = 0;
    // The state left is the new starting point, as if just saved.
    m_savedSerial = 0;
}

std::int32_t CUndoHistory::GetStateSerial() const
{
    return m_groups.empty() ? 0 : m_groups.back().stateSerial;
}

void CUndoHistory::MarkSaved()
{
    m_savedSerial = GetStateSerial();
    m_forcedModified = false;
}

bool CUndoHistory::IsModified() const
{
    // Every state the history can return to is named by the serial of its
    // newest group that changed the layout, and serials are never reused, so
    // undoing the saved group leaves another serial and the document reads
    // as modified. A selection, or a gesture that recorded nothing, leaves
    // the serial as it was. A history without a change of the layout (0:
    // empty, or selections only) holds the layout as it was opened or made
    // and never counts as modified, also when a save is undone back to it.
    if (m_forcedModified)
        return true;
    const std::int32_t state = GetStateSerial();
    return state != 0 && state != m_savedSerial;
}

void CUndoHistory::MarkModified()
{
    m_forcedModified = true;
    NotifyOwner();
}

void CUndoHistory::NotifyOwner()
{
    if (m_owner)
        m_owner->OnUndoStateChanged();
}
