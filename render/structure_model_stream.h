#pragma once
// The run-time models of a structure or track part, read from the model
// records of its product data (a tagged record stream): the model slots,
// the numbered list and model array, the sub-models and the models of the
// part's node lists, the part's sound and what the stream draws into the
// shared texture pages.
//
// Stream: records of tag (int32), size (int32) and `size` payload bytes,
// little-endian, up to a record of tag 1 (whose size is not read).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/result.h"
#include "render/structure_model.h"

class CModelTextureCache;
class CXDevice;

// The tags of the model slots, in slot order.
constexpr std::uint32_t kStructureSlotTags[] = {0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406,
                                                0x1407, 0x140B, 0x140C, 0x1420, 0x2007, 0x2008, 0x2009};
constexpr int kStructureSlotCount = int(sizeof kStructureSlotTags / sizeof kStructureSlotTags[0]);
// The slot of a tag, or -1.
int StructureSlotIndex(std::uint32_t tag);

// Node lists of a part that model records attach models to, by the record's
// number counted from 1: crossing elements (0x1450, 0x1452), crossing parts
// (0x1451) and signal aspects (0x1460).
enum StructureNodeList : int {
    kNodeListCrossingElements = 0,
    kNodeListCrossingParts = 1,
    kNodeListSignalAspects = 2,
    kNodeListCount = 3,
};

struct NumberedStructureModel {
    int number = 0;
    std::unique_ptr<CPRMStructure> model;
};

struct StructureNodeModel {
    std::uint32_t number = 0; // counted from 1
    std::unique_ptr<CPRMStructure> model;
};

class CStructureModelSet {
public:
    CPRMStructure* GetSlot(std::uint32_t tag) const;
    // The model of the list's element with that number, or null.
    CPRMStructure* GetNodeModel(int list, std::uint32_t number) const;
    CPRMStructure* GetSubModel(std::size_t entry) const;
    void ReleaseBuffers();
    void Clear();

    std::unique_ptr<CPRMStructure> slots[kStructureSlotCount];
    std::vector<NumberedStructureModel> numbered;          // newest first
    std::vector<std::unique_ptr<CPRMStructure>> array;     // null for an empty entry
    std::vector<std::unique_ptr<CPRMStructure>> subModels; // by entry
    std::size_t subModelPosition = 0;                      // the next entry to attach to
    std::vector<StructureNodeModel> nodeModels[kNodeListCount];
    std::int32_t soundKey = 0;
    std::int32_t sound = 0; // what the sound bank returned for the wave
    bool hasSound = false;
};

struct StructureStreamOptions {
    // Where 0x1010 pages and their pictures live; null: pages are ignored.
    CModelTextureCache* textures = nullptr;
    // Adds a wave (a RIFF file) to the application's sound bank under the
    // key and returns what the part keeps; empty: no sound is kept.
    std::function<std::int32_t(std::int32_t key, const std::uint8_t* wave, std::size_t size)> addWave;
    // How many elements each node list of the part holds: a model for an
    // element the list does not hold is dropped.
    std::uint32_t nodeListSizes[kNodeListCount] = {0, 0, 0};
    // How many sub-model entries (end styles) the part holds.
    std::uint32_t subModelEntries = 0;
};

// Reads the stream into `models` (emptied first). E_FAIL, with one line in
// the boot log naming the tag and offset, for a stream that ends without
// its end record, a record that runs past the data, a record shorter than
// its layout, a model blob that does not fit its packed format, a page
// size out of range or a page level the texture pages' byte budget refuses;
// the models are then emptied (the pages keep what was drawn before the
// fault).
HRESULT ReadStructureModelStream(CXDevice* device, const std::uint8_t* data, std::size_t size,
                                 const StructureStreamOptions& options, CStructureModelSet& models);
