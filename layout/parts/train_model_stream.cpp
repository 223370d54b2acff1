// Building a car part's run-time models from its train data: the models of
// its source nodes, its sounds, and the pictures its textures are made of.
#include <algorithm>

#include "core/base/app_log.h"
#include "core/image/palette_image.h"
#include "layout/parts/part_records.h"
#include "layout/parts/train_parts.h"

namespace {

// Without a sink, sound records still store their key but get 0 as their sound.
TrainWaveSink g_trainWaveSink = nullptr;
// One limit shared by all car parts, compared with the bytes held in total and not per part.
std::uint64_t g_pictureBudget = CKZRTrainParts::kDefaultPictureBudget;
std::uint64_t g_pictureBytesHeld = 0; // the sum of every part's share

std::uint64_t BytesOf(const std::unique_ptr<CGPicture>& picture)
{
    return picture ? picture->GetByteSize() : 0;
}

constexpr const char* kOverBudget = "car pictures over their memory budget";

// Sound slots by tag; 0x1222 and 0x1223 share one.
int SoundSlot(std::uint32_t tag)
{
    // The run 0x1201 to 0x120B fills slots 0 to 10, so 0x1205 gives 4. The tags below continue
    // from 11, and -1 tells Take that the record is no sound.
    if (tag >= 0x1201 && tag <= 0x120B)
        return int(tag - 0x1201);
    switch (tag) {
    case 0x1210:
        return 11;
    case 0x1211:
        return 12;
    case 0x1220:
        return 13;
    case 0x1221:
        return 14;
    case 0x1222:
    case 0x1223:
        return 15;
    default:
        return -1;
    }
}

// Body tags and sign tags share a layout and a running number; the split only decides whether Take
// looks the number up with FindNode or FindSignNode.
bool IsBodyTag(std::uint32_t tag)
{
    switch (tag) {
    case 0x1300:
    case 0x1302:
    case 0x1303:
    case 0x1304:
    case 0x1307:
    case 0x1610:
    case 0x1611:
        return true;
    default:
        return false;
    }
}

bool IsSignTag(std::uint32_t tag)
{
    return tag == 0x1305 || tag == 0x1306 || tag == 0x1309 || tag == 0x130D;
}

// A length-prefixed block inside a record.
struct Block {
    // Points into the record's payload without copying, so it is good only while the stream data
    // lives.
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// Applies one record at a time to the part. Many records carry no node number and are matched by
// their position among records of their group, so the running numbers must advance even when no
// node is found. One reader therefore serves exactly one pass over a stream.
class CarStreamReader {
public:
    CarStreamReader(CKZRTrainParts& parts, RenderDeviceHandle device) : m_parts(parts), m_device(device) {}

    // Null when the record fits its layout, else what was wrong.
    const char* Take(const PartRecord& record);
    // Set once an image section has been drawn into picture A or B. BuildModel reads them at the
    // end record to decide which textures to make.
    bool drewA = false, drewB = false;

private:
    // The block of a length at `at`; false when it runs past the record.
    static bool BlockAt(const PartRecord& record, std::size_t at, Block& block)
    {
        // This test must come first: it keeps the subtraction below from wrapping. Comparing with
        // the room left, instead of adding the length, copes with huge lengths. In a 20-byte
        // record with `at` 8, the block may have up to 8 bytes; a length of 0 is accepted.
        if (record.size < at + 4)
            return false;
        block.size = PartU32(record.payload + at);
        if (block.size > record.size - at - 4)
            return false;
        block.data = record.payload + at + 4;
        return true;
    }
    void Model(CTrainSrcPolygon* polygon, const Block& block, bool second = false)
    {
        // A missing node or an empty block is no fault: the record counts as taken and the stream
        // goes on.
        if (!polygon || block.size == 0)
            return;
        if (second)
            polygon->CreateAltModel(m_device, block.data, block.size);
        else
            polygon->CreateModel(m_device, block.data, block.size);
    }
    static CTrainSrcPolygon* PolygonOf(CTrainSrcModel* node) { return node ? node->polygon : nullptr; }
    // Null when the picture is made (replacing what the slot held), else
    // what was wrong: a size out of range or a picture past the budget.
    const char* MakePicture(std::unique_ptr<CGPicture>& picture, std::int32_t width, std::int32_t height);
    // Whether the part may hold `bytes` more than now once `replaced` is
    // dropped, within the budget of all car parts.
    bool Fits(const std::unique_ptr<CGPicture>& replaced, std::uint64_t bytes) const;
    const char* TakeSound(const PartRecord& record, int slot);
    const char* TakeTwoModels(const PartRecord& record, std::size_t at, CTrainSrcPolygon* polygon);
    const char* TakeEncoded(const PartRecord& record, std::unique_ptr<CGPicture>& texture, bool blackToClear);
    const char* TakeSection(const PartRecord& record, CGPicture* picture, bool& drew);

public:
    // The pictures of textures A and B, made at the end of the stream.
    const char* MakeTexture(std::unique_ptr<CGPicture>& texture, const CGPicture& from);

private:
    CKZRTrainParts& m_parts;
    RenderDeviceHandle m_device;
    // Raised before use, so the first record of each group has number 1.
    std::int32_t m_bodyNumber = 0, m_headmarkNumber = 0, m_pantoNumber = 0, m_lightNumber = 0;
};

constexpr const char* kShort = "record shorter than its layout";

bool CarStreamReader::Fits(const std::unique_ptr<CGPicture>& replaced, std::uint64_t bytes) const
{
    const CKZRTrainParts& p = m_parts;
    // Measured from the slots themselves, because the part's charged share is not updated while
    // records are being taken.
    const std::uint64_t own = BytesOf(p.pictureA) + BytesOf(p.pictureB) + BytesOf(p.textureA) + BytesOf(p.textureB);
    // The total still contains this part's last charged share, so that share comes off before the
    // live sum is added. With 100 held, 30 of it charged here, 50 in the slots now and 20 being
    // replaced, `held` is 70 + 50 - 20 = 100.
    const std::uint64_t others = g_pictureBytesHeld - p.GetOwnPictureBytes();
    const std::uint64_t held = others + own - BytesOf(replaced);
    // The first test keeps the subtraction from wrapping when the budget was lowered below what is
    // already held.
    return held <= g_pictureBudget && bytes <= g_pictureBudget - held;
}

const char* CarStreamReader::MakePicture(std::unique_ptr<CGPicture>& picture, std::int32_t width, std::int32_t height)
{
    // Checked before the sides are multiplied: a negative side would turn into a huge unsigned
    // number. At 4 bytes a pixel, 128 x 128 needs 65,536 bytes.
    if (width < 1 || height < 1 || width > CKZRTrainParts::kMaxPictureSide || height > CKZRTrainParts::kMaxPictureSide)
        return "picture size out of range";
    if (!Fits(picture, std::uint64_t(width) * std::uint64_t(height) * 4))
        return kOverBudget;
    picture = std::make_unique<CGPicture>();
    return picture->Create(width, height, 32) == S_OK ? nullptr : "picture size out of range";
}

const char* CarStreamReader::MakeTexture(std::unique_ptr<CGPicture>& texture, const CGPicture& from)
{
    if (!Fits(texture, from.GetByteSize()))
        return kOverBudget;
    texture = std::make_unique<CGPicture>(from);
    return nullptr;
}

const char* CarStreamReader::TakeSound(const PartRecord& record, int slot)
{
    Block wave;
    if (!BlockAt(record, 4, wave))
        return kShort;
    // The key takes the first four bytes and the wave block follows. As 0x1222 and 0x1223 share a
    // slot, the later record's key and sound stand.
    const std::int32_t key = PartI32(record.payload);
    m_parts.soundKeys[slot] = key;
    m_parts.sounds[slot] = g_trainWaveSink ? g_trainWaveSink(key, wave.data, wave.size) : 0;
    return nullptr;
}

const char* CarStreamReader::TakeTwoModels(const PartRecord& record, std::size_t at, CTrainSrcPolygon* polygon)
{
    Block first, second;
    // Both blocks are located before any model is made, so a cut-off second block leaves the
    // polygon untouched. The second length follows the first block's bytes: with `at` 4 and a
    // first block of 100 bytes, it is read at 108.
    if (!BlockAt(record, at, first) || !BlockAt(record, at + 4 + first.size, second))
        return kShort;
    Model(polygon, first);
    Model(polygon, second, true);
    return nullptr;
}

const char* CarStreamReader::TakeEncoded(const PartRecord& record, std::unique_ptr<CGPicture>& texture,
                                         bool blackToClear)
{
    Block image;
    if (!BlockAt(record, 8, image))
        return kShort;
    auto picture = std::make_unique<CGPicture>();
    // An image that cannot be decoded leaves the texture as it was.
    if (picture->LoadFromMemory(image.data, image.size) != S_OK || !picture->HasPixels())
        return nullptr;
    // The size is known only after decoding, so the budget is tested here, while the old texture
    // is still in its slot.
    if (!Fits(texture, picture->GetByteSize()))
        return kOverBudget;
    if (blackToClear)
        picture->BlackToTransparent();
    texture = std::move(picture);
    return nullptr;
}

const char* CarStreamReader::TakeSection(const PartRecord& record, CGPicture* picture, bool& drew)
{
    Block section;
    if (!BlockAt(record, 0, section))
        return kShort;
    CPaletteImage image;
    // A section that arrives before its picture exists, or that does not load, is skipped without
    // a fault. Several sections draw into the same picture, and one that loads is enough to set
    // `drew`.
    if (picture && image.Load(section.data, section.size)) {
        image.DrawTo(*picture);
        drew = true;
    }
    return nullptr;
}

// Returning a text makes BuildModel give up the whole stream, so only layout, size and budget
// faults do that. Nodes that are not found and unknown tags return null.
const char* CarStreamReader::Take(const PartRecord& record)
{
    const std::uint32_t tag = record.type;
    const std::uint8_t* p = record.payload;
    const std::uint32_t n = record.size;
    Block block;
    if (const int slot = SoundSlot(tag); slot >= 0)
        return TakeSound(record, slot);
    if (IsBodyTag(tag) || IsSignTag(tag)) {
        if (!BlockAt(record, 0, block))
            return kShort;
        // Body and sign records count together, and 0x1620 and 0x1621 use the same number: a body,
        // a sign and a body record look up node 1, sign node 2 and node 3.
        const std::int32_t k = ++m_bodyNumber;
        Model(PolygonOf(IsBodyTag(tag) ? m_parts.FindNode(k) : m_parts.FindSignNode(k)), block);
        return nullptr;
    }
    switch (tag) {
    case 0x12F0:
        if (n < 8)
            return kShort;
        // A stored 3.0 becomes 20.0; the second value is kept as read.
        m_parts.value12F0[0] = PartF32(p) * 1000.0f / 150.0f;
        m_parts.value12F0[1] = PartF32(p + 4);
        return nullptr;
    case 0x1308:
        if (!BlockAt(record, 0, block))
            return kShort;
        Model(PolygonOf(m_parts.FindHeadmarkNode(++m_headmarkNumber)), block);
        return nullptr;
    case 0x130A:
        if (!BlockAt(record, 4, block))
            return kShort;
        Model(PolygonOf(m_parts.FindOptionNode(PartI32(p), 11)), block);
        return nullptr;
    case 0x130C: {
        if (!BlockAt(record, 8, block))
            return kShort;
        std::uint32_t kind = PartU32(p + 4);
        // Stored kind 0 means 11 and 1 means 10; others pass unchanged. A 0x130A record, which has
        // no kind field, thus acts like a 0x130C record of kind 0.
        kind = kind == 0 ? 11 : kind == 1 ? 10 : kind;
        Model(PolygonOf(m_parts.FindOptionNode(PartI32(p), kind)), block);
        return nullptr;
    }
    case 0x1310:
    case 0x1320:
        if (!BlockAt(record, 4, block))
            return kShort;
        // The record's number counts within its own family; the added constant turns it into the
        // code FindPolygon searches for. 0x1311, 0x1622 and 0x1623 do the same.
        Model(m_parts.FindPolygon(PartU32(p) + (tag == 0x1310 ? kPolygonTruck : kPolygonLod)), block);
        return nullptr;
    case 0x1311:
        if (!BlockAt(record, 8, block))
            return kShort;
        Model(m_parts.FindPolygon(PartU32(p) + kPolygonTire), block);
        return nullptr;
    case 0x1330: {
        Block first, second;
        if (!BlockAt(record, 0, first) || !BlockAt(record, 4 + first.size, second))
            return kShort;
        // One record raises the number once, though it carries two models: the first for the
        // node's own polygon, the second for its second polygon.
        CTrainSrcPanto* panto = m_parts.FindPantoNode(++m_pantoNumber);
        Model(PolygonOf(panto), first);
        Model(panto ? panto->secondPolygon : nullptr, second);
        return nullptr;
    }
    case 0x1338: {
        if (!BlockAt(record, 8, block))
            return kShort;
        const std::uint32_t slot = PartU32(p + 4);
        CTrainSrcDoor* door = m_parts.FindDoorNode(PartI32(p));
        // The slot comes straight from the data and indexes the array below, so values other than
        // 0 to 3, 10 and 11 must be passed over.
        const bool known = slot <= 3 || slot == 10 || slot == 11;
        if (door && known && block.size > 0)
            door->models[slot] = MakeTrainModel(m_device, block.data, block.size);
        return nullptr;
    }
    case 0x133C:
    case 0x1340:
    case 0x1341:
    case 0x1342:
    case 0x1604:
        // 0x133C, 0x1340 and 0x1341 have four bytes ahead of the block, which are not read here.
        // All five tags share one light number.
        if (!BlockAt(record, (tag == 0x1342 || tag == 0x1604) ? 0 : 4, block))
            return kShort;
        Model(PolygonOf(m_parts.FindLightNode(++m_lightNumber)), block);
        return nullptr;
    case 0x1400:
        // The last field read starts at 14 and takes four bytes, hence 18.
        if (n < 18)
            return kShort;
        if (const char* fault = MakePicture(m_parts.pictureA, PartI32(p + 10), PartI32(p + 14)))
            return fault;
        // Picture B starts at a fixed size; a later 0x1420 record replaces it with one of its own
        // size.
        return MakePicture(m_parts.pictureB, 128, 128);
    case 0x1401:
        return TakeSection(record, m_parts.pictureA.get(), drewA);
    case 0x1404:
    case 0x1405:
        // Black becomes transparent for 0x1404, and for 0x1412 below; 0x1405 and 0x1413 keep it.
        return TakeEncoded(record, m_parts.textureA, tag == 0x1404);
    case 0x1410:
        return TakeSection(record, m_parts.pictureB.get(), drewB);
    case 0x1412:
    case 0x1413:
        return TakeEncoded(record, m_parts.textureB, tag == 0x1412);
    case 0x1420:
        if (n < 14)
            return kShort;
        return MakePicture(m_parts.pictureB, PartI32(p + 6), PartI32(p + 10));
    case 0x1605: {
        if (!BlockAt(record, 8, block))
            return kShort;
        auto* polygon = new CTrainSrcPolygon;
        polygon->SetCode(PartU32(p));
        polygon->value = PartU32(p + 4);
        // Linked before its model is made, so an empty block still leaves an entry with its code
        // and value in the list.
        polygon->InsertHead(&m_parts.modelPolygonList);
        Model(polygon, block);
        return nullptr;
    }
    case 0x1620:
    case 0x1621:
        return TakeTwoModels(record, 0, PolygonOf(m_parts.FindNode(++m_bodyNumber)));
    case 0x1622:
    case 0x1623:
        if (n < 4)
            return kShort;
        return TakeTwoModels(record, 4,
                             m_parts.FindPolygon(PartU32(p) + (tag == 0x1622 ? kPolygonTruck : kPolygonLod)));
    default:
        return nullptr;
    }
}

} // namespace

void SetTrainWaveSink(TrainWaveSink sink)
{
    g_trainWaveSink = sink;
}

void CKZRTrainParts::SetPictureBudget(std::uint64_t bytes)
{
    // Applies from the next picture on. Lowering it frees nothing; parts keep what they hold.
    g_pictureBudget = bytes;
}

std::uint64_t CKZRTrainParts::GetPictureBudget()
{
    return g_pictureBudget;
}

std::uint64_t CKZRTrainParts::GetPictureBytesHeld()
{
    return g_pictureBytesHeld;
}

void CKZRTrainParts::ChargePictures()
{
    const std::uint64_t now = BytesOf(pictureA) + BytesOf(pictureB) + BytesOf(textureA) + BytesOf(textureB);
    // Swaps the part's old share for the new one: with 100 held, an old share of 30 and 50 now,
    // the total becomes 120. Repeating the call changes nothing, but every change to the four
    // pictures needs one, or the total drifts.
    g_pictureBytesHeld = g_pictureBytesHeld - m_pictureBytes + now;
    m_pictureBytes = now;
}

HRESULT CKZRTrainParts::BuildModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t size)
{
    // Set before reading, so it stays true for refused data too, until ClearModelState resets it.
    modelBuilt = true;
    std::fill(std::begin(sounds), std::end(sounds), 0);
    std::fill(std::begin(soundKeys), std::end(soundKeys), 0);
    pictureA.reset();
    pictureB.reset();
    // The pictures just dropped must leave the account before the reader starts. Textures A and B
    // of an earlier build stay, and count, until replaced or deleted.
    ChargePictures();
    CarStreamReader reader(*this, device);
    PartRecordWalk walk(data, size);
    PartRecord record;
    // Every way out brings the account up to what the part holds.
    struct Charge {
        CKZRTrainParts& parts;
        ~Charge() { parts.ChargePictures(); }
    } charge{*this};
    while (walk.Next(record)) {
        const char* fault = nullptr;
        if (record.type == kPartRecordEnd) {
            // Textures made from pictures that image sections were drawn into.
            if (reader.drewA && pictureA)
                fault = reader.MakeTexture(textureA, *pictureA);
            if (!fault && reader.drewB && pictureB)
                fault = reader.MakeTexture(textureB, *pictureB);
            if (!fault)
                return S_OK;
        } else {
            fault = reader.Take(record);
        }
        // Nothing is rolled back: models, sounds and pictures from earlier records stay in the
        // part.
        if (fault) {
            BootLog().Print("car model data refused: %s (tag 0x%X at offset %zu)", fault, record.type, record.offset);
            return E_FAIL;
        }
    }
    BootLog().Print("car model data refused at offset %zu: %s", walk.GetOffset(),
                    walk.IsDamaged() ? "record runs past the end of the data" : "no end record");
    return E_FAIL;
}

void CKZRTrainParts::ClearModelState()
{
    modelBuilt = false;
    // Only the textures go. Pictures A and B stay, and stay charged, until the next build resets
    // them.
    DeleteTextures();
}

void CKZRTrainParts::DeleteTextures()
{
    textureB.reset();
    textureA.reset();
    ChargePictures();
}
