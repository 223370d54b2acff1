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

class CLinkTree {
public:
    CLinkTree() = default;
    CLinkTree(const CLinkTree&) = delete;
    CLinkTree& operator=(const CLinkTree&) = delete;
    // Unlinks the node and deletes its children (after the derived destructors).
    virtual ~CLinkTree();

    // The insert operations expect a node that is in no list.
    virtual void InsertHead(CLinkTree** head);
    virtual void InsertTail(CLinkTree** head);
    virtual void InsertAfter(CLinkTree* node);
    virtual void InsertBefore(CLinkTree* node);
    virtual void AttachFirstChild(CLinkTree* parent);
    virtual void AttachLastChild(CLinkTree* parent);
    virtual void Unlink();
    virtual CLinkTree* GetFirst();
    virtual CLinkTree* GetLast();
    virtual CLinkTree* GetNext() { return m_next; }
    virtual CLinkTree* GetPrev() { return m_prev; }
    virtual CLinkTree* GetFirstChild() { return m_firstChild; }
    virtual CLinkTree* GetParent() { return m_parent; }

    // Deletes `node` and every node after it in its list.
    static void DeleteChain(CLinkTree* node);
    // Number of nodes from `node` to the end of its list; 0 for null.
    static int CountChain(const CLinkTree* node);

    // Address of the head pointer of the list holding this node, or null.
    CLinkTree** GetListHead() const { return m_listHead; }

protected:
    CLinkTree* m_next = nullptr;
    CLinkTree* m_prev = nullptr;
    CLinkTree* m_firstChild = nullptr;
    CLinkTree* m_parent = nullptr;
    CLinkTree** m_listHead = nullptr;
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
