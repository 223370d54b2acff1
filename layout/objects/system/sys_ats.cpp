/*
 * Keeps the settings of a track sensor and its ordered list of commands, and carries both through
 * the layout file, undo, copying and an older stream format. Records are built in memory by a
 * writer and taken apart by a reader that must agree field by field. Setters open an undo group
 * and push a snapshot of the old state before they change anything; ApplyUndo puts such snapshots
 * back one at a time. Commands are known by id, not position, and 0 means no command. Loading
 * gathers one command at a time in `loading`, and AfterLoad then resolves owners and direction
 * flags.
 */
#include "layout/objects/system/sys_ats.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "layout/objects/base/object_chunks.h"
#include "layout/objects/base/object_document.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/object_menu.h"
#include "layout/objects/base/object_panel_drawers.h"
#include "layout/objects/base/object_panel_services.h"
#include "layout/objects/system/ats_commands.h"
#include "platform/encoding/byte_order.h"

namespace {

// The payload of one record, little-endian.
class PayloadWriter {
public:
    void Int(std::int32_t v) { AppendLE32(m_bytes, static_cast<std::uint32_t>(v)); }
    // The bit pattern is stored, so a value comes back from PayloadReader::Float exactly as it
    // was.
    void Float(float v) { AppendLE32(m_bytes, std::bit_cast<std::uint32_t>(v)); }
    // Writes exactly `units` code units, low byte first, including what follows the terminator, so
    // the field has a fixed size in the file. `text` must hold at least that many units.
    void Text(const char16_t* text, int units)
    {
        for (int i = 0; i < units; ++i) {
            m_bytes.push_back(static_cast<std::uint8_t>(text[i] & 0xFF));
            m_bytes.push_back(static_cast<std::uint8_t>(text[i] >> 8));
        }
    }
    // The field order here and in Block is the file layout; PayloadReader reads the same fields in
    // the same order, so a change on one side needs the other.
    void Rule(const ATSStatusRule& rule)
    {
        Int(rule.code);
        Text(rule.name, ATSStatusRule::kNameUnits);
        Text(rule.param, ATSStatusRule::kParamUnits);
    }
    void Block(const ATSCommandBlock& block)
    {
        Int(block.targetKind);
        Int(block.targetId);
        Int(block.code);
        Int(block.time);
        Int(block.directionFlag);
        Text(block.param, ATSCommandBlock::kParamUnits);
    }
    // Appends the record (header and payload) to `out` and empties the payload.
    void Finish(std::uint32_t tag, std::vector<std::uint8_t>& out)
    {
        // The header is 12 bytes: tag, payload size and byte sum of the payload, four bytes each.
        // A payload of one Int therefore becomes a 16-byte record with size 4.
        const std::size_t at = out.size();
        out.resize(at + 12 + m_bytes.size());
        StoreLE32(out.data() + at, tag);
        StoreLE32(out.data() + at + 4, static_cast<std::uint32_t>(m_bytes.size()));
        StoreLE32(out.data() + at + 8, CopyAndByteSum(out.data() + at + 12, m_bytes.data(), m_bytes.size()));
        // Emptying the payload lets SaveKZR use one writer for all its records; without it each
        // record would repeat the fields of those before it.
        m_bytes.clear();
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Reads fields of a payload in memory; each read is checked by the caller
// against the payload size first.
class PayloadReader {
public:
    // Only the position is kept, not the size, so a read past the payload would go unnoticed here.
    // LoadKZR and LoadOldFormatATS compare sizes before they read.
    explicit PayloadReader(const std::uint8_t* data) : m_at(data) {}
    std::int32_t Int()
    {
        const auto v = static_cast<std::int32_t>(LoadLE32(m_at));
        m_at += 4;
        return v;
    }
    float Float() { return std::bit_cast<float>(static_cast<std::uint32_t>(Int())); }
    // Fixed text; the last unit is always a terminator.
    void Text(char16_t* out, int units)
    {
        // Steps over the full fixed width whatever the length of the text, so the next field is
        // read from its right place. The last unit is overwritten because the file may hold a text
        // without a terminator.
        LoadUtf16LE(m_at, static_cast<std::size_t>(units), out);
        out[units - 1] = 0;
        m_at += 2 * units;
    }
    void Rule(ATSStatusRule& rule)
    {
        rule.code = Int();
        Text(rule.name, ATSStatusRule::kNameUnits);
        Text(rule.param, ATSStatusRule::kParamUnits);
        // Code 0 means no rule. The whole rule is cleared then, so that texts left beside a zero
        // code in the file do not come back.
        if (rule.code == 0)
            rule = ATSStatusRule{};
    }
    void Block(ATSCommandBlock& block)
    {
        block.targetKind = Int();
        block.targetId = Int();
        block.code = Int();
        block.time = Int();
        block.directionFlag = Int();
        Text(block.param, ATSCommandBlock::kParamUnits);
    }

private:
    const std::uint8_t* m_at;
};

// Payload size of a command block: five 32-bit numbers and the fixed text at two bytes a unit. It
// must follow any change to Block in the writer and the reader.
constexpr std::size_t kBlockBytes = 5 * 4 + 2 * ATSCommandBlock::kParamUnits;

// A template because each rule slot has its own snapshot type, all with the same `name` and `code`
// members. The size copied is that of the snapshot's name, which therefore must not be larger than
// the rule's.
template <typename T>
void CopyRuleNameCode(T& info, const ATSStatusRule& rule)
{
    std::memcpy(info.name, rule.name, sizeof info.name);
    info.code = rule.code;
}

// Restores name and code and leaves the parameter alone, since that has a snapshot of its own. The
// terminator is set again so the name always ends inside its array.
void ApplyRuleNameCode(const ATSRuleNameCode& info, ATSStatusRule& rule)
{
    std::memcpy(rule.name, info.name, sizeof rule.name);
    rule.name[ATSStatusRule::kNameUnits - 1] = 0;
    rule.code = info.code;
}

void ApplyRuleParam(const ATSRuleParam& info, ATSStatusRule& rule)
{
    std::memcpy(rule.param, info.param, sizeof rule.param);
    rule.param[ATSStatusRule::kParamUnits - 1] = 0;
}

// Older stream format of the sensor.
constexpr std::uint32_t kOldEnd = 0x20A12;
constexpr std::uint32_t kOldName = 0x20A13;
constexpr std::uint32_t kOldLength = 0x20A14;
constexpr std::uint32_t kOldFilters = 0x20A15; // settings, six command slots, common rules
constexpr std::uint32_t kOldMode = 0x20A16;
constexpr std::uint32_t kOldMore = 0x20A17;      // two more slots and the times
constexpr std::uint32_t kOldPartRules = 0x20A18; // part status rules
constexpr std::uint32_t kOldShortEnd = 0x20A02;
constexpr std::uint32_t kOldShortName = 0x20A03;
constexpr std::uint32_t kOldShortLength = 0x20A04;
// Largest payload accepted for an older record, 1 MiB; it is handed to OldRecordFits before a
// buffer of the stated size is made.
constexpr std::int32_t kOldRecordLimit = 1 << 20;
// Width of the older name field in UTF-16 units, 96 bytes in the stream.
constexpr int kOldNameUnits = 48;
// A command slot is four 32-bit numbers: target kind, target id, code and parameter.
constexpr std::size_t kOldSlotBytes = 16;

// How an older command code becomes a current one.
enum class OldParam { Number, NumberAndOne, None };
// One rule covers a range of old codes. With a nonzero newCode the whole range would become that
// single code, which is why the renumbered codes each have a row of their own.
struct OldCodeRule {
    std::uint32_t first, last; // inclusive range of old codes
    std::int32_t newCode;      // 0: the old code stays
    OldParam param;
};
// The first row whose range holds the code is used, and a code in no row yields no command. For
// example 0x3041 becomes 0x3161 without a parameter, while 0x2001 stays 0x2001 and keeps its
// number as text.
constexpr OldCodeRule kOldCodeRules[] = {
    {0x1001, 0x1001, 0, OldParam::Number},
    {0x2000, 0x2002, 0, OldParam::Number},
    {0x3000, 0x300C, 0, OldParam::Number},
    {0x300F, 0x3016, 0, OldParam::Number},
    {0x3025, 0x3029, 0, OldParam::Number},
    {0x3030, 0x3030, 0, OldParam::Number},
    {0x3033, 0x3037, 0, OldParam::Number},
    {0x303D, 0x303E, 0, OldParam::Number},
    {0x3050, 0x3050, 0, OldParam::Number},
    {0x3052, 0x3052, 0, OldParam::Number},
    {0x305F, 0x305F, 0, OldParam::Number},
    {0x3060, 0x3061, 0, OldParam::Number},
    {0x3063, 0x3063, 0, OldParam::Number},
    {0x8000, 0x8000, 0, OldParam::Number},
    {0x9110, 0x9112, 0, OldParam::Number},
    {0x9200, 0x9200, 0, OldParam::Number},
    {0x1000, 0x1000, 0, OldParam::None},
    {0x1010, 0x1011, 0, OldParam::None},
    {0x2011, 0x2016, 0, OldParam::None},
    {0x3020, 0x3023, 0, OldParam::None},
    {0x3031, 0x3032, 0, OldParam::None},
    {0x3051, 0x3051, 0, OldParam::None},
    {0x3053, 0x3053, 0, OldParam::None},
    {0x3062, 0x3062, 0, OldParam::None},
    {0x3070, 0x3071, 0, OldParam::None},
    {0x4000, 0x4002, 0, OldParam::None},
    {0x4010, 0x4010, 0, OldParam::None},
    {0x5000, 0x5003, 0, OldParam::None},
    {0x6000, 0x6000, 0, OldParam::None},
    {0x6010, 0x6014, 0, OldParam::None},
    {0x7000, 0x7001, 0, OldParam::None},
    {0x8100, 0x8102, 0, OldParam::None},
    {0x9100, 0x9102, 0, OldParam::None},
    {0x9201, 0x9201, 0, OldParam::None},
    {0x9400, 0x9401, 0, OldParam::None},
    {0x9410, 0x9419, 0, OldParam::None},
    {0x9420, 0x9421, 0, OldParam::None},
    {0x9500, 0x9501, 0, OldParam::None},
    {0x3039, 0x3039, 0x19102, OldParam::Number},
    {0x303A, 0x303A, 0x19103, OldParam::NumberAndOne},
    {0x303B, 0x303B, 0x19104, OldParam::NumberAndOne},
    {0x303C, 0x303C, 0x19101, OldParam::NumberAndOne},
    {0x3040, 0x3040, 0x3160, OldParam::None},
    {0x3041, 0x3041, 0x3161, OldParam::None},
    {0x3042, 0x3042, 0x3164, OldParam::None},
    {0x3043, 0x3043, 0x3165, OldParam::None},
    {0x3044, 0x3044, 0x3166, OldParam::None},
    {0x3045, 0x3045, 0x3167, OldParam::None},
    {0x3046, 0x3046, 0x3168, OldParam::None},
    {0x3047, 0x3047, 0x3169, OldParam::None},
    {0x9000, 0x9000, 0x19002, OldParam::Number},
    {0x9001, 0x9001, 0x19001, OldParam::NumberAndOne},
    {0x9002, 0x9002, 0x1900B, OldParam::Number},
    {0x9003, 0x9003, 0x19003, OldParam::NumberAndOne},
    {0x9004, 0x9004, 0x19004, OldParam::NumberAndOne},
};

// Turns the small kind numbers of the older format into today's type codes and target kinds. An
// unknown kind gives 0, and ConvertOldCommand still makes the command with it.
std::int32_t ConvertOldTargetKind(std::uint32_t oldKind, std::int32_t targetId)
{
    switch (oldKind) {
    case 1:
        return kTypeStructureCrossing;
    case 2:
        return kTypeRailSignal;
    case 3:
        // In the older format the detected train was a train target with the id 0xF0000000; now it
        // is a kind of its own. The cast is needed because the id is signed and would not equal
        // the unsigned constant as a plain negative number.
        return static_cast<std::uint32_t>(targetId) == 0xF0000000u ? kATSTargetDetectedTrain : kTypeSysTrain;
    case 4:
        return kTypeRailPoint;
    case 5:
        return kTypeSysBell;
    case 6:
        return kTypeSysCamera;
    case 7:
        return kTypeSysMotionPath;
    case 8:
        return kTypeRailTurntable;
    case 9:
        return kTypeSysEmitter;
    case 15:
        return kATSTargetSystem;
    default:
        return 0;
    }
}

// An older status rule from three numbers: code b, name "%u" of a,
// parameter "%d" of c; cleared when b is 0.
void SetOldRule(ATSStatusRule& rule, std::int32_t a, std::int32_t b, std::int32_t c)
{
    // Clearing first also empties both texts, so a rule with b = 0 keeps nothing of its former
    // content. The numbers 12, 3, -1 give code 3, name "12" and parameter "-1".
    rule = ATSStatusRule{};
    if (b == 0)
        return;
    rule.code = b;
    SetATSFixedText(rule.name, ATSStatusRule::kNameUnits, FormatW(u"%u", static_cast<unsigned>(a)));
    SetATSFixedText(rule.param, ATSStatusRule::kParamUnits, FormatW(u"%d", static_cast<int>(c)));
}

} // namespace

// Fills the whole array with zeros before copying, so nothing of a longer former text remains
// behind the terminator, where the fixed-width writer would save it. `units` must be at least 1,
// and `text` must not point into `out`, because it would be wiped before it is copied.
void SetATSFixedText(char16_t* out, int units, std::u16string_view text)
{
    std::fill(out, out + units, u'\0');
    // One unit is kept for the terminator. With 4 units, "ab" followed by a surrogate pair first
    // gives a count of 3; the third unit is a high half, so the count drops to 2 and "ab" is
    // stored.
    std::size_t count = std::min(text.size(), static_cast<std::size_t>(units - 1));
    if (count > 0 && count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] < 0xDC00)
        --count; // the low half did not fit: drop the high half too
    std::copy_n(text.begin(), count, out);
}

// [SECTION] Command records

void ATSCommandRecord::Link(CKZRDataList& list)
{
    // An ownerId of 0 keeps the owner already set, which LoadKZR made the loading sensor. Another
    // id is looked up, and if it names no sensor the owner becomes null, which SaveKZR writes as
    // 0.
    if (ownerId != 0)
        owner = dynamic_cast<CKZRSYSATS*>(list.FindById(static_cast<std::uint32_t>(ownerId)));
    // The catalogue decides the direction flag, so a value from the file is replaced for a known
    // code. A code without a row keeps the flag it was loaded with.
    if (const ATSCommandDef* row = FindATSCommandDef(block.code))
        block.directionFlag = row->directionFlag;
}

// [SECTION] Object operations

CKZRSYSATS::~CKZRSYSATS()
{
    commands.clear();
}

void CKZRSYSATS::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeSysATS;
    className = "CKZRSYSATS";
    MakeDefaultName();
}

void CKZRSYSATS::MakeDefaultName()
{
    SetDefaultName(u"ATS_");
}

// A source that is no sensor gives only its base data. Copying from itself must be kept out,
// because CopyFrom empties the command list before it reads the other one and would lose all
// commands.
void CKZRSYSATS::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    if (const auto* other = dynamic_cast<const CKZRSYSATS*>(&source); other && other != this)
        CopyFrom(*other);
}

// Settings are copied as they are, but commands are built anew: each needs this sensor as its
// owner and an id of its own, and only the block is taken over. No undo record is made here.
void CKZRSYSATS::CopyFrom(const CKZRSYSATS& other)
{
    sensorLength = other.sensorLength;
    snsMode = other.snsMode;
    newEngine = other.newEngine;
    bothDirections = other.bothDirections;
    reservedMode = other.reservedMode;
    trainFilter = other.trainFilter;
    commonStatusFilter = other.commonStatusFilter;
    commonStatusOperation = other.commonStatusOperation;
    partStatusFilter = other.partStatusFilter;
    partStatusOperation = other.partStatusOperation;
    speedFilterOn = other.speedFilterOn;
    speedFilterSpeed = other.speedFilterSpeed;
    speedFilterCondition = other.speedFilterCondition;
    commands.clear();
    for (const ATSCommandRecord& command : other.commands) {
        ATSCommandRecord copy;
        copy.owner = this;
        // Taken before the copy joins the list. Without a document the ids come from the largest
        // id in the list, so copies into the emptied list are numbered 1, 2, 3 and so on.
        copy.id = TakeCommandId();
        copy.block = command.block;
        commands.push_back(copy);
    }
}

// [SECTION] Layout file

HRESULT CKZRSYSATS::SaveKZR(CDiskFile& file)
{
    // The sensor's own records are written even when the base part failed; the failure is only
    // reported at the end. They are gathered in `out` and go to the file in one write.
    const HRESULT base = CKZRData::SaveKZR(file);
    std::vector<std::uint8_t> out;
    PayloadWriter w;
    w.Float(sensorLength);
    w.Int(snsMode);
    w.Finish(kTagSensor, out);
    w.Int(newEngine);
    w.Finish(kTagNewEngine, out);
    w.Int(bothDirections);
    w.Finish(kTagBothDirections, out);
    w.Int(reservedMode);
    w.Int(static_cast<std::int32_t>(trainFilter));
    w.Rule(commonStatusOperation);
    w.Rule(commonStatusFilter);
    w.Rule(partStatusOperation);
    w.Rule(partStatusFilter);
    w.Finish(kTagFilters, out);
    w.Int(speedFilterOn ? 1 : 0);
    w.Float(speedFilterSpeed);
    w.Int(speedFilterCondition);
    w.Finish(kTagSpeedFilter, out);
    // Written from last to first because LoadKZR puts each finished command at the front of the
    // list. A, B, C is saved as C, B, A and is read back as A, B, C.
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
        w.Int(it->id);
        w.Finish(kTagCommandBegin, out);
        // Written for each command, with 0 for none; on loading, 0 leaves the command with the
        // sensor that reads it.
        w.Int(it->owner ? it->owner->GetObjectId() : 0);
        w.Finish(kTagCommandOwner, out);
        w.Block(it->block);
        w.Finish(kTagCommandBlock, out);
        w.Finish(kTagCommandEnd, out);
    }
    // A short write counts as a failure, since the file would then end inside a record.
    const bool written = file.WriteBytes(out.data(), out.size()) == out.size();
    return base == S_OK && written ? S_OK : E_FAIL;
}

// Called with one record at a time; true means that the record was recognised. The base class gets
// it first, and what neither knows gives false.
bool CKZRSYSATS::LoadKZR(CChunkRecord& record)
{
    if (CKZRData::LoadKZR(record))
        return true;
    // The base class may refuse a record because it stopped the load; that must not be mistaken
    // for an unknown tag and tried again here.
    if (IsChunkLoadStopped())
        return false;
    const std::uint32_t tag = record.GetTag();
    const std::uint32_t length = record.GetLength();
    const std::uint8_t* data = record.GetReadData();
    // Checks that the payload holds at least the bytes about to be read. A longer one is accepted
    // and its tail ignored. A short one stops the load and leaves the fields unchanged, while the
    // case still returns true because the tag was known.
    auto needs = [&](std::uint32_t bytes) {
        if (length >= bytes && (bytes == 0 || data))
            return true;
        StopChunkLoad(record, "payload too short");
        return false;
    };
    PayloadReader r(data);
    // A nonzero loading id means that a command has begun and not yet ended. Owner and block
    // records count only in between; elsewhere they fall through to the switch and are reported as
    // unknown.
    if (loading.id != 0) {
        if (tag == kTagCommandOwner) {
            if (needs(4))
                loading.ownerId = r.Int();
            return true;
        }
        if (tag == kTagCommandBlock) {
            if (needs(kBlockBytes))
                r.Block(loading.block);
            return true;
        }
    }
    switch (tag) {
    case kTagSensor:
        if (needs(8)) {
            sensorLength = r.Float();
            snsMode = r.Int();
        }
        return true;
    case kTagNewEngine:
        if (needs(4))
            newEngine = r.Int();
        return true;
    case kTagBothDirections:
        if (needs(4))
            bothDirections = r.Int();
        return true;
    case kTagFilters:
        // The order is mode, train filter, then operation before filter for the common rule and
        // again for the part rule, just as SaveKZR writes them. Swapping two Rule calls would
        // still read cleanly but exchange the rules.
        if (needs(kFilterRecordBytes)) {
            reservedMode = r.Int();
            trainFilter = static_cast<std::uint32_t>(r.Int());
            r.Rule(commonStatusOperation);
            r.Rule(commonStatusFilter);
            r.Rule(partStatusOperation);
            r.Rule(partStatusFilter);
        }
        return true;
    case kTagSpeedFilter:
        if (needs(12)) {
            speedFilterOn = r.Int() != 0;
            speedFilterSpeed = r.Float();
            speedFilterCondition = r.Int();
        }
        return true;
    case kTagCommandBegin:
        if (needs(4)) {
            // Starts from an empty record, so a command that was begun but never ended is dropped
            // here and leaves nothing in the new one.
            loading = ATSCommandRecord{};
            loading.owner = this;
            loading.id = r.Int();
            // A stored id of 0 is replaced, since 0 marks that no command is open and the owner,
            // block and end records that follow would be ignored.
            if (loading.id == 0)
                loading.id = TakeCommandId();
        }
        return true;
    case kTagCommandEnd:
        // Inserting at the front undoes the reversed order of saving. An end record without a
        // begin adds nothing.
        if (loading.id != 0)
            commands.insert(commands.begin(), loading);
        loading = ATSCommandRecord{};
        return true;
    default:
        return false;
    }
}

// Owners are resolved here and not in LoadKZR, because an owner may be a sensor that comes later
// in the file. Without an object list only the direction flags are refreshed, as Link does in its
// second half.
void CKZRSYSATS::AfterLoad()
{
    CKZRData::AfterLoad();
    CKZRDataList* list = document ? document->GetObjectList() : nullptr;
    for (ATSCommandRecord& command : commands) {
        if (list)
            command.Link(*list);
        else if (const ATSCommandDef* row = FindATSCommandDef(command.block.code))
            command.block.directionFlag = row->directionFlag;
    }
}

// [SECTION] Undo

void CKZRSYSATS::PushSettingsUndo()
{
    // The four values share one snapshot, so undoing a change to one of them restores all four. It
    // must be pushed before any of them changes.
    KZRDataUndoInfo_ATS_PARAM info{sensorLength, snsMode, newEngine, bothDirections};
    PushSnapshot(info);
}

// Records the sensor's whole state as many small snapshots, of the same types the single setters
// push, so ApplyUndo needs no separate path for it. A new setting needs a snapshot here and a
// branch there.
void CKZRSYSATS::PushUndo()
{
    PushSettingsUndo();
    PushSnapshot(KZRDataUndoInfo_ATS_INFO{trainFilter});
    // A rule is recorded in two parts, name with code and parameter, matching SetRuleNameCode and
    // SetRuleParam, which change them separately.
    KZRDataUndoInfo_ATS_INFOFILTER filter{};
    CopyRuleNameCode(filter, commonStatusFilter);
    PushSnapshot(filter);
    PushSnapshot(KZRDataUndoInfo_ATS_SPEEDFILTER{speedFilterOn ? 1 : 0, speedFilterSpeed, speedFilterCondition});
    KZRDataUndoInfo_ATS_INFOFLTPARAM filterParam{};
    std::memcpy(filterParam.param, commonStatusFilter.param, sizeof filterParam.param);
    PushSnapshot(filterParam);
    KZRDataUndoInfo_ATS_INFOEXE exe{};
    CopyRuleNameCode(exe, commonStatusOperation);
    PushSnapshot(exe);
    KZRDataUndoInfo_ATS_INFOEXEPARAM exeParam{};
    std::memcpy(exeParam.param, commonStatusOperation.param, sizeof exeParam.param);
    PushSnapshot(exeParam);
    KZRDataUndoInfo_ATS_INFOTRNFLT trnFilter{};
    CopyRuleNameCode(trnFilter, partStatusFilter);
    PushSnapshot(trnFilter);
    KZRDataUndoInfo_ATS_INFOTRNFLTPARAM trnFilterParam{};
    std::memcpy(trnFilterParam.param, partStatusFilter.param, sizeof trnFilterParam.param);
    PushSnapshot(trnFilterParam);
    KZRDataUndoInfo_ATS_INFOTRNEXE trnExe{};
    CopyRuleNameCode(trnExe, partStatusOperation);
    PushSnapshot(trnExe);
    KZRDataUndoInfo_ATS_INFOTRNEXEPARAM trnExeParam{};
    std::memcpy(trnExeParam.param, partStatusOperation.param, sizeof trnExeParam.param);
    PushSnapshot(trnExeParam);
    // Each snapshot also holds the id of the command before it, so the order of the list is
    // recorded along with the blocks.
    for (const ATSCommandRecord& command : commands)
        PushCommandUndo(command);
    CKZRData::PushUndo();
}

// Each Get doubles as the test for the record's type, and a record restores just the piece it
// holds. True means that it was used; false leaves it to others.
bool CKZRSYSATS::ApplyUndo(const UndoRecord& record)
{
    if (CKZRData::ApplyUndo(record))
        return true;
    if (KZRDataUndoInfo_ATS_PARAM info; record.Get(info)) {
        sensorLength = info.sensorLength;
        snsMode = info.snsMode;
        newEngine = info.newEngine;
        bothDirections = info.bothDirections;
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFO info; record.Get(info)) {
        trainFilter = info.trainFilter;
        return true;
    }
    if (KZRDataUndoInfo_ATS_SPEEDFILTER info; record.Get(info)) {
        speedFilterOn = info.on != 0;
        speedFilterSpeed = info.speed;
        speedFilterCondition = info.condition;
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFOFILTER info; record.Get(info)) {
        ApplyRuleNameCode(info, commonStatusFilter);
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFOFLTPARAM info; record.Get(info)) {
        ApplyRuleParam(info, commonStatusFilter);
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFOEXE info; record.Get(info)) {
        ApplyRuleNameCode(info, commonStatusOperation);
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFOEXEPARAM info; record.Get(info)) {
        ApplyRuleParam(info, commonStatusOperation);
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFOTRNFLT info; record.Get(info)) {
        ApplyRuleNameCode(info, partStatusFilter);
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFOTRNFLTPARAM info; record.Get(info)) {
        ApplyRuleParam(info, partStatusFilter);
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFOTRNEXE info; record.Get(info)) {
        ApplyRuleNameCode(info, partStatusOperation);
        return true;
    }
    if (KZRDataUndoInfo_ATS_INFOTRNEXEPARAM info; record.Get(info)) {
        ApplyRuleParam(info, partStatusOperation);
        return true;
    }
    if (KZRDataUndoInfo_ATS_CMD info; record.Get(info)) {
        // The command goes back to its place after its predecessor (first
        // when it had none), whether it still exists or is made again.
        int index = FindCommandIndex(info.id);
        // A deleted command is made again under its old id, so that other undo records naming this
        // id still find it. It is appended first because MoveCommandAfter can only move a command
        // that is in the list.
        if (index < 0) {
            ATSCommandRecord command;
            command.owner = this;
            command.id = info.id;
            commands.push_back(command);
            index = static_cast<int>(commands.size()) - 1;
        }
        commands[static_cast<std::size_t>(index)].block = info.block;
        // The terminator is forced again, as with any parameter text taken from outside the list.
        commands[static_cast<std::size_t>(index)].block.param[ATSCommandBlock::kParamUnits - 1] = 0;
        MoveCommandAfter(info.id, info.previousId);
        return true;
    }
    // Undoing a creation removes the command with that id. If it is already gone there is nothing
    // to do, and the record still counts as used.
    if (KZRDataUndoInfo_ATS_CMDCREATE info; record.Get(info)) {
        if (const int index = FindCommandIndex(info.id); index >= 0)
            commands.erase(commands.begin() + index);
        return true;
    }
    return false;
}

// [SECTION] Settings

void CKZRSYSATS::SetNewEngine(int value)
{
    // Goes through the common setter with the other three values as they are, so the change gets
    // the same limits and the same undo snapshot.
    SetSensorSettings(sensorLength, snsMode, value, bothDirections);
}

// Opens one undo group and records the old values before storing the new ones within their limits.
// A length of 0.5 becomes 1 and 9000 becomes 8000; a mode of 5 becomes 2. The snapshot is pushed
// even if nothing changes.
void CKZRSYSATS::SetSensorSettings(float length, int mode, int engine, int both)
{
    CObjectUndoScope group(document, kUndoGroupATS);
    PushSettingsUndo();
    sensorLength = std::clamp(length, 1.0f, 8000.0f);
    snsMode = std::clamp(mode, 0, 2);
    newEngine = std::clamp(engine, 0, 1);
    bothDirections = both != 0 ? 1 : 0;
}

void CKZRSYSATS::SetTrainFilter(std::uint32_t value)
{
    CObjectUndoScope group(document, kUndoGroupATS);
    PushSnapshot(KZRDataUndoInfo_ATS_INFO{trainFilter});
    trainFilter = value;
}

void CKZRSYSATS::SetSpeedFilter(bool on, float speed, int condition)
{
    CObjectUndoScope group(document, kUndoGroupATS);
    PushSnapshot(KZRDataUndoInfo_ATS_SPEEDFILTER{speedFilterOn ? 1 : 0, speedFilterSpeed, speedFilterCondition});
    speedFilterOn = on;
    // Only the speed is limited: 1200 becomes 1000 and a negative speed 0.
    speedFilterSpeed = std::clamp(speed, 0.0f, 1000.0f);
    speedFilterCondition = condition;
}

// Returns the member itself, not a copy, so callers can write through it. The default shares the
// last case so that every path returns a rule.
ATSStatusRule& CKZRSYSATS::GetRule(ATSRuleSlot slot)
{
    switch (slot) {
    case ATSRuleSlot::CommonFilter:
        return commonStatusFilter;
    case ATSRuleSlot::CommonOperation:
        return commonStatusOperation;
    case ATSRuleSlot::PartFilter:
        return partStatusFilter;
    case ATSRuleSlot::PartOperation:
    default:
        return partStatusOperation;
    }
}

// The type passed to the lambda is what tells ApplyUndo which rule to restore, so each slot must
// push the type that its branch there expects. Call it before the rule changes.
void CKZRSYSATS::PushRuleNameCodeUndo(ATSRuleSlot slot)
{
    const ATSStatusRule& rule = GetRule(slot);
    auto push = [&](auto info) {
        CopyRuleNameCode(info, rule);
        PushSnapshot(info);
    };
    switch (slot) {
    case ATSRuleSlot::CommonFilter:
        return push(KZRDataUndoInfo_ATS_INFOFILTER{});
    case ATSRuleSlot::CommonOperation:
        return push(KZRDataUndoInfo_ATS_INFOEXE{});
    case ATSRuleSlot::PartFilter:
        return push(KZRDataUndoInfo_ATS_INFOTRNFLT{});
    case ATSRuleSlot::PartOperation:
        return push(KZRDataUndoInfo_ATS_INFOTRNEXE{});
    }
}

// The counterpart for the parameter text, with four snapshot types of its own; the pairing of slot
// and type must match ApplyUndo here too.
void CKZRSYSATS::PushRuleParamUndo(ATSRuleSlot slot)
{
    const ATSStatusRule& rule = GetRule(slot);
    auto push = [&](auto info) {
        std::memcpy(info.param, rule.param, sizeof info.param);
        PushSnapshot(info);
    };
    switch (slot) {
    case ATSRuleSlot::CommonFilter:
        return push(KZRDataUndoInfo_ATS_INFOFLTPARAM{});
    case ATSRuleSlot::CommonOperation:
        return push(KZRDataUndoInfo_ATS_INFOEXEPARAM{});
    case ATSRuleSlot::PartFilter:
        return push(KZRDataUndoInfo_ATS_INFOTRNFLTPARAM{});
    case ATSRuleSlot::PartOperation:
        return push(KZRDataUndoInfo_ATS_INFOTRNEXEPARAM{});
    }
}

// Leaves the parameter as it is. The old name and code are recorded together, so one undo step
// restores both. A null name is stored as empty text.
void CKZRSYSATS::SetRuleNameCode(ATSRuleSlot slot, const char16_t* name, std::int32_t code)
{
    CObjectUndoScope group(document, kUndoGroupATS);
    PushRuleNameCodeUndo(slot);
    ATSStatusRule& rule = GetRule(slot);
    SetATSFixedText(rule.name, ATSStatusRule::kNameUnits, name ? name : u"");
    rule.code = code;
}

void CKZRSYSATS::SetRuleParam(ATSRuleSlot slot, const char16_t* param)
{
    CObjectUndoScope group(document, kUndoGroupATS);
    PushRuleParamUndo(slot);
    SetATSFixedText(GetRule(slot).param, ATSStatusRule::kParamUnits, param ? param : u"");
}

// [SECTION] Menu and the command editor's opening

PopupMenuItem* CKZRSYSATS::GetPopupMenu(PopupMenuItem* items)
{
    // The calls work from the inside out: the base class's entries come first, then command 223,
    // then the script editor's entry. The number 223 must stay the same as in OnCommand.
    return PutScriptEditorCommand(PutMenuCommand(CKZRData::GetPopupMenu(items), 223, u"ATS動作エディター"));
}

bool CKZRSYSATS::OnCommand(int commandId)
{
    if (CKZRData::OnCommand(commandId))
        return true;
    if (commandId != 223)
        return false;
    RequestCommandEditor(false);
    return true;
}

// Only raises a flag for the editor to be opened and opens nothing itself. Sorting reorders the
// list without an undo snapshot; the menu command passes false and leaves the order alone.
void CKZRSYSATS::RequestCommandEditor(bool sortFirst)
{
    if (sortFirst)
        SortCommands();
    editorOpenRequest = true;
    ObjectPanelServices().AutoShowPalettes(false);
}

// [SECTION] Older stream format

ATSCommandRecord* CKZRSYSATS::ConvertOldCommand(std::uint32_t oldKind, std::int32_t targetId, std::uint32_t oldCode,
                                                std::int32_t parameter)
{
    const OldCodeRule* rule = nullptr;
    for (const OldCodeRule& r : kOldCodeRules) {
        if (oldCode >= r.first && oldCode <= r.last) {
            rule = &r;
            break;
        }
    }
    // Nothing has been added to the list yet, so an unknown code leaves no empty command behind.
    if (!rule)
        return nullptr;
    // An id of 0 appends the command, so slots keep their order from the stream. The pointer holds
    // only until the list next changes.
    ATSCommandRecord* command = AddCommand(0);
    ATSCommandBlock& block = command->block;
    block.targetKind = ConvertOldTargetKind(oldKind, targetId);
    block.targetId = targetId;
    block.code = rule->newCode != 0 ? rule->newCode : static_cast<std::int32_t>(oldCode);
    block.time = 0;
    if (const ATSCommandDef* row = FindATSCommandDef(block.code))
        block.directionFlag = row->directionFlag;
    // For old code 0x9001 with parameter 30 the command becomes 0x19001 with the text "30,1";
    // 0x9000 with 30 becomes 0x19002 with "30". Rules of the None kind leave the text empty and
    // the number is dropped.
    if (rule->param == OldParam::Number)
        SetATSFixedText(block.param, ATSCommandBlock::kParamUnits, FormatW(u"%d", static_cast<int>(parameter)));
    else if (rule->param == OldParam::NumberAndOne)
        SetATSFixedText(block.param, ATSCommandBlock::kParamUnits, FormatW(u"%d,1", static_cast<int>(parameter)));
    return command;
}

// Reads records until the end tag of the chosen form, the only way to get true. A head that cannot
// be read, a size that does not fit or a payload cut off gives false; what was read before that
// stays in the sensor.
bool CKZRSYSATS::LoadOldFormatATS(CDiskFile& file, bool shortForm)
{
    const std::uint32_t endTag = shortForm ? kOldShortEnd : kOldEnd;
    const std::uint32_t nameTag = shortForm ? kOldShortName : kOldName;
    const std::uint32_t lengthTag = shortForm ? kOldShortLength : kOldLength;
    std::vector<std::uint8_t> payload;
    // Too short a record is logged and skipped without ending the load. Its payload has already
    // been read in full, so the stream stands at the next record head.
    auto tooShort = [&](const OldRecordHead& head) {
        BootLog().Print("ATS %u: older record 0x%X at offset %lld is too short (%d bytes); skipped", id, head.tag,
                        static_cast<long long>(head.offset), head.size);
    };
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "ATS", id, head))
            return false;
        if (head.tag == endTag)
            return true;
        if (!OldRecordFits(file, "ATS", id, head, kOldRecordLimit))
            return false;
        payload.assign(static_cast<std::size_t>(head.size), 0);
        if (head.size > 0 && !file.Read(payload.data(), payload.size()))
            return false;
        PayloadReader r(payload.data());
        const std::size_t size = payload.size();
        // The first three numbers are read into variables because C++ does not fix the order in
        // which arguments are evaluated; four Int calls inside one call could mix up the fields.
        auto slot = [&] {
            const auto kind = static_cast<std::uint32_t>(r.Int());
            const std::int32_t target = r.Int();
            const auto code = static_cast<std::uint32_t>(r.Int());
            ConvertOldCommand(kind, target, code, r.Int());
        };
        if (head.tag == nameTag) {
            if (size < kOldNameUnits * 2) {
                tooShort(head);
                continue;
            }
            // One unit more than the field, left at zero, so a name that fills all 48 units still
            // ends.
            char16_t text[kOldNameUnits + 1] = {};
            LoadUtf16LE(payload.data(), kOldNameUnits, text);
            SetName(text);
        } else if (head.tag == lengthTag) {
            if (size < 4) {
                tooShort(head);
                continue;
            }
            sensorLength = r.Float();
        } else if (shortForm) {
            continue; // other records of the short form are skipped
        } else if (head.tag == kOldMode) {
            if (size < 4) {
                tooShort(head);
                continue;
            }
            snsMode = r.Int();
        } else if (head.tag == kOldFilters) {
            // At least 128 bytes: 8 for mode and train filter, 96 for six slots and 24 for the six
            // numbers of two rules.
            if (size < 8 + 6 * kOldSlotBytes + 24) {
                tooShort(head);
                continue;
            }
            reservedMode = r.Int();
            trainFilter = static_cast<std::uint32_t>(r.Int());
            for (int i = 0; i < 6; ++i)
                slot();
            std::int32_t v[6];
            // Three numbers for each rule, the filter first and then the operation, the reverse of
            // the order in the current format.
            for (std::int32_t& x : v)
                x = r.Int();
            SetOldRule(commonStatusFilter, v[0], v[1], v[2]);
            SetOldRule(commonStatusOperation, v[3], v[4], v[5]);
        } else if (head.tag == kOldMore) {
            // At least 68 bytes: one number, two slots of 16 bytes and eight times of 4.
            if (size < 4 + 2 * kOldSlotBytes + 32) {
                tooShort(head);
                continue;
            }
            // The value is not used, but it must be read to bring the reader to the first slot.
            r.Int();
            slot();
            slot();
            for (std::size_t i = 0; i < 8; ++i) {
                const std::int32_t time = r.Int();
                if (i < commands.size())
                    commands[i].block.time = time;
            }
        } else if (head.tag == kOldPartRules) {
            if (size < 24) {
                tooShort(head);
                continue;
            }
            std::int32_t v[6];
            for (std::int32_t& x : v)
                x = r.Int();
            SetOldRule(partStatusFilter, v[0], v[1], v[2]);
            SetOldRule(partStatusOperation, v[3], v[4], v[5]);
        }
    }
}

// [SECTION] Command list

std::int32_t CKZRSYSATS::TakeCommandId()
{
    // The document hands out the ids when there is one. Without it, or when it returns 0, the next
    // id after the largest in this list is used, since 0 cannot serve as an id.
    const std::int32_t fromDocument = document ? document->TakeNextATSCommandId() : 0;
    return fromDocument != 0 ? fromDocument : GetMaxCommandId() + 1;
}

std::int32_t CKZRSYSATS::GetMaxCommandId() const
{
    // Compared as unsigned numbers, so an id with the top bit set counts as large and not as
    // negative. An empty list gives 0, which makes the first id 1.
    std::uint32_t largest = 0;
    for (const ATSCommandRecord& command : commands)
        largest = std::max(largest, static_cast<std::uint32_t>(command.id));
    return static_cast<std::int32_t>(largest);
}

int CKZRSYSATS::FindCommandIndex(std::int32_t commandId) const
{
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].id == commandId)
            return static_cast<int>(i);
    }
    return -1;
}

// The pointer leads into the vector and must not be kept past an insertion, removal or move, which
// may shift or reallocate the records.
ATSCommandRecord* CKZRSYSATS::FindCommand(std::int32_t commandId)
{
    const int index = FindCommandIndex(commandId);
    return index < 0 ? nullptr : &commands[static_cast<std::size_t>(index)];
}

// An afterId of 0 puts the new command at the end, unlike in MoveCommandAfter, where 0 means
// first. An afterId that is not in the list also puts it first. No undo record is made.
ATSCommandRecord* CKZRSYSATS::AddCommand(std::int32_t afterId)
{
    ATSCommandRecord command;
    command.owner = this;
    command.id = TakeCommandId();
    commands.push_back(command);
    if (afterId != 0)
        return MoveCommandAfter(command.id, afterId);
    return &commands.back();
}

// Here the snapshot comes after the change, since it holds nothing but the new id, which exists
// only then. Undo erases the command with that id.
ATSCommandRecord* CKZRSYSATS::AddCommandUndoable(std::int32_t afterId)
{
    ATSCommandRecord* command = AddCommand(afterId);
    if (command) {
        CObjectUndoScope group(document, kUndoGroupATS);
        PushSnapshot(KZRDataUndoInfo_ATS_CMDCREATE{command->id});
    }
    return command;
}

ATSCommandRecord* CKZRSYSATS::MoveCommandAfter(std::int32_t commandId, std::int32_t anchorId)
{
    const int from = FindCommandIndex(commandId);
    if (from < 0)
        return nullptr;
    // A copy is needed, because erasing the element would leave a reference pointing at its
    // neighbour.
    const ATSCommandRecord command = commands[static_cast<std::size_t>(from)];
    commands.erase(commands.begin() + from);
    // Without the anchor in the list (0 included) the command goes first.
    const int anchor = anchorId != 0 ? FindCommandIndex(anchorId) : -1;
    // The anchor was looked up after the removal, so its index already fits the shortened list.
    // Moving A after C in A, B, C leaves B, C with the anchor at 1; inserting at 2 gives B, C, A.
    // A missing anchor is -1 and inserts at 0.
    const auto at = commands.insert(commands.begin() + (anchor + 1), command);
    return &*at;
}

void CKZRSYSATS::SortCommands()
{
    // Times are compared as unsigned, so a negative time sorts behind all others. Commands with
    // equal times have no guaranteed order among themselves.
    std::sort(commands.begin(), commands.end(), [](const ATSCommandRecord& a, const ATSCommandRecord& b) {
        return static_cast<std::uint32_t>(a.block.time) < static_cast<std::uint32_t>(b.block.time);
    });
}

// Call it while the command is still in the list at its old place and with its old block. In a
// list with ids 4, 7, 9 the snapshot for 7 holds previousId 4 and the one for 4 holds 0. A command
// not in the list records nothing.
void CKZRSYSATS::PushCommandUndo(const ATSCommandRecord& command)
{
    const int index = FindCommandIndex(command.id);
    if (index < 0)
        return;
    KZRDataUndoInfo_ATS_CMD info{};
    info.id = command.id;
    info.previousId = index > 0 ? commands[static_cast<std::size_t>(index) - 1].id : 0;
    info.block = commands[static_cast<std::size_t>(index)].block;
    PushSnapshot(info);
}

void CKZRSYSATS::MoveCommandUp(std::int32_t commandId)
{
    const int index = FindCommandIndex(commandId);
    // The first command and an unknown id are turned away before the undo group opens, so no step
    // is recorded for them.
    if (index <= 0)
        return;
    CObjectUndoScope group(document, kUndoGroupATS);
    // One snapshot is enough for both swapped commands. Moving 9 up in 4, 7, 9 records previousId
    // 7 and gives 4, 9, 7; undo puts 9 after 7 again and the neighbour falls back into place.
    PushCommandUndo(commands[static_cast<std::size_t>(index)]);
    std::swap(commands[static_cast<std::size_t>(index)], commands[static_cast<std::size_t>(index) - 1]);
}

void CKZRSYSATS::MoveCommandDown(std::int32_t commandId)
{
    const int index = FindCommandIndex(commandId);
    if (index < 0 || index + 1 >= static_cast<int>(commands.size()))
        return;
    CObjectUndoScope group(document, kUndoGroupATS);
    PushCommandUndo(commands[static_cast<std::size_t>(index)]);
    // Moving behind the next command is one step down: 4 in the list 4, 7, 9 goes after 7, giving
    // 7, 4, 9. The index is in range because the last command has returned above.
    MoveCommandAfter(commandId, commands[static_cast<std::size_t>(index) + 1].id);
}

void CKZRSYSATS::DeleteCommandUndoable(std::int32_t commandId)
{
    const int index = FindCommandIndex(commandId);
    if (index < 0)
        return;
    CObjectUndoScope group(document, kUndoGroupATS);
    // Must come before the erase, as the snapshot is taken from the list. From it ApplyUndo makes
    // the command again with its id, block and place.
    PushCommandUndo(commands[static_cast<std::size_t>(index)]);
    commands.erase(commands.begin() + index);
}

// Replaces the block alone; id, owner and place in the list stay. An unknown id changes nothing
// and records no undo step.
void CKZRSYSATS::SetCommandBlock(std::int32_t commandId, const ATSCommandBlock& block)
{
    ATSCommandRecord* command = FindCommand(commandId);
    if (!command)
        return;
    CObjectUndoScope group(document, kUndoGroupATS);
    PushCommandUndo(*command);
    command->block = block;
    // The caller's text may fill the whole array, so the last unit is set to zero to end it.
    command->block.param[ATSCommandBlock::kParamUnits - 1] = 0;
}

// [SECTION] Property panel (drawn by the panels library)

void CKZRSYSATS::DrawPropertyPanel()
{
    // The drawing code is found through the class's type, so a drawer has to be registered for
    // exactly this type.
    DrawRegisteredPropertyPanel(typeid(CKZRSYSATS), *this);
}
