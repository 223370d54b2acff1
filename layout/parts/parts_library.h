#pragma once
// CPartsLibrary: a catalogue of part templates, owned in an intrusive list
// and found by key through an index kept sorted as unsigned 32-bit values.
// The application holds two: structure and track parts keyed by part id,
// and train parts keyed by type id x 0x10000 + train id.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/link_tree.h"

class CKZRParts;
class CKZRTrainParts;
class CPackagePartStores;
class CPartsProductRegistry;

class CPartsLibrary {
public:
    CPartsLibrary() = default;
    CPartsLibrary(const CPartsLibrary&) = delete;
    CPartsLibrary& operator=(const CPartsLibrary&) = delete;
    ~CPartsLibrary();

    // Where structure parts file their products (none: parts get no product).
    void SetProductRegistry(CPartsProductRegistry* products) { m_products = products; }

    // Reads one structure part into a new template, links and indexes it.
    // Null, with the library unchanged, for a blob without a part id, an id
    // already indexed, or a blob the reader refuses.
    CKZRParts* AddParts(const std::uint8_t* blob, std::size_t size);
    // The same for one train part, keyed by its train key.
    CKZRTrainParts* AddTrainParts(const std::uint8_t* blob, std::size_t size);

    // The template of a key, or null: a structure part by part id, a train
    // part by its full train key or by its two ids.
    CKZRParts* Find(std::uint32_t partId) const;
    CKZRTrainParts* FindTrainKey(std::uint32_t key) const;
    CKZRTrainParts* FindTrain(std::uint32_t typeId, std::uint32_t trainId) const;

    // Removes a train template by its key; false (nothing changed) when the
    // key is not indexed.
    bool Remove(CKZRTrainParts* train);
    // Empties the index, then unlinks and destroys every template.
    void Clear();

    // Every part of the package's structure store / train store that is not
    // in the library yet. False when the stores do not open.
    bool LoadPackageParts(CPackagePartStores& package);
    bool LoadPackageTrains(CPackagePartStores& package);

    // Templates in the entries list whose kind code equals the given one.
    int CountPartsOfKind(std::uint32_t kindCode) const;

    std::size_t GetCount() const { return m_index.size(); }
    // The newest template first; walk with GetNext.
    CLinkTree* GetHead() const { return m_head; }
    // The key at an index position (ascending), for callers that list.
    std::uint32_t GetKeyAt(std::size_t position) const { return m_index[position].key; }

private:
    struct IndexEntry {
        std::uint32_t key;
        CLinkTree* entry;
    };
    // The keys a store load has added so far, in a table open by address
    // (a free slot holds 0; key 0 is kept apart).
    class LoadedKeys {
    public:
        void Prepare(std::size_t count);
        bool Has(std::uint32_t key) const;
        void Add(std::uint32_t key);
        void Release();

    private:
        std::size_t SlotOf(std::uint32_t key) const;
        std::vector<std::uint32_t> m_slots;
        std::size_t m_count = 0;
        bool m_zero = false;
    };
    class StoreLoad;

    std::size_t LowerBound(std::uint32_t key) const;
    bool Contains(std::uint32_t key) const;
    CLinkTree* FindEntry(std::uint32_t key) const;
    void Insert(std::uint32_t key, CLinkTree* entry);

    CLinkTree* m_head = nullptr;
    // Sorted by key, except during a store load: the parts it adds join the
    // end in the order read (a store of ids in no order would otherwise move
    // half the index for every part) and are sorted in when it ends.
    std::vector<IndexEntry> m_index;
    std::size_t m_sortedCount = 0;
    bool m_loading = false;
    LoadedKeys m_loadedKeys;
    CPartsProductRegistry* m_products = nullptr;
    // The outline lines of the template being read, room made once for all.
    std::vector<float> m_outlineLines;
};

// Number of nodes from the head to the end of its list (0 for none).
int CountListEntries(const CLinkTree* head);
