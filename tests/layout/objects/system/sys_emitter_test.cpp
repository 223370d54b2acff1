// Emitters: construction values, every parameter through the layout file and
// the records' byte layout, the load adjustments, damaged records, the older
// stream record, the ten presets with their undo, the group setters' limits
// and undo, the emitter edit types, copies, the presets of the sky and of
// cars and the particle pass of each blend mode.
#include "layout/objects/system/sys_emitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/object/edit_param.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/object_class_test.h"
#include "layout/objects/object_test_document.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::LeDouble;
using kzr_test::LeFloat;
using object_class_test::LoadBytes;
using object_class_test::SaveBytes;
using Anim = KZRDataUndoInfo_EMIT_PARTICLEQJ1;

// Every emitter document in these tests registers its part under this id, and the hand-built
// object records name it as well.
constexpr std::uint32_t kEmitterPartId = 55006;

// One record of a saved layout, without its header.
struct Record {
    std::uint32_t tag;
    std::string payload;
};

// Splits saved bytes into records in file order. The header is 12 bytes, of which the tag and the
// payload length are read here. The loop ends when fewer than 12 bytes are left, so an incomplete
// header at the end is not read.
std::vector<Record> Records(const std::string& bytes)
{
    std::vector<Record> records;
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        std::uint32_t tag, length;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        records.push_back({tag, bytes.substr(at + 12, length)});
        at += 12 + length;
    }
    return records;
}

// Holds one document for tests that work with a single undo history and a list of further ones for
// tests that need an emitter without neighbours. The log is sent to a file of the test, so that
// messages about damaged records can be checked.
class EmitterTest : public ::testing::Test {
protected:
    // The square part becomes an emitter part through its kindCode alone. That code has to be set
    // before the part is moved into the document.
    EmitterTest()
    {
        auto emitterPart = MakeSquarePart(kEmitterPartId, 10.0f);
        emitterPart->kindCode = kSystemPartEmitter;
        part = doc.AddPart(std::move(emitterPart));
        logPath = kzr_test::TestFile("emitter.log");
        BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false);
    }
    // The log and the script services outlive the fixture, so they are reset here; otherwise the
    // next test would still write to this test's log file.
    ~EmitterTest() override
    {
        BootLog().Open(nullptr, false, 0, false);
        SetObjectScriptServices(nullptr);
    }

    // Creates the emitter through the list's factory, in an undo group of its own. When the
    // factory makes another class the test is marked as failed and null is returned, since a
    // function with a return value cannot use ASSERT.
    CKZRSYSEmitter* Make(TestTreeDocument& d)
    {
        d.BeginUndoGroup(10);
        CKZRData* object = d.list.CreateObject(d.parts.at(kEmitterPartId).get(), 0);
        d.EndUndoGroup();
        auto* emitter = dynamic_cast<CKZRSYSEmitter*>(object);
        EXPECT_NE(emitter, nullptr);
        return emitter;
    }
    CKZRSYSEmitter* Make() { return Make(doc); }
    // Gives a new document with just the emitter part in it, so that ids, objects and undo groups
    // of earlier cases play no part. The document lives until the fixture ends, and the emitters
    // made in it can be used that long.
    TestTreeDocument& Fresh()
    {
        auto d = std::make_unique<TestTreeDocument>();
        auto p = MakeSquarePart(kEmitterPartId, 10.0f);
        p->kindCode = kSystemPartEmitter;
        d->AddPart(std::move(p));
        others.push_back(std::move(d));
        return *others.back();
    }
    std::string Log() const { return kzr_test::ReadFileBytes(logPath); }

    TestTreeDocument doc;
    // Held by pointer, so that a reference returned by Fresh stays valid when the vector grows and
    // moves its elements.
    std::vector<std::unique_ptr<TestTreeDocument>> others;
    CKZRParts* part = nullptr;
    std::filesystem::path logPath;
};

// Every parameter with a value of its own, so that swapped fields show.
void FillDistinct(EmitterParams& p)
{
    // The numbers stay within the limits that the group setters keep, some exactly on them, such
    // as the lifetime of 5400000.
    p.basic = {7, 31000, 9, {123.5, 456.25}, {-1.5, 2.5, 9.75}, 42, 8};
    p.speed = {0.125, 0.5, -1.75, {1.0, -2.0, 3.0}, {-4.0, 5.0, -6.0}, 0.875, 5400000, 1234};
    p.frame = {20000, 77};
    p.particle.size[0] = 2048.0f;
    p.particle.size[1] = 0.5f;
    // On-off fields have only two values, so they cannot all differ. They mostly alternate
    // instead, which makes a shift by one place visible.
    p.particle.vanishOnGround = 1;
    p.particle.extraFlag1 = 0;
    p.particle.extraFlag2 = 1;
    p.particle.emitOnce = 0;
    p.particle.noAutoStart = 1;
    p.particle.alignOnEmission = 1;
    p.particle.displayMode = 1;
    p.particle.extraFlag3 = 0;
    p.particle.extraFlag4 = 1;
    p.particle.speedLinked = 0;
    p.particle.followTerrain = 1;
    p.particle.partAngle = 0;
    // This is the order of the members, not that of the file. Here blend mode 2 and terrain offset
    // -20000 come before the times 44 and 55, while the layout record stores 44 and 55 first.
    // RecordsFollowTheBaseRecordsInOrderAndLayout relies on that difference.
    p.time = {11,
              22,
              33,
              -100.0f,
              0.25f,
              2,
              -20000.0f,
              44,
              55,
              0.75f,
              0.125f,
              66,
              77,
              {0.1f, 0.2f, 0.3f, 0.4f},
              {0.5f, 0.6f, 0.7f, 0.8f}};
    p.animation.scaleOffset = 256.0f;
    p.animation.autoSeed = 0;
    p.animation.seed = 10000000;
    // The functions 4, 5 and 6 tell the three animations apart. The members are ordered fade,
    // colour, scale, but the file stores fade, scale, colour, so a loader that mixed up the two
    // orders would be caught.
    p.animation.fade = {1, 0, 1, 4, 2.5f};
    p.animation.colour = {0, 1, 0, 5, 0.75f};
    p.animation.scale = {1, 1, 0, 6, 0.5f};
    p.animation.permanentLifetime = 1;
    p.light = {1, 1, {0.9f, 0.8f, 0.7f, 0.6f}, 2.5f};
}

// [SECTION] Creation

TEST_F(EmitterTest, NewEmitterFromAPart)
{
    CKZRSYSEmitter* e = Make();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->typeCode, kTypeSysEmitter);
    EXPECT_STREQ(e->className, "CKZRSYSEmitter");
    std::u16string expectedName = u"EMITTER_";
    // The digits are plain ASCII, so each char can be widened to a UTF-16 character by itself.
    for (char digit : std::to_string(e->id))
        expectedName.push_back(static_cast<char16_t>(digit));
    EXPECT_EQ(e->name, expectedName);
    EXPECT_EQ(e->scriptable, 1);

    const EmitterParams& p = e->params;
    EXPECT_EQ(p.basic.particleCount, 0);
    EXPECT_EQ(p.animation.autoSeed, 1);
    // An emitter made from a part starts with its three animations on and synchronised, unlike the
    // plainly constructed one further down.
    for (const EmitterAnimation* a : {&p.animation.fade, &p.animation.colour, &p.animation.scale}) {
        EXPECT_EQ(a->on, 1);
        EXPECT_EQ(a->synchronised, 1);
        EXPECT_EQ(a->reversed, 0);
        EXPECT_EQ(a->parameter, 1.0f);
    }
    EXPECT_EQ(p.light.value, 1.3f);
    EXPECT_EQ(p.time.scaleRate, 1.0f);
    EXPECT_EQ(p.light.on, 0);

    // A plain constructed emitter (a car's or the sky's, before its part)
    // has no synchronised animation.
    CKZRSYSEmitter plain;
    EXPECT_EQ(plain.params.animation.fade.synchronised, 0);

    PopupMenuItem items[64];
    // The call fills the array from the front and returns the position after the last item, so
    // end[-1] is the last entry.
    PopupMenuItem* end = e->GetPopupMenu(items);
    // Must be fatal: with an empty menu end[-1] would lie before the array.
    ASSERT_GT(end, items);
    EXPECT_EQ(end[-1].commandId, 224);
    EXPECT_EQ(std::u16string(end[-1].text), u"スクリプトエディター");
}

TEST_F(EmitterTest, ACopyKeepsEveryParameter)
{
    CKZRSYSEmitter* e = Make();
    FillDistinct(e->params);
    e->running.basic.particleCount = 5; // run-time state
    // Any pointer other than null will do here. The emitter itself is at hand, and a copy that
    // took the link over would not compare equal to null below.
    e->nextEmitter = e;
    doc.BeginUndoGroup(10);
    auto* copy = dynamic_cast<CKZRSYSEmitter*>(doc.list.CreateCopy(*e, 0));
    doc.EndUndoGroup();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->params, e->params);
    EXPECT_EQ(copy->running.basic.particleCount, 0);
    EXPECT_EQ(copy->nextEmitter, nullptr);
}

// [SECTION] Layout file

TEST_F(EmitterTest, EveryParameterIsSavedAndLoaded)
{
    // Each case writes straight into the parameters and so passes by the limits of the setters.
    // That is how a system texture of 12 can be tested, though SetBasic stops at 8.
    struct Case {
        const char* what;
        std::function<void(EmitterParams&)> set;
    } cases[] = {
        {"construction values", [](EmitterParams&) {}},
        {"every field distinct", FillDistinct},
        {"counts at their limits",
         [](EmitterParams& p) {
             p.basic.particleCount = 50000;
             p.frame.particlesPerFrame = 20000;
         }},
        {"counts at zero, no lifetime",
         [](EmitterParams& p) {
             // Loading a lifetime of 0 from the speed record turns the permanent lifetime on. The
             // animation record follows later in the file and sets the stored 0 again, so the
             // round trip still gives equal parameters.
             p.speed.lifetime = 0;
             p.animation.permanentLifetime = 0; // the animation record wins
         }},
        {"negative and large doubles",
         [](EmitterParams& p) {
             p.basic.areaSize[0] = 20000.0;
             p.basic.direction[2] = -10.0;
             p.speed.gravity = -2.0;
             p.speed.wind[1] = 10.0;
             p.speed.acceleration[0] = -10.0;
             // This value needs the full precision of a double; passing through a float on the way
             // to the file would change it.
             p.speed.initialSpeed = 0.015000000000000001;
         }},
        {"times at their limits",
         [](EmitterParams& p) {
             // 5400000 is the upper limit that the setters keep for these times.
             for (std::int32_t* t :
                  {&p.time.generationStart, &p.time.generationEnd, &p.time.scaleTime, &p.time.fadeTime,
                   &p.time.fadeCorrection, &p.time.colourTime, &p.time.colourCorrection, &p.speed.lifetime,
                   &p.speed.lifetimeIncrement, &p.frame.interval})
                 *t = 5400000;
         }},
        {"blend modes 0..3 and both display modes",
         [](EmitterParams& p) {
             p.time.blendMode = 3;
             p.particle.displayMode = 1;
         }},
        {"animations off with times 0",
         [](EmitterParams& p) {
             p.animation.fade.on = 1; // the animation record wins over the time of 0
             p.animation.colour.on = 1;
             p.animation.scale.on = 0;
         }},
        {"light on, following particles",
         [](EmitterParams& p) {
             p.light = {1, 1, {1.0f, 0.5f, 0.0f, 0.25f}, 0.0f};
         }},
        {"system texture stored above 8", [](EmitterParams& p) { p.basic.systemTexture = 12; }},
        {"functions and parameters",
         [](EmitterParams& p) {
             p.animation.fade.function = 1;
             p.animation.fade.parameter = 0.49f;
             p.animation.colour.function = 2;
             p.animation.colour.parameter = 0.0f;
             p.animation.scale.function = 4;
             p.animation.scale.parameter = 3.0f;
         }},
    };
    // Saves from the shared document and loads into a fresh one, then compares the parameters as a
    // whole. What the case did not set must therefore survive as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKZRSYSEmitter* e = Make();
        c.set(e->params);
        const std::string bytes = SaveBytes(*e, "emitter_params.bin");
        // The target starts with construction values, so a field the loader skipped keeps its
        // default and makes the comparison fail wherever the case had changed it.
        CKZRSYSEmitter* loaded = Make(Fresh());
        EXPECT_TRUE(LoadBytes(*loaded, bytes, "emitter_params_in.bin").empty());
        EXPECT_EQ(loaded->params, e->params);
        EXPECT_FALSE(loaded->IsChunkLoadStopped());
    }
}

TEST_F(EmitterTest, RecordsFollowTheBaseRecordsInOrderAndLayout)
{
    CKZRSYSEmitter* e = Make();
    FillDistinct(e->params);
    const std::vector<Record> records = Records(SaveBytes(*e, "emitter_layout.bin"));
    // The eight records of the emitter are taken from the end below, which needs at least that
    // many.
    ASSERT_GE(records.size(), 8u);
    // The records of the base class come first and their number is left open, so the emitter's own
    // are counted from the end.
    const std::vector<Record> own(records.end() - 8, records.end());
    // The light record 0x20212 is written last, after the animation record 0x20222, so the tags
    // are not in rising order. Changing the order of writing makes this test fail.
    const std::uint32_t tags[] = {0x20200, 0x20201, 0x20202, 0x20210, 0x20211, 0x20220, 0x20222, 0x20212};
    // The sizes follow from the fields. The first record is three 4-byte values, five doubles and
    // two 4-byte values: 12 + 40 + 8 = 60. The second is ten doubles and two 4-byte values, 88.
    // The animation record is 18 values of 4 bytes, 72.
    const std::size_t sizes[] = {60, 88, 8, 56, 84, 32, 72, 44};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(own[i].tag, tags[i]) << i;
        EXPECT_EQ(own[i].payload.size(), sizes[i]) << std::hex << tags[i];
    }
    // Byte layouts where the order of like-typed values matters.
    EXPECT_EQ(own[0].payload, Le32(7) + Le32(31000) + Le32(9) + LeDouble(123.5) + LeDouble(456.25) + LeDouble(-1.5) +
                                  LeDouble(2.5) + LeDouble(9.75) + Le32(42) + Le32(8));
    // Bools: vanish, extra 1, extra 2, once, no start, align, extra 3,
    // extra 4, speed-linked, terrain, part angle; display mode.
    EXPECT_EQ(own[3].payload, LeFloat(2048.0f) + LeFloat(0.5f) + Le32(1) + Le32(0) + Le32(1) + Le32(0) + Le32(1) +
                                  Le32(1) + Le32(0) + Le32(1) + Le32(0) + Le32(1) + Le32(0) + Le32(1));
    // The fade time 44 and its correction 55 stand before blend mode 2 and terrain offset -20000
    // here, the other way round from the members in FillDistinct.
    EXPECT_EQ(own[4].payload, Le32(11) + Le32(22) + Le32(33) + LeFloat(-100.0f) + LeFloat(0.25f) + Le32(44) + Le32(55) +
                                  Le32(2) + LeFloat(-20000.0f) + LeFloat(0.75f) + LeFloat(0.125f) + Le32(66) +
                                  Le32(77) + LeFloat(0.1f) + LeFloat(0.2f) + LeFloat(0.3f) + LeFloat(0.4f) +
                                  LeFloat(0.5f) + LeFloat(0.6f) + LeFloat(0.7f) + LeFloat(0.8f));
    // Only the first four bytes carry a value, the scale offset; the other 28 are written as zeros
    // and bring the record to 32.
    EXPECT_EQ(own[5].payload, LeFloat(256.0f) + std::string(28, '\0'));
    // Seed flag, seed, permanent; fade, scale, colour as {on, sync, reversed,
    // function, parameter}.
    EXPECT_EQ(own[6].payload, Le32(0) + Le32(10000000) + Le32(1) + Le32(1) + Le32(1) + Le32(0) + Le32(4) +
                                  LeFloat(2.5f) + Le32(1) + Le32(0) + Le32(1) + Le32(6) + LeFloat(0.5f) + Le32(0) +
                                  Le32(0) + Le32(1) + Le32(5) + LeFloat(0.75f));
    // The light takes 28 bytes, and 16 zero bytes fill the record up to 44.
    EXPECT_EQ(own[7].payload, Le32(1) + Le32(1) + LeFloat(0.9f) + LeFloat(0.8f) + LeFloat(0.7f) + LeFloat(0.6f) +
                                  LeFloat(2.5f) + std::string(16, '\0'));
}

// Builds a complete speed record in which only the lifetime varies. Ten doubles and two 4-byte
// values give the full 88 bytes, so the load is not refused for its length.
std::string SpeedRecord(std::int32_t lifetime)
{
    std::string p;
    for (int i = 0; i < 10; ++i)
        p += LeDouble(0.0);
    return ChunkBytes(0x20201, p + Le32(lifetime) + Le32(0));
}

// Builds a complete time record of 21 values, 84 bytes. Scale time is the third value, fade time
// the sixth, blend mode the eighth and colour time the twelfth, which is also the order of the
// arguments.
std::string TimeRecord(std::int32_t scaleTime, std::int32_t fadeTime, std::int32_t blend, std::int32_t colourTime)
{
    std::string p = Le32(0) + Le32(0) + Le32(scaleTime) + LeFloat(1.0f) + LeFloat(0.0f) + Le32(fadeTime) + Le32(0) +
                    Le32(blend) + LeFloat(0) + LeFloat(1) + LeFloat(0) + Le32(colourTime) + Le32(0);
    for (int i = 0; i < 8; ++i)
        p += LeFloat(1.0f);
    return ChunkBytes(0x20211, p);
}

// Builds a complete animation record. The arguments stand in file order, fade, scale, colour, and
// not in the order of the members. Each animation is written as synchronised, not reversed, with
// function 0 and parameter 1.
std::string AnimationRecord(bool permanent, bool fadeOn, bool scaleOn, bool colourOn)
{
    auto anim = [](bool on) { return Le32(on) + Le32(1) + Le32(0) + Le32(0) + LeFloat(1.0f); };
    return ChunkBytes(0x20222, Le32(1) + Le32(0) + Le32(permanent) + anim(fadeOn) + anim(scaleOn) + anim(colourOn));
}

// Loading corrects some values as it goes: a lifetime of 0 turns the permanent lifetime on, and a
// scale, fade or colour time of 0 turns that animation off. An animation record read afterwards
// replaces these results with its stored flags.
TEST_F(EmitterTest, LoadAdjustmentsAndTheAnimationRecordThatOverridesThem)
{
    // TimeRecord(10, 0, 2, 10) has only its fade time at 0, so only the fade goes off. A blend
    // mode above 3 is brought down to 3, as 7 shows, while -2 is kept as it is.
    struct Case {
        const char* what;
        std::string bytes;
        bool permanent, fadeOn, scaleOn, colourOn;
        std::int32_t blend;
    } cases[] = {
        {"lifetime 0 without animation record", SpeedRecord(0), true, true, true, true, 0},
        {"lifetime 0, animation record says not permanent", SpeedRecord(0) + AnimationRecord(false, 1, 1, 1), false,
         true, true, true, 0},
        {"lifetime 5", SpeedRecord(5), false, true, true, true, 0},
        {"times 0 without animation record", TimeRecord(0, 0, 1, 0), false, false, false, false, 1},
        {"fade time 0 only", TimeRecord(10, 0, 2, 10), false, false, true, true, 2},
        {"times 0, animation record turns them on", TimeRecord(0, 0, 0, 0) + AnimationRecord(false, 1, 1, 1), false,
         true, true, true, 0},
        {"blend mode 7", TimeRecord(10, 10, 7, 10), false, true, true, true, 3},
        {"negative blend mode as stored", TimeRecord(10, 10, -2, 10), false, true, true, true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh emitter has its animations on and no permanent lifetime, so a flag that differs
        // from this comes from the records of the case.
        CKZRSYSEmitter* e = Make(Fresh());
        EXPECT_TRUE(LoadBytes(*e, c.bytes, "emitter_adjust.bin").empty());
        const Anim& a = e->params.animation;
        EXPECT_EQ(a.permanentLifetime != 0, c.permanent);
        EXPECT_EQ(a.fade.on != 0, c.fadeOn);
        EXPECT_EQ(a.scale.on != 0, c.scaleOn);
        EXPECT_EQ(a.colour.on != 0, c.colourOn);
        EXPECT_EQ(e->params.time.blendMode, c.blend);
    }
}

// Puts a damaged object before an intact one in a single stream. The damage must end the loading
// of the first object only, leave a line in the log and not move the start of the second.
TEST_F(EmitterTest, DamagedRecordsStopTheObjectAndTheNextObjectLoads)
{
    // A basic record of the full 60 bytes with only the particle count open, so that a refusal can
    // come from the count and not from the length. Its last value is system texture 3, which is
    // checked on the second object.
    auto basic = [](std::int32_t count) {
        std::string p = Le32(0) + Le32(count) + Le32(0);
        for (int i = 0; i < 5; ++i)
            p += LeDouble(1.0);
        return ChunkBytes(0x20200, p + Le32(0) + Le32(3));
    };
    // An object starts with a record of its id, part id and type code. With the 12-byte record
    // header that makes 24 bytes, the offset at which the damaged record begins.
    const std::string header = ChunkBytes(0x20100, Le32(31) + Le32(kEmitterPartId) + Le32(kTypeSysEmitter));
    struct Case {
        const char* what;
        std::string damaged;
        std::uint32_t tag;
        const char* reason;
    } cases[] = {
        {"particle count too large", basic(60000), 0x20200, "particle count out of range"},
        {"negative particle count", basic(-1), 0x20200, "particle count out of range"},
        {"particles per frame too large", ChunkBytes(0x20202, Le32(2000000000) + Le32(0)), 0x20202,
         "particles per frame out of range"},
        {"basic record cut short", ChunkBytes(0x20200, std::string(20, '\0')), 0x20200, "payload too short"},
        {"light record cut short", ChunkBytes(0x20212, Le32(1) + Le32(0)), 0x20212, "payload too short"},
        {"animation record cut short", ChunkBytes(0x20222, Le32(1) + Le32(5)), 0x20222, "payload too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestTreeDocument& target = Fresh();
        // Object 31 consists of its header, the damaged record, an intact frame record and the end
        // record 0x20FFF. Object 32 follows with a count of 500 and 5 particles per frame. The
        // intact frame record shows whether loading really stopped at the damage.
        const std::string bytes = header + c.damaged + ChunkBytes(0x20202, Le32(3) + Le32(4)) +
                                  ChunkBytes(0x20FFF, "") +
                                  ChunkBytes(0x20100, Le32(32) + Le32(kEmitterPartId) + Le32(kTypeSysEmitter)) +
                                  basic(500) + ChunkBytes(0x20202, Le32(5) + Le32(6)) + ChunkBytes(0x20FFF, "");
        const auto path = kzr_test::TestFile("emitter_damaged.bin");
        kzr_test::WriteFileBytes(path, bytes);
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        // The reader asks for a part by its id, and an id the document does not know gives null
        // instead of an exception.
        CObjectBlockReader reader(target.list, [&target](std::uint32_t id) -> CKZRParts* {
            auto it = target.parts.find(id);
            return it == target.parts.end() ? nullptr : it->second.get();
        });
        // The stopped object counts as read, too: it stays in the list with what was loaded before
        // the damage.
        EXPECT_EQ(reader.ReadAll(in), 2);
        auto* stopped = dynamic_cast<CKZRSYSEmitter*>(target.list.FindById(31));
        auto* next = dynamic_cast<CKZRSYSEmitter*>(target.list.FindById(32));
        ASSERT_NE(stopped, nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(stopped->IsChunkLoadStopped());
        // A refused count is not brought into range; the emitter keeps its construction value of
        // 0.
        EXPECT_EQ(stopped->params.basic.particleCount, 0);
        EXPECT_EQ(stopped->params.frame.particlesPerFrame, 0); // the record after the damage is dropped
        EXPECT_FALSE(next->IsChunkLoadStopped());
        EXPECT_EQ(next->params.basic.particleCount, 500);
        EXPECT_EQ(next->params.basic.systemTexture, 3);
        EXPECT_EQ(next->params.frame.particlesPerFrame, 5);
        char expected[160];
        // The log names the object, the tag in hexadecimal and the offset of the record's header
        // in the file. For the first case that is object 31, record 0x20200, offset 24.
        std::snprintf(expected, sizeof expected, "object 31: record 0x%X at offset %zu: %s", c.tag, header.size(),
                      c.reason);
        EXPECT_NE(Log().find(expected), std::string::npos) << Log();
    }
}

// [SECTION] Older stream format

std::string OldRecord(std::uint32_t tag, const std::string& payload)
{
    // The older header has 8 bytes, tag and size, without the third value of the current records.
    return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// Builds the emitter record of the older format, 196 bytes. The number behind each line is the
// offset at which its values start, so a new value in between would shift the ones after it. The
// arguments are the values from which the reader derives others.
std::string OldEmitterRecord(std::int32_t count, std::int32_t bits, std::int32_t lifetime, std::int32_t fadeTime,
                             std::int32_t scaleTime, std::int32_t blend, std::int32_t scaleFlag)
{
    std::string b;
    b += Le32(5) + Le32(count) + Le32(7);                           // 0
    b += LeFloat(100.5f) + LeFloat(200.25f);                        // 12
    b += LeFloat(0.5f) + LeFloat(-1.0f) + LeFloat(2.0f);            // 20
    b += Le32(9) + Le32(4);                                         // 32
    // The older format stores floats where the parameters hold doubles. These numbers are exact in
    // both, so the test can compare with plain equality.
    b += LeFloat(0.25f) + LeFloat(0.125f) + LeFloat(1.5f);          // 40
    b += LeFloat(1) + LeFloat(2) + LeFloat(3);                      // 52
    b += LeFloat(4) + LeFloat(5) + LeFloat(6);                      // 64
    b += LeFloat(0.75f);                                            // 76
    b += Le32(lifetime) + Le32(300);                                // 80
    b += Le32(12) + Le32(34);                                       // 88
    b += LeFloat(8.0f) + LeFloat(16.0f);                            // 96
    b += Le32(1) + Le32(0) + Le32(2);                               // 104
    b += Le32(bits);                                                // 116
    b += Le32(0) + Le32(3) + Le32(1);                               // 120
    b += Le32(111) + Le32(222) + Le32(scaleTime) + Le32(scaleFlag); // 132
    b += LeFloat(0.3f) + Le32(fadeTime) + Le32(444) + Le32(blend);  // 148
    b += LeFloat(-50.0f);                                           // 164
    // Fills bytes 168 to 195 with a value other than zero, so that a reader that used them would
    // give visibly wrong parameters.
    b += std::string(196 - b.size(), '\x5A');                       // 168: not used
    return OldRecord(0x21010, b);
}

TEST_F(EmitterTest, OlderStreamRecord)
{
    // Bits 0, 1 and 4 set extra flags 3 and 4 and the part angle; bits 2 and 5 set terrain and
    // speed-linked. A time of 0 turns its animation off, and a fade time of 0 also makes the end
    // opacity 1 instead of 0. The blend modes are renumbered: 0 to 1, 1 and 4 to 2, 2 and 3 to 3,
    // 5 to 0.
    struct Case {
        const char* what;
        std::int32_t bits, lifetime, fadeTime, scaleTime, blend, scaleFlag;
        bool terrain, speedLinked, extra3, extra4, partAngle, permanent, fadeOn, scaleOn;
        float endOpacity, scaleRate;
        std::int32_t blendAfter;
    } cases[] = {
        {"bits 2 and 5; bit 3 ignored", 0x2C, 1000, 500, 700, 0, 1, true, true, false, false, false, false, true, true,
         0.0f, 4.0f, 1},
        {"bits 0, 1, 4", 0x13, 0, 0, 0, 1, 0, false, false, true, true, true, true, false, false, 1.0f, -4.0f, 2},
        {"blend 4", 0, 1, 1, 1, 4, 0, false, false, false, false, false, false, true, true, 0.0f, -4.0f, 2},
        {"blend 2", 0, 1, 1, 1, 2, 0, false, false, false, false, false, false, true, true, 0.0f, -4.0f, 3},
        {"blend 3", 0, 1, 1, 1, 3, 0, false, false, false, false, false, false, true, true, 0.0f, -4.0f, 3},
        {"blend 5", 0, 1, 1, 1, 5, 0, false, false, false, false, false, false, true, true, 0.0f, -4.0f, 0},
        {"blend 9 stays", 0, 1, 1, 1, 9, 0, false, false, false, false, false, false, true, true, 0.0f, -4.0f, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKZRSYSEmitter* e = Make(Fresh());
        // The name field is 96 bytes. Three characters of two bytes each fill the first six, and
        // the zeros after them end the text.
        std::string name(96, '\0');
        const std::u16string text = u"旧噴水";
        std::memcpy(name.data(), text.data(), text.size() * 2);
        // Record 0x21077 has to be passed over by its size. The number after the end record
        // 0x21002 does not belong to the emitter and shows where the reader stopped.
        const std::string stream = OldRecord(0x21003, name) + OldRecord(0x21077, "skip") +
                                   OldEmitterRecord(60, c.bits, c.lifetime, c.fadeTime, c.scaleTime, c.blend,
                                                    c.scaleFlag) +
                                   OldRecord(0x21002, "") + Le32(0xABCD);
        const auto path = kzr_test::TestFile("emitter_old.bin");
        kzr_test::WriteFileBytes(path, stream);
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        ASSERT_TRUE(e->LoadOldFormat(in));
        EXPECT_EQ(in.ReadInt(), 0xABCD); // the stream stands after the end record
        const EmitterParams& p = e->params;
        EXPECT_EQ(e->name, u"旧噴水");
        EXPECT_EQ(p.basic.reservedBasic, 5);
        EXPECT_EQ(p.basic.particleCount, 60);
        EXPECT_EQ(p.basic.shape, 7);
        EXPECT_EQ(p.basic.areaSize[0], 100.5);
        EXPECT_EQ(p.basic.areaSize[1], 200.25);
        EXPECT_EQ(p.basic.direction[1], -1.0);
        EXPECT_EQ(p.basic.customTextureId, 9);
        EXPECT_EQ(p.basic.systemTexture, 4);
        EXPECT_EQ(p.speed.initialSpeed, 0.25);
        EXPECT_EQ(p.speed.wobble, 0.125);
        EXPECT_EQ(p.speed.gravity, 1.5);
        EXPECT_EQ(p.speed.wind[2], 3.0);
        EXPECT_EQ(p.speed.acceleration[0], 4.0);
        EXPECT_EQ(p.speed.reservedSpeed, 0.75);
        EXPECT_EQ(p.speed.lifetime, c.lifetime);
        EXPECT_EQ(p.speed.lifetimeIncrement, 300);
        EXPECT_EQ(p.frame.particlesPerFrame, 12);
        EXPECT_EQ(p.frame.interval, 34);
        EXPECT_EQ(p.particle.size[1], 16.0f);
        EXPECT_EQ(p.particle.vanishOnGround, 1);
        EXPECT_EQ(p.particle.extraFlag1, 0);
        // The record holds 2 here. The reader keeps flags as 0 or 1, and the 3 stored for
        // noAutoStart becomes 1 in the same way.
        EXPECT_EQ(p.particle.extraFlag2, 1);
        EXPECT_EQ(p.particle.extraFlag3 != 0, c.extra3);
        EXPECT_EQ(p.particle.extraFlag4 != 0, c.extra4);
        EXPECT_EQ(p.particle.followTerrain != 0, c.terrain);
        EXPECT_EQ(p.particle.speedLinked != 0, c.speedLinked);
        EXPECT_EQ(p.particle.partAngle != 0, c.partAngle);
        EXPECT_EQ(p.particle.emitOnce, 0);
        EXPECT_EQ(p.particle.noAutoStart, 1);
        EXPECT_EQ(p.particle.alignOnEmission, 1);
        EXPECT_EQ(p.particle.displayMode, 0);
        EXPECT_EQ(p.time.generationStart, 111);
        EXPECT_EQ(p.time.generationEnd, 222);
        // The sign depends on the scale flag: 1 gives 4 and 0 gives -4.
        EXPECT_EQ(p.time.scaleRate, c.scaleRate);
        EXPECT_EQ(p.time.transparency, 0.3f);
        EXPECT_EQ(p.time.fadeCorrection, 444);
        EXPECT_EQ(p.time.blendMode, c.blendAfter);
        EXPECT_EQ(p.time.terrainOffset, -50.0f);
        EXPECT_EQ(p.time.startOpacity, 1.0f);
        EXPECT_EQ(p.time.endOpacity, c.endOpacity);
        // The older record brings no colours, so start and end colour are both white and the
        // colour animation below is off.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p.time.startColour[k], 1.0f);
            EXPECT_EQ(p.time.endColour[k], 1.0f);
        }
        EXPECT_EQ(p.animation.scaleOffset, 1.0f);
        EXPECT_EQ(p.animation.autoSeed, 1);
        EXPECT_EQ(p.animation.permanentLifetime != 0, c.permanent);
        EXPECT_EQ(p.animation.fade.on != 0, c.fadeOn);
        EXPECT_EQ(p.animation.scale.on != 0, c.scaleOn);
        EXPECT_EQ(p.animation.colour.on, 0);
        // A new emitter has synchronised animations, so the reader must clear the flag for all
        // three.
        for (const EmitterAnimation* a : {&p.animation.fade, &p.animation.colour, &p.animation.scale})
            EXPECT_EQ(a->synchronised, 0);
    }
}

// The reader fails when the stream itself is broken, with a size that does not fit or no end
// record. A single unusable emitter record is only left out, and the read still succeeds.
TEST_F(EmitterTest, OlderStreamDamage)
{
    // Without an end record the result is false, yet the 60 particles already read stay in the
    // emitter. A record of 100 bytes is too short for the 196 of a full one and changes nothing. A
    // count of 70000 is over the limit of 50000 and is not brought down to it; the record is
    // dropped.
    struct Case {
        const char* what;
        std::string stream;
        bool ok;
        std::int32_t count; // after the read
    } cases[] = {
        {"no end record", OldEmitterRecord(60, 0, 1, 1, 1, 0, 0), false, 60},
        {"size past the file", Le32(0x21010) + Le32(100000) + "abc", false, 0},
        {"negative size", Le32(0x21077) + Le32(0xFFFFFFFF) + "abc", false, 0},
        {"record too short is passed over", OldRecord(0x21010, std::string(100, '\x01')) + OldRecord(0x21002, ""), true,
         0},
        {"particle count too large drops the record",
         OldEmitterRecord(70000, 0, 1, 1, 1, 0, 0) + OldRecord(0x21002, ""), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKZRSYSEmitter* e = Make(Fresh());
        const auto path = kzr_test::TestFile("emitter_old_damage.bin");
        kzr_test::WriteFileBytes(path, c.stream);
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(e->LoadOldFormat(in), c.ok);
        EXPECT_EQ(e->params.basic.particleCount, c.count);
    }
}

// [SECTION] Presets

// A preset replaces all seven groups, whatever they held, with its row of the
// preset table; a number outside 1..10 gives the row every preset starts from.
TEST_F(EmitterTest, EachPresetReplacesEveryGroupWithItsRow)
{
    // Starts one below the lowest preset and runs one past the last, so that both sides of the
    // range are tried.
    for (int preset = -1; preset <= kEmitterPresetCount; ++preset) {
        SCOPED_TRACE(preset);
        CKZRSYSEmitter* e = Make(Fresh());
        // Filled first, so that a field the preset left alone would still hold its distinct value
        // and break the comparison.
        FillDistinct(e->params);
        e->ApplyPreset(preset);
        // The constant for no preset counts as unknown here as well, which makes no difference:
        // both ways lead to the same row.
        const bool known = preset > kEmitterPresetNone && preset < kEmitterPresetCount;
        EXPECT_EQ(e->params, GetEmitterPresetParams(known ? preset : kEmitterPresetNone));
    }
}

// What a few presets are for, as a user sees it in the viewer.
TEST_F(EmitterTest, PresetsGiveTheirEffect)
{
    // The checks name single values on purpose. Comparing with the table alone would pass even
    // when a row of the table itself was changed by mistake.
    struct Case {
        int preset;
        const char* what;
        std::function<void(const EmitterParams&)> check;
    } cases[] = {
        {kEmitterPresetNone, "everything off but the seed and the animations",
         [](const EmitterParams& p) {
             EmitterParams expected;
             expected.time.scaleRate = 0.0f; // unlike a new emitter's 1
             expected.light.value = 0.0f;    // and 1.3
             EXPECT_EQ(p, expected);
         }},
        {kEmitterPresetSnow, "slow flakes falling to the ground",
         [](const EmitterParams& p) {
             EXPECT_EQ(p.basic.shape, 2);
             EXPECT_EQ(p.speed.gravity, 1.0);
             EXPECT_EQ(p.particle.vanishOnGround, 1);
             // Stored as the float 0.015 widened, as layouts hold it.
             EXPECT_EQ(p.speed.initialSpeed, static_cast<double>(0.015f));
             // Widening the float gives a number slightly below 0.015, so code that compares with
             // the double 0.015 finds no match.
             EXPECT_NE(p.speed.initialSpeed, 0.015);
             EXPECT_EQ(p.light.on, 0);
         }},
        {kEmitterPresetFire, "white flames turning orange, with an orange light",
         [](const EmitterParams& p) {
             EXPECT_EQ(p.light.on, 1);
             EXPECT_EQ(p.light.mode, 0);
             EXPECT_EQ(p.light.colour[0], 1.0f);
             EXPECT_EQ(p.light.colour[1], 0.5f);
             EXPECT_EQ(p.light.colour[2], 0.0f);
             EXPECT_EQ(p.animation.colour.on, 1);
             EXPECT_EQ(p.time.startColour[1], 1.0f);
             EXPECT_EQ(p.time.endColour[1], 0.36f);
             EXPECT_EQ(p.time.blendMode, 2);
         }},
        {kEmitterPresetSmoke2, "dark smoke multiplied over the scene, growing",
         [](const EmitterParams& p) {
             EXPECT_EQ(p.time.blendMode, 3);
             EXPECT_EQ(p.animation.scale.on, 1);
             EXPECT_GT(p.time.scaleRate, 1.0f);
             EXPECT_EQ(p.light.on, 0);
         }},
        {kEmitterPresetFireworks, "one burst in a ring after four seconds",
         [](const EmitterParams& p) {
             EXPECT_EQ(p.particle.emitOnce, 1);
             EXPECT_EQ(p.particle.alignOnEmission, 1);
             EXPECT_EQ(p.basic.shape, 9);
             EXPECT_EQ(p.time.generationStart, 4000);
             // Widened from a float as well; the plain double 0.02 would not compare equal.
             EXPECT_EQ(p.speed.gravity, static_cast<double>(0.02f));
         }},
        {kEmitterPresetWaterfall2, "a steady stream with a smooth fade",
         [](const EmitterParams& p) {
             EXPECT_EQ(p.frame.particlesPerFrame, 2);
             EXPECT_EQ(p.animation.fade.function, kEmitterSmoothstep);
             EXPECT_EQ(p.animation.fade.parameter, 0.2f);
             EXPECT_EQ(p.basic.systemTexture, 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKZRSYSEmitter* e = Make(Fresh());
        // The emitter starts with other values in every group, the light switched on among them,
        // so an expected 0 must come from the preset.
        FillDistinct(e->params);
        e->ApplyPreset(c.preset);
        c.check(e->params);
    }
}

// Every preset is its own, and within the limits the panel's setters keep:
// setting each of its groups again changes nothing.
TEST_F(EmitterTest, EveryPresetIsDistinctAndWithinTheGroupLimits)
{
    // The row without a preset is left out of the outer loop but is still compared with each of
    // the others.
    for (int preset = kEmitterPresetSnow; preset < kEmitterPresetCount; ++preset) {
        SCOPED_TRACE(preset);
        const EmitterParams& row = GetEmitterPresetParams(preset);
        // Comparing only with the rows before this one covers every pair once.
        for (int other = kEmitterPresetNone; other < preset; ++other)
            EXPECT_NE(row, GetEmitterPresetParams(other)) << other;
        CKZRSYSEmitter* e = Make(Fresh());
        e->ApplyPreset(preset);
        // A setter brings a value outside its limits into range. A table row that breaks a limit
        // would therefore come back changed and no longer equal row.
        e->SetBasic(row.basic, false);
        e->SetSpeed(row.speed, false);
        e->SetFrame(row.frame, false);
        e->SetParticle(row.particle, false);
        e->SetParticleTime(row.time, false);
        e->SetLight(row.light, false);
        EXPECT_EQ(e->params, row);
        EXPECT_LE(e->params.basic.systemTexture, EmitterLimit::kSystemTexture);
    }
}

// Applying a preset changes seven groups of parameters but must be one step for the user, so the
// seven records go into a single undo group.
TEST_F(EmitterTest, UndoOfAPresetRestoresAllSevenGroups)
{
    CKZRSYSEmitter* e = Make();
    FillDistinct(e->params);
    // FillDistinct turns the light on. It is switched off here, so that the preset visibly turns
    // it on and the undo has something to restore.
    e->params.light.on = 0;
    const EmitterParams before = e->params;
    const std::size_t groups = doc.groups.size();
    e->ApplyPreset(kEmitterPresetFire);
    EXPECT_EQ(e->params.light.on, 1);
    ASSERT_EQ(doc.groups.size(), groups + 1);
    // One type key for each parameter group, in the order in which the records are stored.
    const UndoTypeKey keys[] = {0x00013051, 0x00013052, 0x00013053, 0x00013054, 0x00013055, 0x00013056, 0x00013057};
    ASSERT_EQ(doc.groups.back().size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(doc.groups.back()[i].typeKey, keys[i]);
        EXPECT_EQ(doc.groups.back()[i].kind, kUndoKindObject);
    }
    doc.Undo();
    EXPECT_EQ(e->params, before);
}

// [SECTION] Group setters and edit types

TEST_F(EmitterTest, SettersBoundTheirGroupAndUndoRestoresIt)
{
    // edit calls a setter, and expect applies the wanted change to the values from before. The
    // comparison covers the whole set of parameters, so a setter that touched anything else would
    // fail as well.
    struct Case {
        const char* what;
        std::function<void(CKZRSYSEmitter&)> edit;
        std::function<void(EmitterParams&)> expect; // from the values before
    } cases[] = {
        {"count 60000",
         [](auto& e) {
             // The setters take a whole group. Each edit copies the current one, changes some
             // fields and hands it back, which keeps the others as they were.
             auto v = e.params.basic;
             v.particleCount = 60000;
             e.SetBasic(v);
         },
         [](auto& p) { p.basic.particleCount = 50000; }},
        {"count -5",
         [](auto& e) {
             auto v = e.params.basic;
             v.particleCount = -5;
             e.SetBasic(v);
         },
         [](auto& p) { p.basic.particleCount = 0; }},
        {"area, direction, texture",
         [](auto& e) {
             auto v = e.params.basic;
             v.areaSize[0] = 30000;
             v.areaSize[1] = -1;
             v.direction[0] = 11;
             v.direction[2] = -12;
             v.systemTexture = 20;
             e.SetBasic(v);
         },
         [](auto& p) {
             p.basic.areaSize[0] = 20000;
             p.basic.areaSize[1] = 0;
             p.basic.direction[0] = 10;
             p.basic.direction[2] = -10;
             p.basic.systemTexture = 8;
         }},
        {"speed group",
         [](auto& e) {
             auto v = e.params.speed;
             // Both ends are covered: 11 is brought down to 10 for the initial speed, and -1 is
             // raised to 0 for the wobble. The lifetime increment is just one over its limit of
             // 5400000.
             v.initialSpeed = 11;
             v.wobble = -1;
             v.gravity = 3;
             v.wind[1] = -20;
             v.acceleration[2] = 20;
             v.reservedSpeed = 2;
             v.lifetime = 6000000;
             v.lifetimeIncrement = 5400001;
             e.SetSpeed(v);
         },
         [](auto& p) {
             p.speed.initialSpeed = 10;
             p.speed.wobble = 0;
             p.speed.gravity = 2;
             p.speed.wind[1] = -10;
             p.speed.acceleration[2] = 10;
             p.speed.reservedSpeed = 1;
             p.speed.lifetime = 5400000;
             p.speed.lifetimeIncrement = 5400000;
         }},
        {"frame group",
         [](auto& e) {
             e.SetFrame({30000, 9000000});
         },
         [](auto& p) {
             p.frame = {20000, 5400000};
         }},
        {"size 3000, display 5",
         [](auto& e) {
             auto v = e.params.particle;
             v.size[0] = 3000;
             v.size[1] = -2;
             v.displayMode = 5;
             v.followTerrain = 1;
             e.SetParticle(v);
         },
         [](auto& p) {
             p.particle.size[0] = 2048;
             p.particle.size[1] = 0;
             p.particle.displayMode = 1;
             p.particle.followTerrain = 1;
         }},
        {"display -3",
         [](auto& e) {
             auto v = e.params.particle;
             v.displayMode = -3;
             e.SetParticle(v);
         },
         [](auto& p) { p.particle.displayMode = 0; }},
        {"particle time group",
         [](auto& e) {
             auto v = e.params.time;
             v.blendMode = -1;
             v.generationStart = 6000000;
             v.colourCorrection = 6000000;
             v.transparency = 2;
             v.terrainOffset = -30000;
             v.startOpacity = -1;
             v.endOpacity = 5;
             v.scaleRate = 150;
             e.SetParticleTime(v);
         },
         [](auto& p) {
             p.time.blendMode = 0;
             p.time.generationStart = 5400000;
             p.time.colourCorrection = 5400000;
             p.time.transparency = 1;
             p.time.terrainOffset = -20000;
             p.time.startOpacity = 0;
             p.time.endOpacity = 1;
             p.time.scaleRate = 100;
         }},
        {"blend 9",
         [](auto& e) {
             auto v = e.params.time;
             v.blendMode = 9;
             e.SetParticleTime(v);
         },
         [](auto& p) { p.time.blendMode = 3; }},
        {"light unbounded",
         [](auto& e) {
             // The light has no limits: a colour of 5 or -1 and a value of 7 are stored as given.
             e.SetLight({1, 1, {5.0f, -1.0f, 0.5f, 0.25f}, 7.0f});
         },
         [](auto& p) {
             p.light = {1, 1, {5.0f, -1.0f, 0.5f, 0.25f}, 7.0f};
         }},
        {"seed", [](auto& e) { e.SetSeed(false, 20000000); },
         [](auto& p) {
             p.animation.autoSeed = 0;
             p.animation.seed = 10000000;
         }},
        {"seed value -4", [](auto& e) { e.SetSeedValue(-4); }, [](auto& p) { p.animation.seed = 0; }},
        {"scale offset 300", [](auto& e) { e.SetScaleOffset(300.0f); },
         [](auto& p) { p.animation.scaleOffset = 256.0f; }},
        {"permanent lifetime", [](auto& e) { e.SetPermanentLifetime(true); },
         [](auto& p) { p.animation.permanentLifetime = 1; }},
        {"fade off", [](auto& e) { e.SetFadeOn(false); }, [](auto& p) { p.animation.fade.on = 0; }},
        {"colour unsynchronised", [](auto& e) { e.SetColourSynchronised(false); },
         [](auto& p) { p.animation.colour.synchronised = 0; }},
        {"scale reversed", [](auto& e) { e.SetAnimationReversed(&Anim::scale, true); },
         [](auto& p) { p.animation.scale.reversed = 1; }},
        {"GAMMA chosen", [](auto& e) { e.SetAnimationFunction(&Anim::fade, kEmitterGamma); },
         [](auto& p) {
             // Choosing another function also replaces the parameter with that function's initial
             // value, 2 for GAMMA, because the old number may lie outside the new range.
             p.animation.fade.function = kEmitterGamma;
             p.animation.fade.parameter = 2.0f;
         }},
        {"current function chosen again keeps the parameter",
         [](auto& e) { e.SetAnimationFunction(&Anim::colour, kEmitterLinear); }, [](auto&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKZRSYSEmitter* e = Make();
        // A value unlike the initial 0 of LINEAR. The last case chooses the function that is
        // already set, and 0.6 has to survive that.
        e->params.animation.colour.parameter = 0.6f;
        const EmitterParams before = e->params;
        EmitterParams want = before;
        c.expect(want);
        // Taken after Make, which opens an undo group of its own.
        const std::size_t groups = doc.groups.size();
        c.edit(*e);
        EXPECT_EQ(e->params, want);
        // One call gives one group with one record, even in the last case, where the parameters do
        // not change.
        ASSERT_EQ(doc.groups.size(), groups + 1);
        EXPECT_EQ(doc.groups.back().size(), 1u);
        doc.Undo();
        EXPECT_EQ(e->params, before);
    }
}

TEST_F(EmitterTest, FunctionParametersAreBoundedByTheCurrentFunction)
{
    // initial is what choosing the function sets, typed is what is entered next, and stored is
    // what remains of it. LINEAR keeps -7 unchanged, SMOOTHSTEP and CLAMP stop at 0.49, and GAMMA
    // reduces 5 to 3.
    const struct {
        std::int32_t function;
        float initial, typed, stored;
        const char* name;
    } cases[] = {
        {kEmitterLinear, 0.0f, -7.0f, -7.0f, "LINEAR"}, {kEmitterSmoothstep, 0.2f, 0.6f, 0.49f, "SMOOTHSTEP"},
        {kEmitterStep, 0.5f, -1.0f, 0.0f, "STEP"},      {kEmitterClamp, 0.2f, 1.0f, 0.49f, "CLAMP"},
        {kEmitterGamma, 2.0f, 5.0f, 3.0f, "GAMMA"},     {kEmitterBias, 0.8f, 2.0f, 1.0f, "BIAS"},
        {kEmitterGain, 0.8f, -0.5f, 0.0f, "GAIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(GetEmitterFunctionInfo(c.function).name, c.name);
        CKZRSYSEmitter* e = Make();
        // Starts from the next function, with the last wrapping round to the first. Choosing
        // c.function is then a real change; choosing the current one again would not set the
        // initial parameter.
        e->params.animation.scale.function = (c.function + 1) % kEmitterFunctionCount;
        e->SetAnimationFunction(&Anim::scale, c.function);
        EXPECT_EQ(e->params.animation.scale.parameter, c.initial);
        e->SetAnimationParameter(&Anim::scale, c.typed);
        EXPECT_EQ(e->params.animation.scale.parameter, c.stored);
        // Two edits were made, so two steps go back: first the parameter, then the function
        // together with the parameter it had before, the construction value 1.
        doc.Undo();
        doc.Undo();
        EXPECT_EQ(e->params.animation.scale.function, (c.function + 1) % kEmitterFunctionCount);
        EXPECT_EQ(e->params.animation.scale.parameter, 1.0f);
    }
}

// The edit types are plain numbers handled by SetEditParam, here with a null argument since the
// number alone says what to set. The result tells whether the object knows the type.
TEST_F(EmitterTest, EmitterEditTypes)
{
    CKZRSYSEmitter* e = Make();
    // groups is the number of undo steps a type takes. Types 210, 212 and 214 take two, because
    // they turn the animation on and synchronise it as separate edits. Their neighbours 211, 213
    // and 215 only end the synchronisation.
    struct Case {
        int type;
        int groups;
        std::function<bool(const EmitterParams&)> check;
    } cases[] = {
        {200, 1, [](const auto& p) { return p.time.blendMode == 0; }},
        {203, 1, [](const auto& p) { return p.time.blendMode == 3; }},
        {201, 1, [](const auto& p) { return p.time.blendMode == 1; }},
        {204, 1, [](const auto& p) { return p.animation.permanentLifetime == 1; }},
        {205, 1, [](const auto& p) { return p.animation.permanentLifetime == 0; }},
        {211, 1, [](const auto& p) { return p.animation.colour.synchronised == 0; }},
        {210, 2, [](const auto& p) { return p.animation.colour.on == 1 && p.animation.colour.synchronised == 1; }},
        {213, 1, [](const auto& p) { return p.animation.fade.synchronised == 0; }},
        {212, 2, [](const auto& p) { return p.animation.fade.on == 1 && p.animation.fade.synchronised == 1; }},
        {215, 1, [](const auto& p) { return p.animation.scale.synchronised == 0; }},
        {214, 2, [](const auto& p) { return p.animation.scale.on == 1 && p.animation.scale.synchronised == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Switched off directly, without an undo record, so that the types that turn an animation
        // on have something to change in each round.
        e->params.animation.colour.on = 0;
        e->params.animation.fade.on = 0;
        e->params.animation.scale.on = 0;
        const EmitterParams before = e->params;
        const std::size_t groups = doc.groups.size();
        EXPECT_TRUE(e->SetEditParam(c.type, nullptr));
        EXPECT_TRUE(c.check(e->params));
        EXPECT_EQ(doc.groups.size(), groups + static_cast<std::size_t>(c.groups));
        // Undoes exactly the steps of this case, which brings the next one back to the same
        // starting values.
        for (int i = 0; i < c.groups; ++i)
            doc.Undo();
        EXPECT_EQ(e->params, before);
    }
    // Types of no emitter, and emitter types on another object.
    EXPECT_FALSE(e->SetEditParam(206, nullptr));
    EXPECT_FALSE(e->SetEditParam(300, nullptr));
    doc.BeginUndoGroup(10);
    // An object created without a part is no emitter, and must refuse a type that the emitter
    // accepts.
    CKZRData* other = doc.list.CreateObject(nullptr, 0);
    doc.EndUndoGroup();
    EXPECT_FALSE(other->SetEditParam(210, nullptr));
}

// PushUndo takes a snapshot of the whole object, and each record in it can be applied by itself.
// This differs from undo through the document, which plays back a whole group.
TEST_F(EmitterTest, PushUndoSnapshotsEveryGroupAndApplyUndoRefusesWrongSizes)
{
    CKZRSYSEmitter* e = Make();
    FillDistinct(e->params);
    const EmitterParams before = e->params;
    doc.BeginUndoGroup(1);
    e->PushUndo();
    doc.EndUndoGroup();
    // A copy: applying the preset below opens a group of its own.
    const auto records = doc.groups.back();
    // The seven records of the emitter stand at the front and at least one more follows, so the
    // size is only checked from below.
    ASSERT_GE(records.size(), 8u);
    const UndoTypeKey keys[] = {0x00013051, 0x00013052, 0x00013053, 0x00013054, 0x00013055, 0x00013056, 0x00013057};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(records[i].typeKey, keys[i]);
    e->ApplyPreset(kEmitterPresetRain);
    for (const UndoRecord& r : records) {
        // Keeps to the emitter's own keys, a closed range from the first to the seventh. The other
        // records of the snapshot are left out.
        if (r.typeKey >= keys[0] && r.typeKey <= keys[6]) {
            EXPECT_TRUE(e->ApplyUndo(r));
        }
    }
    EXPECT_EQ(e->params, before);

    // A real record made one byte shorter: the type key is known, and only the size is wrong.
    UndoRecord wrong = records[0];
    wrong.payload.pop_back();
    EXPECT_FALSE(e->ApplyUndo(wrong));
    // The next number after the emitter's seven keys, which it must not take for its own.
    wrong.typeKey = 0x00013058;
    EXPECT_FALSE(e->ApplyUndo(wrong));
}

// [SECTION] Presets of the sky and of cars

TEST(EmitterPresets, CarPresetsStartFromClearedParametersWeatherPresetsKeepTheRest)
{
    // Built without a part or a document, so presets of this kind must work on a bare emitter. The
    // three values set next show which of them each preset keeps.
    CKZRSYSEmitter e;
    e.params.light.on = 1;
    e.params.frame.interval = 77;
    e.params.time.transparency = 0.9f;
    e.ApplyWeatherPreset(1);
    EXPECT_EQ(e.params.basic.particleCount, 3000);
    EXPECT_EQ(e.params.frame.particlesPerFrame, 8);
    EXPECT_EQ(e.params.basic.systemTexture, 0);
    EXPECT_EQ(e.params.particle.displayMode, 1);
    EXPECT_EQ(e.params.frame.interval, 77); // not named by the preset
    EXPECT_FLOAT_EQ(e.params.time.transparency, 0.9f);
    // The light was on before. The weather preset switches it off, so it is one of the settings
    // the preset does name.
    EXPECT_EQ(e.params.light.on, 0);
    EXPECT_EQ(e.params.animation.scale.on, 0);

    // A car preset clears the parameters first. The interval of 77 that outlasted the weather
    // preset is replaced by 32 here.
    e.ApplyCarPreset(0);
    EXPECT_EQ(e.params.basic.systemTexture, 4);
    EXPECT_EQ(e.params.basic.shape, 3);
    EXPECT_EQ(e.params.frame.interval, 32);
    EXPECT_EQ(e.params.time.blendMode, 3);
    EXPECT_EQ(e.params.animation.fade.on, 1);
    EXPECT_EQ(e.params.animation.colour.on, 0);
    EXPECT_FLOAT_EQ(e.params.animation.scaleOffset, 0.5f);
    e.ApplyCarPreset(1);
    EXPECT_EQ(e.params.basic.particleCount, 80);
    EXPECT_EQ(e.params.time.blendMode, 1);
    // After preset 1 had set 80 particles, 5 leaves none, and the fade and the light are off: only
    // the clearing takes effect.
    e.ApplyCarPreset(5);
    EXPECT_EQ(e.params.basic.particleCount, 0);
    EXPECT_EQ(e.params.light.on, 0);
    EXPECT_EQ(e.params.animation.fade.on, 0);
    // The passes of the four blend modes.
    EXPECT_EQ(CKZRSYSEmitter::PassOfBlendMode(0), 0);
    EXPECT_EQ(CKZRSYSEmitter::PassOfBlendMode(1), 1);
    // Modes 2 and 3 trade places: mode 3 belongs to pass 2 and mode 2 to pass 3. A mode beyond
    // these four has no pass and gives -1, so the result must be checked before it is used as an
    // index.
    EXPECT_EQ(CKZRSYSEmitter::PassOfBlendMode(3), 2);
    EXPECT_EQ(CKZRSYSEmitter::PassOfBlendMode(2), 3);
    EXPECT_EQ(CKZRSYSEmitter::PassOfBlendMode(4), -1);
}

} // namespace
