#pragma once
// CScript: the Python source of the event handler of one owner (a layout
// object, a car of a train, or the layout itself). Its id ties it to its
// owner in saved files; its function name is the handler the run looks up
// ("kzrevent_<object id>", "kzrcarevent_<car id>", "kzrevent"). A new script
// starts from a template listing the owner's events. Scripts are saved as
// chunk records 0x70100..0x701FF; texts of older formats become comments
// under a fresh template. Copying an owner rewrites the copy's header and
// handler name for the new owner.
//
// Index
//   [SECTION] Chunk tags and undo snapshot
//   [SECTION] Script
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app/script_trust.h"
#include "core/base/result.h"
#include "layout/objects/base/services/object_roles.h"
#include "layout/objects/base/undo/undo_record.h"

class CChunkRecord;
class CDiskFile;
class CKZRData;
class CObjectDocument;
class CTrainCar;

// [SECTION] Chunk tags and undo snapshot

enum ScriptChunk : std::uint32_t {
    kScriptLayoutHeader = 0x70100, // script id
    kScriptCarHeader = 0x70101,    // script id, train object id, car id
    kScriptObjectHeader = 0x70102, // script id, object id
    kScriptText = 0x70103,         // the text, only when not empty
    kScriptFunction = 0x70104,     // the handler's name
    kScriptEnd = 0x701FF
};

constexpr std::size_t kScriptFunctionNameSize = 260;

// The name and text of a script as an undo record keeps them: this
// structure is the record's payload, the text its narrow text. The text's
// trust goes with it: undoing the user's edit of a script from elsewhere
// brings back the other author's text, and that is not the user's own.
struct ScriptUndoInfo_DATA {
    static constexpr UndoTypeKey kUndoType = kScriptUndoType;
    char functionName[kScriptFunctionNameSize];
    ScriptTrust trust;
};

// [SECTION] Script

class CScript : public CUndoTarget, public CObjectScript {
public:
    // Legacy text counts larger than this are refused as damaged.
    static constexpr std::int32_t kMaxLegacyUnits = 1 << 24;

    CScript() = default;
    // Copies the id, the text and the function name; the copier gives the
    // copy its document, a new id and calls Rebind for the new owner.
    CScript(const CScript& source);
    CScript& operator=(const CScript&) = delete;
    virtual ~CScript() = default;

    void Init(std::int32_t id, CObjectDocument* document);
    void SetOwner(CKZRData* object);
    void SetCar(CTrainCar* car);
    // The owner's template, naming the current function.
    void MakeTemplate();
    std::string BuildTemplate() const;
    // The number after the first "kzrevent_" / "kzrcarevent_" (0 for none).
    std::int32_t GetObjectIdFromText() const;
    std::int32_t GetCarIdFromText() const;
    // Moves the script to another object or car (one of them given),
    // rewriting the header line and the handler's def.
    void Rebind(CKZRData* object, CTrainCar* car);

    // The script's records: header, text (when not empty), function name,
    // end. 0 or E_FAIL when the file did not take them.
    HRESULT Save(CDiskFile& file) const;
    HRESULT Write(CDiskFile& file) const { return Save(file); }
    // One record of the script's body (text or function name); false for
    // any other tag.
    bool LoadChunk(CChunkRecord& record);

    // Older formats. Records in memory: {tag, length, payload}, 0x8000 the
    // text (count and UTF-16 units), 0x8001 the end; converted at once.
    // False when a count or length does not fit in the data.
    bool ImportLegacyRecords(std::span<const std::uint8_t> data);
    // Records in an older layout file: 0x70102 ends, 0x70103 the text
    // (unused int, count, UTF-16 units). Held until ConvertLegacyText.
    bool ReadLegacyStream(CDiskFile& file);
    // The pending older text as comments under a fresh template.
    void ConvertLegacyText();
    bool HasPendingLegacyText() const { return m_pendingLegacy.has_value(); }
    void SetPendingLegacyText(std::u16string text) { m_pendingLegacy = std::move(text); }

    // One undo record of the name and text: kind 13 with the object's id,
    // 12 with the car's id, 5 for the layout. False when none was kept.
    bool PushUndo();
    bool ApplyUndo(const UndoRecord& record) override;

    std::int32_t id = 0;
    bool active = false;
    CObjectDocument* document = nullptr; // not owned
    CKZRData* object = nullptr;          // the owner object, or null
    CTrainCar* car = nullptr;            // the owner car, or null (both null: the layout)
    std::string text;                    // UTF-8
    std::string functionName;            // at most 259 bytes
    // Where the text stands with the user: a script made here is the
    // user's own; the readers of files set what they read to kFromFile.
    ScriptTrust trust = ScriptTrust::kOwn;
    // Whether this run may run it: set for every script when a run starts.
    bool mayRun = true;

private:
    std::optional<std::u16string> m_pendingLegacy;
};

// The script behind the role the layout objects and cars hold: every
// CObjectScript is a CScript, made by the script services.
inline CScript* AsScript(CObjectScript* script)
{
    return static_cast<CScript*>(script);
}
inline const CScript* AsScript(const CObjectScript* script)
{
    return static_cast<const CScript*>(script);
}
inline CScript& AsScript(CObjectScript& script)
{
    return static_cast<CScript&>(script);
}
inline const CScript& AsScript(const CObjectScript& script)
{
    return static_cast<const CScript&>(script);
}
