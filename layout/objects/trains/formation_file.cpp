// Formation files of a train: the writer, the header-only preview, the
// loader, and the reader of the older .trn format.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Header
//   [SECTION] Writing
//   [SECTION] Loading
//   [SECTION] Older formation files
#include "layout/objects/trains/formation_file.h"
#include "layout/objects/trains/embedded_models.h"

#include <algorithm>
#include <cstring>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/io/file_replace.h"
#include "layout/objects/base/file/older_records.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_undo.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/utf.h"
#include "platform/paint/bitmap.h"

namespace {

// [SECTION] Helpers

constexpr char kMagic[4] = {'T', 'r', 'q', 'J'};
// More cars than any formation holds: a header listing more is damaged.
constexpr std::size_t kMaxPreviewCars = 4096;
constexpr int kScriptNameBytes = 260;
constexpr int kIdTextUnits = 256;

bool WriteEmpty(CDiskFile& file, std::uint32_t tag)
{
    CChunkRecord r;
    r.Begin(tag);
    return r.Write(file) >= 0;
}

// The text of a fixed UTF-16 block, up to its first NUL (the whole block
// when it has none).
std::u16string BlockText(const char16_t* units, std::size_t count)
{
    std::size_t n = 0;
    while (n < count && units[n])
        ++n;
    return std::u16string(units, n);
}

// Reads a fixed block of exactly `size` bytes into `out` (zero-filled
// first); a block of another size leaves `out` zero.
void GetFixedBlock(CChunkRecord& r, void* out, std::size_t size)
{
    std::memset(out, 0, size);
    if (!r.GetBytes(out, size))
        std::memset(out, 0, size);
}

// The picture a car shows in the header and the editor's strip: the
// reversed thumbnail for a reversed car when the part has one.
const platform::Bitmap* CarPicture(CKZRTrainParts& part, bool reversed)
{
    // A reversed car without a reversed thumbnail falls back to the normal one. Null comes back
    // for a missing and for an empty bitmap alike, so callers need a single test.
    const platform::Bitmap* picture = reversed && part.GetReversedThumbnail() ? part.GetReversedThumbnail()
                                                                              : part.GetThumbnail();
    return picture && !picture->IsNull() ? picture : nullptr;
}

// Top row first, blue, green, red, alpha per pixel: the bitmap's own rows.
std::vector<std::uint8_t> PictureBytes(const platform::Bitmap& picture)
{
    const int width = picture.Width();
    const int height = picture.Height();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const std::uint8_t* bits = picture.Bits();
    // Rows are copied one at a time because the bitmap's stride may be wider than its pixels; the
    // result has no padding. At 200 x 58 a row takes 800 bytes and the whole picture 46400.
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * width * 4,
                    bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Stride()),
                    static_cast<std::size_t>(width) * 4);
    return bytes;
}

} // namespace

// [SECTION] Header

HRESULT ReadFormationHeader(CDiskFile& file, FormationPreview& preview)
{
    // On success the file stands just behind the header's end record. The loader and the script
    // listing rely on this: they go on reading the body from the same open file.
    char magic[4] = {};
    if (file.Read(magic, 4) != 1 || std::memcmp(magic, kMagic, 4) != 0)
        return E_FAIL;
    std::int32_t reserved = 0;
    if (file.Read(&reserved, 4) != 1)
        return E_FAIL;
    // Cleared only once the magic has matched, so a file of another kind leaves the preview's cars
    // and memo as they were. The clearing also matters for a preview that is used again, as the
    // train's own is on each load.
    preview.cars.clear();
    preview.memo.clear();
    CChunkRecord r;
    for (;;) {
        const std::uint32_t tag = r.Read(file);
        if (tag == kFormationHeaderEnd)
            return S_OK;
        // Tag 0 means no further record could be read. The layout's end tag closes a body without
        // complaint, but inside the header it means that the header's own end record is absent.
        if (tag == 0 || tag == kFormationLayoutEnd) {
            BootLog().Print("formation file: damaged header at offset %lld", static_cast<long long>(r.GetOffset()));
            return E_FAIL;
        }
        switch (tag) {
        case kFormationHeader: {
            // The version and the car count are passed over: the list grows by one car per picture
            // record instead of trusting a stored count.
            r.GetInt();
            r.GetInt();
            char16_t memo[CKZRSYSTrain::kMemoUnits];
            GetFixedBlock(r, memo, sizeof memo);
            preview.memo = BlockText(memo, CKZRSYSTrain::kMemoUnits);
            break;
        }
        case kFormationPicture: {
            if (preview.cars.size() >= kMaxPreviewCars) {
                BootLog().Print("formation file: header lists more than %zu cars", kMaxPreviewCars);
                return E_FAIL;
            }
            FormationPreviewCar& car = preview.cars.emplace_back();
            // The stored index is not used; a car's place is the order of its record. The writer
            // numbers the cars in the same order, so both agree.
            r.GetInt();
            car.reversed = r.GetInt() != 0;
            car.partName = r.GetCString();
            car.thumbWidth = r.GetInt();
            car.thumbHeight = r.GetInt();
            // The writer puts the bits per pixel here, 32 or 0 without a picture. The value is
            // read to reach the pixel block behind it.
            r.GetInt();
            // A picture is kept only when it is the whole 200 x 58 block:
            // anything else would show stale or missing pixels.
            bool kept = false;
            if (car.thumbWidth == kFormationThumbWidth && car.thumbHeight == kFormationThumbHeight) {
                car.thumbPixels.resize(kFormationThumbBytes);
                // The fall in remaining bytes shows how large the stored block really was: its
                // 4-byte length plus the pixels, 46404 for a full 46400-byte picture. A shorter
                // block fails this test even if GetBytes accepts it.
                const std::size_t before = r.GetRemaining();
                kept = r.GetBytes(car.thumbPixels.data(), kFormationThumbBytes) &&
                       before - r.GetRemaining() == 4 + static_cast<std::size_t>(kFormationThumbBytes);
            }
            // Only the picture is dropped. The car stays in the list, as the custom names that
            // follow refer to cars by position.
            if (!kept || r.IsReadPastEnd()) {
                car.thumbWidth = 0;
                car.thumbHeight = 0;
                car.thumbPixels.clear();
            }
            break;
        }
        case kFormationCustomName: {
            // A name is taken only for a car already listed, which holds for the writer's order of
            // picture first and name right after it. A negative or too large index is ignored and
            // the header is read on.
            const std::int32_t index = r.GetInt();
            const char* text = r.GetCString();
            if (!r.IsReadPastEnd() && index >= 0 && static_cast<std::size_t>(index) < preview.cars.size())
                preview.cars[static_cast<std::size_t>(index)].customName = text;
            break;
        }
        default:
            break;
        }
    }
}

namespace {

// Hands each record of a script block to `take` up to `endTag`; false when
// the file ends first.
template <typename Take>
bool ForEachScriptRecord(CDiskFile& file, std::uint32_t endTag, Take&& take)
{
    // One record object serves the whole block, so take has to finish with its contents before it
    // returns; the next Read replaces them.
    CChunkRecord inner;
    for (;;) {
        const std::uint32_t tag = inner.Read(file);
        if (tag == 0)
            return false;
        if (tag == endTag)
            return true;
        take(inner);
    }
}

} // namespace

bool ReadFormationScriptBlock(CDiskFile& file, CObjectScript* script, std::uint32_t endTag,
                              const CFileScriptTrust* trust)
{
    // With a null script the records are still read up to the end tag, so that the caller finds
    // the file behind the block either way. The result tells only whether the end tag was met, not
    // whether a text was found.
    CObjectScriptServices& scripts = ObjectScriptServices();
    const std::string before = script ? scripts.GetScriptText(*script) : std::string();
    const bool whole = ForEachScriptRecord(file, endTag, [&](CChunkRecord& record) {
        if (script)
            scripts.LoadScriptChunk(*script, record);
    });
    // A text from the file stands where the file's answer puts it; a block
    // without one leaves the script as it was.
    if (script) {
        // The text is compared with the one held before the block, since the records alone do not
        // say whether they changed it. Trust is looked up by the digest of the new text; without
        // an answer for the file the script counts as not yet asked about. This also runs for a
        // block that broke off, because its records may already have replaced the text.
        const std::string text = scripts.GetScriptText(*script);
        if (text != before)
            scripts.SetScriptTrust(*script, trust ? trust->Of(ScriptTextDigest(text)).trust : ScriptTrust::kNotAsked);
    }
    return whole;
}

namespace {

// The text of the script records up to `endTag`; false when the file ends
// first.
bool ReadFormationScriptText(CDiskFile& file, std::uint32_t endTag, std::string& text)
{
    CObjectScriptServices& scripts = ObjectScriptServices();
    return ForEachScriptRecord(file, endTag, [&](CChunkRecord& record) {
        // Each text goes into a string of its own first, so a record that holds none leaves an
        // earlier text in place. If several records hold one, the last counts.
        std::string part;
        if (scripts.TakeScriptText(record, part))
            text = std::move(part);
    });
}

} // namespace

bool ListFormationScripts(CDiskFile& file, std::vector<ScriptSummary>& scripts)
{
    // Lists the scripts without building a train or a script object, so the user can be asked
    // before anything is loaded. The header is read first only to bring the file to the body. The
    // file arrives open and is closed on every way out.
    scripts.clear();
    FormationPreview preview;
    if (ReadFormationHeader(file, preview) != S_OK) {
        file.Close();
        return false;
    }
    std::int32_t trainId = 0;
    std::u16string trainName;
    CChunkRecord r;
    bool whole = false;
    for (;;) {
        const std::uint32_t tag = r.Read(file);
        if (tag == kFormationEnd || tag == kFormationLayoutEnd) {
            whole = true;
            break;
        }
        if (tag == 0)
            break;
        if (tag == kFormationTrainId) {
            trainId = r.GetInt();
        } else if (tag == kFormationName) {
            const char16_t* name = r.GetWCString();
            // Cut at 259 units as in the loader, so the list shows the name the train would get.
            if (!r.IsReadPastEnd() && name)
                trainName.assign(name, Utf16CutLength(name, 259));
        } else if (tag == kFormationCar) {
            // The car's id goes into the list entry, the part key behind it is passed over, and
            // the part's name serves as the car's label. The part itself is not looked up, so a
            // car that is not installed here is listed too.
            const std::int32_t carId = r.GetInt();
            r.GetInt();
            const char* partName = r.GetCString();
            const std::u16string carName = partName && !r.IsReadPastEnd() ? platform::Utf8ToUtf16(partName) : u"";
            CChunkRecord inner;
            // Walks the car's own records up to its end record. A script block inside is consumed
            // whole by ReadFormationScriptText, so its records do not reach this loop.
            for (;;) {
                const std::uint32_t innerTag = inner.Read(file);
                if (innerTag == 0 || innerTag == kFormationCarEnd)
                    break;
                std::string text;
                if (innerTag == kFormationCarScriptBegin &&
                    ReadFormationScriptText(file, kFormationCarScriptEnd, text) && !text.empty())
                    scripts.push_back({u"車両", carId, carName, std::move(text)});
            }
        } else if (tag == kFormationScriptBegin) {
            // The train's id and name are known by now because the writer puts both ahead of the
            // script. A file without them gives an entry with id 0 and an empty name.
            std::string text;
            if (ReadFormationScriptText(file, kFormationScriptEnd, text) && !text.empty())
                scripts.push_back({u"編成", trainId, trainName, std::move(text)});
        }
    }
    file.Close();
    // A file that breaks off still brings what was listed: the loader keeps
    // what it read of it.
    return whole || !scripts.empty();
}

HRESULT ReadFormationPreview(const std::u16string& path, FormationPreview& preview)
{
    CDiskFile file;
    if (file.Open(path, CDiskFile::kModeBinary) != S_OK)
        return E_FAIL;
    // Only the header is read, so the cost does not depend on the cars' records or on embedded
    // models in the body.
    const HRESULT result = ReadFormationHeader(file, preview);
    file.Close();
    return result;
}

// [SECTION] Writing

HRESULT CTrainCar::SaveFormationChunks(CDiskFile& file)
{
    CChunkRecord r;
    // The prologue carries the car's id and a zero, and comes before the chunks that SaveChunks
    // writes.
    r.Begin(kFormationCarPrologue);
    r.PutInt(id);
    r.PutInt(0);
    if (r.Write(file) < 0)
        return E_FAIL;
    return SaveChunks(file);
}

HRESULT CKZRSYSTrain::SaveFormationFile(const std::u16string& path, std::string* digest)
{
    // A formation without cars has nothing to save: no file is written (one
    // already there stays as it is), and that is not a failure.
    if (cars.empty()) {
        BootLog().Print("train %u: no cars, no formation file written", id);
        return S_OK;
    }
    // The three parts must follow in this order, and the first failure skips the rest and reports
    // false to WriteFileReplacing.
    const auto write = [&](CDiskFile& file) {
        return WriteFormationHeader(file) == S_OK && WriteFormationBody(file) == S_OK &&
               WriteEmpty(file, kFormationEnd);
    };
    const bool written = digest ? WriteFileReplacing(path, write, *digest) : WriteFileReplacing(path, write);
    if (!written) {
        BootLog().Print("train %u: formation file not written", id);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKZRSYSTrain::WriteFormationHeader(CDiskFile& file)
{
    // Eight bytes stand before the first record: the magic and a zero word. ReadFormationHeader
    // reads both before it asks for records.
    const std::int32_t zero = 0;
    if (file.WriteBytes(kMagic, 4) != 4 || file.WriteBytes(&zero, 4) != 4)
        return E_FAIL;
    CChunkRecord r;
    r.Begin(kFormationHeader);
    r.PutInt(kFormationVersion);
    r.PutInt(GetCarCount());
    // The whole memo buffer is written, including what follows its terminator, because the reader
    // takes this block only at exactly that size.
    r.PutBytes(memo, sizeof memo);
    r.PutInt(0);
    r.PutInt(0);
    if (r.Write(file) < 0)
        return E_FAIL;
    // Counts only cars that have a part. With parts on the first and third of three cars, they get
    // the indexes 0 and 1, which are also their places in the reader's list; counting the middle
    // car would attach custom names to the wrong entries.
    std::int32_t index = 0;
    for (const std::shared_ptr<CTrainCar>& car : cars) {
        if (!car->part)
            continue;
        r.Begin(kFormationPicture);
        r.PutInt(index);
        r.PutBool(car->IsReversed());
        r.PutString(car->part->name.GetUtf8());
        if (const platform::Bitmap* picture = CarPicture(*car->part, car->IsReversed())) {
            r.PutInt(picture->Width());
            r.PutInt(picture->Height());
            r.PutInt(32);
            const std::vector<std::uint8_t> bytes = PictureBytes(*picture);
            r.PutBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        } else {
            // Three zeros stand for width, height and bits per pixel, and no pixel block follows.
            // The reader finds a size other than 200 x 58 and lists the car without a picture.
            r.PutInt(0);
            r.PutInt(0);
            r.PutInt(0);
        }
        if (r.Write(file) < 0)
            return E_FAIL;
        r.Begin(kFormationCustomName);
        r.PutInt(index);
        r.PutString(car->GetCustomName());
        if (r.Write(file) < 0)
            return E_FAIL;
        ++index;
    }
    r.Begin(kFormationHeaderEnd);
    r.PutInt(0);
    return r.Write(file) >= 0 ? S_OK : E_FAIL;
}

HRESULT CKZRSYSTrain::WriteFormationBody(CDiskFile& file)
{
    // The order of the body matters to the loader. The references to user-made trains must precede
    // the cars, since a car's key is translated with the references read so far, and the id and
    // name precede the scripts that are listed under them.
    CObjectScriptServices& scripts = ObjectScriptServices();
    CChunkRecord r;
    r.Begin(kFormationTrainId);
    r.PutInt(static_cast<std::int32_t>(id));
    r.PutInt(0);
    if (r.Write(file) < 0)
        return E_FAIL;
    r.Begin(kFormationName);
    r.PutWString(name);
    if (r.Write(file) < 0)
        return E_FAIL;
    if (script) {
        char functionName[kScriptNameBytes] = {};
        const std::string text = scripts.GetFunctionName(*script);
        // At most 259 bytes are copied into the zeroed 260-byte buffer, so the name keeps its
        // terminator; a longer one is cut.
        std::memcpy(functionName, text.data(), std::min<std::size_t>(text.size(), kScriptNameBytes - 1));
        r.Begin(kFormationScriptName);
        r.PutBytes(functionName, kScriptNameBytes);
        if (r.Write(file) < 0)
            return E_FAIL;
    }
    // The key of a user-made train need not be the same in another installation, so its text id is
    // stored beside the key for the loader to search by. Without an application object no
    // references are written and the keys stand alone.
    if (CAppBase* app = CAppBase::Get()) {
        for (const std::shared_ptr<CTrainCar>& car : cars) {
            const std::uint32_t key = car->GetPartKey();
            std::u16string idText;
            // Keys below 0xF0000000 are not user-made and need no reference. A user-made key
            // without a known text id is left out here too, though its car is still written below.
            if (key < CKZRTrainParts::kFirstUserTrainKey || !app->UserTrains().FindByGid(key, idText))
                continue;
            char16_t block[kIdTextUnits] = {};
            // The block holds 256 units and at most 255 are filled, so the last stays zero.
            std::copy_n(idText.begin(), std::min<std::size_t>(idText.size(), kIdTextUnits - 1), block);
            r.Begin(kFormationUserTrain);
            r.PutInt(static_cast<std::int32_t>(key));
            r.PutBytes(block, sizeof block);
            if (r.Write(file) < 0)
                return E_FAIL;
        }
    }
    // Each car is a block of its own: the car record, the prologue and chunks, then an end record.
    // The end record is what brings the loader back from the car's records to the train's.
    for (const std::shared_ptr<CTrainCar>& car : cars) {
        r.Begin(kFormationCar);
        r.PutInt(car->id);
        r.PutInt(static_cast<std::int32_t>(car->GetPartKey()));
        r.PutString(car->part ? car->part->name.GetUtf8() : std::string());
        if (r.Write(file) < 0 || car->SaveFormationChunks(file) != S_OK || !WriteEmpty(file, kFormationCarEnd))
            return E_FAIL;
    }
    if (script) {
        // The script's records lie between a begin and an end record as well, so a reader that has
        // no use for them can still find where they stop.
        r.Begin(kFormationScriptBegin);
        r.PutInt(scripts.GetScriptId(*script));
        if (r.Write(file) < 0 || scripts.SaveScript(*script, file, static_cast<std::int32_t>(id)) != S_OK ||
            !WriteEmpty(file, kFormationScriptEnd))
            return E_FAIL;
    }
    // The container models the cars carry, as a layout embeds them.
    if (!WriteEmpty(file, kFormationModelsBegin) || !WriteUsedContainerModels(file, {this}) ||
        !WriteEmpty(file, kFormationModelsEnd))
        return E_FAIL;
    // The train's own settings come last. On loading they have no case in ReadFormationChunk and
    // reach ReadTrainChunk through its default.
    return WriteTrainChunks(file);
}

// [SECTION] Loading

HRESULT CKZRSYSTrain::LoadFormationFile(const std::u16string& path, bool takeName)
{
    CDiskFile file;
    if (file.Open(path, CDiskFile::kModeBinary) != S_OK) {
        BootLog().Print("train %u: formation file cannot be opened", id);
        return E_FAIL;
    }
    return LoadFormationFile(file, takeName);
}

HRESULT CKZRSYSTrain::LoadFormationFile(CDiskFile& file, bool takeName)
{
    // Emptied before anything is read, so a name left from an earlier load cannot be applied to
    // this one.
    pendingName.clear();
    // The header is checked before the train is touched: a file refused here costs the train none
    // of its cars or settings.
    if (ReadFormationHeader(file, preview) != S_OK) {
        file.Close();
        BootLog().Print("train %u: not a formation file, or its header is damaged", id);
        return E_FAIL;
    }
    savedObjectId = 0;
    std::memset(scriptFunctionName, 0, sizeof scriptFunctionName);
    declaredCarCount = 0;
    loadCarIndex = 0;
    userTrainRefs.clear();
    // From here on the old formation is gone. A file that breaks off later does not bring it back;
    // the train keeps what was read up to then.
    ResetTrainData();
    ClearCars();
    resources.Clear();
    inResourceList = 0;

    CChunkRecord r;
    for (;;) {
        const std::uint32_t tag = r.Read(file);
        // A body may end with the layout's end tag as well as with the formation's own.
        if (tag == kFormationEnd || tag == kFormationLayoutEnd)
            break;
        if (tag == 0 || !ReadFormationChunk(r, file)) {
            file.Close();
            inResourceList = 0;
            BootLog().Print("train %u: formation file damaged at offset %lld; the cars read so far are kept", id,
                            static_cast<long long>(r.GetOffset()));
            return E_FAIL;
        }
    }
    file.Close();
    inResourceList = 0;
    // The rail and end objects the file names belong to the layout it was
    // saved from: they are never linked here.
    pendingRailId = pendingHeadObjectId = pendingHeadNextId = pendingTailObjectId = pendingTailNextId = 0;
    headPosition.object = headPosition.nextObject = nullptr;
    tailPosition.object = tailPosition.nextObject = nullptr;
    // The name record only fills pendingName, so a caller that wants to keep the train's present
    // name gets the rest of the file without it.
    if (takeName && !pendingName.empty())
        SetName(pendingName);
    // The train stays on the rail it stood on before the load. A path number outside the rail's
    // range falls back to 0, so path 3 on a rail with two paths becomes 0, and the new cars are
    // then placed along it.
    if (rail) {
        if (railPath < 0 || railPath >= rail->pathCount)
            railPath = 0;
        PutOnRail(rail, railPath);
    }
    return S_OK;
}

bool CKZRSYSTrain::ReadFormationChunk(CChunkRecord& record, CDiskFile& file)
{
    // False is returned when the file breaks off inside a nested block or a car refuses one of its
    // records, and ends the load. A record whose contents cannot be used returns true, so the load
    // goes on without it.
    switch (record.GetTag()) {
    case kFormationHeader:
        record.GetInt();
        declaredCarCount = record.GetInt();
        return true;
    case kFormationTrainId:
        savedObjectId = record.GetInt();
        return true;
    case kFormationScriptName:
        GetFixedBlock(record, scriptFunctionName, sizeof scriptFunctionName);
        scriptFunctionName[sizeof scriptFunctionName - 1] = '\0';
        return true;
    case kFormationUserTrain: {
        FormationUserTrainRef ref;
        ref.key = static_cast<std::uint32_t>(record.GetInt());
        GetFixedBlock(record, ref.idText, sizeof ref.idText);
        // Terminates the text even if the file filled all 256 units.
        ref.idText[kIdTextUnits - 1] = u'\0';
        // One reference per car: a formation holds far fewer.
        if (!record.IsReadPastEnd() && userTrainRefs.size() < static_cast<std::size_t>(KZRTRAINUndoInfo_CARLIST::kCars))
            userTrainRefs.push_back(ref);
        return true;
    }
    case kFormationName: {
        const char16_t* text = record.GetWCString();
        if (!record.IsReadPastEnd()) {
            // The name buffer holds 259 units; a longer name is cut before a
            // character that would not fit whole.
            pendingName.assign(text, Utf16CutLength(text, 259));
        }
        return true;
    }
    case kFormationCar: {
        // The saved id and the part's name are passed over; the key alone decides which part the
        // car gets. The name is still read, so that the test below covers the whole record.
        record.GetInt();
        std::uint32_t key = static_cast<std::uint32_t>(record.GetInt());
        record.GetCString();
        if (record.IsReadPastEnd())
            return true;
        // Translates the file's key into the one used here. If the file lists 0xF0010002 with a
        // text id that this installation keeps under 0xF0030002, the car is built from the latter.
        // A key without a reference is looked up unchanged.
        const auto ref = std::find_if(userTrainRefs.begin(), userTrainRefs.end(),
                                      [&](const FormationUserTrainRef& r) { return r.key == key; });
        if (ref != userTrainRefs.end()) {
            CAppBase* app = CAppBase::Get();
            std::uint32_t currentKey = 0;
            if (!app || !app->UserTrains().FindUserTrain(BlockText(ref->idText, kIdTextUnits), currentKey)) {
                BootLog().Print("train %u: a car of a user-made train that is not installed is left out", id);
                return true;
            }
            key = currentKey;
        }
        CKZRTrainParts* carPart = PartsCatalog().GetTrainPartsLibrary().FindTrainKey(key);
        if (!carPart) {
            BootLog().Print("train %u: car part %08x is not installed; the car is left out", id, key);
            return true;
        }
        // Cars are appended by position, and the position moves on only after a car was really
        // inserted. If the second of three cars is not installed, the first and third end up at 0
        // and 1 without a gap.
        CTrainCar* car = EditInsertCar(loadCarIndex, carPart);
        if (!car)
            return true;
        ++loadCarIndex;
        CChunkRecord inner;
        // The records up to the car's end record belong to the car. If the file ends here or the
        // car refuses a record, the load fails, but the car already inserted stays in the train.
        for (;;) {
            const std::uint32_t tag = inner.Read(file);
            if (tag == 0)
                return false;
            if (tag == kFormationCarEnd)
                return true;
            if (!car->LoadFormationChunk(inner, file))
                return false;
        }
    }
    case kFormationScriptBegin: {
        // Kept whatever the user answered: a refused script stays with the
        // train, unrun, and is saved with it.
        CObjectScript* trainScript = GetOrCreateScript();
        // The block is read even when no script object could be had, because its records must be
        // consumed before the train's next record.
        if (!ReadFormationScriptBlock(file, trainScript, kFormationScriptEnd, loadFormationTrust))
            return false;
        if (trainScript)
            ObjectScriptServices().SetOwner(*trainScript, this);
        return true;
    }
    case kFormationModelsBegin: {
        // Models the container store does not hold at their version are
        // imported into it.
        CChunkRecord inner;
        for (;;) {
            const std::uint32_t tag = inner.Read(file);
            if (tag == 0)
                return false;
            if (tag == kFormationModelsEnd)
                return true;
            // The result is not needed: a damaged model is logged and dropped, a known one is
            // skipped, and neither stops the train from loading. Other tags inside the block are
            // passed over.
            if (tag == kEmbeddedModel)
                TakeEmbeddedModelRecord(inner);
        }
    }
    default:
        ReadTrainChunk(record);
        // A record the train stops at is damage in a layout; here it only
        // leaves that record out.
        chunkLoadStopped = 0;
        return true;
    }
}

// [SECTION] Older formation files

bool CLegacyCursor::ReadBytes(void* out, std::size_t count)
{
    // A read that does not fit copies nothing and moves the cursor to the end, so that a later
    // read of one or more bytes fails too instead of picking up from the middle of a record. With
    // 3 bytes left, a 4-byte read fails and those 3 are given up.
    if (count > GetRemaining()) {
        m_pos = m_size;
        return false;
    }
    if (count > 0)
        std::memcpy(out, m_data + m_pos, count);
    m_pos += count;
    return true;
}

bool CLegacyCursor::ReadInt(std::int32_t& value)
{
    // Set first, so a failed read leaves 0 and not the caller's old value.
    value = 0;
    return ReadBytes(&value, 4);
}

bool CLegacyCursor::ReadFloat(float& value)
{
    value = 0.0f;
    return ReadBytes(&value, 4);
}

bool CLegacyCursor::Skip(std::size_t count)
{
    // Fails in the same way as ReadBytes, with the cursor at the end.
    if (count > GetRemaining()) {
        m_pos = m_size;
        return false;
    }
    m_pos += count;
    return true;
}

HRESULT CKZRSYSTrain::LoadOldFormationFile(const std::u16string& path)
{
    // The older format is parsed from memory, so the whole file is loaded first; the buffer lives
    // until the parse has returned.
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes = LoadFileBuffer(path.c_str(), size);
    if (!bytes) {
        BootLog().Print("train %u: older formation file cannot be read", id);
        return E_FAIL;
    }
    return LoadOldFormationBytes(bytes.get(), size);
}

HRESULT CKZRSYSTrain::LoadOldFormationBytes(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t version = 0;
    // The version is the first two bytes. The size test runs before the copy, and a file too short
    // to hold a version is logged as version 0. The train is still unchanged at this point.
    if (size < 2 || (std::memcpy(&version, data, 2), version != kOldFormationVersion)) {
        BootLog().Print("train %u: older formation file of version %u is not read", id, version);
        return E_FAIL;
    }
    CLegacyCursor cursor(data + 2, size - 2);
    const HRESULT result = ReadOldFormationRecords(cursor);
    // As with the newer format, the cars are placed on the train's present rail, and only after a
    // complete parse.
    if (result == S_OK && rail) {
        if (railPath < 0 || railPath >= rail->pathCount)
            railPath = 0;
        PutOnRail(rail, railPath);
    }
    return result;
}

namespace {

// Older script records: {tag, length, payload} up to 0x8001; 0x8000 holds
// the text (int32 count and that many UTF-16 units).
bool ReadOldScriptText(CLegacyCursor& cursor, std::u16string& text)
{
    for (;;) {
        std::int32_t tag = 0, length = 0;
        if (!cursor.ReadInt(tag) || !cursor.ReadInt(length))
            return false;
        if (tag == 0x8001)
            return true;
        if (tag == 0x8000) {
            std::int32_t count = 0;
            // Halving the bytes left avoids doubling the count, which could overflow. Five units
            // need 10 bytes: with 9 left, 9 / 2 = 4 and the text is refused before the string is
            // resized.
            if (!cursor.ReadInt(count) || count < 0 || static_cast<std::size_t>(count) > cursor.GetRemaining() / 2)
                return false;
            text.resize(static_cast<std::size_t>(count));
            if (!cursor.ReadBytes(text.data(), text.size() * 2))
                return false;
            continue;
        }
        // Records other than the text are stepped over by their length. The text record above is
        // measured by its count instead.
        if (!cursor.SkipSigned(length))
            return false;
    }
}

// One record of an older formation file's train settings (name, number,
// memo, running settings, script, resources, user-made train references);
// an unknown tag is skipped. False when the record runs past the file's end.
bool ReadOldFormationSetting(CKZRSYSTrain& train, CLegacyCursor& cursor, std::int32_t tag, std::int32_t size)
{
    // Records of a fixed size are taken only at exactly that size.
    auto fixed = [&](std::int32_t expected, auto take) {
        // A record of another size is stepped over and still counts as read, so the setting keeps
        // its present value and the parse goes on.
        if (size != expected)
            return cursor.SkipSigned(size);
        return take();
    };
    bool ok = true;
    switch (tag) {
    case 1:
        ok = fixed(96, [&] {
            char16_t text[48];
            if (!cursor.ReadBytes(text, sizeof text))
                return false;
            train.SetName(BlockText(text, 48));
            return true;
        });
        break;
    case 2:
        ok = fixed(48, [&] {
            // 48 bytes fill 24 units and the 25th stays zero as terminator. The memo below has one
            // spare unit for the same reason, while the name above goes through BlockText, which
            // needs none.
            char16_t text[25] = {};
            if (!cursor.ReadBytes(text, 48))
                return false;
            train.SetTrainNumber(text);
            return true;
        });
        break;
    case 3:
        ok = fixed(512, [&] {
            char16_t text[CKZRSYSTrain::kMemoUnits + 1] = {};
            if (!cursor.ReadBytes(text, 512))
                return false;
            train.SetMemo(text);
            return true;
        });
        break;
    case 4:
        ok = fixed(200, [&] { return cursor.ReadBytes(train.accelerationCurve, 200); });
        break;
    case 5:
        ok = fixed(4, [&] {
            float speed = 0.0f;
            if (!cursor.ReadFloat(speed))
                return false;
            // The file has one speed, and it becomes both the train's maximum and its override.
            train.maxSpeed = train.maxSpeedOverride = speed;
            return true;
        });
        break;
    case 6: {
        // The script's records run to their own end tag, so the size of the outer record is not
        // used. An empty text creates no script on the train.
        std::u16string text;
        ok = ReadOldScriptText(cursor, text);
        if (ok && !text.empty())
            if (CObjectScript* trainScript = train.GetOrCreateScript())
                ObjectScriptServices().ImportLegacyText(*trainScript, text);
        break;
    }
    case 7: {
        // The list is read through a separate view of the bytes left, which does not move the
        // cursor. The cursor is then moved by as much as the list used, since the next record
        // begins there.
        OlderBytes list(cursor.Here(), cursor.GetRemaining());
        ok = train.resources.ReadOldMemory(list) && cursor.Skip(list.Position());
        break;
    }
    case 8:
        ok = cursor.ReadInt(train.soundMode);
        break;
    case 9: {
        std::int32_t value = 0;
        ok = cursor.ReadInt(value);
        // Assigned even after a failed read, when value is 0; the caller then gives up the parse
        // anyway.
        train.reverseDirection = value != 0;
        break;
    }
    case 16:
        ok = cursor.ReadInt(train.trainClass);
        break;
    case 17: {
        std::int32_t values[4] = {};
        ok = cursor.ReadBytes(values, sizeof values);
        // The four values are taken together or not at all, so a record cut short does not leave
        // half of the departure settings changed.
        if (ok) {
            train.autoDeparture = values[0] != 0;
            train.departureTime = values[1];
            train.targetSpeed = values[2];
            train.targetDistance = values[3];
        }
        break;
    }
    case 18: {
        std::int32_t value = 0;
        ok = cursor.ReadInt(value);
        train.dummy = value != 0;
        break;
    }
    case 19: {
        std::int32_t voltage = 0;
        ok = cursor.ReadFloat(train.accelerationFactor) && cursor.ReadFloat(train.decelerationFactor) &&
             cursor.ReadInt(voltage);
        train.voltageControl = voltage != 0;
        break;
    }
    case 21:
        ok = cursor.ReadInt(train.optionFlags) && cursor.ReadInt(train.reservedSetting);
        break;
    case 22: {
        // Collected for the car records that follow: ReadOldFormationRecords finds a user-made
        // car's text id in this list. References beyond the limit are read and logged but not
        // kept, so the cursor still reaches the next record.
        FormationUserTrainRef ref;
        std::int32_t key = 0;
        ok = cursor.ReadInt(key) && cursor.ReadBytes(ref.idText, sizeof ref.idText);
        ref.key = static_cast<std::uint32_t>(key);
        ref.idText[kIdTextUnits - 1] = u'\0';
        if (ok && train.oldUserTrains.size() < CKZRSYSTrain::kMaxOldUserTrains)
            train.oldUserTrains.push_back(ref);
        else if (ok)
            BootLog().Print("train %u: more than %zu user-made trains; the rest are left out", train.id,
                            CKZRSYSTrain::kMaxOldUserTrains);
        break;
    }
    default:
        ok = cursor.SkipSigned(size);
        break;
    }
    return ok;
}

} // namespace

HRESULT CKZRSYSTrain::ReadOldFormationRecords(CLegacyCursor& cursor)
{
    // The train is emptied before the first record, so a file that breaks off leaves the cars and
    // settings read up to that point. The references are emptied too, as keys from another file
    // could name other trains.
    ResetTrainData();
    ClearCars();
    resources.Clear();
    oldUserTrains.clear();
    int carIndex = 0;
    // A record that runs past the end of the file ends the parse.
    auto cut = [&]() {
        BootLog().Print("train %u: older formation file ends inside a record", id);
        return E_FAIL;
    };
    for (;;) {
        std::int32_t tag = 0, size = 0;
        if (!cursor.ReadInt(tag))
            return cut();
        // An end tag has no size behind it, so it is tested before the size is read. A file that
        // stops without one ends in cut and is reported as failed, even if its last record was
        // whole.
        if (tag == 0 || tag == 0xFFFF)
            return S_OK;
        if (!cursor.ReadInt(size))
            return cut();
        bool ok = true;
        switch (tag) {
        case 257: {
            // The car's records lie inside this record: its size bounds them.
            if (size < 8 || static_cast<std::size_t>(size) > cursor.GetRemaining())
                return cut();
            std::int32_t key = 0, unused = 0;
            cursor.ReadInt(key);
            cursor.ReadInt(unused);
            // The test above made sure of at least 8 bytes, so the two reads succeed and the
            // subtraction cannot wrap. A record of size 108 leaves 100 bytes for the car's own
            // records.
            const std::size_t rest = static_cast<std::size_t>(size) - 8;
            std::uint32_t partKey = static_cast<std::uint32_t>(key);
            bool known = true;
            // A user-made key is looked up only by way of its text id. Without a reference, an
            // application or an installed train of that id, the car counts as unknown, and its old
            // key is not tried, since here it could belong to a different train.
            if (partKey >= CKZRTrainParts::kFirstUserTrainKey) {
                const auto ref = std::find_if(oldUserTrains.begin(), oldUserTrains.end(),
                                              [&](const FormationUserTrainRef& r) { return r.key == partKey; });
                CAppBase* app = CAppBase::Get();
                std::uint32_t currentKey = 0;
                known = ref != oldUserTrains.end() && app &&
                        app->UserTrains().FindUserTrain(BlockText(ref->idText, kIdTextUnits), currentKey);
                partKey = currentKey;
            }
            CKZRTrainParts* carPart = known ? PartsCatalog().GetTrainPartsLibrary().FindTrainKey(partKey) : nullptr;
            CTrainCar* car = carPart ? EditInsertCar(carIndex, carPart) : nullptr;
            if (!car) {
                BootLog().Print("train %u: car part %08x of an older formation file is not installed", id,
                                static_cast<unsigned>(key));
                // Stepping over the car's records puts the cursor on the next record of the train,
                // so a missing car costs only itself. carIndex stays as it is and the next car
                // closes the gap.
                ok = cursor.Skip(rest);
                break;
            }
            ++carIndex;
            ok = car->LoadLegacyTrnRecords(cursor);
            break;
        }
        case 0x9200: {
            // The container models the cars carry, as records of their own.
            if (size < 0 || static_cast<std::size_t>(size) > cursor.GetRemaining())
                return cut();
            std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
            ok = cursor.ReadBytes(block.data(), block.size());
            // The cursor is already behind the block, so a damaged model ends only the reading of
            // the models and the train's records go on. How many were imported does not matter
            // here.
            if (ok)
                TakeOlderModelRecords(block.data(), block.size());
            break;
        }
        default:
            ok = ReadOldFormationSetting(*this, cursor, tag, size);
            break;
        }
        if (!ok)
            return cut();
    }
}
