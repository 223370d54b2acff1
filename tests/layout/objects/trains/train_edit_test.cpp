// The train's setting commands: each edit is one undo group of its kind
// whose undo restores the value; values out of range, and values a setting
// already has where it says so, open no group.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "layout/objects/object_test_document.h"
#include "layout/objects/trains/train.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

// Keeps the kind of every group opened at the outermost level.
class KindDocument : public TestTreeDocument {
public:
    // Adds to the test document a record of group kinds, which stays in place when a group is
    // undone. That lets a test read the kind of the latest edit from the end of the list.
    KindDocument() : TestTreeDocument(8000, 8000) {}
    void BeginUndoGroup(std::int32_t kind) override
    {
        // The depth is tested before it grows, so only a group opened at depth 0 is recorded and
        // groups nested in it are not. While recording is off the short circuit leaves the depth
        // untouched.
        if (IsUndoRecording() && openDepth++ == 0)
            kinds.push_back(kind);
        TestTreeDocument::BeginUndoGroup(kind);
    }
    void EndUndoGroup() override
    {
        // The check for a positive depth keeps the count from going below zero when a group was
        // opened with recording off and closed with it on. A negative depth would hide the next
        // outermost group.
        if (IsUndoRecording() && openDepth > 0)
            --openDepth;
        TestTreeDocument::EndUndoGroup();
    }
    std::vector<std::int32_t> kinds;
    int openDepth = 0;
};

class TrainEditTest : public ::testing::Test {
protected:
    TrainEditTest()
    {
        trainPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(200, 0xF132)));
        doc.AddLayer(1);
        // Creating the train is wrapped in a group of its own, and its kind is then cleared, so
        // kinds holds only what the edits of a test open.
        doc.BeginUndoGroup(10);
        // The cast gives null if the tree made no train, so each test asserts the pointer before
        // using it.
        train = dynamic_cast<CKZRSYSTrain*>(doc.list.CreateObjectInTree(0, 1, trainPart, 0));
        doc.EndUndoGroup();
        doc.kinds.clear();
    }
    KindDocument doc;
    CKZRParts* trainPart = nullptr;
    CKZRSYSTrain* train = nullptr;
};

} // namespace

TEST_F(TrainEditTest, EachSettingIsOneGroupOfItsKindAndUndoRestoresIt)
{
    ASSERT_NE(train, nullptr);
    CKZRSYSTrain& t = *train;
    // Each value is read back as a double, so one comparison serves flags, numbers and text alike.
    // For text only the first character is read, so the new text must differ from the old in that
    // character.
    struct Case {
        const char* what;
        std::int32_t kind;
        std::function<void()> edit;
        std::function<double()> value; // what the edit changes, read back
    };
    // All cases run on the same train, each undone before the next. The two edits that read
    // optionFlags therefore start from the same flags.
    const Case cases[] = {
        {"number", 2000, [&] { t.EditSetTrainNumber(u"4321M"); }, [&] { return double(t.trainNumber[0]); }},
        {"memo", 2002, [&] { t.EditSetMemo(u"臨時"); }, [&] { return double(t.memo[0]); }},
        {"train code", 2010, [&] { t.EditSetTrainCode(6); }, [&] { return double(t.trainClass); }},
        {"no turn key", 2020, [&] { t.EditSetNoTurnKey(true); }, [&] { return double(t.optionFlags); }},
        {"no coupling", 2020, [&] { t.EditSetNoCoupling(true); }, [&] { return double(t.optionFlags); }},
        {"dummy", 2020, [&] { t.EditSetDummy(true); }, [&] { return double(t.dummy); }},
        {"underground light", 2020, [&] { t.EditSetUndergroundLightOff(true); },
         [&] { return double(t.undergroundLightOff); }},
        {"gauge", 2020, [&] { t.EditSetGauge(1); }, [&] { return double(t.wheelGauge); }},
        {"sound mode", 2020, [&] { t.EditSetSoundMode(0); }, [&] { return double(t.soundMode); }},
        {"sound radius", 2021, [&] { t.EditSetSoundRadius(750.0); }, [&] { return double(t.soundRadius); }},
        {"max speed", 2030, [&] { t.EditSetMaxSpeed(85.0f); }, [&] { return double(t.maxSpeedOverride); }},
        {"accel factor", 2030, [&] { t.EditSetAccelFactor(2.5f); }, [&] { return double(t.accelerationFactor); }},
        {"decel factor", 2030, [&] { t.EditSetDecelFactor(0.5f); }, [&] { return double(t.decelerationFactor); }},
        {"factor on voltage", 2030, [&] { t.EditSetFactorOnVoltage(true); }, [&] { return double(t.voltageControl); }},
        {"reverse formation", 2030, [&] { t.EditSetReverseFormation(true); }, [&] { return double(t.reverseLayout); }},
        {"reverse direction", 2030, [&] { t.EditSetReverseDirection(true); },
         [&] { return double(t.reverseDirection); }},
        {"auto start", 2030, [&] { t.EditSetAutoStart(true); }, [&] { return double(t.autoDeparture); }},
        {"start time", 2030, [&] { t.EditSetStartTime(1000000); }, [&] { return double(t.departureTime); }},
        {"target speed", 2030, [&] { t.EditSetTargetSpeed(1000); }, [&] { return double(t.targetSpeed); }},
        {"target distance", 2030, [&] { t.EditSetTargetDistance(10000); }, [&] { return double(t.targetDistance); }},
        {"standard curve", 2040,
         [&] {
             // Written straight to the field, outside any undo group, as a precondition of the
             // curve and not as the edit under test. Undo is only asked to bring back the curve
             // entry.
             t.maxSpeedOverride = 200.0f;
             t.EditSetStandardCurve();
         },
         [&] { return double(t.accelerationCurve[15]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 7.0 is a marker that the standard curve does not hold at entry 15. It makes the last
        // case a visible change and gives undo a definite value to restore.
        t.accelerationCurve[15] = 7.0f;
        const double before = c.value();
        const std::size_t groups = doc.groups.size();
        c.edit();
        // Without this check an edit that did nothing would pass the undo comparison below.
        EXPECT_NE(c.value(), before);
        // An assertion, because undoing after an edit that opened no group would take back
        // something else, and the later cases would start from a wrong state.
        ASSERT_EQ(doc.groups.size(), groups + 1);
        ASSERT_FALSE(doc.kinds.empty());
        EXPECT_EQ(doc.kinds.back(), c.kind);
        doc.Undo();
        EXPECT_EQ(c.value(), before);
    }
}

TEST_F(TrainEditTest, OutOfRangeOrUnchangedValuesOpenNoGroup)
{
    ASSERT_NE(train, nullptr);
    CKZRSYSTrain& t = *train;
    // Set directly so that 90.0 counts as unchanged in the list below, and so that a refused speed
    // which got through would show in the field afterwards.
    t.maxSpeedOverride = 90.0f;
    // NaN compares false with everything, so a range check that only looks for values too low or
    // too high lets it pass. It is neither in range nor equal to the current value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Several entries lie just past a limit: 1000001, 1001 and 10001 are refused, while the test
    // above has 1000000, 1000 and 10000 accepted, so those limits are inclusive. The entries that
    // pass a field back to its own setter test the unchanged value.
    const std::function<void()> ignored[] = {
        [&] { t.EditSetMaxSpeed(1000.5f); },
        [&] { t.EditSetMaxSpeed(-1.0f); },
        [&] { t.EditSetMaxSpeed(90.0f); },
        [&] { t.EditSetMaxSpeed(nan); },
        [&] { t.EditSetAccelFactor(10.5f); },
        [&] { t.EditSetDecelFactor(-0.1f); },
        [&] { t.EditSetAccelFactor(t.accelerationFactor); },
        [&] { t.EditSetGauge(2); },
        [&] { t.EditSetGauge(static_cast<std::uint32_t>(t.wheelGauge)); },
        [&] { t.EditSetSoundMode(3); },
        [&] { t.EditSetSoundMode(static_cast<std::uint32_t>(t.soundMode)); },
        [&] { t.EditSetTrainCode(t.trainClass); },
        [&] { t.EditSetDummy(t.dummy != 0); },
        [&] { t.EditSetUndergroundLightOff(t.undergroundLightOff != 0); },
        [&] { t.EditSetFactorOnVoltage(t.voltageControl != 0); },
        [&] { t.EditSetReverseFormation(t.reverseLayout != 0); },
        [&] { t.EditSetReverseDirection(t.reverseDirection != 0); },
        [&] { t.EditSetStartTime(1000001); },
        [&] { t.EditSetTargetSpeed(1001); },
        [&] { t.EditSetTargetDistance(10001); },
        [&] { t.EditSetSoundRadius(std::nan("")); },
    };
    const std::size_t groups = doc.groups.size();
    for (const auto& edit : ignored)
        edit();
    // The count is compared once after all the edits. A failure says that some entry opened a
    // group, not which one.
    EXPECT_EQ(doc.groups.size(), groups);
    EXPECT_EQ(t.maxSpeedOverride, 90.0f);
    EXPECT_EQ(t.wheelGauge, 0);
    EXPECT_EQ(t.soundMode, 2);

    // The sound radius is clamped, not refused.
    t.EditSetSoundRadius(0.5);
    EXPECT_EQ(t.soundRadius, 1.0f);
    t.EditSetSoundRadius(20000.0);
    EXPECT_EQ(t.soundRadius, 10000.0f);
    EXPECT_EQ(doc.groups.size(), groups + 2);
}
