/*
 * Keeps one product record for each pair of kind code and maker code. The records sit in an
 * intrusive list, which is what deletes them, and a vector sorted by a packed 64-bit key finds
 * them by binary search. Adding searches first and reuses the position found, so list and index
 * grow together.
 */
#include "layout/parts/parts_product.h"

#include <algorithm>

namespace {

std::uint64_t ProductKey(std::uint32_t kindCode, std::uint32_t makerCode)
{
    // The kind code fills the high half, so the index sorts by kind first: kind 2 with maker 5
    // gives 0x200000005. The cast must precede the shift, which would be undefined on 32 bits.
    return static_cast<std::uint64_t>(kindCode) << 32 | makerCode;
}

} // namespace

CPartsProduct::CPartsProduct(std::uint32_t kindCode, std::uint32_t makerCode, std::u16string_view name)
    : m_kindCode(kindCode), m_makerCode(makerCode)
{
    m_name.SetText(name);
}

CPartsProductRegistry::~CPartsProductRegistry()
{
    Clear();
}

std::size_t CPartsProductRegistry::LowerBound(std::uint64_t key) const
{
    return static_cast<std::size_t>(std::lower_bound(m_index.begin(), m_index.end(), key,
                                                     [](const auto& entry, std::uint64_t k) { return entry.key < k; }) -
                                    m_index.begin());
}

CPartsProduct* CPartsProductRegistry::Find(std::uint32_t kindCode, std::uint32_t makerCode) const
{
    std::uint64_t key = ProductKey(kindCode, makerCode);
    std::size_t at = LowerBound(key);
    return at < m_index.size() && m_index[at].key == key ? m_index[at].product : nullptr;
}

CPartsProduct* CPartsProductRegistry::FindOrAdd(std::uint32_t kindCode, std::uint32_t makerCode,
                                                std::u16string_view name)
{
    std::uint64_t key = ProductKey(kindCode, makerCode);
    std::size_t at = LowerBound(key);
    if (at < m_index.size() && m_index[at].key == key)
        return m_index[at].product;
    auto* product = new CPartsProduct(kindCode, makerCode, name);
    product->InsertHead(&m_head);
    // Linking left the index alone, so `at` is still the lower bound and inserting there keeps the
    // order.
    m_index.insert(m_index.begin() + static_cast<std::ptrdiff_t>(at), IndexEntry{key, product});
    return product;
}

CPartsProduct* CPartsProductRegistry::FindByMaker(std::uint32_t makerCode) const
{
    for (const IndexEntry& entry : m_index) {
        // The cast keeps the low half, the maker code. The index is not ordered by it, hence the
        // scan.
        if (static_cast<std::uint32_t>(entry.key) == makerCode)
            return entry.product;
    }
    return nullptr;
}

void CPartsProductRegistry::Clear()
{
    m_index.clear();
    CLinkTree::DeleteChain(m_head);
    m_head = nullptr;
}
