#pragma once
// CDataStore: named, versioned blobs in two files. The index (".dsx") is a
// table of fixed-size entries passed through the order-0 arithmetic coder;
// the data file (".dsd") only ever grows, each payload appended scrambled
// with a byte key.
//
// The scramble is obfuscation, not security: it only keeps the payloads from
// being readable at a glance. Anyone with the program can undo it.
#include "core/base/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// One slot of the index table, the same 144 bytes in memory and inside the
// coded stream.
namespace platform {
class File;
}

struct DataStoreEntry {
    std::int64_t offset;      // where the payload starts in the data file
    std::uint32_t reserved8;  // written as 0
    std::uint32_t reserved12; // never written
    std::uint64_t size;
    std::int64_t version;
    std::uint8_t md5[16]; // digest of the payload before scrambling
    char16_t name[48];    // at most 47 units and a zero; empty: free slot
};
static_assert(sizeof(DataStoreEntry) == 144, "DataStoreEntry is a file record");

// The scramble key of the container model store. Every program that reads
// the same store must use the same value; only its low 8 bits take part.
constexpr std::uint32_t kContainerStoreKey = 0x5A3C96E1u;

class CDataStore {
public:
    static constexpr int kHeaderSize = 20;
    static constexpr int kInitialSlots = 200;
    static constexpr int kGrowSlots = 128;
    static constexpr int kIndexPadding = 16384;
    static constexpr int kMaxNameLength = 47;

    CDataStore();
    ~CDataStore();
    CDataStore(const CDataStore&) = delete;
    CDataStore& operator=(const CDataStore&) = delete;

    // subPath null: the program's "data" folder (relative to the current
    // folder); otherwise the user's application-data folder followed by
    // subPath, which begins with a separator.
    bool Setup(const char16_t* name, std::uint32_t key, const char16_t* subPath);
    // The same store over bytes in memory: `index` and `data` stand for the
    // two files, hold their bytes exactly and must outlive the store. An
    // empty `index` reads as a missing index file. A damaged index leaves no
    // copy beside it (there is no folder to put it in).
    bool SetupInMemory(const char16_t* name, std::uint32_t key, std::vector<std::uint8_t>& index,
                       std::vector<std::uint8_t>& data);
    HRESULT Open();
    void ResetIndex();

    int Find(const char16_t* name) const;
    // The payload of slot n, unscrambled. An empty payload gives an empty
    // vector and S_OK without touching the data file.
    HRESULT Read(int n, std::vector<std::uint8_t>& data);
    // The caller's bytes are not changed; the scrambled copy goes straight to
    // the file. A name longer than kMaxNameLength units is refused (E_FAIL).
    HRESULT Write(const char16_t* name, std::int64_t version, const void* data, std::uint64_t size);
    void Remove(int n);
    HRESULT SaveIndex();
    // Saves the index and empties the table. When the index cannot be saved
    // the table stays, so that nothing is silently lost, and E_FAIL comes back.
    HRESULT Close();

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const DataStoreEntry& GetEntry(int n) const { return m_entries[n]; }
    int GetChangeCount() const { return m_changeCount; }
    bool IsInProgramFolder() const { return m_inProgramFolder; }
    const std::u16string& GetIndexPath() const { return m_indexPath; }
    const std::u16string& GetDataPath() const { return m_dataPath; }

private:
    platform::File* DataFile(bool create, std::int64_t& size);
    // Appends the payload scrambled at the data file's end; its offset there.
    bool AppendPayload(const std::uint8_t* src, std::uint64_t size, std::uint64_t& offset);
    void CloseDataFile();
    std::int32_t HeaderCount() const;
    void SetHeaderCount(std::int32_t count);
    // Finding a name or a free slot must not walk the table: a store of a
    // few thousand small items spent most of each read and write there.
    void IndexNames();
    int FirstFreeSlot();

    // A slot number stands for the name in its slot: the set of used slots
    // is searched by name, reads the names where the table holds them
    // (wherever the table moves as it grows) and copies none of them.
    struct SlotNameHash {
        using is_transparent = void;
        const std::vector<DataStoreEntry>* entries;
        std::size_t operator()(std::u16string_view name) const;
        std::size_t operator()(int slot) const;
    };
    struct SlotNameEqual {
        using is_transparent = void;
        const std::vector<DataStoreEntry>* entries;
        bool operator()(int a, int b) const;
        bool operator()(std::u16string_view name, int slot) const;
        bool operator()(int slot, std::u16string_view name) const { return (*this)(name, slot); }
    };

    std::u16string m_name;
    std::uint32_t m_key = 0;
    bool m_inProgramFolder = false;
    std::u16string m_indexPath;
    std::u16string m_dataPath;
    std::string m_dataNativePath; // asked before every item: converted once
    std::uint8_t m_header[kHeaderSize] = {};
    std::vector<DataStoreEntry> m_entries;
    // The lowest used slot of each name; the number of used slots; no slot
    // below m_freeFrom is free. An index read from a file may name one item
    // in two slots (this store never does): then removing the lower one
    // looks for the other.
    std::unordered_set<int, SlotNameHash, SlotNameEqual> m_slotByName{0, SlotNameHash{&m_entries},
                                                                      SlotNameEqual{&m_entries}};
    int m_usedSlots = 0;
    int m_freeFrom = 0;
    bool m_namesRepeat = false;
    int m_changeCount = 0;
    std::unique_ptr<platform::File> m_dataFile;
    // Set by SetupInMemory: the files' bytes, in place of the files.
    std::vector<std::uint8_t>* m_memoryIndex = nullptr;
    std::vector<std::uint8_t>* m_memoryData = nullptr;
    std::vector<std::uint8_t> m_block;
};
