// Snapshots kept by a list of field pairs: the listed fields go into the
// snapshot (arrays whole, values converted as an assignment would) and come
// back from it; nothing else is written either way.
#include "layout/objects/base/undo/undo_fields.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Thing {
    float speed = 0.0f;
    bool reversed = false;
    std::int32_t curve[3] = {};
    std::int32_t notKept = 0;
};

struct ThingSnapshot {
    double speed;
    std::uint8_t reversed;
    std::int32_t curve[3];
    std::int32_t spare;
};

constexpr auto kThingFields = std::tuple{
    UndoField(&Thing::speed, &ThingSnapshot::speed),
    UndoField(&Thing::reversed, &ThingSnapshot::reversed),
    UndoField(&Thing::curve, &ThingSnapshot::curve),
};

} // namespace

TEST(UndoFields, TheListedFieldsGoIntoTheSnapshotAndComeBack)
{
    Thing thing;
    thing.speed = 2.5f;
    thing.reversed = true;
    thing.curve[0] = 7;
    thing.curve[2] = -9;
    thing.notKept = 42;
    const ThingSnapshot saved = MakeUndoSnapshot<ThingSnapshot>(thing, kThingFields);
    EXPECT_EQ(saved.speed, 2.5);
    EXPECT_EQ(saved.reversed, 1);
    EXPECT_EQ(saved.curve[0], 7);
    EXPECT_EQ(saved.curve[1], 0);
    EXPECT_EQ(saved.curve[2], -9);
    EXPECT_EQ(saved.spare, 0); // not listed: 0

    Thing changed;
    changed.speed = 9.0f;
    changed.curve[1] = 5;
    changed.notKept = 3;
    RestoreUndoSnapshot(changed, saved, kThingFields);
    EXPECT_EQ(changed.speed, 2.5f);
    EXPECT_TRUE(changed.reversed);
    EXPECT_EQ(changed.curve[0], 7);
    EXPECT_EQ(changed.curve[1], 0);
    EXPECT_EQ(changed.curve[2], -9);
    EXPECT_EQ(changed.notKept, 3); // not listed: left alone
}
