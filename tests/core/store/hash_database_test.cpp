/*
 * Inserts 64-bit keys, repeats included, and checks that every key is stored once and stays
 * findable.
 */
#include "core/store/hash_database.h"

#include <gtest/gtest.h>

namespace {

TEST(HashDatabase, InsertKeepsKeysUniqueAndFindable)
{
    CHashDatabase db;
    EXPECT_EQ(db.Find(5), nullptr);
    // 5 and 0xFFFFFFFF00000001 come twice, so six inserts leave four records, the key 0 among
    // them.
    const std::uint64_t keys[] = {0xFFFFFFFF00000001ull, 5, 0, 5, (std::uint64_t{7} << 32) | 3, 0xFFFFFFFF00000001ull};
    for (std::uint64_t key : keys) {
        HashDatabaseRecord* record = db.Insert(key);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->key, key);
        EXPECT_EQ(record->reserved[0], 0u);
    }
    EXPECT_EQ(db.GetCount(), 4u);
    for (std::uint64_t key : keys)
        EXPECT_EQ(db.Find(key)->key, key);
    EXPECT_EQ(db.Find(6), nullptr);
    EXPECT_EQ(db.Find(0xFFFFFFFFFFFFFFFFull), nullptr);
}

} // namespace
