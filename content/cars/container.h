#pragma once
// Container models: the loads (freight containers, parcels, road vehicles)
// that freight cars carry on their container places, the table of container
// types, and the application's list of models with the store that keeps
// their data between runs.
//
// Index
//   [SECTION] Container types
//   [SECTION] Model
//   [SECTION] Model list and store
//   [SECTION] Container files
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/app/app_services.h"
#include "core/base/link_tree.h"
#include "core/base/render_handle.h"
#include "core/base/result.h"
#include "core/store/data_store.h"
#include "layout/parts/train_parts.h"
#include "layout/parts/train_source.h"

namespace platform {
class Bitmap;
}

// [SECTION] Container types
struct ContainerTypeRow {
    std::int32_t previewWidth; // pixels in the container editor's side view
    std::int32_t previewHeight;
    float length; // layout units along the car
    float height;
    std::int32_t label; // interface text number; its text names the type
};
constexpr int kContainerTypeCount = 16;
extern const ContainerTypeRow ContainerTypeInfo[kContainerTypeCount];
// The row of a type; types outside the table read as the empty type 0.
const ContainerTypeRow& GetContainerType(std::int32_t type);
// "20ft", "荷物" ...; empty for a type without a label.
std::u16string GetContainerTypeLabel(std::int32_t type);

// [SECTION] Model
class CContainer : public CLinkTree {
public:
    // Record tags of the model data.
    enum Tag : std::uint32_t {
        kTagName = 0x801001,
        kTagValueA = 0x801002,
        kTagValueB = 0x801003,
        kTagVersion = 0x801004,
        kTagComment = 0x801005,
        kTagAuthor = 0x801006,
        kTagType = 0x801007,
        kTagPreview = 0x801020,
        kTagTexture = 0x801101,
        kTagMesh = 0x801102,
        kTagEnd = 0x801FFF, // this tag and every higher one end the data
    };
    static constexpr int kKeyLength = 47; // units before the terminating zero
    static constexpr int kTextureId = 0x801101;

    CContainer();
    ~CContainer() override;
    CContainer(const CContainer&) = delete;
    CContainer& operator=(const CContainer&) = delete;

    // Fills the model from its data. Every record must lie inside the data
    // and hold at least what its tag needs: otherwise nothing of the model
    // can be trusted and E_FAIL comes back. Pictures that do not decode and
    // a mesh that does not build leave the model without them. The mesh is
    // a car model and the texture a car texture (the same records as a
    // train part's), made by the makers the render layer installs for the
    // car parts (MakeTrainModel, GetTrainTextureServices); without them the
    // model keeps its data only. `device` may be null: the texture and mesh
    // then reach the device when first drawn.
    HRESULT ParseModel(const std::uint8_t* blob, std::size_t length, RenderDeviceHandle device);

    CContainer* NextModel() { return static_cast<CContainer*>(GetNext()); }
    std::u16string GetKey() const { return key; }

    char16_t name[32] = {};
    std::int32_t valueA = 0;
    float valueB = 0.0f;
    std::int64_t version = 0;
    char16_t comment[64] = {};
    char16_t author[16] = {};
    std::int32_t type = 0;
    std::int32_t textureWidth = 0;
    std::int32_t textureHeight = 0;
    char16_t key[48] = {};
    std::uint32_t previewValues[2] = {0, 0};
    std::int32_t used = 0;
    std::unique_ptr<platform::Bitmap> preview;
    // What the car drawing draws (DrawContainerModel): none when the
    // record is missing, does not build or no maker is installed.
    std::unique_ptr<CTrainModel> mesh;
    TrainTexturePtr texture{nullptr, nullptr};

private:
    void MakeKey();
};

// [SECTION] Model list and store
class CContainerList : public ContainerListService {
public:
    static constexpr const char16_t* kStoreName = u"QJcntmdl";
    static constexpr int kMaxFolderLength = 259;

    CContainerList();
    ~CContainerList() override;
    CContainerList(const CContainerList&) = delete;
    CContainerList& operator=(const CContainerList&) = delete;

    // The store's folder below the application-data folder ("/oteran/kzrqj").
    void SetFolder(std::u16string_view folder) override;
    // Rebuilds the list from the store. An entry that cannot be read or
    // parsed is left out with a log line; the rest load.
    HRESULT LoadAll();
    // Adds a model from its data: an equal or newer listed model of the same
    // author and name wins (0, nothing changes); otherwise the data goes to
    // the store and, once it is there, the model replaces the listed ones.
    // A store that cannot take the data leaves the list as it was.
    // `notAModel`, when given, tells data that is no container model (or
    // one without author and name) from a store that failed.
    HRESULT Import(const std::uint8_t* blob, std::size_t length, bool* notAModel = nullptr);
    // True when the store holds the key at `version` or a newer one.
    bool IsStored(const char16_t* key, std::int64_t version);
    // Removes the key from the store and then from the list; a model that
    // is listed but not stored stays.
    HRESULT Delete(const char16_t* key);
    CContainer* Find(const char16_t* key) const;
    void DeleteAll();
    CContainer* GetFirst() const { return static_cast<CContainer*>(m_head); }
    int GetCount() const;

    int ClearUsedMarks() override;
    int MarkUsed(const char16_t* key) override;
    int CountUsed() const override;
    CContainer* FirstUsed();
    CContainer* NextUsed();

    CDataStore* OpenStore();
    HRESULT ReadStored(const char16_t* key, std::vector<std::uint8_t>& data);
    HRESULT CloseStore();

    // ContainerListService
    void Load() override { LoadAll(); }
    void Clear() override { DeleteAll(); }
    bool FirstUsedModel(std::u16string& key, std::int64_t& version) override;
    bool NextUsedModel(std::u16string& key, std::int64_t& version) override;
    bool OpenModelStore() override { return OpenStore() != nullptr; }
    HRESULT ReadStoredModel(const char16_t* key, std::vector<std::uint8_t>& data) override
    {
        return ReadStored(key, data);
    }
    HRESULT CloseModelStore() override { return CloseStore(); }
    bool IsStoredModel(const char16_t* key, std::int64_t version) override { return IsStored(key, version); }
    HRESULT ImportModel(const std::uint8_t* blob, std::size_t length) override { return Import(blob, length); }

    // The device that new models' meshes and textures are made for; null
    // until the viewer's device exists.
    void SetDevice(RenderDeviceHandle device) { m_device = device; }

private:
    HRESULT SetupAndOpen(CDataStore& store) const;
    void Append(CContainer* model);

    CLinkTree* m_head = nullptr; // owned chain of CContainer
    CContainer* m_cursor = nullptr;
    CDataStore m_store;
    std::u16string m_folder;
    RenderDeviceHandle m_device = nullptr;
};

// [SECTION] Container files
// A ".cnt" file: "$%&" and a zero byte, 4 unread bytes, the 32-bit seed, 4
// unread bytes, then the model data with every byte XORed with the low byte
// of the next value of CRandom seeded with the seed.
constexpr std::size_t kContainerFileHeader = 16;
// XORs `count` bytes with the generator's sequence for `seed`; applying it
// twice gives the bytes back.
void XorContainerBytes(std::uint8_t* bytes, std::size_t count, std::int32_t seed);
// Unscrambles a whole file's bytes in place; false (and nothing changed)
// when they are shorter than the header or lack the magic.
bool UnscrambleContainerFile(std::vector<std::uint8_t>& bytes);
// Why a ".cnt" file added nothing.
enum class ContainerFileProblem {
    None,
    Unreadable, // the file cannot be read
    NotAModel,  // no container file (magic) or no container model in it
    NotStored,  // the container store did not take the model
};
// Reads a ".cnt" file and imports its model into `list`. A file that cannot
// be read or lacks the magic adds nothing (E_FAIL, one log line); `problem`,
// when given, says why nothing was added.
HRESULT ImportContainerFile(CContainerList& list, const char16_t* path, ContainerFileProblem* problem = nullptr);
