// Event scripts: templates, chunk records, older formats, rebinding to a new
// owner and undo.
#include "scripting/script.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/base/app_log.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_car.h"
#include "platform/encoding/byte_order.h"
#include "platform/encoding/utf.h"

namespace {

// The longest list here, a train's, comes to about 930 bytes with a ten digit id. A handler name
// read from a file can be up to 259 bytes and push a template over the limit.
constexpr std::size_t kTemplateBuffer = 1024;
constexpr std::uint32_t kLegacyText = 0x8000;
constexpr std::uint32_t kLegacyEnd = 0x8001;

// One row per scripted type. BuildTemplate compares every row with the object's type code, so a
// type without a row gets just the common events.
struct TypeEvents {
    std::int32_t typeCode;
    const char* events;
};

// The events each scripted type adds after the common ones.
constexpr TypeEvents kTypeEvents[] = {
    {kTypeRailPoint, "keydown branch active view"},
    {kTypeRailSignal, "set"},
    {kTypeRailTurntable, "keydown start stop trainin trainout direct active view"},
    {kTypeStructureCrossing, "open close"},
    {kTypeSysATS, "catch"},
    {kTypeSysCamera, "catch active view keydown"},
    {kTypeSysMotionPath, "start stop"},
    {kTypeSysTrain, "couple split start stop autospeed delete create homekey endkey insertkey spacekey active view "
                    "keydown"},
};

// Adds one branch per space-separated name. The caller passes the same `first` to successive
// calls, so the whole handler has a single "if" and the rest are "elif": "init broadcast" gives
// "if ev == 'init'" and then "elif ev == 'broadcast'".
void AppendBranches(std::string& out, std::string_view events, bool& first)
{
    std::size_t at = 0;
    while (at < events.size()) {
        std::size_t end = events.find(' ', at);
        if (end == std::string_view::npos)
            end = events.size();
        const std::string_view name = events.substr(at, end - at);
        // Two spaces in a row give an empty name, which is skipped.
        if (!name.empty()) {
            out += first ? "    if ev == '" : "    elif ev == '";
            out.append(name);
            out += "':\n        dummy = 1\n";
            first = false;
        }
        at = end + 1;
    }
}

// Reads the decimal digits straight after the first `marker`; anything else there gives 0.
// "kzrevent_12(obj" gives 12. Numbers above the signed range wrap to negative ids, so "4294967295"
// gives -1, the reverse of IdText.
std::int32_t NumberAfter(const std::string& text, std::string_view marker)
{
    const std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return 0;
    std::int64_t value = 0;
    bool digits = false;
    for (std::size_t i = at + marker.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so `value` stays far below the 64-bit limit however long the
        // digit run is.
        if (value > 0xFFFFFFFFLL)
            return 0; // not a number an id can have
    }
    return digits ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value)) : 0;
}

// Leaves the text alone when `from` does not occur; later occurrences are kept as they are.
void ReplaceFirst(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
}

// Ids are written into texts as unsigned, so a negative id has no minus sign, which could not
// stand in a Python function name: -1 becomes 4294967295.
std::uint32_t IdText(std::int32_t id)
{
    return static_cast<std::uint32_t>(id);
}

// Keeps a name within 259 bytes, so that it fits the undo payload together with its terminator.
void CutFunctionName(std::string& name)
{
    if (name.size() > kScriptFunctionNameSize - 1)
        name.resize(kScriptFunctionNameSize - 1);
}

} // namespace

// The owner pointers, the document and any pending older text are not copied: the copy starts with
// none of them, and `active` is false. Its function name still names the source's owner until
// Rebind.
CScript::CScript(const CScript& source)
    : CUndoTarget(),
      CObjectScript(),
      id(source.id),
      text(source.text),
      functionName(source.functionName),
      trust(source.trust),
      mayRun(source.mayRun)
{
}

// Gives the script the layout's handler name. For an object or a car, call SetOwner or SetCar
// afterwards, as Init would overwrite the name they set.
void CScript::Init(std::int32_t scriptId, CObjectDocument* owner)
{
    id = scriptId;
    document = owner;
    text.clear();
    functionName = "kzrevent";
}

// Setting an object clears the car and SetCar clears the object, so at most one of the two is set.
// A null owner leaves the function name empty, not "kzrevent". The text is not touched; Rebind
// does that.
void CScript::SetOwner(CKZRData* owner)
{
    object = owner;
    car = nullptr;
    functionName = owner ? fmt::format("kzrevent_{}", IdText(owner->GetObjectId())) : std::string();
}

void CScript::SetCar(CTrainCar* owner)
{
    car = owner;
    object = nullptr;
    functionName = owner ? fmt::format("kzrcarevent_{}", IdText(owner->id)) : std::string();
}

// The first line carries the owner's id in the form Rebind looks for, so the two must change
// together.
std::string CScript::BuildTemplate() const
{
    std::string out;
    bool first = true;
    if (car) {
        out = fmt::format("#CARID={}\nimport kzrapi\ndef {}(obj,ev,param):\n", IdText(car->id), functionName);
        AppendBranches(out, "init broadcast dooropen doorclose", first);
    } else if (object) {
        out = fmt::format("#OBJID={}\nimport kzrapi\ndef {}(obj,ev,param):\n", IdText(object->GetObjectId()),
                          functionName);
        AppendBranches(out, "init broadcast timer time after frame", first);
        for (const TypeEvents& type : kTypeEvents)
            if (type.typeCode == object->typeCode)
                AppendBranches(out, type.events, first);
    } else {
        out = fmt::format("#LAYOUT\nimport kzrapi\ndef {}(obj,ev,param):\n", functionName);
        AppendBranches(out, "init broadcast timer time after frame keydown", first);
    }
    // The template is built in a fixed buffer: a tail that does not fit is
    // cut (the buffer keeps its terminator).
    if (out.size() > kTemplateBuffer - 1)
        out.resize(kTemplateBuffer - 1);
    return out;
}

void CScript::MakeTemplate()
{
    text = BuildTemplate();
}

// The marker does not occur inside "kzrcarevent_", so the text of a car's script gives 0 here
// unless it also names an object's handler.
std::int32_t CScript::GetObjectIdFromText() const
{
    return NumberAfter(text, "kzrevent_");
}

std::int32_t CScript::GetCarIdFromText() const
{
    return NumberAfter(text, "kzrcarevent_");
}

// The car wins if both are given, and with neither nothing changes. Moving from object 12 to
// object 57 turns "#OBJID=12" into "#OBJID=57" and "def kzrevent_12(" into "def kzrevent_57(".
void CScript::Rebind(CKZRData* newObject, CTrainCar* newCar)
{
    if (!newObject && !newCar)
        return;
    const bool toCar = newCar != nullptr;
    // The old id comes from the text, not from the owner pointers, which a copied script does not
    // have. It must be read before the replacements below change that text.
    const std::int32_t oldId = toCar ? GetCarIdFromText() : GetObjectIdFromText();
    const char* functionPrefix = toCar ? "kzrcarevent_" : "kzrevent_";
    const char* headerPrefix = toCar ? "#CARID=" : "#OBJID=";
    const std::string oldFunction = functionPrefix + std::to_string(IdText(oldId));
    const std::string oldHeader = headerPrefix + std::to_string(IdText(oldId));
    if (toCar)
        SetCar(newCar);
    else
        SetOwner(newObject);
    const std::int32_t newId = toCar ? newCar->id : newObject->GetObjectId();
    // `functionName` already holds the new name, set by SetCar or SetOwner above. Just the first
    // occurrence is rewritten, so other mentions of the old handler in the script stay.
    ReplaceFirst(text, oldFunction, functionName);
    ReplaceFirst(text, oldHeader, headerPrefix + std::to_string(IdText(newId)));
}

// [SECTION] Chunk records

HRESULT CScript::Save(CDiskFile& file) const
{
    CChunkRecord record;
    if (car) {
        record.Begin(kScriptCarHeader);
        record.PutInt(id);
        // A car that is in no train is saved with train id 0.
        record.PutInt(car->train ? car->train->GetObjectId() : 0);
        record.PutInt(car->id);
    } else if (object) {
        record.Begin(kScriptObjectHeader);
        record.PutInt(id);
        record.PutInt(object->GetObjectId());
    } else {
        record.Begin(kScriptLayoutHeader);
        record.PutInt(id);
    }
    if (record.Write(file) < 0)
        return E_FAIL;
    // An empty text has no record at all, so a reader must not expect one between header and
    // function name.
    if (!text.empty()) {
        record.Begin(kScriptText);
        record.PutString(text);
        if (record.Write(file) < 0)
            return E_FAIL;
    }
    record.Begin(kScriptFunction);
    record.PutString(functionName);
    if (record.Write(file) < 0)
        return E_FAIL;
    record.Begin(kScriptEnd);
    return record.Write(file) < 0 ? E_FAIL : S_OK;
}

// Loads the body records alone; the false result leaves header and end tags to the caller. The
// name is cut because a file may hold a longer one than the undo payload can take.
bool CScript::LoadChunk(CChunkRecord& record)
{
    switch (record.GetTag()) {
    case kScriptText:
        text = record.GetCString();
        return true;
    case kScriptFunction:
        functionName = record.GetCString();
        CutFunctionName(functionName);
        return true;
    default:
        return false;
    }
}

// [SECTION] Older formats

bool CScript::ImportLegacyRecords(std::span<const std::uint8_t> data)
{
    std::size_t at = 0;
    bool found = false;
    std::u16string pending;
    // `at` never passes the end, because each length is checked before it is added, so the
    // unsigned subtraction cannot wrap. Fewer than 8 bytes left over are ignored.
    while (data.size() - at >= 8) {
        const std::uint32_t tag = LoadLE32(data.data() + at);
        const std::uint32_t length = LoadLE32(data.data() + at + 4);
        at += 8;
        if (tag == kLegacyEnd)
            break;
        if (length > data.size() - at) {
            BootLog().Print("script: older record 0x%x of %u bytes runs past its data", tag, length);
            return false;
        }
        if (tag == kLegacyText) {
            // The count takes 4 bytes; without this test `length - 4` below would wrap to a huge
            // number.
            if (length < 4)
                return false;
            const std::int32_t count = static_cast<std::int32_t>(LoadLE32(data.data() + at));
            // The units must fit inside this record, not just inside the data: a count of 3 needs
            // a length of at least 10.
            if (count < 0 || count > kMaxLegacyUnits || static_cast<std::size_t>(count) * 2 > length - 4) {
                BootLog().Print("script: older text of %d units does not fit its record", count);
                return false;
            }
            pending.resize(static_cast<std::size_t>(count));
            for (std::int32_t i = 0; i < count; ++i)
                pending[static_cast<std::size_t>(i)] = static_cast<char16_t>(
                    LoadLE16(data.data() + at + 4 + 2 * static_cast<std::size_t>(i)));
            found = true;
        }
        at += length;
    }
    if (found) {
        m_pendingLegacy = std::move(pending);
        ConvertLegacyText();
    }
    return true;
}

// Returns true at an object header or at another record of length zero, with that record's tag and
// length already consumed. It returns false if the file ends first or a size does not fit.
bool CScript::ReadLegacyStream(CDiskFile& file)
{
    for (;;) {
        const std::int64_t left = file.GetSize() - file.Tell();
        if (left < 8)
            return false;
        const std::uint32_t tag = static_cast<std::uint32_t>(file.ReadInt());
        const std::int32_t length = file.ReadInt();
        if (tag == kScriptObjectHeader)
            return true;
        // The position after a text follows from its count; the record's own length is not used
        // here.
        if (tag == kScriptText) {
            file.ReadInt(); // not used
            const std::int32_t count = file.ReadInt();
            const std::int64_t rest = file.GetSize() - file.Tell();
            if (count < 0 || count > kMaxLegacyUnits || static_cast<std::int64_t>(count) * 2 > rest) {
                BootLog().Print("script: older text of %d units at %lld does not fit the file", count,
                                static_cast<long long>(file.Tell()));
                return false;
            }
            std::u16string pending(static_cast<std::size_t>(count), u'\0');
            for (char16_t& unit : pending)
                unit = file.ReadShort();
            m_pendingLegacy = std::move(pending);
            continue;
        }
        if (length == 0)
            return true;
        if (length < 0 || length > file.GetSize() - file.Tell() || !file.Skip(length))
            return false;
    }
}

// MakeTemplate replaces the current text and names the current handler, so the owner must be set
// before this is called. An empty older text is dropped and the current text stays.
void CScript::ConvertLegacyText()
{
    if (!m_pendingLegacy)
        return;
    // The pending text is taken out first, so a second call does nothing.
    const std::u16string old = std::move(*m_pendingLegacy);
    m_pendingLegacy.reset();
    if (old.empty())
        return;
    std::u16string comments = u"# ";
    for (std::size_t i = 0; i < old.size(); ++i) {
        const char16_t unit = old[i];
        if (unit == u'\r')
            continue;
        if (unit == u'\t') {
            comments += u' ';
            continue;
        }
        comments += unit;
        // A new "# " is started only if more text follows, so a final line feed leaves no lone
        // mark. "a\tb\r\nc" becomes "# a b\n# c".
        if (unit == u'\n' && i + 1 < old.size())
            comments += u"# ";
    }
    MakeTemplate();
    text += platform::Utf16ToUtf8(comments);
}

// [SECTION] Undo

bool CScript::PushUndo()
{
    auto* owner = dynamic_cast<CKZRDocument*>(document);
    if (!owner)
        return false;
    // Zero filled, so the name is terminated even when the copy below takes the full 259 bytes.
    ScriptUndoInfo_DATA info{};
    std::memcpy(info.functionName, functionName.data(), std::min(functionName.size(), kScriptFunctionNameSize - 1));
    info.trust = trust;
    std::int32_t kind = kUndoKindLayoutScript;
    std::int32_t ownerId = 0;
    if (object) {
        kind = kUndoKindObjectScript;
        ownerId = object->GetObjectId();
    } else if (car) {
        kind = kUndoKindCarScript;
        ownerId = car->id;
    }
    return owner->Undo().PushRecordWithString(kind, ownerId, ScriptUndoInfo_DATA::kUndoType, &info, sizeof info, text);
}

// Restores name, text and trust, while id, owner and `mayRun` stay. A record with no matching
// payload changes nothing.
bool CScript::ApplyUndo(const UndoRecord& record)
{
    ScriptUndoInfo_DATA info{};
    if (!record.Get(info))
        return false;
    // Terminated again before it is read as a C string, whatever the record held.
    info.functionName[kScriptFunctionNameSize - 1] = '\0';
    functionName = info.functionName;
    text = record.narrowText;
    trust = info.trust;
    return true;
}
