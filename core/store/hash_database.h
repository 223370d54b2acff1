#pragma once
// A set of 64-bit keys kept sorted ascending; each key owns a small record
// whose other members start zero.
#include <cstdint>
#include <vector>

struct HashDatabaseRecord {
    std::uint64_t key = 0;
    std::uint64_t reserved[3] = {};
};

class CHashDatabase {
public:
    CHashDatabase() = default;
    virtual ~CHashDatabase() = default;

    // The record with `key`, or null.
    HashDatabaseRecord* Find(std::uint64_t key);
    // The record with `key`, inserted in key order when absent. The pointer
    // is valid until the next insertion.
    HashDatabaseRecord* Insert(std::uint64_t key);

    std::size_t GetCount() const { return m_records.size(); }
    void Clear() { m_records.clear(); }

private:
    std::vector<HashDatabaseRecord> m_records;
};
