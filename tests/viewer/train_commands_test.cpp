// The train's event commands: every code once or more in one table, with
// what it changed, the ATS log line it wrote and its detail.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "core/math/virtual_data.h"
#include "layout/document/core/document.h"
#include "layout/objects/system/ats_commands.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "sim/train_commands.h"
#include "sim/train_motion.h"
#include "train_drive_fixture.h"

namespace kzr_test {
namespace {

using Motion = CTrainMotion;

// Getter rows use this. Their checks read the stored value back from a status table, so the text
// beside it in the log is left uncompared. An empty detail is different: it is compared, and
// demands an empty status.
constexpr const char* kAny = "*";    // a status value's log text: not compared
constexpr const char* kNoLine = "-"; // no log line at all

// Keeps to the one train that StartedTrain sets running, and looks at its cars through their run
// records after each command.
class TrainCommands : public TrainDriveTest {
protected:
    // The cast is dereferenced without a test, so the index must name a car the train still has,
    // and that car must be a CKZRCar. Rows that use Car(1) or Car(2) therefore have to stand
    // before the splits, which leave a single car in the end.
    CKZRCar& Car(std::size_t i) { return *dynamic_cast<CKZRCar*>(train->cars[i].get()); }
};

// One train goes through all rows in order. For each row the loop puts back the state that rows
// disturb, runs the command, calls the row's check and then compares the log. What the loop does
// not put back, such as lights, tilt, cruise control and the number of cars, carries over to the
// next row.
TEST_F(TrainCommands, EveryCodeActsAndWritesItsLogLine)
{
    // The expected values rest on this train: three cars, a top speed of 120 and train number
    // 0000N. A speed in km/h becomes a factor of the top speed, so 60 is 0.5, 30 is 0.25 and 90 is
    // 0.75.
    CKZRSYSTrain& t = StartedTrain();
    ATSLog& log = document->GetATSLogRef();
    // Nearly every row expects exactly one log entry, so the log has to be on before the first
    // command.
    log.SetEnabled(true);
    // Two separate tables: this one belongs to the document, the next to the train's own record.
    // 0x3033, 0x3035, 0x3036 and 0x9300 to 0x9301 look in the common one; 0x3037, 0x9310 to 0x9311
    // and the 0x31A0 family use the train's.
    CVirtualDataTable& common = *document->GetCommonStatus();
    CVirtualDataTable& own = Recorded(ObjectRecordOf(t)).status;
    const TrainRunState& m = TrainRun(t);
    // Builds the check for a speed change under way. The factor has a small tolerance because some
    // expected values are quotients such as 25.0 / 120.0; the distance must match exactly.
    auto target = [&](double factor, double distance) {
        // The returned lambda outlives this call, so it copies factor and distance, while m stays
        // a reference and is read only when the check runs, after the command. Copying m as well
        // would freeze the state from before the first row.
        return [=, &m] {
            EXPECT_TRUE(m.autoSpeed.active);
            EXPECT_NEAR(m.autoSpeed.targetFactor, factor, 1e-12);
            EXPECT_EQ(m.autoSpeed.distance, distance);
        };
    };
    // Builds the check for an armed departure. Only the due time and the turn flag vary between
    // the departure codes; the speed to reach, 0.25, and the distance, 200, are the same for all
    // rows that use it.
    auto departs = [&](double due, bool turn) {
        return [=, &m] {
            EXPECT_TRUE(m.delayed.armed);
            EXPECT_NEAR(m.delayed.dueTime, due, 1e-9);
            EXPECT_EQ(m.delayed.targetFactor, 0.25);
            EXPECT_EQ(m.delayed.distance, 200.0);
            EXPECT_EQ(m.delayed.turnFirst, turn);
        };
    };
    // Means something only because the loop clears the delayed departure before each row;
    // otherwise a departure armed by an earlier row would still be there.
    auto nothingArmed = [&m] { EXPECT_FALSE(m.delayed.armed); };
    auto none = [] {};

    // One command and what is expected of it. The program flag says whether the command is given
    // as a program's, which changes the outcome for 0x3062 and 0x31B0. The check runs after the
    // command and before the log is looked at.
    struct Row {
        std::int32_t code;
        std::vector<ATSParamToken> params;
        bool program;
        std::string message, detail;
        std::function<void()> check;
    };
    // Several codes appear twice or more, to show a good parameter and one out of range. From
    // factor 0.5, 0x3001 with 9000 halves the speed to 0.25 and holds the distance at 5000; 0x3002
    // with -5 has no distance left, so the doubled speed 1.0 applies at once. 0x3009 with -60 ends
    // at 0.0 and 0x300B with 500 at 1.0. 0x300F with 90 starts nothing, as the train is already
    // below that limit at 60.
    const std::vector<Row> rows = {
        {0x3000,
         {IntToken(300)},
         false,
         "Train : stop",
         "",
         [&] {
             // target only makes the check, so the second pair of brackets is needed to run it
             // here, beside the extra test of timeMode.
             target(0.0, 300)();
             EXPECT_TRUE(m.autoSpeed.timeMode);
         }},
        {0x3001, {IntToken(9000)}, false, "Train : set speed (x1/2)", "", target(0.25, 5000)},
        {0x3002,
         {IntToken(-5)},
         false,
         "Train : set speed (x2)",
         "",
         [&m] { EXPECT_TRUE(!m.autoSpeed.active && m.factor == 1.0) << "distance 0: at once"; }},
        {0x3003, {IntToken(200)}, false, "Train : set speed (max)", "", target(1.0, 200)},
        {0x3004, {IntToken(200)}, false, "Train : set speed (10%)", "", target(0.10, 200)},
        {0x3005, {IntToken(200)}, false, "Train : set speed (25%)", "", target(0.25, 200)},
        {0x3006, {IntToken(200)}, false, "Train : set speed (50%)", "", target(0.50, 200)},
        {0x3007, {IntToken(200)}, false, "Train : set speed (75%)", "", target(0.75, 200)},
        {0x3008, {IntToken(60)}, false, "Train : set speed (100mm)", "", target(0.5, 100)},
        {0x3009, {IntToken(-60)}, false, "Train : set speed (300mm)", "", target(0.0, 300)},
        {0x300A, {FloatToken(30.0)}, false, "Train : set speed (500mm)", "", target(0.25, 500)},
        {0x300B, {IntToken(500)}, false, "Train : set speed (1000mm)", "", target(1.0, 1000)},
        {0x300C, {IntToken(60)}, false, "Train : set speed (2000mm)", "", target(0.5, 2000)},
        {0x300F, {IntToken(30)}, false, "Train : auto speed (limit)", "", target(0.25, 200)},
        {0x300F, {IntToken(90)}, false, "Train : auto speed (limit)", "", [&m] { EXPECT_FALSE(m.autoSpeed.active); }},
        {0x3010, {IntToken(100)}, false, "Train : auto speed (25km/h)", "", target(25.0 / 120.0, 100)},
        {0x3011, {IntToken(100)}, false, "Train : auto speed (50km/h)", "", target(50.0 / 120.0, 100)},
        {0x3012, {IntToken(100)}, false, "Train : auto speed (75km/h)", "", target(75.0 / 120.0, 100)},
        {0x3013, {IntToken(100)}, false, "Train : auto speed (90km/h)", "", target(90.0 / 120.0, 100)},
        {0x3014, {IntToken(100)}, false, "Train : auto speed (110km/h)", "", target(110.0 / 120.0, 100)},
        {0x3015, {IntToken(100)}, false, "Train : auto speed (160km/h)", "", target(1.0, 100)},
        {0x3016, {IntToken(100)}, false, "Train : auto speed (230km/h)", "", target(1.0, 100)},
        {0x3020, {}, false, "Train : forward branch (0)", "", none},
        {0x3021, {}, false, "Train : forward branch (1)", "", none},
        {0x3022, {}, false, "Train : forward branch (2)", "", none},
        {0x3023, {}, false, "Train : turn", "", [&m] { EXPECT_EQ(m.direction, -1); }},
        {0x3025, {IntToken(2000)}, false, "Train : delayed departure", "", departs(12.0, false)},
        {0x3025, {IntToken(999999999)}, false, "Train : delayed departure", "", departs(10.0 + 86400.0, false)},
        {0x3026, {IntToken(500)}, false, "Train : delayed departure & turn", "", departs(10.5, true)},
        {0x3027, {IntToken(1000)}, false, "Train : delayed departure & whistle", "", departs(11.0, false)},
        {0x3029, {IntToken(15000)}, false, "Train : timer departure", "", departs(15.0, false)},
        {0x3029, {IntToken(9999)}, false, "Train : timer departure", "param error", nothingArmed},
        {0x3031, {}, false, "Train : activate", "", [&] { EXPECT_EQ(world->CameraControl().GetActiveObject(), &t); }},
        {0x3032, {}, false, "Train : main whistle ", "", none},
        {0x3170, {}, false, "Train : sub whistle ", "", none},
        {0x3033,
         {StatusToken("go")},
         false,
         "Train : Aautomatic departure by common status",
         "",
         [&m] { EXPECT_EQ(m.waitCommon, "go"); }},
        {0x3033,
         {StatusToken("missing")},
         false,
         "Train : Aautomatic departure by common status",
         "param error",
         [&m] { EXPECT_FALSE(m.waiting); }},
        {0x3037,
         {StatusToken("mine")},
         false,
         "Train : automatic departure by data status",
         "",
         [&m] { EXPECT_EQ(m.waitData, "mine"); }},
        {0x3034, {IntToken(5)}, false, "Train : set type", "type 0 -> 5", none},
        {0x3034, {IntToken(9)}, false, "Train : set type", "type 0 -> 0", none},
        {0x303D, {IntToken(9)}, false, "Train : set type", "param error", none},
        {0x303D, {IntToken(2)}, false, "Train : set type", "type 0 -> 2", none},
        {0x3035,
         {StatusToken("t")},
         false,
         "Train : get type",
         kAny,
         [&] { EXPECT_EQ(common.Find("t")->GetInt64(), 0); }},
        {0x3036,
         {StatusToken("i")},
         false,
         "Train : get ID",
         kAny,
         [&] { EXPECT_EQ(common.Find("i")->GetInt64(), t.GetObjectId()); }},
        {0x303E, {IntToken(0)}, false, "Train : set split mode", "", [&m] { EXPECT_FALSE(m.couplingEnabled); }},
        {0x3050,
         {IntToken(60)},
         false,
         "Train : set lower limit of range",
         "lower 0 -> 0.5",
         [&m] { EXPECT_TRUE(m.lower.active); }},
        {0x3051, {}, false, "Train : reset lower limit of range", "", [&m] { EXPECT_FALSE(m.lower.active); }},
        {0x3052,
         {IntToken(500)},
         false,
         "Train : set upper limit of range",
         "upper 0 -> 1",
         [&m] { EXPECT_EQ(m.upper.factor, 1.0); }},
        {0x3053, {}, false, "Train : reset upper limit of range", "", [&m] { EXPECT_FALSE(m.upper.active); }},
        {0x305F, {IntToken(90)}, false, "Train : set speed", "speed 60 -> 90", [&m] { EXPECT_EQ(m.factor, 0.75); }},
        {0x3060, {IntToken(1)}, false, "Train : call ATS (split)", "", none},
        {0x3061, {IntToken(1)}, false, "Train : call ATS", "", none},
        {0x3062, {}, false, "Train : clear", "", none},
        {0x3062, {}, true, kNoLine, "", none},
        {0x3063, {IntToken(7)}, false, "Train : call ATS (coupling)", "", [&m] { EXPECT_EQ(m.couplingATS, 7); }},
        {0x3071, {}, false, "Train : tilt off", "", [&m] { EXPECT_TRUE(m.tiltDisabled); }},
        {0x3070, {}, false, "Train : tilt on", "", [&m] { EXPECT_FALSE(m.tiltDisabled); }},
        {0x3120, {IntToken(0)}, false, "Train : door open", "", none},
        {0x3121, {IntToken(0)}, false, "Train : door close", "", none},
        {0x3122, {IntToken(1)}, false, "Train : clew door open", "", none},
        {0x3123, {IntToken(1)}, false, "Train : clew door close", "", none},
        {0x3128, {}, false, "Train : doorlight off", "", [&] { EXPECT_EQ(CarRunRecord(Car(2)).doorIndicatorMode, 1); }},
        {0x3129, {}, false, "Train : doorlight on", "", [&] { EXPECT_EQ(CarRunRecord(Car(2)).doorIndicatorMode, 0); }},
        {0x312A,
         {IntToken(0)},
         false,
         "Train : doorlight err1",
         "",
         [&] { EXPECT_EQ(CarRunRecord(Car(1)).doorIndicatorMode, 2); }},
        {0x312B,
         {IntToken(2)},
         false,
         "Train : doorlight err2",
         "",
         [&] { EXPECT_EQ(CarRunRecord(Car(1)).doorIndicatorMode, 3); }},
        {0x312B, {IntToken(4)}, false, "Train : doorlight err2", "param error", none},
        {0x3150,
         {IntToken(1), IntToken(2)},
         false,
         "Train : option on",
         "",
         [&] { EXPECT_TRUE(CarRunRecord(Car(0)).optionDisplay[2]); }},
        {0x3151,
         {IntToken(1), IntToken(2)},
         false,
         "Train : option off",
         "",
         [&] { EXPECT_FALSE(CarRunRecord(Car(0)).optionDisplay[2]); }},
        {0x3150, {IntToken(9), IntToken(2)}, false, "Train : option on", "param error", none},
        {0x3160,
         {},
         false,
         "Train : head/taillight on",
         "",
         [&] { EXPECT_TRUE(CarRunRecord(Car(0)).headLight && CarRunRecord(Car(2)).tailLight); }},
        {0x3161, {}, false, "Train : head/taillight off", "", [&] { EXPECT_FALSE(CarRunRecord(Car(0)).headLight); }},
        {0x3164,
         {},
         false,
         "Train : shunting sign on",
         "",
         [&] { EXPECT_TRUE(CarRunRecord(Car(0)).scIndicator && CarRunRecord(Car(2)).scIndicator); }},
        {0x3165, {}, false, "Train : shunting sign off", "", [&] { EXPECT_FALSE(CarRunRecord(Car(2)).scIndicator); }},
        {0x3166, {}, false, "Train : pantograph up", "", none},
        {0x3167, {}, false, "Train : pantograph down", "", none},
        {0x3168, {}, false, "Train : roomlight on", "", [&] { EXPECT_TRUE(CarRunRecord(Car(1)).roomLight); }},
        {0x3169, {}, false, "Train : roomlight off", "", [&] { EXPECT_FALSE(CarRunRecord(Car(1)).roomLight); }},
        {0x316A, {}, false, "Train : EG on", "", [&] { EXPECT_TRUE(CarRunRecord(Car(2)).egIndicator); }},
        {0x316B, {}, false, "Train : EG off", "", [&] { EXPECT_FALSE(CarRunRecord(Car(0)).egIndicator); }},
        {0x3180, {IntToken(0), IntToken(0)}, false, "Train : pantograph up", "", none},
        {0x3181, {IntToken(3), IntToken(1)}, false, "Train : pantograph down", "", none},
        {0x3181, {IntToken(4), IntToken(1)}, false, "Train : pantograph down", "param error", none},
        {0x3190, {IntToken(1)}, false, "Train : reset texture", "", none},
        {0x3190, {IntToken(0)}, false, "Train : reset texture", "param error", none},
        {0x3191, {IntToken(2), IntToken(100)}, false, "Train : set texture ID", "", none},
        {0x3192, {IntToken(3), TextToken("tex")}, false, "Train : set texture name", "", none},
        {0x3192, {IntToken(3)}, false, "Train : set texture name", "param error", none},
        {0x31A0,
         {StatusToken("cars")},
         false,
         "Train : get number of cars",
         kAny,
         [&] { EXPECT_EQ(own.Find("cars")->GetInt64(), 3); }},
        {0x31A1,
         {StatusToken("no")},
         false,
         "Train : get train number",
         kAny,
         [&] { EXPECT_EQ(own.Find("no")->GetTextSlot(), "0000N"); }},
        {0x31A2, {TextToken("E123")}, false, "Train : set train number", "train number 0000N -> E123", none},
        {0x31A3,
         {StatusToken("kmh")},
         false,
         "Train : get speed",
         kAny,
         [&] { EXPECT_EQ(own.Find("kmh")->GetDouble(), 60.0); }},
        {0x31A4, {IntToken(30)}, false, "Train : set speed", "speed 60 -> 30", [&m] { EXPECT_EQ(m.factor, 0.25); }},
        {0x31A4, {IntToken(121)}, false, "Train : set speed", "speed 60 -> 60", none},
        {0x31A5,
         {StatusToken("v")},
         false,
         "Train : get voltage",
         kAny,
         [&] { EXPECT_EQ(own.Find("v")->GetDouble(), 0.5); }},
        {0x31A6, {FloatToken(0.2)}, false, "Train : set voltage", "V 0.5 -> 0.2", none},
        {0x31A6, {FloatToken(1.5)}, false, "Train : set voltage", "V 0.5 -> 0.5", none},
        {0x31A7,
         {StatusToken("max")},
         false,
         "Train : get max. speed",
         kAny,
         [&] { EXPECT_EQ(own.Find("max")->GetDouble(), 120.0); }},
        {0x31A8,
         {StatusToken("dir")},
         false,
         "Train : get direction",
         kAny,
         [&] { EXPECT_EQ(own.Find("dir")->GetInt64(), 1); }},
        {0x31A9,
         {StatusToken("ty")},
         false,
         "Train : get type",
         kAny,
         [&] { EXPECT_EQ(own.Find("ty")->GetInt64(), 0); }},
        {0x31AA,
         {StatusToken("id")},
         false,
         "Train : get ID",
         kAny,
         [&] { EXPECT_EQ(own.Find("id")->GetInt64(), t.GetObjectId()); }},
        {0x31B0,
         {IntToken(60), IntToken(0), IntToken(150), IntToken(0)},
         false,
         kNoLine,
         "",
         [&m] { EXPECT_FALSE(m.cruise.enabled); }},
        {0x31B0,
         {IntToken(60), IntToken(0), IntToken(150), IntToken(0)},
         true,
         "Train : cruise control ON",
         "",
         [&m] {
             // The row before gives the same parameters without the program flag, and there cruise
             // control stays off and no line is written. The factor 0.5 is the speed 60 over the
             // top speed 120. The loop assigns nothing to cruise, so the next row, 0x31B1, starts
             // from what this one set.
             EXPECT_TRUE(m.cruise.enabled);
             EXPECT_EQ(m.cruise.searchDistance, 1000.0);
             EXPECT_EQ(m.cruise.baseTime, 1.0);
             EXPECT_EQ(m.cruise.factor, 0.5);
         }},
        {0x31B1, {}, true, "Train : cruise control OFF", "", [&m] { EXPECT_FALSE(m.cruise.enabled); }},
        {0x9300, {StatusToken("zero"), IntToken(1)}, false, "Train : call ATS (common status zero)", "", none},
        {0x9300, {StatusToken("go"), IntToken(1)}, false, "Train : call ATS (common status zero)", "param error", none},
        {0x9301, {StatusToken("go"), IntToken(1)}, false, "Train : call ATS (common status non zero)", "", none},
        {0x9301,
         {StatusToken("nobody"), IntToken(1)},
         false,
         "Train : call ATS (common status non zero)",
         "param error",
         none},
        {0x9310, {StatusToken("mine"), IntToken(1)}, false, "Train : call ATS (data status zero)", "param error", none},
        {0x9311, {StatusToken("mine"), IntToken(1)}, false, "Train : call ATS (data status non zero)", "", none},
        // Splits last: they take cars away.
        {0x3030, {IntToken(1)}, false, "Train : split", "param error", [&] { EXPECT_EQ(t.GetCarCount(), 3); }},
        {0x3030, {IntToken(4)}, false, "Train : split", "param error", [&] { EXPECT_EQ(t.GetCarCount(), 3); }},
        {0x3030, {IntToken(3)}, false, "Train : split", "", [&] { EXPECT_EQ(t.GetCarCount(), 2); }},
        {0x3028,
         {IntToken(1000)},
         false,
         "Train : delayed departure & split",
         "",
         [&] {
             // The row before left two cars, and one more leaves here. The departure is due at 10
             // + 1000 ms = 11. The last row then meets a train of one car: the split is refused
             // with a param error, yet the departure is armed all the same.
             EXPECT_EQ(t.GetCarCount(), 1);
             departs(11.0, false)();
         }},
        {0x3028, {IntToken(1000)}, false, "Train : delayed departure & split", "param error", departs(11.0, false)},
    };
    // Base of all due times. Delays are in milliseconds from now, so 2000 gives 12.0, and
    // 999999999 is held to one day, 10 + 86400. 0x3029 takes a time of the run instead: 15000
    // means 15.0, while 9999 is already past at 10.0 and arms nothing.
    now = 10.0;
    // Order matters: rows that switch something on stand before or after their counterpart on
    // purpose, and later rows see the cars that the splits left.
    for (const Row& row : rows) {
        // The code alone would not tell which row failed, since codes repeat. The row number is
        // the distance from the first element, which works because a vector's elements lie side by
        // side.
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << row.code << std::dec << " row " << (&row - &rows[0]));
        // Each row starts from a train at half speed with nothing pending.
        Motion::Halt(t, 0);
        // Comes after Halt, so that the row starts at 0.5 whatever Halt leaves in the factor. It
        // is also why the second 0x31A6 row reads "V 0.5 -> 0.5" although the row before set 0.2,
        // and why 0x31A4 twice starts from 60.
        TrainRun(t).factor = 0.5;
        // Assigning an empty value drops the armed flag together with the due time, speed and
        // distance of an earlier departure row.
        TrainRun(t).delayed = {};
        // The row that waits for "missing" expects no waiting, right after a row that waited for
        // "go"; flag and names are cleared together so that nothing of the earlier wait shows
        // through.
        TrainRun(t).waiting = false;
        TrainRun(t).waitCommon.clear();
        TrainRun(t).waitData.clear();
        // Without this the second 0x3034 row would log the 5 set by the first as its old type
        // instead of 0.
        TrainRun(t).typeCode = 0;
        // Puts back only the number that 0x3023 made -1, for 0x31A8 to read as 1. The order of the
        // cars is not touched here.
        TrainRun(t).direction = 1;
        // Both limits go back to inactive with factor 0, which the set rows log as their old
        // value: "lower 0 -> 0.5" and "upper 0 -> 1".
        TrainRun(t).lower = {};
        TrainRun(t).upper = {};
        // 0x31A1 reads this number and 0x31A2 logs it as the old one before E123.
        CTrainDriving::SetTrainNumberUtf8(t, "0000N");
        // These three values decide the conditional calls. 0x9300 accepts "zero" and reports a
        // param error for "go"; 0x9301 accepts "go"; 0x9310 refuses "mine" because it is 1, and
        // 0x9311 accepts it. "missing" and "nobody" must never be set here, since their rows
        // depend on the names being unknown.
        common.Get("go")->SetInt64(1);
        common.Get("zero")->SetInt64(0);
        own.Get("mine")->SetInt64(1);
        // Last of the preparations, so that a line written by the calls above cannot be counted as
        // the command's.
        log.Clear();

        const ATSRunCommand command = Command(row.code, row.params, row.program, 1);
        // True even for rows that end in a param error or write no line: the result says that the
        // code belongs to trains, not that the command had an effect.
        EXPECT_TRUE(t.ExecCommand(command, 0));
        row.check();
        // Compares text, not pointers, as message is a std::string. The continue keeps such a row
        // away from back(), which an empty log does not have.
        if (row.message == kNoLine) {
            EXPECT_TRUE(log.Entries().empty());
            continue;
        }
        // An assertion rather than an expectation, because the lines below read the last entry. If
        // it fails, the test ends here and the remaining rows do not run.
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries().back().command, row.message);
        if (row.detail != kAny) {
            EXPECT_EQ(log.Entries().back().status, row.detail);
        }
    }
}

// Every code a train carries out, by family.
std::vector<std::int32_t> TrainCommandCodes()
{
    // Written out by hand and not taken from the command table, so that a code lost from the table
    // or added to it shows up as a difference.
    std::vector<std::int32_t> codes;
    // Both ends are included: range(0x3050, 0x3053) adds four codes.
    auto range = [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t code = first; code <= last; ++code)
            codes.push_back(code);
    };
    // 0x300D and 0x300E are left out on purpose; the next range starts at 0x300F. The other gaps,
    // such as 0x3024, are no train commands either.
    range(0x3000, 0x300C); // speed over a distance, to a speed over a fixed distance
    range(0x300F, 0x3016); // limit, fixed speeds
    range(0x3020, 0x3023); // points ahead, turn
    range(0x3025, 0x3029); // departures
    range(0x3030, 0x3037); // split, activate, horn, status waits, type and id
    range(0x303D, 0x303E);
    range(0x3050, 0x3053);
    codes.push_back(0x305F);
    range(0x3060, 0x3063);
    range(0x3070, 0x3071);
    range(0x3120, 0x3123); // doors
    range(0x3128, 0x312B); // door lights
    range(0x3150, 0x3151);
    range(0x3160, 0x3161);
    // 0x3162 and 0x3163 are not in the list, hence two ranges for the lights and signs.
    range(0x3164, 0x316B);
    codes.push_back(0x3170);
    range(0x3180, 0x3181);
    range(0x3190, 0x3192);
    range(0x31A0, 0x31AA); // getters and setters
    range(0x31B0, 0x31B1);
    // These run an ATS depending on a status value, and lie far from the other codes, in two
    // pairs.
    for (std::int32_t code : {0x9300, 0x9301, 0x9310, 0x9311})
        codes.push_back(code);
    return codes;
}

// Compares the command table with the list above, then runs each code once without parameters.
TEST_F(TrainCommands, TableHoldsEachCodeOnceAndEveryCodeReachesItsRow)
{
    const std::span<const TrainCommand> table = TrainCommandTable();
    // Strictly rising neighbours prove two things at once: the table is sorted and holds no code
    // twice.
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].code, table[i].code) << "row " << i;
    const std::vector<std::int32_t> codes = TrainCommandCodes();
    // The list has 94 different codes. With no duplicates in the table, equal sizes and a row
    // found for each code below, the two sets must be the same.
    EXPECT_EQ(table.size(), codes.size());

    CKZRSYSTrain& t = StartedTrain();
    ATSLog& log = document->GetATSLogRef();
    log.SetEnabled(true);
    // Nothing is put back between codes here, so no effect is checked, only the lookup, the result
    // and the log line.
    for (std::int32_t code : codes) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << code);
        // The pointer is asserted before use, since a code without a row would otherwise be read
        // through null.
        const TrainCommand* row = FindTrainCommand(code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->code, code);
        ASSERT_NE(row->handler, nullptr);
        // The editor offers every command a train carries out.
        EXPECT_NE(FindATSCommandDefForKind(kATSTargetDetectedTrain, code), nullptr);
        // Cruise control is a program's; a program's clear writes no line.
        const bool program = code == 0x31B0 || code == 0x31B1;
        log.Clear();
        // Even a code that needs parameters must accept the empty list: it returns true and still
        // writes its one line.
        EXPECT_TRUE(t.ExecCommand(Command(code, {}, program, 1), 0));
        ASSERT_EQ(log.Entries().size(), 1u);
        // Ties the line to the table's own text; the wording itself is pinned by the rows of the
        // first test.
        EXPECT_EQ(log.Entries().back().command, row->logLine);
    }
}

TEST_F(TrainCommands, UnknownCodesAreNotTrainCommands)
{
    CKZRSYSTrain& t = StartedTrain();
    // Most of these sit in a gap or just past the end of a family: 0x300D after 0x300C, 0x3024
    // between 0x3023 and 0x3025, 0x31B2 after 0x31B1, 0x9302 after 0x9301. A range test in place
    // of an exact lookup would let some of them through.
    for (std::int32_t code : {0x300D, 0x3024, 0x3040, 0x31B2, 0x9302, 0x9320, 0x4000})
        EXPECT_FALSE(t.ExecCommand(Command(code, {}), 0)) << std::hex << code;
}

} // namespace
} // namespace kzr_test
