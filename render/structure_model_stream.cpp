// Reading the model records of a structure part's product data.
#include "render/structure_model_stream.h"

#include <algorithm>

#include "core/base/app_log.h"
#include "core/image/palette_image.h"
#include "core/image/picture.h"
#include "platform/encoding/byte_order.h"
#include "render/model_texture_cache.h"
#include "render/texture.h"

namespace {

// Walks a stream of tagged records and sorts their contents into a CStructureModelSet, while
// images are drawn into pages of a texture cache. ReadStructureModelStream empties the set and
// runs a StructureStreamReader over the data; Read checks each record's bounds and hands its
// payload to Take, which picks the handler by tag. Handlers return null to go on or a text that
// ends the reading, after which the set is emptied again, so the caller gets a complete set or an
// empty one. Order matters: a page record selects the target of the images after it, and several
// kinds of model are numbered by their place in the stream.
std::uint32_t U32(const std::uint8_t* p)
{
    return LoadLE32(p);
}

// Read as signed so that a size with its top bit set shows up as negative and can be refused.
std::int32_t I32(const std::uint8_t* p)
{
    return std::int32_t(LoadLE32(p));
}

// Serves one stream: the current page and the counters start fresh with each reader. It keeps
// references to the options and the model set, so both must outlive it.
class StructureStreamReader {
public:
    StructureStreamReader(CXDevice* device, const StructureStreamOptions& options, CStructureModelSet& models)
        : m_device(device), m_options(options), m_models(models)
    {
    }

    HRESULT Read(const std::uint8_t* data, std::size_t size);

private:
    // Null when the record fits its layout, else what was wrong.
    const char* Take(std::uint32_t tag, const std::uint8_t* p, std::size_t n);
    // The blob of `n32 bytes` after `fixed` bytes: false when it does not
    // fit the record; a model is made for a non-empty blob.
    const char* TakeModel(const std::uint8_t* p, std::size_t n, std::size_t fixed,
                          std::unique_ptr<CPRMStructure>& model);
    const char* TakeNodeModel(int list, std::uint32_t number, const std::uint8_t* p, std::size_t n, std::size_t fixed);
    // Null when drawn (or nothing to draw into), else what was wrong.
    const char* DrawSection(int level, const std::uint8_t* section, std::size_t size);
    const char* DrawTile(int level, std::uint32_t x, std::uint32_t y, const std::uint8_t* image, std::size_t size);

    CXDevice* m_device;
    const StructureStreamOptions& m_options;
    CStructureModelSet& m_models;
    // The page stays current for the image records that follow, until the next page record
    // replaces or clears it.
    bool m_hasPage = false;
    std::int32_t m_pageId = 0, m_pageWidth = 0, m_pageHeight = 0;
    // Numbers the 0x140A models from 0, whereas the three counters below are raised before use and
    // so number from 1.
    int m_nextNumber = 0;
    std::uint32_t m_elementCount = 0, m_crossingPartCount = 0, m_aspectCount = 0;
};

// A record is a 4-byte tag, a 4-byte payload size and the payload. Tag 1 ends the stream and needs
// no size; bytes after it are not looked at.
HRESULT StructureStreamReader::Read(const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    const char* fault = nullptr;
    std::uint32_t tag = 0;
    while (!fault) {
        // pos never passes size, so the subtraction cannot wrap. Data that stops without tag 1
        // fails here, even if every record before it was whole.
        if (!data || size - pos < 4) {
            fault = "no end record";
            break;
        }
        tag = U32(data + pos);
        if (tag == 1)
            return S_OK;
        if (size - pos < 8) {
            fault = "record head cut off";
            break;
        }
        const std::int32_t recordSize = I32(data + pos + 4);
        // Compares with the bytes left after the head instead of adding to pos, which avoids an
        // overflow.
        if (recordSize < 0 || std::size_t(recordSize) > size - pos - 8) {
            fault = "record runs past the end of the data";
            break;
        }
        fault = Take(tag, data + pos + 8, std::size_t(recordSize));
        // On a fault pos stays at the record's head, so the log names the offset where the bad
        // record begins.
        if (!fault)
            pos += 8 + std::size_t(recordSize);
    }
    BootLog().Print("structure model data refused: %s (tag 0x%X at offset %zu)", fault, unsigned(tag), pos);
    return E_FAIL;
}

const char* StructureStreamReader::TakeModel(const std::uint8_t* p, std::size_t n, std::size_t fixed,
                                             std::unique_ptr<CPRMStructure>& model)
{
    // This check comes first so that n - fixed - 4 below cannot wrap. With 20 fixed bytes and a
    // record of 100, the blob may have up to 76.
    if (n < fixed + 4)
        return "record shorter than its layout";
    const std::uint32_t length = U32(p + fixed);
    if (length > n - fixed - 4)
        return "model longer than its record";
    // A repeated record replaces the earlier model, and an empty blob removes it.
    model.reset();
    if (length == 0)
        return nullptr;
    auto built = std::make_unique<CPRMStructure>();
    if (built->Build(m_device, p + fixed + 4, length) != S_OK)
        return "model blob does not fit its format";
    model = std::move(built);
    return nullptr;
}

// An empty blob adds no entry either, but its number is already used up by the caller. With two
// elements in the list, a third record gets number 3 and is dropped without a fault.
const char* StructureStreamReader::TakeNodeModel(int list, std::uint32_t number, const std::uint8_t* p, std::size_t n,
                                                 std::size_t fixed)
{
    std::unique_ptr<CPRMStructure> model;
    if (const char* fault = TakeModel(p, n, fixed, model))
        return fault;
    // The list must hold an element of that number; otherwise the model is
    // dropped and the list stays as it is.
    if (model && number <= m_options.nodeListSizes[list])
        m_models.nodeModels[list].push_back({number, std::move(model)});
    return nullptr;
}

constexpr const char* kOverBudget = "texture pages over their memory budget";

const char* StructureStreamReader::DrawSection(int level, const std::uint8_t* section, std::size_t size)
{
    CModelTextureCache* cache = m_options.textures;
    // Without a cache or a current page the image is passed over, so models can be read without
    // any texture work.
    if (!cache || !m_hasPage)
        return nullptr;
    // The page's size was checked when it became current: only the budget
    // refuses it here.
    ModelTextureEntry* entry = cache->GetTexture(m_pageId, level, m_pageWidth, m_pageHeight);
    if (!entry)
        return kOverBudget;
    CPaletteImage image;
    // An image that does not load is skipped and the stream goes on; only the memory budget makes
    // this a fault.
    if (image.Load(section, size))
        image.DrawTo(entry->levels[level]->GetPicture());
    return nullptr;
}

const char* StructureStreamReader::DrawTile(int level, std::uint32_t x, std::uint32_t y, const std::uint8_t* image,
                                            std::size_t size)
{
    CModelTextureCache* cache = m_options.textures;
    if (!cache || !m_hasPage)
        return nullptr;
    ModelTextureEntry* entry = cache->GetTexture(m_pageId, level, m_pageWidth, m_pageHeight);
    if (!entry)
        return kOverBudget;
    CHashDatabase& tiles = entry->tiles[level];
    const std::uint64_t key = ModelTileKey(x, y);
    // Each level keeps its own record of tiles, held by the cache entry and not by this reader, so
    // a tile already marked there is not decoded again.
    if (tiles.Find(key))
        return nullptr;
    // Marked before decoding, so a tile that fails to load is not tried a second time.
    tiles.Insert(key);
    CGPicture tile;
    if (tile.LoadFromMemory(image, size) == S_OK && tile.HasPixels())
        entry->levels[level]->GetPicture().Draw(int(x), int(y), tile, 0, 1.0f);
    return nullptr;
}

const char* StructureStreamReader::Take(std::uint32_t tag, const std::uint8_t* p, std::size_t n)
{
    constexpr const char* kShort = "record shorter than its layout";
    // Slot tags are looked up first, so a tag in the slot table never reaches the switch.
    const int slot = StructureSlotIndex(tag);
    if (slot >= 0)
        return TakeModel(p, n, 0, m_models.slots[slot]);

    switch (tag) {
    case 0x1010: {
        if (n < 12)
            return kShort;
        const std::int32_t width = I32(p + 4), height = I32(p + 8);
        if (width < 0 || height < 0 || width > CModelTextureCache::kMaxPageSide ||
            height > CModelTextureCache::kMaxPageSide)
            return "texture page size out of range";
        // Parts without a page of their own send a size of 0: no page.
        m_hasPage = width > 0 && height > 0;
        if (!m_hasPage)
            return nullptr;
        m_pageId = I32(p);
        m_pageWidth = width;
        m_pageHeight = height;
        // Asks for level 0 at once, so a page over the budget stops the stream here and not at its
        // first image.
        if (m_options.textures && !m_options.textures->GetTexture(m_pageId, 0, width, height))
            return kOverBudget;
        return nullptr;
    }
    case 0x1303: {
        if (n < 8)
            return kShort;
        const std::uint32_t length = U32(p + 4);
        if (length > n - 8)
            return "wave longer than its record";
        m_models.soundKey = I32(p);
        m_models.hasSound = true;
        // Without an addWave callback the handle is 0, yet the key and hasSound still tell that
        // the data had a sound.
        m_models.sound = m_options.addWave ? m_options.addWave(m_models.soundKey, p + 8, length) : 0;
        return nullptr;
    }
    case 0x140A: {
        NumberedStructureModel entry;
        entry.number = m_nextNumber;
        if (const char* fault = TakeModel(p, n, 0, entry.model))
            return fault;
        ++m_nextNumber;
        // Inserting at the front leaves the list in reverse order: three records end up as 2, 1,
        // 0. An entry with an empty blob is kept with a null model.
        m_models.numbered.insert(m_models.numbered.begin(), std::move(entry));
        return nullptr;
    }
    case 0x1410: {
        // Pier levels: two heights, then the level's model.
        std::unique_ptr<CPRMStructure> model;
        if (const char* fault = TakeModel(p, n, 8, model))
            return fault;
        // A null model is pushed too, so that positions in the array keep matching the order of
        // the records.
        m_models.array.push_back(std::move(model));
        return nullptr;
    }
    case 0x1411:
        if (n < 8)
            return kShort;
        // Takes up a place without a model; the payload only has to be long enough.
        m_models.array.emplace_back();
        return nullptr;
    case 0x1430:
    case 0x1431:
    case 0x1432:
    case 0x2022: {
        std::unique_ptr<CPRMStructure> model;
        if (const char* fault = TakeModel(p, n, tag == 0x2022 ? 64 : 0, model))
            return fault;
        // The position advances for every record, even when the model is empty or lies beyond
        // subModelEntries, so later models keep their own entry.
        const std::size_t entry = m_models.subModelPosition++;
        if (entry < m_options.subModelEntries) {
            if (m_models.subModels.size() <= entry)
                m_models.subModels.resize(entry + 1);
            m_models.subModels[entry] = std::move(model);
        }
        return nullptr;
    }
    case 0x1450:
        // Shares its counter with 0x1452: the records 0x1450, 0x1452, 0x1450 get the numbers 1, 2
        // and 3.
        return TakeNodeModel(kNodeListCrossingElements, ++m_elementCount, p, n, 0);
    case 0x1452:
        return TakeNodeModel(kNodeListCrossingElements, ++m_elementCount, p, n, 20);
    case 0x1451:
        return TakeNodeModel(kNodeListCrossingParts, ++m_crossingPartCount, p, n, 8);
    case 0x1460:
        return TakeNodeModel(kNodeListSignalAspects, ++m_aspectCount, p, n, 24);
    case 0x1501:
    case 0x1521: {
        if (n < 4)
            return kShort;
        const std::uint32_t length = U32(p);
        if (length > n - 4)
            return "image longer than its record";
        return DrawSection(tag == 0x1501 ? 0 : 1, p + 4, length);
    }
    case 0x2001:
    case 0x2002: {
        if (n < 20)
            return kShort;
        const std::uint32_t length = U32(p + 16);
        if (length > n - 20)
            return "image longer than its record";
        // Position at bytes 0 and 4, image length at 16, image from 20; the eight bytes between
        // are not read.
        return DrawTile(tag == 0x2001 ? 0 : 1, U32(p), U32(p + 4), p + 20, length);
    }
    // Unknown tags are no fault; Read steps over them by their size.
    default:
        return nullptr;
    }
}

} // namespace

int StructureSlotIndex(std::uint32_t tag)
{
    for (int i = 0; i < kStructureSlotCount; ++i)
        if (kStructureSlotTags[i] == tag)
            return i;
    return -1;
}

// Null means either an unknown tag or an empty slot. The set keeps ownership, so the pointer is
// good only until the slot is replaced or cleared.
CPRMStructure* CStructureModelSet::GetSlot(std::uint32_t tag) const
{
    const int slot = StructureSlotIndex(tag);
    return slot < 0 ? nullptr : slots[slot].get();
}

CPRMStructure* CStructureModelSet::GetNodeModel(int list, std::uint32_t number) const
{
    if (list < 0 || list >= kNodeListCount)
        return nullptr;
    for (const StructureNodeModel& node : nodeModels[list])
        if (node.number == number)
            return node.model.get();
    return nullptr;
}

CPRMStructure* CStructureModelSet::GetSubModel(std::size_t entry) const
{
    return entry < subModels.size() ? subModels[entry].get() : nullptr;
}

void CStructureModelSet::ReleaseBuffers()
{
    auto release = [](const std::unique_ptr<CPRMStructure>& model) {
        if (model)
            model->ReleaseBuffers();
    };
    std::for_each(std::begin(slots), std::end(slots), release);
    for (auto& entry : numbered)
        release(entry.model);
    std::for_each(array.begin(), array.end(), release);
    std::for_each(subModels.begin(), subModels.end(), release);
    for (auto& list : nodeModels)
        for (auto& node : list)
            release(node.model);
    // Sub-model counting restarts at entry 0, while the models themselves stay in place.
    subModelPosition = 0;
}

void CStructureModelSet::Clear()
{
    for (auto& slot : slots)
        slot.reset();
    numbered.clear();
    array.clear();
    subModels.clear();
    subModelPosition = 0;
    for (auto& list : nodeModels)
        list.clear();
    soundKey = sound = 0;
    hasSound = false;
}

HRESULT ReadStructureModelStream(CXDevice* device, const std::uint8_t* data, std::size_t size,
                                 const StructureStreamOptions& options, CStructureModelSet& models)
{
    // Cleared before reading because the sub-model position lives in the set and would otherwise
    // carry on from an earlier stream.
    models.Clear();
    StructureStreamReader reader(device, options, models);
    const HRESULT result = reader.Read(data, size);
    if (result != S_OK)
        models.Clear();
    return result;
}
