/*
 * Keeps the resources embedded in a layout (pictures, sounds, texts, models) as items of a linked
 * list, each holding raw bytes plus measures worked out from them. Bytes come from an imported
 * file, from a picture in memory or from the layout file; the kind decides how they are examined.
 * Saving emits a fixed sequence of records, and loading feeds them back one at a time while the
 * list remembers which item is open. Two older forms share one reading loop and differ just in
 * their tags and record source. A separate index then collects the sounds of several lists for
 * lookup by id or name.
 */
#include "layout/objects/base/layout_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/image/picture.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/math/byte_sum.h"
#include "layout/objects/base/older_records.h"
#include "platform/encoding/byte_order.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/message_box.h"

namespace {

struct KindInfo {
    const char* name;
    std::int32_t resourceClass; // -1: the class stays
    const char16_t* filter;
};

// The position of a row is its kind number, because FindKind indexes the table directly. Rows must
// therefore keep their order, and a new kind goes at the end.
constexpr KindInfo kKinds[] = {
    {"data", -1, u"リソース(*.*)"},
    {"Picture(BMP)", kResourceClassPicture, u"リソース(*.bmp)"},
    {"Sound(WAVE)", kResourceClassSound, u"リソース(*.wav)"},
    {"Picture(PNG)", kResourceClassPicture, u"リソース(*.png)"},
    {"Text(TEXT)", kResourceClassText, u"リソース(*.txt)"},
    {"Model(3DD)", kResourceClassModel, u"リソース(*.3dd)"},
    {"JSON(json)", kResourceClassJson, u"リソース(*.json)"},
    {"PNG_Cluster(clspng)", kResourceClassCluster, u"リソース(*.*)"},
    {"Texture(Bitmap)", kResourceClassPicture, u"リソース(*.*)"},
    {"Picture(JPEG)", kResourceClassPicture, u"リソース(*.jpg)"},
};

const KindInfo* FindKind(std::int32_t kind)
{
    // Kinds also arrive from files, so any number is possible. With the ten rows above, 0 to 9
    // find a row, while -1 and 10 give null and the callers fall back to the plain data texts.
    if (kind < 0 || kind >= static_cast<std::int32_t>(std::size(kKinds)))
        return nullptr;
    return &kKinds[kind];
}

// Widths of the text fields in the names record, used by both EmitChunks and ReadChunk. Changing
// one shifts the fields behind it, and layouts already saved would no longer read correctly. 48
// units take 96 bytes.
constexpr std::int32_t kNameUnits = 48;
constexpr std::int32_t kNameUtf8Bytes = 128;
constexpr std::int32_t kLabelBytes = 160;
// A base name this long or longer does not fit the stored name.
constexpr std::size_t kMaxImportNameUnits = 43;

std::uint32_t Le32(const std::uint8_t* p)
{
    // Each byte is widened before its shift: a top byte of 0x80 or more moved up by 24 would not
    // fit a signed int. The bytes 64 00 00 00 (hex) give 100.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Width, height and bits per pixel of an encoded picture as its decoder
// reports them; false (nothing set) for data that does not decode.
bool DecodePictureSize(const std::vector<std::uint8_t>& data, std::int32_t& width, std::int32_t& height,
                       std::int32_t& bits)
{
    // The full decode proves that the data is a picture and gives its size; the bit depth is then
    // taken from the file's own header below.
    std::unique_ptr<platform::Bitmap> bitmap = platform::Bitmap::Decode(data.data(), data.size());
    if (!bitmap || bitmap->IsNull())
        return false;
    width = bitmap->Width();
    height = bitmap->Height();
    // The decoder's pixel format: 24-bit RGB for colour pictures without
    // alpha, 32-bit ARGB for those with alpha, other formats (indexed, grey)
    // count as 0.
    bits = 0;
    const std::uint8_t* p = data.data();
    const std::size_t n = data.size();
    // In a BMP the bit count is a 16-bit value at offset 28: 14 bytes of file header, then 14 into
    // the info header. The size test keeps bytes 28 and 29 within the data.
    if (n > 29 && p[0] == 'B' && p[1] == 'M') {
        const std::uint16_t count = Le16(p + 28);
        bits = count == 24 ? 24 : count == 32 ? 32 : 0;
    } else if (n > 25 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') {
        // A PNG has 8 signature bytes, 8 bytes of chunk length and type, then width, height and
        // bit depth, which puts the colour type at 25. Type 2 is RGB, type 6 is RGB with alpha.
        const std::uint8_t colourType = p[25];
        bits = colourType == 2 ? 24 : colourType == 6 ? 32 : 0;
    } else if (n > 2 && p[0] == 0xFF && p[1] == 0xD8) {
        // Colour JPEG decodes to 24-bit RGB; grey ones have 1 component.
        bits = 24;
        // Walks the JPEG segments until the frame header, which holds the component count. The
        // bound i + 9 < n covers the furthest byte read in the loop, and each path moves i forward
        // or leaves, so damaged data cannot keep it running.
        for (std::size_t i = 2; i + 9 < n;) {
            if (p[i] != 0xFF) {
                ++i;
                continue;
            }
            const std::uint8_t marker = p[i + 1];
            // C0 to CF are the frame headers except for C4, C8 and CC, which carry other things.
            // From the FF byte come marker, length (2), precision (1), height (2) and width (2),
            // so the component count is at i + 9.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                if (p[i + 9] == 1)
                    bits = 0;
                break;
            }
            // These markers stand alone with no length field, so just their two bytes are passed
            // over.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                i += 2;
                continue;
            }
            // The big-endian segment length counts its own two bytes but not the marker. A length
            // of 00 10 is 16, so i moves on by 18.
            i += 2 + ((static_cast<std::size_t>(p[i + 2]) << 8) | p[i + 3]);
        }
    }
    return true;
}

// A text cut to at most `bytes` bytes of UTF-8, never inside a character.
std::string CutUtf8(const std::string& text, std::size_t bytes)
{
    return text.substr(0, Utf8CutLength(text, bytes));
}

// A text block of the chunk: int32 n, then n bytes read up to the first 0.
bool GetTextBlock(CChunkRecord& record, char* buffer, std::size_t capacity)
{
    // Clearing first, and reading at most capacity - 1 bytes, leaves the buffer terminated even
    // when the record runs short. Callers pass the field width plus one, such as 129 for a field
    // of 128.
    std::memset(buffer, 0, capacity);
    const bool taken = record.GetBytes(buffer, capacity - 1);
    buffer[capacity - 1] = 0;
    return taken;
}

} // namespace

const char* ResourceKindName(std::int32_t kind)
{
    const KindInfo* info = FindKind(kind);
    return info ? info->name : "data";
}

const char16_t* ResourceKindFilter(std::int32_t kind)
{
    const KindInfo* info = FindKind(kind);
    return info ? info->filter : kKinds[0].filter;
}

// [SECTION] The item

COptionResource::COptionResource(const COptionResource& other)
    : CLinkTree(),
      id(other.id),
      kind(other.kind),
      resourceClass(other.resourceClass),
      name(other.name),
      nameUtf8(other.nameUtf8),
      label(other.label),
      data(other.data)
{
    Analyse();
}

// Sets the name, its UTF-8 form and the label together. As the label also shows kind and data
// size, callers that change the data call this afterwards.
void COptionResource::SetName(const std::u16string& newName)
{
    name = newName;
    WStringToUtf8(nameUtf8, name);
    UpdateLabel();
}

void COptionResource::UpdateLabel()
{
    // A result looks like "[3] door Sound(WAVE) 2048bytes". A longer text is cut at 1023 bytes by
    // snprintf, which still terminates it.
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "[%d] %s %s %dbytes", id, nameUtf8.c_str(), ResourceKindName(kind),
                  static_cast<int>(data.size()));
    label = buffer;
}

// Replaces kind and bytes, then examines them again. Null or empty input clears the data, and
// Analyse then turns the kind into plain data whatever newKind says. The label is not refreshed
// here.
void COptionResource::SetData(std::int32_t newKind, const void* bytes, std::size_t length)
{
    kind = newKind;
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    if (begin && length > 0)
        data.assign(begin, begin + length);
    else
        data.clear();
    Analyse();
}

// Derives the class and the measures from kind and data, so both must be set before the call. An
// unknown kind or plain data leaves the class as it was.
void COptionResource::Analyse()
{
    if (data.empty()) {
        kind = kResourceData;
        return;
    }
    switch (kind) {
    case kResourceBmp:
        resourceClass = kResourceClassPicture;
        // The result is not needed: data that does not decode leaves the three measures as they
        // were.
        DecodePictureSize(data, width, height, bitsPerPixel);
        break;
    case kResourceWave: {
        resourceClass = kResourceClassSound;
        const std::uint8_t* p = data.data();
        const std::size_t n = data.size();
        // The 12-byte RIFF header must be there before any chunk is looked at; otherwise the item
        // stays a sound without measures.
        if (n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
            break;
        std::size_t at = 12;
        while (at + 8 <= n) {
            const std::uint32_t size = Le32(p + at + 4);
            if (std::memcmp(p + at, "fmt ", 4) == 0) {
                const std::size_t body = at + 8;
                // The format chunk needs 14 bytes for the basic fields; the bits per sample follow
                // in bytes 14 and 15, hence the second test for 16. With the chunk at offset 12
                // the body starts at 20, so the channels are read at 22, the rate at 24 and the
                // bits at 34.
                if (size >= 14 && body + 14 <= n) {
                    channels = Le16(p + body + 2);
                    sampleRate = static_cast<std::int32_t>(Le32(p + body + 4));
                    if (size >= 16 && body + 16 <= n)
                        bitsPerSample = Le16(p + body + 14);
                }
                break;
            }
            // RIFF chunks are padded to an even length: a size of 5 gives a step of 8 + 5 + 1 =
            // 14. Comparing the step with the bytes left, rather than adding it to the position
            // first, stops a huge size from carrying the walk past the data.
            const std::size_t step = 8 + static_cast<std::size_t>(size) + (size & 1u);
            if (step > n - at)
                break;
            at += step;
        }
        break;
    }
    case kResourcePng:
    case kResourceJpeg:
        resourceClass = kResourceClassPicture;
        DecodePictureSize(data, width, height, bitsPerPixel);
        rgbOrder = 0;
        break;
    case kResourceText:
        resourceClass = kResourceClassText;
        break;
    case kResourceModel:
        resourceClass = kResourceClassModel;
        break;
    case kResourceJson:
        resourceClass = kResourceClassJson;
        break;
    case kResourcePngCluster:
        resourceClass = kResourceClassCluster;
        break;
    case kResourceTexture:
        resourceClass = kResourceClassPicture;
        // Raw pixels have no header to measure, so the size is zeroed until someone supplies it.
        // ReadChunk does so from the picture record, which must therefore come after the data
        // record.
        width = 0;
        height = 0;
        bitsPerPixel = 0;
        rgbOrder = 1;
        break;
    default:
        break;
    }
}

HRESULT COptionResource::CreateFromBytes(std::int32_t newId, const std::u16string& newName, std::int32_t newKind,
                                         const void* bytes, std::size_t length)
{
    // On failure the old bytes are gone, but id, kind and name keep their earlier values.
    if (!bytes || length == 0) {
        data.clear();
        return E_FAIL;
    }
    id = newId;
    kind = newKind;
    SetData(newKind, bytes, length);
    // Comes after SetData so that the label shows the new kind and byte count.
    SetName(newName);
    return S_OK;
}

HRESULT COptionResource::CreateFromPicture(std::int32_t newId, const std::u16string& newName, const CGPicture& picture)
{
    // A picture without pixels counts as success: the data is emptied and the other fields stay
    // unchanged.
    if (!picture.HasPixels()) {
        data.clear();
        return S_OK;
    }
    id = newId;
    kind = kResourceTexture;
    // The fields are filled directly instead of through SetData, because Analyse would reset the
    // size, depth and colour order of a texture.
    data.assign(picture.GetPixels(), picture.GetPixels() + picture.GetByteSize());
    resourceClass = kResourceClassPicture;
    width = picture.GetWidth();
    height = picture.GetHeight();
    bitsPerPixel = picture.GetBitsPerPixel();
    rgbOrder = picture.GetRGBOrder();
    SetName(newName);
    return S_OK;
}

// Works for items whose data is raw 32-bit pixels. False can also come after the picture has been
// created or partly filled, so the caller must not take its contents as complete.
bool COptionResource::CopyToPicture(CGPicture& picture) const
{
    if (width <= 0 || height <= 0 || picture.Create(width, height, 32) != S_OK)
        return false;
    picture.SetRGBOrder(rgbOrder);
    if (bitsPerPixel == 8 || bitsPerPixel == 24)
        return false;
    // Stored sizes come from files: copy only what both the data and the
    // picture hold.
    const std::size_t n = std::min(data.size(), picture.GetByteSize());
    if (n > 0)
        std::memcpy(picture.GetPixels(), data.data(), n);
    // A short copy is reported as failure: 40 stored bytes for a picture of 64 are copied, but the
    // result is false.
    return n == picture.GetByteSize();
}

HRESULT DestroyItemPointer(COptionResource* item)
{
    delete item;
    return S_OK;
}

// [SECTION] The list

COptionResource* COptionResourceList::AddNew()
{
    auto* item = new COptionResource;
    // Ids are handed out from a running counter and not searched for gaps, so m_nextId has to stay
    // above the ids in use.
    item->id = m_nextId++;
    item->InsertTail(&m_head);
    return item;
}

HRESULT COptionResourceList::DeleteById(std::int32_t id)
{
    COptionResource* item = FindById(id);
    if (!item)
        return E_FAIL;
    // ReadChunk writes through m_reading, so it must not keep pointing at an item that is about to
    // be deleted.
    if (item == m_reading)
        m_reading = nullptr;
    delete item;
    return S_OK;
}

// Adds deep copies of the other list's items without removing those already here; clear this list
// first if it may hold any.
void COptionResourceList::CopyFrom(const COptionResourceList& other)
{
    for (const COptionResource* item = other.GetFirst(); item;
         item = static_cast<const COptionResource*>(const_cast<COptionResource*>(item)->GetNext())) {
        auto* copy = new COptionResource(*item);
        copy->InsertHead(&m_head);
    }
    // Copied items keep their ids, so the counter comes along too; otherwise AddNew could hand out
    // an id already taken.
    m_nextId = other.m_nextId;
}

// Leaves m_nextId alone, so ids keep rising after a clear. Release is the variant that starts
// again at 1.
void COptionResourceList::Clear()
{
    CLinkTree::DeleteChain(m_head);
    m_head = nullptr;
    m_reading = nullptr;
}

void COptionResourceList::Release()
{
    Clear();
    m_nextId = 1;
}

// Linear search; should an id occur twice, the first item in list order is returned. Null when
// there is none.
COptionResource* COptionResourceList::FindById(std::int32_t id) const
{
    for (COptionResource* item = GetFirst(); item; item = item->Next()) {
        if (item->id == id)
            return item;
    }
    return nullptr;
}

COptionResource* COptionResourceList::FindByName(const std::u16string& name) const
{
    for (COptionResource* item = GetFirst(); item; item = item->Next()) {
        if (item->name == name)
            return item;
    }
    return nullptr;
}

// Undoes AddNew, and fits just the item it returned last: with any other, the counter would step
// back onto an id still in use.
void COptionResourceList::DropNewItem(COptionResource* item)
{
    delete item;
    --m_nextId;
}

// Lets the user choose a file and hands it to ImportFile. An id that is not in the list is allowed
// and offers the filter for plain data; cancelling the dialog gives E_FAIL with the list
// unchanged.
HRESULT COptionResourceList::ImportResource(std::int32_t id, void* owner)
{
    COptionResource* existing = FindById(id);
    OpenFileDialogRequest request;
    request.owner = owner;
    const char16_t* filter = ResourceKindFilter(existing ? existing->kind : kResourceData);
    request.filterName = filter;
    const std::u16string text(filter);
    const auto open = text.find(u'(');
    const auto close = text.find(u')');
    // The pattern is the part between the brackets of the display text: "リソース(*.wav)" gives
    // "*.wav".
    request.filterPattern = open != std::u16string::npos && close > open ? text.substr(open + 1, close - open - 1)
                                                                         : std::u16string(u"*.*");
    request.title = u"リソースデータ";
    CAppBase* app = CAppBase::Get();
    request.initialFolder = app->GetLastFolder();
    std::u16string path;
    if (!app->Dialogs().ChooseOpenFile(request, path))
        return E_FAIL;
    app->SetLastFolder(path);
    return ImportFile(id, path);
}

// Replaces the contents of the item with this id, or appends a new item when there is none. A new
// item gets its id from the list's counter, not from the argument.
HRESULT COptionResourceList::ImportFile(std::int32_t id, const std::u16string& path)
{
    COptionResource* item = FindById(id);
    const bool isNew = item == nullptr;
    const std::u16string baseName = GetFileBaseName(path.c_str());
    // Tested before anything is loaded or changed: 42 units pass, 43 are refused.
    if (baseName.size() >= kMaxImportNameUnits) {
        platform::ShowMessageBox(nullptr, u"ファイル名を短くしてください。", u"KZRQJ", 0);
        return E_FAIL;
    }
    // Text and JSON cannot be told from their first bytes, so an existing item of either kind
    // keeps its kind and takes the file as text.
    if (item && (item->kind == kResourceText || item->kind == kResourceJson)) {
        std::string text;
        if (!LoadTextFile(path.c_str(), text)) {
            BootLog().PrintW(u"resources: cannot read %s", path.c_str());
            return E_FAIL;
        }
        // An empty text leaves the old data in place and changes just the name. Otherwise a 0 byte
        // is added, so a text of 10 bytes is stored as 11.
        if (!text.empty()) {
            item->data.assign(text.begin(), text.end());
            item->data.push_back(0);
            item->Analyse();
        }
        item->SetName(baseName);
        return S_OK;
    }
    std::vector<std::uint8_t> bytes;
    if (!LoadFileBytes(path.c_str(), bytes)) {
        // An unreadable file must not leave an empty item behind.
        BootLog().PrintW(u"resources: cannot read %s", path.c_str());
        return E_FAIL;
    }
    // The kind is judged by content, not by file extension. The order matters: the size test after
    // the BMP check guarantees more than 32 bytes for the comparisons below it, which read up to
    // offset 11. What matches nothing stays plain data.
    std::int32_t kind = kResourceData;
    const std::size_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    if (n > 14 && p[0] == 'B' && p[1] == 'M')
        kind = kResourceBmp;
    else if (n <= 32)
        kind = kResourceData;
    else if (std::memcmp(p + 8, "WAVE", 4) == 0)
        kind = kResourceWave;
    else if (std::memcmp(p + 1, "PNG", 3) == 0)
        kind = kResourcePng;
    else if (p[0] == 0xFF && p[1] == 0xD8)
        kind = kResourceJpeg;
    else if (Le32(p) == 100)
        kind = kResourceModel;
    // The item is created after loading has succeeded, so no failure path has to take it out
    // again.
    if (isNew)
        item = AddNew();
    item->SetData(kind, bytes.data(), bytes.size());
    item->SetName(baseName);
    return S_OK;
}

// [SECTION] Layout-file chunks

bool COptionResourceList::EmitChunks(const std::function<bool(CChunkRecord&)>& emit) const
{
    CChunkRecord record;
    record.Begin(kResourceListBegin);
    record.PutInt(m_nextId);
    if (!emit(record))
        return false;
    record.Begin(kResourceListHeaderEnd);
    if (!emit(record))
        return false;
    // Each item names the one before it, and 0 means the first. Ids 4 and 9 are written as the
    // pairs 4, 0 and 9, 4, from which PlaceReadItem rebuilds the order.
    std::int32_t previousId = 0;
    for (COptionResource* item = GetFirst(); item; item = item->Next()) {
        record.Begin(kResourceItemBegin);
        record.PutInt(item->id);
        record.PutInt(previousId);
        if (!emit(record))
            return false;
        record.Begin(kResourceItemNames);
        record.PutInt(item->kind);
        record.PutInt(item->resourceClass);
        record.PutFixedWString(item->name.c_str(), kNameUnits);
        // Cut beforehand so that the fixed field does not end in the middle of a UTF-8 character.
        record.PutFixedString(CutUtf8(item->nameUtf8, kNameUtf8Bytes).c_str(), kNameUtf8Bytes);
        record.PutFixedString(CutUtf8(item->label, kLabelBytes).c_str(), kLabelBytes);
        if (!emit(record))
            return false;
        record.Begin(kResourceItemData);
        // The length is written even for empty data, where no byte block follows; the reader looks
        // for a block only when the length is above 0.
        record.PutInt(static_cast<std::int32_t>(item->data.size()));
        if (!item->data.empty())
            record.PutBytes(item->data.data(), static_cast<std::int32_t>(item->data.size()));
        if (!emit(record))
            return false;
        if (item->kind == kResourceTexture) {
            record.Begin(kResourceItemPicture);
            record.PutInt(item->width);
            record.PutInt(item->height);
            record.PutInt(item->bitsPerPixel);
            // The file holds the reverse of rgbOrder: 0 is stored as 1, any other value as 0.
            // ReadChunk turns it back.
            record.PutInt(item->rgbOrder == 0 ? 1 : 0);
            if (!emit(record))
                return false;
        }
        record.Begin(kResourceItemEnd);
        if (!emit(record))
            return false;
        previousId = item->id;
    }
    record.Begin(kResourceListEnd);
    record.PutInt(m_nextId);
    return emit(record);
}

HRESULT COptionResourceList::WriteChunks(CDiskFile& file) const
{
    return EmitChunks([&](CChunkRecord& record) { return record.Write(file) >= 0; }) ? S_OK : E_FAIL;
}

// Takes one record and returns whether it was used. Records of an item's contents count only while
// an item is open; when PlaceReadItem has dropped the item, they fall through to the second switch
// and give false.
bool COptionResourceList::ReadChunk(CChunkRecord& record)
{
    const std::uint32_t tag = record.GetTag();
    if (m_reading) {
        COptionResource* item = m_reading;
        switch (tag) {
        case kResourceItemNames: {
            // The fields are read in the order EmitChunks puts them; there are no field names in
            // the record to catch a mismatch.
            item->kind = record.GetInt();
            item->resourceClass = record.GetInt();
            char16_t units[kNameUnits + 1] = {};
            record.GetBytes(units, kNameUnits * 2);
            units[kNameUnits] = 0;
            item->name = units;
            char text[kLabelBytes + 1];
            GetTextBlock(record, text, kNameUtf8Bytes + 1);
            item->nameUtf8 = text;
            GetTextBlock(record, text, kLabelBytes + 1);
            item->label = text;
            return true;
        }
        case kResourceItemData: {
            const std::int32_t n = record.GetInt();
            item->data.clear();
            if (n > 0) {
                // The block's own prefix must say the same length and lie
                // wholly inside the chunk.
                if (record.GetRemaining() >= 4 + static_cast<std::size_t>(n)) {
                    item->data.resize(static_cast<std::size_t>(n));
                    if (!record.GetBytes(item->data.data(), item->data.size()) || record.IsReadPastEnd())
                        item->data.clear();
                } else {
                    BootLog().Print("resources: data of item %d longer than its record", item->id);
                }
            }
            // Runs even when the data was rejected; the item then has no bytes and becomes plain
            // data.
            item->Analyse();
            return true;
        }
        case kResourceItemPicture: {
            item->width = record.GetInt();
            item->height = record.GetInt();
            item->bitsPerPixel = record.GetInt();
            const std::int32_t flag = record.GetInt();
            // Any flag other than 0 or 1 leaves the colour order that Analyse has set.
            if (flag == 0)
                item->rgbOrder = 1;
            else if (flag == 1)
                item->rgbOrder = 0;
            return true;
        }
        default:
            break;
        }
    }
    switch (tag) {
    case kResourceListBegin:
        m_nextId = record.GetInt();
        m_reading = nullptr;
        return true;
    case kResourceListEnd:
        m_nextId = record.GetInt();
        return true;
    case kResourceListHeaderEnd:
        return true;
    case kResourceItemEnd:
        m_reading = nullptr;
        return true;
    case kResourceItemBegin: {
        const std::int32_t id = record.GetInt();
        const std::int32_t previousId = record.GetInt();
        m_reading = PlaceReadItem(id, previousId);
        return true;
    }
    default:
        return false;
    }
}

// Creates an item and links it behind previousId, or at the head for 0. Null means that nothing
// was created. Later items naming a dropped one as their predecessor are dropped as well, as its
// id is not in the list.
COptionResource* COptionResourceList::PlaceReadItem(std::int32_t id, std::int32_t previousId)
{
    COptionResource* previous = nullptr;
    if (previousId != 0) {
        previous = FindById(previousId);
        if (!previous) {
            BootLog().Print("resources: item %d follows unknown item %d, dropped", id, previousId);
            return nullptr;
        }
    }
    auto* item = new COptionResource;
    item->id = id;
    if (previous)
        item->InsertAfter(previous);
    else
        item->InsertHead(&m_head);
    return item;
}

// [SECTION] Older formats

namespace {

// The tags of one older form of a list.
struct OlderListTags {
    std::uint32_t end;
    std::uint32_t nextId;
    std::uint32_t itemBegin;
    std::uint32_t itemEnd;
    std::uint32_t name;
    std::uint32_t data;
};

// The values follow the field order of OlderListTags: end, next id, item begin, item end, name,
// data. Both forms have the same record contents.
constexpr OlderListTags kOlderStreamTags{0x60002, 0x60003, 0x60101, 0x60102, 0x60103, 0x60104};
constexpr OlderListTags kOlderMemoryTags{0x9001, 0x9002, 0x9100, 0x9101, 0x9102, 0x9103};

// Hands out the next record (tag and payload); false when the records end
// before their end record or a length cannot be right.
using OlderRecordSource = std::function<bool(std::uint32_t& tag, std::vector<std::uint8_t>& payload)>;

} // namespace

// Reads records until the list's end tag, through `next` for the source and `place` for linking
// items. insideItem is kept apart from the item pointer so that the records of a dropped item are
// still passed over up to its end. On false, items completed earlier stay in the list.
static bool ReadOlderList(COptionResourceList& list, const OlderListTags& tags, const OlderRecordSource& next,
                          const std::function<COptionResource*(std::int32_t, std::int32_t)>& place)
{
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> payload;
    COptionResource* item = nullptr;
    bool insideItem = false;
    for (;;) {
        if (!next(tag, payload)) {
            // An item whose records break off is not kept half-read.
            DestroyItemPointer(item);
            return false;
        }
        OlderBytes in(payload);
        if (insideItem) {
            if (tag == tags.itemEnd) {
                // Analysed at the end of the item, when its kind and data have both been read
                // whatever their order was.
                if (item)
                    item->Analyse();
                item = nullptr;
                insideItem = false;
            } else if (item && tag == tags.name) {
                // The name is a fixed block of 48 UTF-16 units, thus 96 bytes; a shorter one is
                // logged and the item keeps its current name.
                if (payload.size() < 96)
                    BootLog().Print("resources: older name of item %d is short (%zu bytes)", item->id, payload.size());
                else
                    item->SetName(in.Text(48));
            } else if (item && tag == tags.data) {
                const std::int32_t kind = in.Int();
                const std::int32_t length = in.Int();
                // The negative test comes before the cast, which would turn -1 into a huge size.
                // Rejected data leaves both kind and bytes of the item untouched.
                if (in.Overrun() || length < 0 || static_cast<std::size_t>(length) > in.Remaining()) {
                    BootLog().Print("resources: older data of item %d: length %d does not fit its record", item->id,
                                    length);
                } else {
                    item->kind = kind;
                    const std::uint8_t* bytes = in.Take(static_cast<std::size_t>(length));
                    item->data.assign(bytes, bytes + length);
                }
            }
            continue;
        }
        if (tag == tags.end)
            return true;
        if (tag == tags.nextId && payload.size() >= 4) {
            list.SetNextId(in.Int());
        } else if (tag == tags.itemBegin) {
            const std::int32_t id = in.Int();
            const std::int32_t previousId = in.Int();
            insideItem = true;
            // Both ids are read before the overrun check, since a payload under 8 bytes gives
            // zeros, and a previous id of 0 would pass for a first item. Such an item is skipped
            // up to its end record.
            item = in.Overrun() ? nullptr : place(id, previousId);
        }
    }
}

// Reads the older list from the file's current position; 0 when its end record was reached, -1
// otherwise.
int COptionResourceList::ReadOldRecords(CDiskFile& file)
{
    auto next = [&](std::uint32_t& tag, std::vector<std::uint8_t>& payload) {
        OlderRecordHead head;
        if (!ReadOlderHead(file, head)) {
            BootLog().Print("resources: older list ends at offset %lld without its end record",
                            static_cast<long long>(file.Tell()));
            return false;
        }
        tag = head.tag;
        return ReadOlderPayload(file, head, payload, "resources");
    };
    return ReadOlderList(*this, kOlderStreamTags, next,
                         [this](std::int32_t id, std::int32_t previous) { return PlaceReadItem(id, previous); })
               ? 0
               : -1;
}

// The same list from memory. The caller's own cursor is advanced, so after success it stands just
// behind the end record and reading can go on from there.
bool COptionResourceList::ReadOldMemory(OlderBytes& cursor)
{
    auto next = [&](std::uint32_t& tag, std::vector<std::uint8_t>& payload) {
        tag = static_cast<std::uint32_t>(cursor.Int());
        const std::int32_t size = cursor.Int();
        if (cursor.Overrun() || size < 0 || static_cast<std::size_t>(size) > cursor.Remaining()) {
            BootLog().Print("resources: older list in memory breaks off at byte %zu", cursor.Position());
            return false;
        }
        const std::uint8_t* bytes = cursor.Take(static_cast<std::size_t>(size));
        payload.assign(bytes, bytes + size);
        return true;
    };
    return ReadOlderList(*this, kOlderMemoryTags, next,
                         [this](std::int32_t id, std::int32_t previous) { return PlaceReadItem(id, previous); });
}

// [SECTION] ResourceIndex

void ResourceIndex::BuildSounds(COptionResourceList& list, std::int32_t listNumber, const AddWave& addWave)
{
    for (COptionResource* item = list.GetFirst(); item; item = item->Next()) {
        if (item->kind != kResourceWave)
            continue;
        Entry entry;
        entry.item = item;
        // Trains made during a run have ids from 0x40000000: the key is
        // taken modulo 2^32 rather than overflowing a signed sum.
        const std::uint32_t key = 0xF00000u + static_cast<std::uint32_t>(listNumber) * 0x10000u +
                                  static_cast<std::uint32_t>(m_entries.size());
        entry.soundKey = static_cast<std::int32_t>(key);
        entry.dataSize = static_cast<std::int32_t>(
            std::min<std::size_t>(item->data.size(), std::numeric_limits<std::int32_t>::max()));
        if (addWave)
            entry.soundEntry = addWave(entry.soundKey, *item);
        m_entries.push_back(entry);
    }
}

// Gives the handle that addWave returned, not the wave bytes. Ids can repeat between lists, in
// which case the list added first wins. Null when no sound has this id.
void* ResourceIndex::FindDataById(std::int32_t id) const
{
    for (const Entry& entry : m_entries)
        if (entry.item->id == id)
            return entry.soundEntry;
    return nullptr;
}

void* ResourceIndex::FindDataByName(const std::u16string& name) const
{
    for (const Entry& entry : m_entries)
        if (entry.item->name == name)
            return entry.soundEntry;
    return nullptr;
}
