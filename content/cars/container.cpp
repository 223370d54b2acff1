/*
 * Turns tagged binary records into container models, keeps the models in a linked list that owns
 * them, and holds their raw data in a data store. ParseModel fills one model and derives its key
 * from author and name; LoadAll rebuilds the list from the store, while Import writes a new model
 * to the store before it changes the list. A container file is first unscrambled in place, and
 * what follows its header goes through Import. The used marks and one shared cursor let a caller
 * walk the models in use: clear, mark, then first and next. OpenStore, ReadStored and CloseStore
 * work in that order on a store kept open in the list, whereas the other store operations open a
 * local one.
 */
#include "content/cars/container.h"

#include <algorithm>
#include <cstring>

#include "core/base/app_log.h"
#include "core/image/bitmap_utils.h"
#include "core/image/picture.h"
#include "core/io/file_paths.h"
#include "core/math/random.h"
#include "core/text/ui_text.h"
#include "platform/encoding/byte_order.h"
#include "platform/paint/bitmap.h"

// [SECTION] Container types

const ContainerTypeRow ContainerTypeInfo[kContainerTypeCount] = {
    {0, 0, 0.0f, 0.0f, 1817},      {60, 40, 24.7f, 17.0f, 1818},  {62, 25, 25.5f, 10.0f, 1819},
    {62, 25, 27.4f, 10.0f, 1820},  {62, 25, 31.4f, 10.0f, 1821},  {60, 40, 21.5f, 17.0f, 1822},
    {0, 0, 0.0f, 0.0f, 1823},      {0, 0, 0.0f, 0.0f, 1824},      {0, 0, 0.0f, 0.0f, 1825},
    {98, 40, 39.3f, 17.0f, 1826},  {150, 40, 61.3f, 17.0f, 1827}, {98, 40, 39.3f, 17.0f, 1828},
    {192, 40, 80.0f, 17.0f, 1829}, {0, 0, 0.0f, 0.0f, 1830},      {0, 0, 0.0f, 0.0f, 1831},
    {0, 0, 0.0f, 0.0f, 1832},
};

// A model's type comes from its data unchecked, so this range test is what keeps the table access
// in bounds: type -1, or one past the last row, gets row 0.
const ContainerTypeRow& GetContainerType(std::int32_t type)
{
    return ContainerTypeInfo[type >= 0 && type < kContainerTypeCount ? type : 0];
}

std::u16string GetContainerTypeLabel(std::int32_t type)
{
    // The row's label is an index into the loaded interface texts; an index outside them gives an
    // empty string.
    const int number = GetContainerType(type).label;
    if (number >= 0 && std::size_t(number) < UiTextW.size())
        return UiTextW[std::size_t(number)];
    return {};
}

// [SECTION] Model

namespace {

// Text fields of the model data hold their units without a guaranteed zero.
template <std::size_t N>
void ReadText(char16_t (&out)[N], const std::uint8_t* p)
{
    // Units are stored low byte first. The loop reads 2 * N bytes, so the payload FixedPayload
    // demands for a text tag must cover twice the length of the array it fills.
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<char16_t>(LoadLE16(p + 2 * i));
}

template <std::size_t N>
std::size_t TextLength(const char16_t (&text)[N])
{
    // The length stops at the first zero or at the array's end, because a field that is completely
    // full has no zero to stop at.
    std::size_t n = 0;
    while (n < N && text[n])
        ++n;
    return n;
}

template <std::size_t N>
bool SameText(const char16_t (&a)[N], const char16_t (&b)[N])
{
    // Units after the first zero do not count, so leftovers behind a short text cannot make two
    // equal names differ.
    const std::size_t n = TextLength(a);
    return n == TextLength(b) && std::equal(a, a + n, b);
}

// The smallest payload each known tag reads.
std::size_t FixedPayload(std::uint32_t tag)
{
    // A tag not listed here needs 0 bytes, so it passes the size check and ParseModel steps over
    // it. For the preview, texture and mesh tags the last four of these bytes are the length of
    // the block that follows; a change here moves where that length is read.
    switch (tag) {
    case CContainer::kTagName:
        return 64;
    case CContainer::kTagValueA:
    case CContainer::kTagValueB:
    case CContainer::kTagType:
        return 4;
    case CContainer::kTagVersion:
        return 8;
    case CContainer::kTagComment:
        return 128;
    case CContainer::kTagAuthor:
        return 32;
    case CContainer::kTagPreview:
        return 12; // two values and the picture's length
    case CContainer::kTagTexture:
        return 8; // two sizes and the picture's length
    case CContainer::kTagMesh:
        return 4;
    default:
        return 0;
    }
}

// The texture of a texture record's picture, whose black texels are
// see-through; none when the picture does not decode or no maker is
// installed.
TrainTexturePtr MakeTexture(RenderDeviceHandle device, const std::uint8_t* block, std::size_t blockLength)
{
    const TrainTextureServices& textures = GetTrainTextureServices();
    CGPicture picture;
    if (blockLength == 0 || picture.LoadFromMemory(block, blockLength) != S_OK || !picture.HasPixels())
        return TrainTexturePtr(nullptr, nullptr);
    // The colour change has to come before the texture is created, since the texture is made from
    // this picture.
    picture.BlackToTransparent();
    // Both services are needed: release becomes the deleter of the returned pointer, so a texture
    // is not created without a way to free it.
    if (!textures.create || !textures.release)
        return TrainTexturePtr(nullptr, nullptr);
    RenderTextureHandle made = textures.create(device, CContainer::kTextureId, picture);
    return made ? TrainTexturePtr(made, textures.release) : TrainTexturePtr(nullptr, nullptr);
}

} // namespace

CContainer::CContainer() = default;

CContainer::~CContainer()
{
    // The resets fix the order of release as mesh, texture, preview, whatever order the members
    // are declared in.
    mesh.reset();
    texture.reset();
    preview.reset();
}

void CContainer::MakeKey()
{
    // The key is the author followed directly by the name, cut to kKeyLength units: author "ab"
    // and name "cd" give "abcd". It is empty only when both texts are.
    std::u16string text(author, TextLength(author));
    text.append(name, TextLength(name));
    if (text.size() > std::size_t(kKeyLength))
        text.resize(kKeyLength);
    // Clearing the whole array first leaves zeros behind a key shorter than the one held before.
    std::fill(std::begin(key), std::end(key), u'\0');
    std::copy(text.begin(), text.end(), key);
}

HRESULT CContainer::ParseModel(const std::uint8_t* blob, std::size_t length, RenderDeviceHandle device)
{
    std::size_t at = 0;
    // Each record is a 4-byte tag, a 4-byte size and the payload. The size check below keeps at
    // from passing length, so the unsigned subtraction cannot wrap. Fewer than 8 bytes left over
    // end the loop without an error, and null or empty data parses as a model with no records.
    while (blob && length - at >= 8) {
        const std::uint32_t tag = LoadLE32(blob + at);
        const std::uint32_t size = LoadLE32(blob + at + 4);
        if (tag >= kTagEnd)
            break;
        // A record is read only within its own size and the data's end: a
        // size that runs past the end, or that is too small for what the tag
        // reads, means the data is damaged.
        if (size > length - at - 8) {
            BootLog().Print("container model: record %06x at %zu runs past the end of the data", tag, at);
            return E_FAIL;
        }
        const std::uint8_t* p = blob + at + 8;
        const std::size_t need = FixedPayload(tag);
        if (size < need) {
            BootLog().Print("container model: record %06x at %zu holds %u bytes, fewer than it needs", tag, at, size);
            return E_FAIL;
        }
        // The counted block of the picture and mesh records must fit too.
        std::size_t blockLength = 0;
        if (tag == kTagPreview || tag == kTagTexture || tag == kTagMesh) {
            // The block length is the last value of the fixed part: at p + 8 for a preview, p + 4
            // for a texture and p for a mesh. As size is at least need by now, size - need cannot
            // wrap; a preview record of 20 bytes may count at most 20 - 12 = 8.
            const std::int32_t n = static_cast<std::int32_t>(LoadLE32(p + need - 4));
            if (n < 0 || std::size_t(n) > size - need) {
                BootLog().Print("container model: record %06x at %zu counts %d bytes in a %u-byte record", tag, at, n,
                                size);
                return E_FAIL;
            }
            blockLength = std::size_t(n);
        }
        const std::uint8_t* block = p + need;
        switch (tag) {
        case kTagName:
            ReadText(name, p);
            break;
        case kTagValueA:
            valueA = static_cast<std::int32_t>(LoadLE32(p));
            break;
        case kTagValueB: {
            const std::uint32_t bits = LoadLE32(p);
            // The four bytes are copied as a bit pattern; an assignment would convert the
            // integer's value instead.
            std::memcpy(&valueB, &bits, 4);
            break;
        }
        case kTagVersion:
            version = static_cast<std::int64_t>(LoadLE64(p));
            break;
        case kTagComment:
            ReadText(comment, p);
            break;
        case kTagAuthor:
            ReadText(author, p);
            break;
        case kTagType:
            type = static_cast<std::int32_t>(LoadLE32(p));
            break;
        case kTagPreview: {
            previewValues[0] = LoadLE32(p);
            previewValues[1] = LoadLE32(p + 4);
            // A picture that does not decode leaves the model without a preview but does not fail
            // the parse; MakeTexture treats a bad texture picture the same way.
            std::unique_ptr<platform::Bitmap> picture = CreateBitmapFromMemory(block, blockLength);
            if (picture && !picture->IsNull())
                preview = std::move(picture);
            else
                preview.reset();
            break;
        }
        case kTagTexture:
            textureWidth = LoadLE16(p);
            textureHeight = LoadLE16(p + 2);
            texture = MakeTexture(device, block, blockLength);
            break;
        case kTagMesh:
            mesh = blockLength > 0 ? MakeTrainModel(device, block, blockLength) : nullptr;
            break;
        default:
            break;
        }
        // Steps by the stated size, not by what was read, so extra bytes in a record are skipped.
        // A record at 0 with a 4-byte payload puts the next one at 12.
        at += 8 + std::size_t(size);
    }
    // Author and name records may come in either order, so the key can be built only after the
    // loop.
    MakeKey();
    return S_OK;
}

// [SECTION] Model list and store

CContainerList::CContainerList() = default;

CContainerList::~CContainerList()
{
    DeleteAll();
}

void CContainerList::SetFolder(std::u16string_view folder)
{
    m_folder.assign(folder.substr(0, kMaxFolderLength));
}

HRESULT CContainerList::SetupAndOpen(CDataStore& store) const
{
    store.Setup(kStoreName, kContainerStoreKey, m_folder.c_str());
    return store.Open();
}

void CContainerList::Append(CContainer* model)
{
    // The list owns the model from here on, and DeleteAll frees it; callers release their
    // unique_ptr into this call.
    model->InsertTail(&m_head);
}

int CContainerList::GetCount() const
{
    return CLinkTree::CountChain(m_head);
}

HRESULT CContainerList::LoadAll()
{
    // Pointers handed out earlier become invalid here, and if the store then fails to open the
    // list stays empty.
    DeleteAll();
    CDataStore store;
    const HRESULT opened = SetupAndOpen(store);
    if (opened != S_OK) {
        BootLog().Print("container store cannot be opened");
        return opened;
    }
    HRESULT result = S_OK;
    std::vector<std::uint8_t> data;
    for (int i = 0; i < store.GetCount(); ++i) {
        // An entry without a name holds no model to read.
        if (!store.GetEntry(i).name[0])
            continue;
        result = store.Read(i, data);
        if (result != S_OK || data.empty())
            continue;
        auto model = std::make_unique<CContainer>();
        // One damaged entry must not hide the models stored after it.
        if (model->ParseModel(data.data(), data.size(), m_device) != S_OK) {
            BootLog().Print("container store: entry %d is damaged and left out", i);
            continue;
        }
        Append(model.release());
    }
    store.Close();
    return result;
}

HRESULT CContainerList::Import(const std::uint8_t* blob, std::size_t length, bool* notAModel)
{
    if (notAModel)
        *notAModel = false;
    // The new model is parsed in full before the list or the store is touched, so bad data changes
    // nothing.
    auto model = std::make_unique<CContainer>();
    const bool parsed = model->ParseModel(blob, length, m_device) == S_OK;
    if (parsed && !model->key[0])
        BootLog().Print("container model without author or name refused");
    // Empty data parses without error, so the empty key is what refuses it. The flag is set for
    // these two cases alone; later failures leave it false, which ImportContainerFile reports as
    // NotStored.
    if (!parsed || !model->key[0]) {
        if (notAModel)
            *notAModel = true;
        return E_FAIL;
    }
    std::vector<CContainer*> replaced;
    for (CContainer* listed = GetFirst(); listed; listed = listed->NextModel()) {
        // Author and name are compared whole and apart, as the key joins them and may be cut.
        if (!SameText(listed->author, model->author) || !SameText(listed->name, model->name))
            continue;
        // An equal or newer listed version wins and the import still succeeds: with version 3
        // listed, importing 3 changes nothing, while 4 replaces it. Returning inside the loop is
        // harmless because models have only been collected so far.
        if (listed->version >= model->version)
            return S_OK;
        replaced.push_back(listed);
    }
    // The listed model gives way only once the store holds the new one, so
    // that a store that cannot be written loses nothing.
    CDataStore store;
    HRESULT result = SetupAndOpen(store);
    if (result != S_OK) {
        BootLog().PrintW(u"container %s: the store cannot be opened", model->key);
        return result;
    }
    // The store gets the original bytes, not a rebuilt model, so records the parser skips are kept
    // too.
    result = store.Write(model->key, model->version, blob, length);
    // The store is closed even after a failed write, and the write's error takes precedence over
    // the one from closing.
    const HRESULT closed = store.Close();
    if (result == S_OK)
        result = closed;
    if (result != S_OK) {
        BootLog().PrintW(u"container %s: the store cannot take the model", model->key);
        return result;
    }
    for (CContainer* old : replaced) {
        // A cursor left on a deleted model would make the next NextUsed read freed memory.
        if (m_cursor == old)
            m_cursor = nullptr;
        delete old;
    }
    Append(model.release());
    return S_OK;
}

bool CContainerList::IsStored(const char16_t* key, std::int64_t version)
{
    CDataStore store;
    // A store that cannot be opened counts as not holding the model.
    if (SetupAndOpen(store) != S_OK)
        return false;
    const int n = store.Find(key);
    // A newer stored version satisfies the request as well: stored 5 answers true for 4 and 5,
    // false for 6.
    const bool stored = n >= 0 && store.GetEntry(n).version >= version;
    store.Close();
    return stored;
}

HRESULT CContainerList::Delete(const char16_t* key)
{
    CDataStore store;
    HRESULT result = SetupAndOpen(store);
    if (result != S_OK)
        return result;
    const int n = store.Find(key);
    // A key the store does not hold is no error, and the list is then left as it is.
    if (n < 0) {
        store.Close();
        return S_OK;
    }
    store.Remove(n);
    result = store.Close();
    // Until the index says the entry is gone the model stays listed.
    if (result != S_OK) {
        BootLog().PrintW(u"container %s: the store cannot be updated", key);
        return result;
    }
    // The copy keeps the comparison valid even if key points into a model that the loop deletes.
    const std::u16string wanted(key);
    for (CContainer* model = GetFirst(); model;) {
        // The next model is fetched first, since the current one may be gone by the end of the
        // step.
        CContainer* next = model->NextModel();
        if (model->GetKey() == wanted) {
            if (m_cursor == model)
                m_cursor = nullptr;
            delete model;
        }
        model = next;
    }
    return S_OK;
}

CContainer* CContainerList::Find(const char16_t* key) const
{
    if (!key)
        return nullptr;
    // The list is searched from its head and the first match is returned; the pointer stays the
    // list's own and is valid until that model is replaced or deleted.
    const std::u16string wanted(key);
    for (CContainer* model = GetFirst(); model; model = model->NextModel())
        if (model->GetKey() == wanted)
            return model;
    return nullptr;
}

void CContainerList::DeleteAll()
{
    CLinkTree::DeleteChain(m_head);
    // Head and cursor pointed into the freed chain, so both are cleared and the list can be filled
    // again.
    m_head = nullptr;
    m_cursor = nullptr;
}

int CContainerList::ClearUsedMarks()
{
    for (CContainer* model = GetFirst(); model; model = model->NextModel())
        model->used = 0;
    // Clearing the marks also ends a walk in progress, so NextUsed returns null until FirstUsed is
    // called again.
    m_cursor = nullptr;
    return 0;
}

int CContainerList::MarkUsed(const char16_t* key)
{
    // An unknown or null key is ignored, and the return value is 0 either way.
    if (CContainer* model = Find(key))
        ++model->used;
    return 0;
}

int CContainerList::CountUsed() const
{
    int count = 0;
    // Counts models, not marks: one model marked twice has used at 2 and still adds 1.
    for (CContainer* model = GetFirst(); model; model = model->NextModel())
        count += model->used != 0 ? 1 : 0;
    return count;
}

CContainer* CContainerList::FirstUsed()
{
    // The cursor belongs to the list, so two walks cannot run at once; FirstUsedModel and
    // NextUsedModel move the same one.
    m_cursor = GetFirst();
    while (m_cursor && m_cursor->used == 0)
        m_cursor = m_cursor->NextModel();
    return m_cursor;
}

CContainer* CContainerList::NextUsed()
{
    if (!m_cursor)
        return nullptr;
    // Steps off the current model before testing, or the same one would be returned again. At the
    // end the cursor is null and further calls keep returning null.
    do
        m_cursor = m_cursor->NextModel();
    while (m_cursor && m_cursor->used == 0);
    return m_cursor;
}

bool CContainerList::FirstUsedModel(std::u16string& key, std::int64_t& version)
{
    // When no model is marked, key and version keep the caller's values.
    const CContainer* model = FirstUsed();
    if (!model)
        return false;
    key = model->GetKey();
    version = model->version;
    return true;
}

bool CContainerList::NextUsedModel(std::u16string& key, std::int64_t& version)
{
    const CContainer* model = NextUsed();
    if (!model)
        return false;
    key = model->GetKey();
    version = model->version;
    return true;
}

CDataStore* CContainerList::OpenStore()
{
    // The returned store is a member of the list, not the caller's to delete, and stays open until
    // CloseStore.
    return SetupAndOpen(m_store) == S_OK ? &m_store : nullptr;
}

HRESULT CContainerList::ReadStored(const char16_t* key, std::vector<std::uint8_t>& data)
{
    // Clearing first means a missing key returns S_OK with empty data, so callers must check the
    // data as well as the result. The store must have been opened by OpenStore.
    data.clear();
    const int n = m_store.Find(key);
    if (n < 0)
        return S_OK;
    return m_store.Read(n, data);
}

HRESULT CContainerList::CloseStore()
{
    m_store.Close();
    return S_OK;
}

// [SECTION] Container files

void XorContainerBytes(std::uint8_t* bytes, std::size_t count, std::int32_t seed)
{
    // The generator restarts from the seed and gives one number per byte, so the bytes must be
    // processed from the first one in order. XOR undoes itself: 0x5A with 0x0F gives 0x55, and
    // 0x55 with 0x0F gives 0x5A again, so one function scrambles and unscrambles.
    CRandom random(seed);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] ^= static_cast<std::uint8_t>(random.NextInt() & 0xFF);
}

bool UnscrambleContainerFile(std::vector<std::uint8_t>& bytes)
{
    // Shorter than the header, the file has no seed or data to speak of.
    if (bytes.size() < kContainerFileHeader)
        return false;
    if (bytes[0] != '$' || bytes[1] != '%' || bytes[2] != '&' || bytes[3] != 0)
        return false;
    // The seed is in bytes 8 to 11 of the header, which stays unscrambled. The header is not
    // changed, so a second call on the same bytes would pass the checks and scramble the data
    // again.
    const auto seed = static_cast<std::int32_t>(LoadLE32(bytes.data() + 8));
    XorContainerBytes(bytes.data() + kContainerFileHeader, bytes.size() - kContainerFileHeader, seed);
    return true;
}

HRESULT ImportContainerFile(CContainerList& list, const char16_t* path, ContainerFileProblem* problem)
{
    // Failures all leave through here as E_FAIL; the reason goes to problem when the caller passed
    // one, and the result code from Import is not handed on.
    const auto fail = [problem](ContainerFileProblem why) {
        if (problem)
            *problem = why;
        return E_FAIL;
    };
    if (problem)
        *problem = ContainerFileProblem::None;
    std::vector<std::uint8_t> bytes;
    if (!path || !LoadFileBytes(path, bytes)) {
        BootLog().PrintW(u"container file %s cannot be read", path ? path : u"");
        return fail(ContainerFileProblem::Unreadable);
    }
    if (!UnscrambleContainerFile(bytes)) {
        BootLog().PrintW(u"container file %s is not a container file", path);
        return fail(ContainerFileProblem::NotAModel);
    }
    bool notAModel = false;
    // UnscrambleContainerFile has refused anything shorter than the header, so the subtraction
    // cannot wrap; a file with only a header gives length 0, which Import refuses for its empty
    // key.
    const HRESULT result = list.Import(bytes.data() + kContainerFileHeader, bytes.size() - kContainerFileHeader,
                                       &notAModel);
    if (result != S_OK)
        return fail(notAModel ? ContainerFileProblem::NotAModel : ContainerFileProblem::NotStored);
    return S_OK;
}
