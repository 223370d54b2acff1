// Reading layouts of the older format into a document.
//
// Index
//   [SECTION] Header records
//   [SECTION] Opening
//   [SECTION] Body
//   [SECTION] Used-content lists
//   [SECTION] Embedded models
//   [SECTION] Objects
//   [SECTION] Labels, wires and scripts
//   [SECTION] Counters
#include "layout/document/file/older_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/math/byte_sum.h"
#include "core/math/md5.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/labels/label.h"
#include "layout/document/scene/sky_dome.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/file/older_records.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/structures/structure_pier.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/rail.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/embedded_models.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/byte_order.h"

namespace {

// The used-content lists are sized from the file: no layout uses more.
constexpr std::int32_t kMaxUsedEntries = 100000;
// The least a table record must hold: 4 + 32 * 16 = 516 bytes. A longer record is kept with all
// its bytes.
constexpr std::int32_t kTable10200Size = 4 + 32 * 16;
// Names in the used-content records have a fixed width of 24 UTF-16 units, 48 bytes, so a package
// record needs 4 + 48 = 52 bytes and a part record 12 + 48 = 60.
constexpr std::size_t kUsedNameUnits = 24;

// A body record of one value must hold it; returns the payload or logs and
// gives false for a shorter record.
bool ReadValueRecord(CDiskFile& file, const OlderRecordHead& head, std::size_t needed,
                     std::vector<std::uint8_t>& payload)
{
    if (!ReadOlderPayload(file, head, payload, "older layout", 1 << 20))
        return false;
    // A short record is not damage: its bytes have already been taken from the file, so the
    // payload is emptied and true goes back. A caller has to test for an empty payload before it
    // loads a value from it; false is kept for a payload that could not be read.
    if (payload.size() < needed) {
        BootLog().Print("older layout: record 0x%X at offset %lld is too short (%d bytes); skipped", head.tag,
                        static_cast<long long>(head.offset), head.size);
        payload.clear();
    }
    return true;
}

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    WStringToUtf8(out, text);
    return out;
}

} // namespace

// [SECTION] Header records

int ReadOldHeaderRecords(const std::uint8_t* head, std::size_t size, OlderLayoutHeader& header)
{
    // Parses the header from the bytes already in memory; the file position is not used or moved.
    // Returns 0 at the header's end tag, and -1 where the records break off. Fields of records met
    // before a failure are already filled in, so a caller must look at the result first.
    std::size_t at = kOlderHeaderSize;
    for (;;) {
        // Every record lies within the bytes read first; one that would run
        // past them ends the header as damaged.
        if (size < 8 || at > size - 8) {
            BootLog().Print("older layout: header records run past the first %zu bytes", size);
            return -1;
        }
        // Tag and length together take 8 bytes, and the test above leaves room for them: with 6144
        // bytes in memory, `at` is at most 6136 here. Testing `size < 8` first keeps the unsigned
        // `size - 8` from wrapping.
        const std::uint32_t tag = LoadLE32(head + at);
        const std::uint32_t length = LoadLE32(head + at + 4);
        at += 8;
        // Tag 0 ends the body, so meeting it here means the header never reached its own end tag.
        // That is a failure, not an early end.
        if (tag == kOlderBodyEnd) {
            BootLog().Print("older layout: header records end with tag 0 at offset %zu", at - 8);
            return -1;
        }
        if (tag == kOlderHeaderEnd)
            return 0;
        // `at` is no larger than `size` after the step over the head, so the subtraction cannot
        // wrap. Comparing this way also avoids `at + length`, which a huge length could overflow
        // where size_t has 32 bits.
        if (length > size - at) {
            BootLog().Print("older layout: header record 0x%X at offset %zu runs past the first %zu bytes", tag, at - 8,
                            size);
            return -1;
        }
        // The reader is bounded to this record's payload, so a text or value is not taken from the
        // record behind it.
        OlderBytes in(head + at, length);
        switch (tag) {
        case kOlderHeaderValue2:
            header.value2 = in.Int();
            break;
        case kOlderHeaderValue3:
            header.value3 = in.Int();
            break;
        case kOlderTitle:
            // The length is in bytes and the text in 16-bit units, hence the halving. A 300-byte
            // title would be 150 units and is cut to 128; an odd last byte is dropped.
            header.title = in.Text(std::min<std::size_t>(128, length / 2));
            break;
        case kOlderAuthor:
            header.author = in.Text(std::min<std::size_t>(128, length / 2));
            break;
        case kOlderDescription:
            header.description = in.Text(std::min<std::size_t>(1024, length / 2));
            break;
        case kOlderSize:
            // A size record under 8 bytes leaves hasSize false, and ReadOldLayout then keeps the
            // size the document already has.
            if (length >= 8) {
                header.width = in.Float();
                header.depth = in.Float();
                header.hasSize = true;
            }
            break;
        default:
            break;
        }
        // Moves by the record's stated length, not by what its case consumed, so cut texts, longer
        // records and unknown tags all end at the next head.
        at += length;
    }
}

// [SECTION] Opening

int OpenOlderLayoutFile(CKZRDocument& document, CDiskFile& file, const std::u16string& path, const std::uint8_t* head,
                        std::size_t size)
{
    // The header is parsed before the document is touched: bad header records return -4 with no
    // member of the document changed by this reader.
    OlderLayoutHeader header;
    if (ReadOldHeaderRecords(head, size, header) != 0)
        return kLayoutOpenBadOlderHeader;
    return document.ReadOldLayout(file, path, header);
}

// Has to run before an older layout is opened, since the layout file code reaches this reader
// through the installed function alone.
void InstallOlderLayoutReader()
{
    SetOlderLayoutReader(&OpenOlderLayoutFile);
}

// Fills the document in a fixed order: header values and size first, then the body, then the
// finishing steps. The body depends on that order, because its land block is created with the
// width and depth set here. Returns 0, the not-a-layout code, or the cancelled code from the
// missing-parts question.
int CKZRDocument::ReadOldLayout(CDiskFile& file, const std::u16string& path, const OlderLayoutHeader& header)
{
    LayoutFileState& state = FileState();
    state.older = OlderFormatBlock{};
    state.older.headerValue2 = header.value2;
    state.older.headerValue3 = header.value3;
    SetFilePath(path);
    SetBaseName(GetFileBaseName(path.c_str()));

    // The title is stored as UTF-16, while the author and the description are stored as UTF-8 and
    // need converting.
    StoreTitle(header.title.c_str());
    StoreAuthor(ToUtf8(header.author).c_str());
    StoreDescription(ToUtf8(header.description).c_str());
    if (header.hasSize) {
        // Sizes are whole millimetres; a value no layout can have is damage
        // (kLayoutMinSide, kLayoutMaxSide).
        const float width = std::trunc(header.width);
        // Truncation comes before the range test, so 1200.7 becomes 1200 and 0.9 becomes 0, which
        // is refused. A refused size does not fail the open: it is logged and the document keeps
        // the size it had.
        const float depth = std::trunc(header.depth);
        const float largest = static_cast<float>(std::min(kLayoutMaxSide, state.largestSide));
        if (std::isfinite(width) && std::isfinite(depth) && width >= kLayoutMinSide && depth >= kLayoutMinSide &&
            width <= largest && depth <= largest) {
            // The range test has to stand before these casts, since converting a NaN, negative or
            // too large float to an unsigned integer is undefined in C++.
            SetLayoutSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(depth));
        } else {
            BootLog().Print("older layout: layout size %g x %g refused", static_cast<double>(header.width),
                            static_cast<double>(header.depth));
        }
    }
    // Centres the view on the layout, so it must follow the size: a 2400 x 1200 layout gets the
    // point 1200, 600.
    SetSavedView(GetWidth() / 2.0, GetDepth() / 2.0, 1.0);
    ResetStartCamera();

    // Goes back to the first header record, because the header was parsed from memory. ReadOldBody
    // meets the header records again and passes over them by length in its default case.
    if (!file.GetFile()->Seek(static_cast<std::int64_t>(kOlderHeaderSize), 0))
        return kLayoutOpenNotLayout;
    // Recording is off while the body makes objects, labels and wires, so that loading them leaves
    // no undo steps. It is turned on again before the result is looked at, so a failed or
    // cancelled body restores it too.
    m_undo.SetRecording(false);
    int result;
    {
        // The suspension lasts to the end of this block. It must be over before the finishing
        // steps below, and it also ends when the body fails.
        CObjectGrid::Suspension filing(GetObjectGrid());
        result = ReadOldBody(file);
    }
    m_undo.SetRecording(true);
    state.ClearLists();
    // A failed or cancelled read skips the finishing steps and leaves a partly filled document,
    // which the caller deletes.
    if (result != kLayoutOpenOk)
        return result;

    // A layout without a title is named after its file; the base name was set above, before the
    // body was read.
    if (GetTitle().empty())
        StoreTitle(GetBaseName().c_str());
    RestoreKasenFileOrder();
    FinishLoad();
    Tree().DeselectAllAfterLoad();
    return kLayoutOpenOk;
}

// [SECTION] Body

namespace {

// Reads the count record of a repeated block's item ({int32, int32}); the
// length field must hold them.
bool ReadItemHead(CDiskFile& file, const OlderRecordHead& head, const char* what)
{
    std::vector<std::uint8_t> payload;
    if (head.size < 8) {
        BootLog().Print("%s: record 0x%X at offset %lld is too short (%d bytes)", what, head.tag,
                        static_cast<long long>(head.offset), head.size);
        return false;
    }
    // The two values are read; a longer length is left to the item's records.
    if (!OlderPayloadFits(file, head, what))
        return false;
    // Advances by exactly the two values, whatever the length field says. With a length of 40 the
    // file stands 8 bytes into the payload, and the item's own reader takes over there.
    return file.Skip(8);
}

// The embedded models' block: records up to its end tag, each model kept
// when its digest matches. A damaged model ends the block early (what
// follows is read as body records); false when the block runs to the end
// of the file or a record past it.
bool ReadOldModels(CDiskFile& file, std::int32_t& importedModels)
{
    // One buffer serves the whole block. The pointers taken from it below hold until the next
    // payload is read into it, so a model has to be checked and imported within its own pass.
    std::vector<std::uint8_t> payload;
    for (;;) {
        OlderRecordHead model;
        if (!ReadOlderHead(file, model)) {
            BootLog().Print("older layout: model block runs to the end of the file");
            return false;
        }
        // Both the model tag and the end tag come in two forms, and either end tag closes the
        // block.
        if (model.tag == kOlderModelsEnd || model.tag == kOlderModelsEndOld)
            break;
        if (!ReadOlderPayload(file, model, payload, "older layout"))
            return false;
        // The payload of an unknown record is already consumed, so the loop simply continues at
        // the next head.
        if (model.tag != kOlderModel && model.tag != kOlderModelOld)
            continue;
        // {96-byte key; int64 version; 16-byte digest; uint32 n; n bytes}
        OlderBytes in(payload);
        const std::uint8_t* key = in.Take(96);
        const std::int64_t version = in.Int64();
        const std::uint8_t* digest = in.Take(16);
        // Read as unsigned, so a negative stored length becomes a huge one and fails the
        // comparison with the remaining bytes.
        const std::uint32_t length = static_cast<std::uint32_t>(in.Int());
        // The fixed fields take 96 + 8 + 16 + 4 = 124 bytes. If any of them ran past the record,
        // the overrun test gives null here, and neither the key nor the digest is then read.
        const std::uint8_t* data = in.Overrun() || length > in.Remaining() ? nullptr : in.Take(length);
        bool valid = data != nullptr;
        if (valid) {
            MD5 md5(data, length);
            valid = Equal16Bytes(md5.raw_digest().data(), digest);
        }
        if (!valid) {
            // What follows a damaged model is read as body records.
            BootLog().Print("older layout: embedded model at offset %lld does not match its digest; the "
                            "rest of the model block is read as body records",
                            static_cast<long long>(model.offset));
            break;
        }
        char16_t name[48];
        // Reaching this point means the fixed fields were complete, so all 96 key bytes exist.
        // They are read as 48 little-endian 16-bit units, and the last one is then overwritten
        // with the terminator, leaving at most 47 units of name.
        for (int i = 0; i < 48; ++i)
            name[i] = static_cast<char16_t>(LoadLE16(key + 2 * i));
        name[47] = u'\0';
        // A model the import does not take is left out of the count but is not damage. The counter
        // belongs to the document state, so several model blocks in one body add up.
        if (ImportEmbeddedModel(name, version, data, length))
            ++importedModels;
    }
    return true;
}

// The labels' or the wires' block: one item per item record up to the
// block's end tag, other records passed over. False on damage.
bool ReadOldLabelsOrWires(CKZRDocument& document, CDiskFile& file, bool labels)
{
    // Labels and wires share one block layout and differ in their tags and in the class that reads
    // an item, so the flag picks these once for the loop.
    const std::uint32_t endTag = labels ? kOlderLabelsEnd : kOlderWiresEnd;
    const std::uint32_t itemTag = labels ? kOlderLabel : kOlderWire;
    const char* what = labels ? "older labels" : "older wires";
    for (;;) {
        OlderRecordHead item;
        if (!ReadOlderHead(file, item)) {
            BootLog().Print("%s: block runs to the end of the file", what);
            return false;
        }
        if (item.tag == endTag)
            break;
        if (item.tag != itemTag) {
            if (!SkipOlderPayload(file, item, what))
                return false;
            continue;
        }
        if (!ReadItemHead(file, item, what))
            return false;
        int read;
        if (labels) {
            CLabel* label = document.CreateLabelForLoad();
            // The item is made in the document first and then reads its own records from the file,
            // which stands just behind the two head values.
            read = label->ReadOldRecords(file);
            if (read != 0)
                document.DeleteLabel(label);
        } else {
            CKasen* wire = document.CreateKasenForLoad();
            read = wire->ReadOldRecords(file);
            if (read != 0)
                delete wire;
        }
        // One unreadable item fails the whole open, since the place of the next item is not known.
        // The item itself has been removed by now; those read before it stay until the caller
        // deletes the document.
        if (read != 0)
            return false;
    }
    return true;
}

} // namespace

// Reads one record head at a time and hands the file to the reader for its tag. Each reader must
// leave the file at the next head, or the records behind it are misread. Steps that need the
// complete content, the layout script and the id counters, wait until after the loop.
int CKZRDocument::ReadOldBody(CDiskFile& file)
{
    LayoutFileState& state = FileState();
    // Only the id is noted while reading. It is looked up after the loop, so the record that names
    // the layout script may stand before or after the scripts block.
    state.older.layoutScriptId = 0;
    std::vector<std::uint8_t> payload;
    // Every damage exit goes through here, so the result code and the flag that makes the user
    // hear of a damaged file are set together.
    auto damaged = [&]() {
        state.damaged = true;
        return kLayoutOpenNotLayout;
    };
    OlderRecordHead head;
    // The body ends at tag 0 or where the file ends between records.
    bool bodyEnded = false;
    while (!bodyEnded && ReadOlderHead(file, head) && head.tag != kOlderBodyEnd) {
        switch (head.tag) {
        case kOlderShowSystemCamera:
        case kOlderLowerLand:
        case kOlderStartTrain: {
            if (!ReadValueRecord(file, head, 4, payload))
                return damaged();
            // A record too short for its value leaves the setting as it was.
            if (payload.empty())
                break;
            const std::int32_t value = static_cast<std::int32_t>(LoadLE32(payload.data()));
            if (head.tag == kOlderShowSystemCamera)
                StartSettings().showSystemCamera = value != 0;
            else if (head.tag == kOlderLowerLand)
                StartSettings().lowerLand = value == 0; // stored inverted
            else
                StartSettings().startTrain = value;
            break;
        }
        case kOlderTable10200:
            if (!ReadValueRecord(file, head, kTable10200Size, payload))
                return damaged();
            // Copied, because the buffer is used again for later records. A short table arrives as
            // an empty payload, and a second table record replaces the first.
            state.older.table10200 = payload;
            break;
        case kOlderLayoutScript:
            if (!ReadValueRecord(file, head, 4, payload))
                return damaged();
            if (!payload.empty())
                state.older.layoutScriptId = static_cast<std::int32_t>(LoadLE32(payload.data()));
            break;
        case kOlderUsedLists: {
            // Cancelling is the user's choice, so that code is passed on without marking the file
            // as damaged.
            const int lists = ReadOldUsedLists(file);
            if (lists != kLayoutOpenOk)
                return lists == kLayoutOpenCancelled ? lists : damaged();
            break;
        }
        case kOlderModels:
            // Models follow the head as records of their own.
            if (!ReadOldModels(file, state.older.importedModels))
                return damaged();
            break;
        case kOlderObjects:
            if (ReadOldObjects(file) != 0)
                return damaged();
            break;
        case kOlderSky:
            if (Sky().LoadOlder(file) != 0)
                return damaged();
            break;
        case kOlderLand:
            // The land is made anew at the layout's size before the stored records are read into
            // it. It needs the width and depth from the header, and a second land block would
            // start from a fresh land again.
            Land().Release();
            Land().Create(this, GetWidth(), GetDepth());
            if (Land().ReadOlderRecords(file) != 0)
                return damaged();
            break;
        case kOlderLabels:
        case kOlderWires:
            if (!ReadOldLabelsOrWires(*this, file, head.tag == kOlderLabels))
                return damaged();
            break;
        case kOlderResources:
            if (LayoutResources().ReadOldRecords(file) != 0)
                return damaged();
            break;
        case kOlderScripts:
            if (!ReadOldScripts(file))
                return damaged();
            break;
        default:
            // Header records again, the ignored values and tags of no reader,
            // passed over by their length. A length that runs past the end of
            // the file takes the skip to the end: the body ends there, as at
            // the end of the file, with everything read before it.
            if (!OlderPayloadFits(file, head, "older layout", std::numeric_limits<std::int32_t>::max())) {
                BootLog().Print("older layout: the body ends at the record at offset %lld",
                                static_cast<long long>(head.offset));
                // A `break` here leaves only the switch, so the flag is what stops the loop. It is
                // tested first in the loop condition, so no further head is read.
                bodyEnded = true;
            } else if (head.size > 0 && !file.Skip(head.size)) {
                // The length was found to fit, so a skip that still fails is treated as damage and
                // not as the end of the body.
                return damaged();
            }
            break;
        }
    }
    // The layout's own script is one of the scripts read above.
    if (state.older.layoutScriptId != 0) {
        // A named script that was not loaded is only logged; the layout opens without a layout
        // script. The text is converted for this one script after it has been attached.
        if (CObjectScript* script = ObjectScriptServices().FindLoadedScript(this, state.older.layoutScriptId)) {
            SetLayoutScript(script);
            ObjectScriptServices().ConvertLegacyText(*script);
        } else {
            BootLog().Print("ERROR Layout Script load (%d)", state.older.layoutScriptId);
        }
    }
    // Both recounts look at what was loaded, so they must come after the last record. Ids given
    // out later would otherwise collide with ids from the file.
    Tree().RecomputeMaxId();
    RecountIds();
    return kLayoutOpenOk;
}

// Returns false when the record structure itself breaks, which fails the open. A script that
// cannot be made or whose text is bad does not, and the layout loads without it.
bool CKZRDocument::ReadOldScripts(CDiskFile& file)
{
    int kept = 0, skipped = 0;
    // Cleared by the first script with bad text. From then on script records are passed over like
    // unknown ones, so the block's end is still found and the body can go on behind it.
    bool reading = true;
    for (;;) {
        OlderRecordHead item;
        if (!ReadOlderHead(file, item)) {
            BootLog().Print("older scripts: block runs to the end of the file");
            return false;
        }
        // An empty record also closes the block, unless it carries the script tag. An empty script
        // record instead goes on to the length test below and counts as damage while scripts are
        // still being read.
        if (item.tag == kOlderScriptsEnd || (item.size == 0 && item.tag != kOlderScript))
            break;
        if (item.tag != kOlderScript || !reading) {
            if (!SkipOlderPayload(file, item, "older scripts"))
                return false;
            continue;
        }
        // The first 4 bytes are the script id, so a shorter record cannot be used.
        if (!OlderPayloadFits(file, item, "older scripts") || item.size < 4) {
            BootLog().Print("older scripts: script record at offset %lld is damaged",
                            static_cast<long long>(item.offset));
            return false;
        }
        // Taken before the id is read, so it marks the end of the entire payload: a record of 60
        // bytes whose payload starts at offset 1000 ends at 1060.
        const std::int64_t end = file.Tell() + item.size;
        const std::int32_t scriptId = file.ReadInt();
        // Without a script object nothing more is read here. A longer record is stepped over below
        // by its length, and after a record of only the id the loop passes over the script's own
        // records.
        CObjectScript* script = ObjectScriptServices().CreateLoadedScript(this, scriptId);
        if (!script) {
            ++skipped;
        } else if (ObjectScriptServices().ReadLegacyScript(*script, file)) {
            // Keeps the script counter clear of this id. RecountIds later takes the larger of this
            // counter and its own result, so ids reserved here are not lost.
            ReserveScriptId(scriptId);
            ++kept;
        } else {
            // An older text that does not fit ends the block; the scripts
            // read so far stay.
            BootLog().Print("older scripts: script %d at offset %lld is damaged; the block ends here", scriptId,
                            static_cast<long long>(item.offset));
            reading = false;
        }
        // A record that holds only the id has the script's records after it;
        // a longer one holds them, and the next record starts where its
        // length says, whatever the script's records took.
        if (item.size == 4)
            continue;
        // The position is compared first, so the skip is not given a negative distance. With an
        // end at 1060, a script that stopped at 1040 skips 20 bytes, and one that stopped at 1064
        // has run into the next record and is damage.
        if (file.Tell() > end || !file.Skip(end - file.Tell())) {
            BootLog().Print("older scripts: script %d runs past its record", scriptId);
            return false;
        }
    }
    if (skipped > 0)
        BootLog().Print("older layout: %d scripts skipped; scripting is not available", skipped);
    else if (kept > 0)
        BootLog().Print("older layout: %d scripts read", kept);
    return true;
}

// [SECTION] Used-content lists

namespace {

// The lists have the sizes the file announces, and each `next` index is the slot the next record
// fills. An index stays at or below its list's size. Slots that no record fills keep id 0 and are
// dropped before the user is asked.
struct OlderUsedLists {
    std::vector<UsedPartEntry> parts;
    std::vector<UsedPackageEntry> packages;
    std::vector<UsedPartEntry> trainParts;
    std::size_t nextPart = 0;
    std::size_t nextPackage = 0;
    std::size_t nextTrainPart = 0;
};

// Reading the fixed-width name also moves the reader past it. The array is zeroed first and at
// most 63 units are copied, so the result is terminated.
void CopyUsedName(char16_t (&out)[64], OlderBytes& in)
{
    const std::u16string name = in.Text(kUsedNameUnits);
    std::fill(std::begin(out), std::end(out), u'\0');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 63), out);
}

// Must pass before a count is used for a resize: a negative count turned into size_t would ask for
// an enormous list. Zero is accepted and gives an empty list.
bool SizeList(std::int32_t count, const char* what)
{
    if (count >= 0 && count <= kMaxUsedEntries)
        return true;
    BootLog().Print("older layout: %s count %d refused", what, count);
    return false;
}

} // namespace

int CKZRDocument::ReadOldUsedLists(CDiskFile& file)
{
    OlderUsedLists lists;
    // The part and package counts stand directly behind the block's head. The train part count
    // comes later, as a record of its own.
    const std::int32_t partCount = file.ReadInt();
    const std::int32_t packageCount = file.ReadInt();
    if (!SizeList(partCount, "used part") || !SizeList(packageCount, "used package"))
        return kLayoutOpenNotLayout;
    lists.parts.resize(static_cast<std::size_t>(partCount));
    lists.packages.resize(static_cast<std::size_t>(packageCount));
    std::vector<std::uint8_t> payload;
    for (bool more = true; more;) {
        OlderRecordHead head;
        if (!ReadOlderHead(file, head)) {
            BootLog().Print("older layout: used-content lists run to the end of the file");
            return kLayoutOpenNotLayout;
        }
        // The payload is read before the tag is looked at, so the record that ends the lists is
        // consumed too and ReadOldBody continues with the head behind it.
        if (!ReadOlderPayload(file, head, payload, "older layout", 1 << 20))
            return kLayoutOpenNotLayout;
        OlderBytes in(payload);
        // True tells the case to pass over the record. A short record uses up no slot, so the next
        // good one takes it.
        auto tooShort = [&](std::size_t needed) {
            if (payload.size() >= needed)
                return false;
            BootLog().Print("older layout: used-list record 0x%X at offset %lld is too short; skipped", head.tag,
                            static_cast<long long>(head.offset));
            return true;
        };
        switch (head.tag) {
        case kOlderUsedPackage: {
            if (tooShort(4 + kUsedNameUnits * 2))
                break;
            // Records beyond the announced count are logged and dropped; the list does not grow.
            if (lists.nextPackage >= lists.packages.size()) {
                BootLog().Print("older layout: more used packages than the %zu announced", lists.packages.size());
                break;
            }
            UsedPackageEntry& entry = lists.packages[lists.nextPackage++];
            entry.packageId = static_cast<std::uint32_t>(in.Int());
            CopyUsedName(entry.name, in);
            break;
        }
        case kOlderUsedPart:
        case kOlderUsedTrainPart: {
            if (tooShort(12 + kUsedNameUnits * 2))
                break;
            const bool train = head.tag == kOlderUsedTrainPart;
            std::vector<UsedPartEntry>& list = train ? lists.trainParts : lists.parts;
            // A reference, so the increment below advances the position in `lists` and carries
            // over to the next record.
            std::size_t& next = train ? lists.nextTrainPart : lists.nextPart;
            if (next >= list.size()) {
                BootLog().Print("older layout: more used %s than the %zu announced", train ? "train parts" : "parts",
                                list.size());
                break;
            }
            UsedPartEntry& entry = list[next++];
            // The reads follow the order in the file: part id, package id, count, name. The struct
            // has the name before the count, so the order must be taken from here.
            entry.partId = static_cast<std::uint32_t>(in.Int());
            entry.packageId = in.Int();
            entry.count = in.Int();
            CopyUsedName(entry.name, in);
            break;
        }
        case kOlderTrainPartCount: {
            if (tooShort(4))
                break;
            const std::int32_t count = in.Int();
            if (!SizeList(count, "used train part"))
                return kLayoutOpenNotLayout;
            // Until this record arrives the train part list is empty, and train part records
            // before it are dropped as more than announced. If a second count is smaller, say 4
            // after 10 were filled, the resize keeps the first 4 and the next line pulls the index
            // back to 4, inside the list.
            lists.trainParts.resize(static_cast<std::size_t>(count));
            lists.nextTrainPart = std::min(lists.nextTrainPart, lists.trainParts.size());
            break;
        }
        default:
            // The first record of another kind ends the lists.
            more = false;
            break;
        }
    }

    // What is installed (and the older sensor, which another part replaces)
    // is cleared; what is left is missing.
    CKZRDataList* objects = GetObjectList();
    // The test for id 0 removes slots that were announced but not filled: a count of 5 with 3
    // records leaves two of them. Without an object list nothing can be shown to be installed, so
    // the remaining parts count as missing.
    std::erase_if(lists.parts, [&](const UsedPartEntry& entry) {
        return entry.partId == 0 || entry.partId == kOlderSensorPart ||
               (objects && objects->IsPartInstalled(static_cast<std::int32_t>(entry.partId)));
    });
    CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
    std::erase_if(lists.trainParts,
                  [&](const UsedPartEntry& entry) { return entry.partId == 0 || trains.FindTrainKey(entry.partId); });
    LayoutFileState& state = FileState();
    state.ClearLists();
    // Packages alone do not lead to a question; only a missing part or train part does.
    if (lists.parts.empty() && lists.trainParts.empty())
        return kLayoutOpenOk;
    // The question is given just the document, so the lists pass through its file state. They are
    // cleared straight after the answer, whichever it is.
    state.usedParts = std::move(lists.parts);
    state.usedTrainParts = std::move(lists.trainParts);
    state.usedPackages = std::move(lists.packages);
    const bool go = DocumentShell().ConfirmMissingParts(*this);
    state.ClearLists();
    return go ? kLayoutOpenOk : kLayoutOpenCancelled;
}

// [SECTION] Objects

namespace {

// Hands the class block that ended an object's common records to the
// object's class reader. False when the reader met damage.
bool ReadClassBlock(CDiskFile& file, CKZRData& object, int code)
{
    // Stays 0 when the object is not of the class the block belongs to. Nothing is read then, and
    // the block's records are passed over by ReadOldObjects. The readers report in two ways, 0 for
    // success or true for success, and both are brought to 0 or -1 here.
    int result = 0;
    switch (code) {
    case kOldSectionRail:
        if (auto* rail = dynamic_cast<CKZRRail*>(&object))
            result = rail->ReadOldChunks(file);
        break;
    case kOldSection20401:
        if (auto* flexible = dynamic_cast<CKZRRailFlexible*>(&object))
            result = flexible->ReadOldCurveChunks(file);
        break;
    case kOldSectionTrain:
        if (auto* train = dynamic_cast<CKZRSYSTrain*>(&object))
            result = train->ReadOldLayoutRecords(file);
        break;
    case kOldSectionPier:
        if (auto* pier = dynamic_cast<CKZRStructurePier*>(&object))
            result = pier->LoadOldFormatPier(file) ? 0 : -1;
        break;
    case kOldSectionCamera:
        if (auto* camera = dynamic_cast<CKZRSYSCamera*>(&object))
            result = camera->LoadOldFormatCamera(file) ? 0 : -1;
        break;
    case kOldSectionPoint:
        if (auto* point = dynamic_cast<CKZRRailPoint*>(&object))
            result = point->LoadOldFormatPoint(file) ? 0 : -1;
        break;
    case kOldSectionBell:
        if (auto* bell = dynamic_cast<CKZRSYSBell*>(&object))
            result = bell->LoadOldFormatBell(file) ? 0 : -1;
        break;
    case kOldSectionTurntable:
        if (auto* turntable = dynamic_cast<CKZRRailTurntable*>(&object))
            result = turntable->LoadOldFormatTurntable(file) ? 0 : -1;
        break;
    case kOldSectionCrossing:
        if (auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(&object))
            result = crossing->LoadOldFormatCrossing(file) ? 0 : -1;
        break;
    case kOldSectionSignal:
        if (auto* signal = dynamic_cast<CKZRRailSignal*>(&object))
            result = signal->LoadOldFormatSignal(file) ? 0 : -1;
        break;
    case kOldSectionMotionPath:
        if (auto* path = dynamic_cast<CKZRSYSMotionPath*>(&object))
            result = path->LoadOldFormatMotionPath(file) ? 0 : -1;
        break;
    case kOldSectionATS:
        // False selects the normal form of the block. The short form is chosen in ReadOldObjects,
        // for the oldest sensor part alone.
        if (auto* ats = dynamic_cast<CKZRSYSATS*>(&object))
            result = ats->LoadOldFormatATS(file, false) ? 0 : -1;
        break;
    case kOldSectionEmitter:
        if (auto* emitter = dynamic_cast<CKZRSYSEmitter*>(&object))
            result = emitter->LoadOldFormat(file) ? 0 : -1;
        break;
    default:
        // 0: the object's records end; 100, 101: blocks without a reader,
        // whose records follow as the object's further records.
        break;
    }
    return result == 0;
}

// The class code of a record that may follow an object's class block and
// goes to the same object's reader.
int LaterClassCode(std::uint32_t tag)
{
    // An object can have more than one class block, such as a 0x20401 block after the one that
    // ended its common records. The head is already consumed when the code is returned, so the
    // class reader starts at the payload. For -1 the caller passes over the record.
    switch (tag) {
    case 0x20401:
        return kOldSection20401;
    case 0x20901:
        return kOldSectionPoint;
    case 0x20C01:
        return kOldSectionTurntable;
    case 0x20E01:
        return kOldSectionSignal;
    default:
        return -1;
    }
}

} // namespace

int CKZRDocument::ReadOldObjects(CDiskFile& file)
{
    CKZRDataList* list = GetObjectList();
    // The object that later class blocks go to. It is cleared at every object head and set again
    // once the new object is completely read, so records behind an object that was left out are
    // skipped and do not reach the object before it.
    CKZRData* current = nullptr;
    std::vector<std::uint8_t> payload;
    OlderRecordHead head;
    for (;;) {
        // Unlike the body, this block must have its end tag; running out of file here is damage.
        if (!ReadOlderHead(file, head)) {
            BootLog().Print("older objects: block runs to the end of the file");
            return -1;
        }
        if (head.tag == kOlderObjectsEnd)
            return 0;
        if (head.tag != kOlderObject) {
            const int later = LaterClassCode(head.tag);
            if (current && later >= 0) {
                if (!ReadClassBlock(file, *current, later))
                    return -1;
            } else if (!SkipOlderPayload(file, head, "older objects")) {
                // The ignored 0x20004 records, records of an object that was
                // not made and records nobody reads.
                return -1;
            }
            continue;
        }

        // 0x20100 {object id; placement; parent id; part id}
        current = nullptr;
        if (!ReadOlderPayload(file, head, payload, "older objects", 1 << 20))
            return -1;
        // The head is four 32-bit values, 16 bytes. A shorter one loses this object but not the
        // block.
        if (payload.size() < 16) {
            BootLog().Print("older objects: object head at offset %lld is too short; the object is left out",
                            static_cast<long long>(head.offset));
            continue;
        }
        OlderBytes in(payload);
        const auto objectId = static_cast<std::uint32_t>(in.Int());
        const auto afterId = static_cast<std::uint32_t>(in.Int());
        const auto parentId = static_cast<std::uint32_t>(in.Int());
        const auto partId = static_cast<std::uint32_t>(in.Int());
        if (partId == 0 || !list)
            continue; // nothing is made; the records that follow find no object
        // Stays null for a folder, which has no part to look up and is created without one.
        CKZRParts* part = nullptr;
        const bool olderSensor = partId == kOlderSensorPart;
        if (partId != kOlderFolderPart) {
            part = list->FindPart(olderSensor ? kOlderSensorReplacement : partId);
            if (!part) {
                // The object's records up to the next object head pass
                // unread; the next object loads.
                BootLog().Print("older objects: object %u of part %u left out (the part is not installed)", objectId,
                                partId);
                continue;
            }
        }
        // Ids must be unique and not 0. With a repeated id the object read first keeps it.
        if (objectId == 0 || list->FindById(objectId)) {
            BootLog().Print("older objects: object id %u at offset %lld is %s; the object is left out", objectId,
                            static_cast<long long>(head.offset), objectId == 0 ? "0" : "repeated");
            continue;
        }
        CKZRData* object = list->CreateObjectInTree(afterId, parentId, part, objectId);
        if (!object) {
            BootLog().Print("older objects: object %u could not be made", objectId);
            continue;
        }
        // A node under a locked or hidden top folder is locked or hidden too.
        if (CTreeContent* node = AsTreeContent(object->treeNode)) {
            // Climbs to the topmost ancestor. A node that is its own top has nothing to take over.
            CTreeContent* top = node;
            while (top->Parent())
                top = top->Parent();
            if (top != node) {
                const ObjectTreeState topState = GetTreeState(top);
                ObjectTreeState state = GetTreeState(node);
                // The flags are only added: a hidden node under a visible folder stays hidden, and
                // a visible node under a hidden folder becomes hidden.
                state.locked = state.locked || topState.locked;
                state.hidden = state.hidden || topState.hidden;
                SetTreeStateRaw(node, state);
            }
        }
        // Reads the records common to all objects and returns the code of the class block that
        // ended them. The file then stands at that block, so its reader must be called next,
        // before another head is read.
        const int code = object->LoadOldFormat(file);
        if (code == kOldSectionDamaged)
            return -1;
        if (olderSensor) {
            // The oldest sensors have a short block of their own.
            auto* ats = dynamic_cast<CKZRSYSATS*>(object);
            const bool shortForm = code == kOldSection20A01;
            // The replacement part normally gives a sensor object, which reads either form. Any
            // other object or code takes the ordinary route through ReadClassBlock.
            if (ats && (shortForm || code == kOldSectionATS)) {
                if (!ats->LoadOldFormatATS(file, shortForm))
                    return -1;
            } else if (!ReadClassBlock(file, *object, code)) {
                return -1;
            }
            // `current` stays null for these sensors, so further class blocks behind them are
            // passed over.
            continue;
        }
        if (!ReadClassBlock(file, *object, code))
            return -1;
        // Set only after the class block was read without damage; from here on later class blocks
        // belong to this object.
        current = object;
    }
}

// [SECTION] Counters

void CKZRDocument::RecountIds()
{
    // The next id is one above the largest in use: 41 gives 42, and with nothing loaded 0 gives 1.
    // The sum is made in 64 bits, so the largest 32-bit id does not overflow and the result is
    // held at the 32-bit maximum.
    auto above = [](std::int64_t largest) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(largest + 1, std::numeric_limits<std::int32_t>::max()));
    };
    // The maxima start at 0, so negative ids from a file do not pull a counter below 1.
    std::int64_t script = 0;
    std::int64_t car = 0;
    std::int64_t command = 0;
    // One walk over the objects serves three counters: every object may have a script id, trains
    // add the ids of their cars, and ATS objects add their largest command id.
    if (CKZRDataList* list = GetObjectList()) {
        for (CKZRData* object = list->GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
            script = std::max<std::int64_t>(script, object->loadedScriptId);
            if (auto* train = dynamic_cast<CKZRSYSTrain*>(object))
                for (int i = 0; i < train->GetCarCount(); ++i)
                    if (CTrainCar* each = train->GetCar(i))
                        car = std::max<std::int64_t>(car, each->id);
            if (auto* ats = dynamic_cast<CKZRSYSATS*>(object))
                command = std::max<std::int64_t>(command, ats->GetMaxCommandId());
        }
    }
    std::int64_t label = 0;
    for (CLabel* each = GetFirstLabel(); each; each = static_cast<CLabel*>(each->GetNext()))
        label = std::max<std::int64_t>(label, each->GetId());
    std::int64_t wire = 0;
    for (CKasen* each = GetFirstKasen(); each; each = static_cast<CKasen*>(each->GetNext()))
        wire = std::max<std::int64_t>(wire, each->GetId());
    // Cars keep their script ids where the script services read them; the
    // counter only grows past those already reserved while reading.
    m_nextScriptId = std::max(above(script), m_nextScriptId);
    // These four are set outright, so values from before the load do not survive; only the script
    // counter above keeps its earlier value when that is larger.
    m_nextCarId = above(car);
    m_nextAtsCommandId = above(command);
    m_nextLabelId = above(label);
    m_nextWireId = above(wire);
}
