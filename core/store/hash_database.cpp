/*
 * Finds and inserts records by binary search over one sorted vector, so both methods rely on the
 * ascending, duplicate-free keys that insertion keeps.
 */
#include "core/store/hash_database.h"

#include <algorithm>

namespace {
bool KeyLess(const HashDatabaseRecord& record, std::uint64_t key)
{
    return record.key < key;
}
} // namespace

HashDatabaseRecord* CHashDatabase::Find(std::uint64_t key)
{
    auto it = std::lower_bound(m_records.begin(), m_records.end(), key, KeyLess);
    return it != m_records.end() && it->key == key ? &*it : nullptr;
}

HashDatabaseRecord* CHashDatabase::Insert(std::uint64_t key)
{
    auto it = std::lower_bound(m_records.begin(), m_records.end(), key, KeyLess);
    if (it == m_records.end() || it->key != key) {
        HashDatabaseRecord record;
        record.key = key;
        // Inserting at the lower bound keeps the order; records behind it shift up.
        it = m_records.insert(it, record);
    }
    return &*it;
}
