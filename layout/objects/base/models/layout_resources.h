#pragma once
// Data files a layout carries: pictures, sounds, texts, models, JSON and
// sprite clusters, each a COptionResource in a COptionResourceList. A
// document has two lists (the user's layout resources and the system
// resources the land and sky fill with their pictures); each train has one.
// A list stores itself in the layout file as chunk records.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/link_tree.h"
#include "core/base/result.h"

class CChunkRecord;
class CDiskFile;
class CGPicture;
class OlderBytes;

// The kinds of data an item holds.
enum OptionResourceKind : std::int32_t {
    kResourceData = 0,
    kResourceBmp = 1,
    kResourceWave = 2,
    kResourcePng = 3,
    kResourceText = 4,
    kResourceModel = 5,
    kResourceJson = 6,
    kResourcePngCluster = 7,
    kResourceTexture = 8,
    kResourceJpeg = 9,
};

// The classes derived from the kinds; the pickers filter by class.
enum OptionResourceClass : std::int32_t {
    kResourceClassNone = 0,
    kResourceClassPicture = 1,
    kResourceClassText = 2,
    kResourceClassSound = 3,
    kResourceClassModel = 4,
    kResourceClassJson = 5,
    kResourceClassCluster = 6,
};

// Chunk tags of a stored list.
enum OptionResourceTag : std::uint32_t {
    kResourceListBegin = 0x60000,
    kResourceListEnd = 0x60001,
    kResourceListHeaderEnd = 0x600FF,
    kResourceItemBegin = 0x60100,
    kResourceItemNames = 0x60103,
    kResourceItemData = 0x60104,
    kResourceItemPicture = 0x60105,
    kResourceItemEnd = 0x601FF,
};

// The kind's name as the user sees it ("data" for an unknown kind).
const char* ResourceKindName(std::int32_t kind);
// The filter of the import dialog for the kind ("リソース(*.*)" for others).
const char16_t* ResourceKindFilter(std::int32_t kind);

class COptionResource : public CLinkTree {
public:
    COptionResource() = default;
    // Copies id, kind, class, the texts and the data; the sizes come from
    // the data again.
    explicit COptionResource(const COptionResource& other);
    ~COptionResource() override = default;
    COptionResource& operator=(const COptionResource&) = delete;

    // Sets the name, its UTF-8 copy and the display label.
    void SetName(const std::u16string& name);
    // Sets the kind, copies the bytes and analyses them.
    void SetData(std::int32_t kind, const void* bytes, std::size_t length);
    // Derives the class and the picture or sound sizes from kind and data.
    void Analyse();
    // E_FAIL (data emptied) for no bytes.
    HRESULT CreateFromBytes(std::int32_t newId, const std::u16string& newName, std::int32_t newKind, const void* bytes,
                            std::size_t length);
    // The picture's pixels as kind 8; an empty picture empties the data.
    HRESULT CreateFromPicture(std::int32_t newId, const std::u16string& newName, const CGPicture& picture);
    // A 32-bit picture of the item's size; the pixels are copied when they
    // are 32-bit and the data holds them all. False when nothing was copied.
    bool CopyToPicture(CGPicture& picture) const;
    // The display label "[id] name kind-name sizebytes".
    void UpdateLabel();

    COptionResource* Next() { return static_cast<COptionResource*>(GetNext()); }

    std::int32_t id = 0;
    std::int32_t kind = kResourceData;
    std::int32_t resourceClass = kResourceClassNone;
    std::u16string name;
    std::string nameUtf8;
    std::string label;
    std::vector<std::uint8_t> data;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t rgbOrder = 1;
    std::int32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
};

class COptionResourceList {
public:
    COptionResourceList() = default;
    ~COptionResourceList() { Release(); }
    COptionResourceList(const COptionResourceList&) = delete;
    COptionResourceList& operator=(const COptionResourceList&) = delete;

    // A new item at the end with the next id.
    COptionResource* AddNew();
    HRESULT DeleteById(std::int32_t id);
    // Appends copies of the other list's items, each put at the head in
    // turn (so they end in reverse order), and takes its next id.
    void CopyFrom(const COptionResourceList& other);
    // Deletes every item; the next id stays.
    void Clear();
    // Deletes every item; the next id becomes 1.
    void Release();

    COptionResource* FindById(std::int32_t id) const;
    COptionResource* FindByName(const std::u16string& name) const;
    COptionResource* GetFirst() const { return static_cast<COptionResource*>(m_head); }
    int GetCount() const { return CLinkTree::CountChain(m_head); }
    std::int32_t GetNextId() const { return m_nextId; }
    void SetNextId(std::int32_t id) { m_nextId = id; }

    // Lets the user pick a file for the item with the id (a new item when
    // none has it). E_FAIL when cancelled, when the name is too long or the
    // file cannot be read; a new item is then removed again.
    HRESULT ImportResource(std::int32_t id, void* owner);
    // The same without the dialog: the file at `path`.
    HRESULT ImportFile(std::int32_t id, const std::u16string& path);

    // The resource manager (button and modal popup) and the edit popup of
    // one item, drawn with Dear ImGui (layout_resources_panel.cpp).
    void ResourceWindow();
    void EditPopup(COptionResource* item);

    HRESULT WriteChunks(CDiskFile& file) const;
    // Takes the list's own chunks; false for any other.
    bool ReadChunk(CChunkRecord& record);
    // The list in the older layout stream, from just after its block head up
    // to its end record 0x60002. 0, or -1 (one log line) when the stream ends
    // first or a length cannot be right; the item being read is then dropped.
    int ReadOldRecords(CDiskFile& file);
    // The list in the older memory form of older train data, from `cursor`'s
    // position up to its end record 0x9001; false as ReadOldRecords.
    bool ReadOldMemory(OlderBytes& cursor);

private:
    // Removes an item made for an import that did not happen.
    void DropNewItem(COptionResource* item);
    // Writes every chunk through `emit`; false at the first it refuses.
    bool EmitChunks(const std::function<bool(CChunkRecord&)>& emit) const;
    // A new item with the id placed after the item with the previous id (at
    // the head for 0); null, logged, when no item has the previous id.
    COptionResource* PlaceReadItem(std::int32_t id, std::int32_t previousId);

    CLinkTree* m_head = nullptr;
    std::int32_t m_nextId = 1;
    COptionResource* m_reading = nullptr;
    // The resource manager's selected row and its item's id (0: none).
    int m_selectedRow = -1;
    std::int32_t m_selectedId = 0;
    char m_editName[128] = {};
};

// The picker of the object and train panels: a button that opens a list of
// the items of one class (0: all); true when the user chose (the id set) or
// cleared the choice (id 0).
bool SelectResourcePopup(COptionResourceList& list, std::int32_t& id, std::int32_t resourceClass);

// Deletes an item (null: nothing). 0.
HRESULT DestroyItemPointer(COptionResource* item);

// Beside a list, for the viewer: its sound items with their sound keys and
// the sound-bank entries made for them. The run builds one for the layout's
// resources and one for each train's; bells, crossings and cars find their
// waves through them.
class ResourceIndex {
public:
    struct Entry {
        COptionResource* item = nullptr;
        std::int32_t soundKey = 0;
        std::int32_t dataSize = 0;
        // The wave the run's sound bank made of the item under the key (the
        // viewer's entry, opaque here); null when none was made.
        void* soundEntry = nullptr;
    };
    // Makes the sound-bank entry of an item under its key.
    using AddWave = std::function<void*(std::int32_t soundKey, const COptionResource& item)>;

    // Appends an entry for every sound item of `list` in list order, keyed
    // 0xF00000 + listNumber * 0x10000 + the entry's position (the sum taken
    // in 32 bits: owner ids of 0x8000 and more wrap instead of overflowing),
    // with the entry `addWave` makes (none without it).
    void BuildSounds(COptionResourceList& list, std::int32_t listNumber, const AddWave& addWave = {});
    // The sound-bank entry of the indexed item with the id or exact name;
    // null when there is none.
    void* FindDataById(std::int32_t id) const;
    void* FindDataByName(const std::u16string& name) const;
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    void Clear() { m_entries.clear(); }
    void Reset() { Clear(); }

private:
    std::vector<Entry> m_entries;
};
