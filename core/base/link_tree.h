#pragma once
// The intrusive list and tree node every listed object derives from, and the
// small table of distinct pointers used by the viewer's block lists.
//
// A list has no list object: it is the address of a head pointer owned by
// someone (a member, a global, or a parent's first-child field). Every node
// remembers that address so it can unlink itself, and deleting a node deletes
// the subtree hanging under it.
#include <cstddef>
#include <cstdint>
#include <memory>

class _im_linktree {
public:
    _im_linktree() = default;
    _im_linktree(const _im_linktree&) = delete;
    _im_linktree& operator=(const _im_linktree&) = delete;
    // Unlinks the node and deletes its children (after the derived destructors).
    virtual ~_im_linktree();

    // The insert operations expect a node that is in no list.
    virtual void InsertHead(_im_linktree** head);
    virtual void InsertTail(_im_linktree** head);
    virtual void InsertAfter(_im_linktree* node);
    virtual void InsertBefore(_im_linktree* node);
    virtual void AttachFirstChild(_im_linktree* parent);
    virtual void AttachLastChild(_im_linktree* parent);
    virtual void Unlink();
    virtual _im_linktree* GetFirst();
    virtual _im_linktree* GetLast();
    virtual _im_linktree* GetNext() { return m_next; }
    virtual _im_linktree* GetPrev() { return m_prev; }
    virtual _im_linktree* GetFirstChild() { return m_firstChild; }
    virtual _im_linktree* GetParent() { return m_parent; }

    // Deletes `node` and every node after it in its list.
    static void DeleteChain(_im_linktree* node);
    // Number of nodes from `node` to the end of its list; 0 for null.
    static int CountChain(const _im_linktree* node);

    // Address of the head pointer of the list holding this node, or null.
    _im_linktree** GetListHead() const { return m_listHead; }

protected:
    _im_linktree* m_next = nullptr;
    _im_linktree* m_prev = nullptr;
    _im_linktree* m_firstChild = nullptr;
    _im_linktree* m_parent = nullptr;
    _im_linktree** m_listHead = nullptr;
};

// A growable table of distinct pointers; a pointer keeps the index it got
// first. There is no removal.
class CPointerTable {
public:
    CPointerTable() = default;
    CPointerTable(const CPointerTable&) = delete;
    CPointerTable& operator=(const CPointerTable&) = delete;
    ~CPointerTable() { Free(); }

    // `width` is the entry size in bytes (a pointer: 8); allocates 128 zeroed entries.
    void Init(std::uint64_t width);
    // Index of `pointer`: its old one, the first empty entry, or a new one at the end.
    int Add(void* pointer);
    // Reallocates to `count` entries, keeping what fits and zeroing the rest.
    void Resize(std::uint32_t count);
    void Free();

    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint64_t GetWidth() const { return m_width; }
    // Index of the last used entry; -1 when empty.
    int GetLastIndex() const { return m_lastIndex; }
    // The pointer at `index`, or null outside 0..last index.
    void* GetAt(int index) const;

private:
    void* EntryAt(std::uint32_t index) const;
    void SetEntry(std::uint32_t index, void* pointer);

    std::uint32_t m_capacity = 0;
    std::uint64_t m_width = 0;
    std::unique_ptr<std::byte[]> m_entries;
    int m_lastIndex = -1;
};
