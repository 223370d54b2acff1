// The land's texture slots, the system resources that keep what each layer
// shows, and the compatibility texture mode with its conversion.
#include <algorithm>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "core/store/resource_package.h"
#include "layout/document/core/document.h"
#include "layout/document/land/land.h"
#include "layout/objects/base/models/layout_resources.h"

namespace {

// The index is the layer number, so the order here decides which base picture each layer gets.
const char16_t* const kBaseTextureNames[kLandLayerCount] = {u"LAND_WOOD", u"LAND_GREEN", u"LAND_SHIBA", u"LAND_SAND"};
const char16_t* const kCompatAtlasName = u"LAND_K5TEXT";
const char16_t* const kCompatMaskName = u"LAND_K5MASK";

const std::uint8_t* PackageEntry(const char16_t* name, std::uint64_t& size)
{
    size = 0;
    const std::uint8_t* bytes = CAppBase::Get()->GetResource()->GetData(name, &size);
    return bytes && size > 0 ? bytes : nullptr;
}

// Null or empty bytes simply give false, so a result of PackageEntry can be passed on unchecked. A
// load that succeeds but yields no pixels counts as a failure too.
bool Decode(const std::uint8_t* bytes, std::uint64_t size, CGPicture& picture)
{
    return bytes && size > 0 && picture.LoadFromMemory(bytes, static_cast<std::size_t>(size)) == S_OK &&
           picture.HasPixels();
}

void AddEncodedItem(COptionResourceList& list, std::int32_t id, const std::u16string& name, const std::uint8_t* bytes,
                    std::uint64_t size)
{
    COptionResource* item = list.AddNew();
    if (item->CreateFromBytes(id, name, kResourcePng, bytes, static_cast<std::size_t>(size)) != S_OK)
        DestroyItemPointer(item);
}

// A layer's picture may be kept under either id. Both go before a new file is stored, because
// LoadResourceTextures looks at the raw item first and would show the old picture instead.
void RemoveLayerItems(COptionResourceList& list, int layer)
{
    DestroyItemPointer(list.FindById(kLandRawPictureId + layer));
    DestroyItemPointer(list.FindById(kLandFileId + layer));
}

} // namespace

// The counter is shared by all lands, so two lands do not get the same number until it wraps.
void CLand::NextTextureGeneration()
{
    static std::uint32_t counter = 0;
    m_textureGeneration = ++counter;
}

void CLand::NotifyTexturesChanged()
{
    // ReleaseTextures empties slots without taking a number; this one covers it, and it is taken
    // before the mesh is called.
    NextTextureGeneration();
    LandMesh().TexturesChanged(*this);
}

// The mask wraps the index into 0..7, so 8 would overwrite slot 0; check ranges before calling.
// The mesh is not told here, which lets a caller change several slots and notify once.
void CLand::ReplaceSlot(int index, const CGPicture& picture, std::int32_t textureId)
{
    LandTextureSlot& slot = m_slots[index & 7];
    slot.picture = picture;
    slot.textureId = textureId;
    slot.present = picture.HasPixels();
    NextTextureGeneration();
}

// The texture id is copied along with the picture, so both slots carry the same id afterwards.
void CLand::CopySlot(int target, int source)
{
    m_slots[target & 7] = m_slots[source & 7];
    NextTextureGeneration();
}

void CLand::LoadBaseTextures()
{
    COptionResourceList* list = m_document ? &m_document->SystemResources() : nullptr;
    for (int layer = 0; layer < kLandLayerCount; ++layer) {
        std::uint64_t size = 0;
        const std::uint8_t* bytes = PackageEntry(kBaseTextureNames[layer], size);
        CGPicture picture;
        // A layer whose picture is missing or unreadable keeps its present slot and uses up no
        // texture id.
        if (!Decode(bytes, size, picture))
            continue;
        ReplaceSlot(layer, picture, m_nextTextureId++);
        // A layer that already keeps a texture of its own keeps it (its item
        // is loaded next); one item per layer.
        if (list && !list->FindById(kLandRawPictureId + layer) && !list->FindById(kLandFileId + layer))
            AddEncodedItem(*list, kLandFileId + layer, FormatW(u"landjpg%d", layer), bytes, size);
    }
}

void CLand::LoadResourceTextures()
{
    if (!m_document)
        return;
    COptionResourceList& list = m_document->SystemResources();
    for (int layer = 0; layer < kLandLayerCount; ++layer) {
        CGPicture picture;
        // The raw item wins: when one exists the file item is not tried, even if the copy fails.
        // The slot then keeps what it had, such as the base texture.
        if (const COptionResource* raw = list.FindById(kLandRawPictureId + layer)) {
            if (raw->CopyToPicture(picture))
                ReplaceSlot(layer, picture, m_nextTextureId++);
        } else if (const COptionResource* file = list.FindById(kLandFileId + layer); file && !file->data.empty()) {
            if (Decode(file->data.data(), file->data.size(), picture))
                ReplaceSlot(layer, picture, m_nextTextureId++);
        }
    }
}

HRESULT CLand::SetLayerTexture(int layer, const CGPicture* picture)
{
    if (!picture || !picture->HasPixels() || layer < 0 || layer >= kLandLayerCount)
        return E_FAIL;
    ReplaceSlot(layer, *picture, 100);
    // In compatibility mode slots 4 and 5 hold copies of slot 0 (see ConvertToK5), so they have to
    // follow a new layer 0 picture.
    if (m_compatMode && layer == 0) {
        CopySlot(4, 0);
        CopySlot(5, 0);
    }
    return S_OK;
}

HRESULT CLand::LoadLayerTextureFile(int layer, const std::u16string& path)
{
    if (!m_document || path.empty() || layer < 0 || layer >= kLandLayerCount)
        return E_FAIL;
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes = LoadFileBuffer(path.c_str(), size);
    CGPicture picture;
    // A file that is no picture would leave the layer with a texture that
    // cannot be shown and save it with the layout: refused, nothing changes.
    if (!bytes || !Decode(bytes.get(), size, picture)) {
        BootLog().PrintW(u"land: not a readable image, layer %d keeps its texture [%s]", layer, path.c_str());
        return E_FAIL;
    }
    // The old items are removed only now that the new picture has decoded. The file's own bytes
    // are stored, while the slot gets the decoded picture.
    COptionResourceList& list = m_document->SystemResources();
    RemoveLayerItems(list, layer);
    AddEncodedItem(list, kLandFileId + layer, u"landjpg", bytes.get(), size);
    const HRESULT result = SetLayerTexture(layer, &picture);
    NotifyTexturesChanged();
    UpdateAll();
    return result;
}

void CLand::LoadTextureSlot(int index, bool compatibilitySet, const CGPicture& picture)
{
    // Only the sum is checked: index 1 of the compatibility set is slot 5, and index 5 without the
    // set reaches the same slot.
    const int slot = index + (compatibilitySet ? 4 : 0);
    if (slot < 0 || slot >= kLandSlotCount)
        return;
    ReplaceSlot(slot, picture, m_nextTextureId++);
    NotifyTexturesChanged();
}

void CLand::ReleaseTextures()
{
    for (LandTextureSlot& slot : m_slots)
        slot = LandTextureSlot{};
    if (m_document)
        for (int layer = 0; layer < kLandLayerCount; ++layer)
            RemoveLayerItems(m_document->SystemResources(), layer);
    NotifyTexturesChanged();
}

void CLand::ResetTextures()
{
    // Releasing comes first because it also removes the stored items; LoadBaseTextures stores a
    // base picture only for a layer that has none.
    ReleaseTextures();
    LoadBaseTextures();
    SetDivision(2);
    SetK5Mode(false);
    NotifyTexturesChanged();
}

void CLand::ResetTexturesAndPaint()
{
    ResetTextures();
    for (int layer = 0; layer < kLandLayerCount; ++layer) {
        std::fill(m_layers[layer].weights.begin(), m_layers[layer].weights.end(), 0.0f);
        std::fill(m_layers[layer].patterns.begin(), m_layers[layer].patterns.end(), std::uint8_t{0});
        RandomizePatterns(layer);
    }
    UpdateAll();
}

// Clears the paint and the mode flag only; the texture slots and the stored items stay as they
// are. Patterns remain 0 here, while ResetTexturesAndPaint randomizes them.
void CLand::ResetAllTextures()
{
    for (LandLayer& layer : m_layers) {
        std::fill(layer.weights.begin(), layer.weights.end(), 0.0f);
        std::fill(layer.patterns.begin(), layer.patterns.end(), std::uint8_t{0});
    }
    m_compatMode = false;
    UpdateAll();
}

void CLand::SetUVAdjust(bool on)
{
    m_uvAdjust = on;
    UpdateAll();
}

// Switching on rewrites the upper layers from layer 0. Switching off only clears the flag and does
// not bring their earlier patterns back.
void CLand::SetK5Mode(bool on)
{
    m_compatMode = on;
    if (on)
        ConvertToK5();
    UpdateAll();
}

void CLand::LoadK5Texture()
{
    // Slot 0 is emptied before the load, so it stays empty if the atlas cannot be decoded; the
    // stored items of layer 0 are then left alone.
    m_slots[0] = LandTextureSlot{};
    std::uint64_t size = 0;
    const std::uint8_t* bytes = PackageEntry(kCompatAtlasName, size);
    CGPicture picture;
    if (Decode(bytes, size, picture)) {
        ReplaceSlot(0, picture, m_nextTextureId++);
        if (m_document) {
            COptionResourceList& list = m_document->SystemResources();
            RemoveLayerItems(list, 0);
            AddEncodedItem(list, kLandFileId, u"landjpg", bytes, size);
        }
    }
    NotifyTexturesChanged();
}

void CLand::ConvertToK5()
{
    m_compatMode = true;
    SetDivision(m_division);
    // The shifted copy below never writes row 0 or column 0 of layer 1, so old patterns would
    // survive there without this clearing.
    for (int layer = 1; layer < kLandLayerCount; ++layer)
        std::fill(m_layers[layer].patterns.begin(), m_layers[layer].patterns.end(), std::uint8_t{0});
    const ZeroedArray<std::uint8_t>& base = m_layers[0].patterns;
    // Layer 1: layer 0 one cell to the right and down.
    for (int row = 0; row + 1 < m_rows; ++row)
        for (int column = 0; column + 1 < m_columns; ++column)
            m_layers[1].patterns[Index(column + 1, row + 1)] = base[Index(column, row)];
    // Layer 2: borders between the groups of eight patterns of layer 0.
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const std::size_t i = Index(column, row);
            const std::uint8_t byte = base[i];
            std::uint8_t out = 0;
            // Patterns 0 to 47 form six groups of eight. A higher value gets 0 in layer 2 and, as
            // a neighbour, makes no border either.
            if (byte <= 47) {
                const int group = byte & 0xF8;
                int bits = 0;
                // Only the cells above and to the left are compared, so a border is marked once,
                // on its lower or right side, and the edge cells never read outside the grid.
                if (row > 0) {
                    const int up = base[Index(column, row - 1)] & 0xF8;
                    if (up < 48 && up != group)
                        bits |= 1;
                }
                if (column > 0) {
                    const int left = base[Index(column - 1, row)] & 0xF8;
                    if (left < 48 && left != group)
                        bits |= 2;
                }
                // Bit 1 means another group above, bit 2 another group to the left, and the low
                // three bits pick a random variant. Pattern 19 with 5 above and 17 to the left has
                // groups 16, 0 and 16, so bits is 1 and the result lies in 8..15.
                if (bits != 0)
                    out = static_cast<std::uint8_t>(bits * 8 + (m_sources.rand() & 7));
            }
            m_layers[2].patterns[i] = out;
        }
    }
    std::fill(m_layers[2].weights.begin(), m_layers[2].weights.end(), 1.0f);
    // Emptied first so that slot 6 holds no earlier picture when the mask cannot be decoded.
    for (int slot = 4; slot < kLandSlotCount; ++slot)
        m_slots[slot] = LandTextureSlot{};
    CopySlot(4, 0);
    CopySlot(5, 0);
    std::uint64_t size = 0;
    const std::uint8_t* maskBytes = PackageEntry(kCompatMaskName, size);
    CGPicture mask;
    if (Decode(maskBytes, size, mask))
        ReplaceSlot(6, mask, m_nextTextureId++);
    CopySlot(7, 0);
    // Only layer 0 is painted in this mode.
    CAppBase::Get()->SetBrushLayer(0);
    NotifyTexturesChanged();
}

// The order matters: the atlas must be in slot 0 before SetK5Mode, whose conversion copies that
// slot to 4, 5 and 7 and applies the division set here once more.
void CLand::EnterK5Mode()
{
    SetDivision(8);
    LoadK5Texture();
    SetUVAdjust(true);
    CAppBase::Get()->SetBrushTexPower(1.0f);
    SetK5Mode(true);
}
