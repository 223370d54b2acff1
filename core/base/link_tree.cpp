/*
 * Links nodes into doubly linked lists whose head pointer lives elsewhere, and keeps a growable
 * table of distinct pointers. Inserting copies the parent and head address from a neighbour, so a
 * node can later unlink itself without being told its list. A tree is the same list hung on a
 * parent's first-child field. The table is separate: Init must set the entry width before Add can
 * store anything.
 */
#include "core/base/link_tree.h"

#include <algorithm>
#include <cstring>

CLinkTree::~CLinkTree()
{
    CLinkTree::Unlink();
    // Each child unlinks itself from our child list as it goes, so the
    // next node is taken before the child is deleted.
    CLinkTree* child = m_firstChild;
    while (child) {
        CLinkTree* next = child->m_next;
        delete child;
        child = next;
    }
    m_firstChild = nullptr;
}

// The old first node supplies the parent. In an empty list there is none to ask, so m_parent stays
// as it was and the attach methods set it themselves.
void CLinkTree::InsertHead(CLinkTree** head)
{
    if (!head)
        return;
    if (CLinkTree* old = *head) {
        old->m_prev = this;
        m_next = old;
        m_parent = old->m_parent;
    }
    *head = this;
    m_listHead = head;
}

void CLinkTree::InsertTail(CLinkTree** head)
{
    if (!head)
        return;
    if (!*head) {
        InsertHead(head);
        return;
    }
    if (CLinkTree* last = (*head)->GetLast())
        InsertAfter(last);
}

// A node that is in no list has no head address to pass on, so nothing is inserted next to it.
void CLinkTree::InsertAfter(CLinkTree* node)
{
    if (!node || !node->m_listHead)
        return;
    m_next = node->m_next;
    m_prev = node;
    if (node->m_next)
        node->m_next->m_prev = this;
    node->m_next = this;
    m_parent = node->m_parent;
    m_listHead = node->m_listHead;
}

void CLinkTree::InsertBefore(CLinkTree* node)
{
    if (!node || !node->m_listHead)
        return;
    // Going in front of the first node changes the head pointer too, which InsertHead does.
    if (!node->m_prev) {
        InsertHead(node->m_listHead);
        return;
    }
    m_next = node;
    m_prev = node->m_prev;
    node->m_prev->m_next = this;
    node->m_prev = this;
    m_parent = node->m_parent;
    m_listHead = node->m_listHead;
}

void CLinkTree::AttachFirstChild(CLinkTree* parent)
{
    if (!parent)
        return;
    InsertHead(&parent->m_firstChild);
    // Set after the insert, because an empty child list has no sibling to take the parent from.
    m_parent = parent;
}

void CLinkTree::AttachLastChild(CLinkTree* parent)
{
    if (!parent)
        return;
    InsertTail(&parent->m_firstChild);
    m_parent = parent;
}

void CLinkTree::Unlink()
{
    if (!m_listHead || !*m_listHead)
        return;
    // Without a predecessor the node should be first, so the head moves on to its successor; the
    // comparison leaves a head that points at another node alone.
    if (m_prev)
        m_prev->m_next = m_next;
    else if (*m_listHead == this)
        *m_listHead = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    // Cleared links make a second Unlink do nothing and let the node be inserted again. Its
    // children stay attached.
    m_next = nullptr;
    m_prev = nullptr;
    m_listHead = nullptr;
    m_parent = nullptr;
}

CLinkTree* CLinkTree::GetFirst()
{
    CLinkTree* node = this;
    while (node->m_prev)
        node = node->m_prev;
    return node;
}

CLinkTree* CLinkTree::GetLast()
{
    CLinkTree* node = this;
    while (node->m_next)
        node = node->m_next;
    return node;
}

void CLinkTree::DeleteChain(CLinkTree* node)
{
    while (node) {
        // Read before the delete, whose destructor unlinks the node and frees it.
        CLinkTree* next = node->m_next;
        delete node;
        node = next;
    }
}

int CLinkTree::CountChain(const CLinkTree* node)
{
    int count = 0;
    for (; node; node = node->m_next)
        ++count;
    return count;
}

// [SECTION] CPointerTable

void CPointerTable::Init(std::uint64_t width)
{
    m_width = width;
    Resize(128);
}

// A linear search, so the cost grows with the table. An empty entry met before the pointer itself
// is taken at once.
int CPointerTable::Add(void* pointer)
{
    for (int i = 0; i <= m_lastIndex; ++i) {
        void* entry = EntryAt(static_cast<std::uint32_t>(i));
        if (entry == pointer)
            return i;
        if (!entry) {
            SetEntry(static_cast<std::uint32_t>(i), pointer);
            return i;
        }
    }
    ++m_lastIndex;
    // Index 128 in a table of 128 entries is the first that does not fit, so the table grows to
    // 192.
    if (static_cast<std::uint32_t>(m_lastIndex) == m_capacity)
        Resize(m_capacity + 64);
    SetEntry(static_cast<std::uint32_t>(m_lastIndex), pointer);
    return m_lastIndex;
}

void CPointerTable::Resize(std::uint32_t count)
{
    if (m_width == 0 || count == 0)
        return;
    // make_unique zeroes the new bytes, so entries beyond the copied ones read as null.
    auto entries = std::make_unique<std::byte[]>(static_cast<std::size_t>(count) * m_width);
    std::size_t keep = static_cast<std::size_t>(std::min(m_capacity, count)) * m_width;
    if (keep)
        std::memcpy(entries.get(), m_entries.get(), keep);
    m_entries = std::move(entries);
    m_capacity = count;
}

void CPointerTable::Free()
{
    m_entries.reset();
    m_capacity = 0;
}

void* CPointerTable::GetAt(int index) const
{
    // Resize can shrink the table below the last index, hence the check against the capacity as
    // well.
    if (index < 0 || index > m_lastIndex || static_cast<std::uint32_t>(index) >= m_capacity)
        return nullptr;
    return EntryAt(static_cast<std::uint32_t>(index));
}

// Entries narrower than a pointer cannot hold one; such a table is a caller
// error and reads as empty rather than touching memory it does not own.
void* CPointerTable::EntryAt(std::uint32_t index) const
{
    void* pointer = nullptr;
    // Copied bytewise because the width may be any number, which can leave entries unaligned for a
    // pointer.
    if (m_width >= sizeof(void*) && index < m_capacity)
        std::memcpy(&pointer, m_entries.get() + index * m_width, sizeof(void*));
    return pointer;
}

void CPointerTable::SetEntry(std::uint32_t index, void* pointer)
{
    if (m_width >= sizeof(void*) && index < m_capacity)
        std::memcpy(m_entries.get() + index * m_width, &pointer, sizeof(void*));
}
