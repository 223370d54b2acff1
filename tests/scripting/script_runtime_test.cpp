// The interpreter host: start, the search path, running the script texts,
// "init", errors and output in the log, two runs in one process, a Python
// that cannot start.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/app/app_base.h"
#include "layout/document/file/layout_file.h"
#include "platform/encoding/utf.h"
#include "scripting/script_log.h"
#include "support/file_bytes.h"
#include "support/test_home.h"
#include "tests/scripting/script_fixture.h"

namespace kzr_test {
namespace {

using ScriptRun = ScriptTest;

std::string Handler(CKZRData& object, const std::string& body)
{
    return "import kzrapi\ndef kzrevent_" + std::to_string(object.GetObjectId()) + "(obj,ev,param):\n" + body;
}

TEST_F(ScriptRun, StartLogsTheMarkerAndASearchPathWithoutTheCurrentFolder)
{
    CKZRData* ats = ATS();
    ScriptOf(*ats, Handler(*ats, "    if ev == 'init':\n"
                                 "        import sys, os\n"
                                 "        kzrapi.LOG(str('' in sys.path or os.getcwd() in sys.path))\n"));
    Run();
    const auto entries = Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0].source, "VIEWER");
    EXPECT_EQ(entries[0].message, "### Startup ###");
    EXPECT_EQ(entries[1].source, "Module");
    // A layout never saved: the path ends with the user's site-packages.
    const std::string site = platform::Utf16ToUtf8(CAppBase::Get()->GetPythonSitePackagesFolder());
    ASSERT_FALSE(site.empty());
    EXPECT_EQ(runtime->SearchPath().back(), site);
    EXPECT_TRUE(entries[1].message.ends_with(site)) << entries[1].message;
    ASSERT_EQ(EntriesFrom("string").size(), 1u) << runtime->Log();
    EXPECT_EQ(EntriesFrom("string")[0].message, "False");
}

TEST_F(ScriptRun, ASavedLayoutAddsItsFolderToTheSearchPath)
{
    const std::filesystem::path folder = TestHome() / "layouts";
    std::filesystem::create_directories(folder);
    document->SetFilePath(platform::Utf8ToUtf16((folder / "a.kzr").string()));
    Run();
    EXPECT_EQ(runtime->SearchPath().back(), (folder / "").string());
}

TEST_F(ScriptRun, TwoRunsInOneProcessRegisterTheModuleOnceAndStartFresh)
{
    CKZRData* ats = ATS();
    ScriptOf(*ats, Handler(*ats, "    if ev == 'init':\n"
                                 "        import json\n"
                                 "        kzrapi.LOG(json.dumps({'n': obj.GetID()}))\n"
                                 "        global seen\n"
                                 "        kzrapi.LOG(str('seen' in globals()))\n"
                                 "        seen = 1\n"));
    const int before = CScriptRuntime::StartCount();
    for (int run = 0; run < 2; ++run) {
        Run();
        const auto logged = EntriesFrom("string");
        ASSERT_EQ(logged.size(), 2u) << runtime->Log();
        EXPECT_EQ(logged[0].message, "{\"n\": " + std::to_string(ats->GetObjectId()) + "}");
        EXPECT_EQ(logged[1].message, "False"); // nothing left of the first run's namespace
        runtime->Stop();
        EXPECT_FALSE(runtime->IsRunning());
    }
    EXPECT_EQ(CScriptRuntime::StartCount(), before + 2);
}

TEST_F(ScriptRun, ATrainWithoutCarsDoesNotRunItsScriptAndGetsNoEvents)
{
    CKZRSYSTrain* train = Train(nullptr, 0);
    CScript& script = ScriptOf(*train, Handler(*train, "    kzrapi.LOG('called')\n"));
    Run();
    EXPECT_FALSE(script.active);
    EXPECT_TRUE(EntriesFrom("string").empty());
    EXPECT_TRUE(EntriesFrom("CKZRSYSTrain").empty()) << runtime->Log();
}

// A train left out of the run (its formation is longer than its track) is
// named in the script log after the start-up lines, and the log's window
// opens to show it.
TEST_F(ScriptRun, ATrainLeftOutOfTheRunIsNamedInTheOpenedScriptLog)
{
    const std::vector<CKZRData*> stub = Track(1000, 2000, 2);
    CKZRSYSTrain* train = Train(stub[0], 3);
    ASSERT_FALSE(train->placed);
    Start();
    std::vector<Entry> reports;
    for (const Entry& e : EntriesFrom("VIEWER"))
        if (e.id == train->GetObjectId())
            reports.push_back(e);
    ASSERT_EQ(reports.size(), 1u) << runtime->Log();
    EXPECT_EQ(reports[0].message, "Left out of the run: train \"" + train->nameUtf8 + "\" (ID " +
                                      std::to_string(train->GetObjectId()) + "), 1 of its 3 cars on the track");
    EXPECT_TRUE(IsScriptLogShown());
    world->ViewerRelease();
    HideScriptLog();
}

TEST_F(ScriptRun, TheScriptRunLaterWinsASharedGlobalName)
{
    // Collected in document order and run newest first: the text of the
    // object first in the document runs last.
    ATS();
    ATS();
    CKZRData* first = list->GetFirst();
    while (first && first->typeCode != kTypeSysATS)
        first = static_cast<CKZRData*>(first->GetNext());
    CKZRData* second = static_cast<CKZRData*>(first->GetNext());
    ScriptOf(*first, "def shared():\n    return 'first'\n" +
                         Handler(*first, "    if ev == 'init':\n        kzrapi.LOG(shared())\n"));
    ScriptOf(*second, "def shared():\n    return 'second'\n" +
                          Handler(*second, "    if ev == 'init':\n        kzrapi.LOG(shared())\n"));
    Run();
    const auto logged = EntriesFrom("string");
    ASSERT_EQ(logged.size(), 2u) << runtime->Log();
    EXPECT_EQ(logged[0].message, "first");
    EXPECT_EQ(logged[1].message, "first");
}

TEST_F(ScriptRun, TopLevelPrintIsNotLoggedAHandlersPrintIs)
{
    CKZRData* ats = ATS();
    ScriptOf(*ats, "print('top level')\n" + Handler(*ats, "    print('in handler')\n"));
    Run();
    const auto out = EntriesFrom("stdout[obj]");
    ASSERT_EQ(out.size(), 1u) << runtime->Log();
    EXPECT_EQ(out[0].id, ats->GetObjectId());
    EXPECT_EQ(out[0].message, "in handler\n");
    EXPECT_EQ(runtime->Log().find("top level"), std::string::npos);
}

// Errors give the author's own line numbers, as the editor shows them, and
// the line itself.
TEST_F(ScriptRun, ASyntaxErrorOnLineThreeIsReportedAsLineThreeWithClassAndId)
{
    CKZRData* broken = ATS();
    CKZRData* fine = ATS();
    ScriptOf(*broken, "import kzrapi\nx = 1\nx = = 2\n");
    ScriptOf(*fine, Handler(*fine, "    kzrapi.LOG('still runs')\n"));
    Run();
    const auto errors = EntriesFrom("CKZRSYSATS");
    ASSERT_EQ(errors.size(), 1u) << runtime->Log();
    EXPECT_EQ(errors[0].id, broken->GetObjectId());
    const std::string file = "<CKZRSYSATS " + std::to_string(broken->GetObjectId()) + ">";
    EXPECT_EQ(errors[0].message, "the script could not be compiled:\n  File \"" + file +
                                     "\", line 3\n    x = = 2\n        ^\nSyntaxError: invalid syntax");
    EXPECT_EQ(EntriesFrom("string").size(), 1u);
}

// The layout's handler is looked up at every event; a layout script that
// did not compile says so once, and no "KeyError: 'kzrevent'" follows.
TEST_F(ScriptRun, ALayoutScriptThatDoesNotCompileSaysSoOnceAndNothingAfterIt)
{
    CKZRData* ats = ATS();
    ScriptOf(*ats, Handler(*ats, "    if ev == 'init':\n        obj.SetEventFrame()\n"));
    LayoutScript("import kzrapi\n\ndef kzrevent(obj, ev, param):\n    pass\n\nif True\n    pass\n");
    Run();
    runtime->Tick(1.0);
    runtime->SendBRDLayout("hello", pybind11::dict(), 0);
    runtime->Broadcast("all", pybind11::dict(), 0);
    const auto errors = EntriesFrom("LAYOUT");
    ASSERT_EQ(errors.size(), 1u) << runtime->Log();
    EXPECT_EQ(errors[0].message.rfind("the script could not be compiled:\n  File \"<LAYOUT>\", line 6\n", 0), 0u)
        << errors[0].message;
    EXPECT_NE(errors[0].message.find("SyntaxError: expected ':'"), std::string::npos) << errors[0].message;
    EXPECT_EQ(runtime->Log().find("KeyError"), std::string::npos) << runtime->Log();
}

// A raise deep in the author's code names every line on the way, as
// Python prints it, in full.
TEST_F(ScriptRun, ARaiseIsReportedWithTheAuthorsLinesAndTheWholeTraceback)
{
    CKZRData* ats = ATS();
    const std::string id = std::to_string(ats->GetObjectId());
    ScriptOf(*ats, "import kzrapi\n"
                   "\n"
                   "def check(value):\n"
                   "    if value > 1:\n"
                   "        raise ValueError('too big: %d' % value)\n"
                   "\n"
                   "def kzrevent_" +
                       id +
                       "(obj, ev, param):\n"
                       "    values = [1, 2]\n"
                       "    for v in values:\n"
                       "        check(v)\n");
    Run();
    const auto errors = EntriesFrom("CKZRSYSATS");
    ASSERT_EQ(errors.size(), 1u) << runtime->Log();
    const std::string file = "<CKZRSYSATS " + id + ">";
    EXPECT_EQ(errors[0].message, "Traceback (most recent call last):\n"
                                 "  File \"" +
                                     file + "\", line 10, in kzrevent_" + id +
                                     "\n"
                                     "    check(v)\n"
                                     "  File \"" +
                                     file +
                                     "\", line 5, in check\n"
                                     "    raise ValueError('too big: %d' % value)\n"
                                     "ValueError: too big: 2");
}

TEST_F(ScriptRun, AHandlerThatPrintsTwiceAndRaisesLogsTheErrorThenOneOutputLine)
{
    CKZRData* ats = ATS();
    ScriptOf(*ats, Handler(*ats, "    print('one')\n    print('two')\n    raise ValueError('bad value')\n"));
    Run();
    std::vector<Entry> tail;
    for (const Entry& e : Entries())
        if (e.source != "VIEWER" && e.source != "Module")
            tail.push_back(e);
    ASSERT_EQ(tail.size(), 2u) << runtime->Log();
    EXPECT_EQ(tail[0].source, "CKZRSYSATS");
    EXPECT_NE(tail[0].message.find("ValueError: bad value"), std::string::npos) << tail[0].message;
    EXPECT_EQ(tail[1].source, "stdout[obj]");
    EXPECT_EQ(tail[1].message, "one\ntwo\n");
}

TEST_F(ScriptRun, OutputToTheErrorStreamOfEachOwnerKind)
{
    CKZRData* ats = ATS();
    CKZRSYSTrain* train = Train(Track(0, 0, 3)[0], 1);
    auto* car = dynamic_cast<CKZRCar*>(train->cars[0].get());
    ASSERT_NE(car, nullptr);
    CScript* carScript = AsScript(car->GetOrCreateScript());
    ASSERT_NE(carScript, nullptr);
    carScript->text = "import sys\ndef " + carScript->functionName +
                      "(obj,ev,param):\n    print('car out')\n    sys.stderr.write('car err')\n";
    ScriptOf(*ats, "import sys\n" + Handler(*ats, "    sys.stderr.write('obj err')\n"));
    LayoutScript("import sys\ndef kzrevent(obj,ev,param):\n    sys.stderr.write('layout err')\n");
    Run();
    ASSERT_EQ(EntriesFrom("stderr[layout]").size(), 1u) << runtime->Log();
    EXPECT_EQ(EntriesFrom("stderr[layout]")[0].message, "layout err");
    // An object's error stream is logged as its output.
    ASSERT_EQ(EntriesFrom("stdout[obj]").size(), 1u);
    EXPECT_EQ(EntriesFrom("stdout[obj]")[0].message, "obj err");
    ASSERT_EQ(EntriesFrom("stdout[car]").size(), 1u);
    EXPECT_EQ(EntriesFrom("stdout[car]")[0].id, car->id);
    EXPECT_EQ(EntriesFrom("stderr[car]")[0].message, "car err");
    // A car's own events reach its script.
    document->GetScriptEvents()->SendCarEvent(*car, "dooropen", {});
    EXPECT_EQ(EntriesFrom("stdout[car]").size(), 2u);
}

TEST_F(ScriptRun, AMissingHandlerMarksTheScriptInactiveButTheLayoutScriptStays)
{
    CKZRData* ats = ATS();
    CScript& script = ScriptOf(*ats, "x = 1\n");
    CScript& layout = LayoutScript("y = 2\n");
    Run();
    EXPECT_FALSE(script.active);
    EXPECT_TRUE(layout.active);
    // The layout's missing handler is an error of each delivery.
    ASSERT_EQ(EntriesFrom("LAYOUT").size(), 1u) << runtime->Log();
    EXPECT_NE(EntriesFrom("LAYOUT")[0].message.find("KeyError"), std::string::npos);
}

// An object whose events were removed (a train absorbed by a coupling)
// stays in the layout: a wrapper another script kept still answers for it.
TEST_F(ScriptRun, AWrapperKeptAfterItsObjectsEventsWereRemovedStillAnswers)
{
    CKZRData* kept = ATS();
    CKZRData* asker = ATS();
    ScriptOf(*kept, Handler(*kept, "    global held\n    held = obj\n"));
    ScriptOf(*asker, Handler(*asker, "    if ev == 'broadcast':\n        kzrapi.LOG(held.GetID())\n"));
    Run();
    runtime->RemoveObjectEvents(*kept);
    runtime->SendBRDObject(asker->GetObjectId(), "ask", pybind11::dict(), 0);
    EXPECT_TRUE(EntriesFrom("CKZRSYSATS").empty()) << runtime->Log();
    const auto logged = EntriesFrom("int");
    ASSERT_EQ(logged.size(), 1u) << runtime->Log();
    EXPECT_EQ(logged[0].message, std::to_string(kept->GetObjectId()));
}

// A saved layout less what differs between any two saves of it: the save
// count and time in the header's version record, and that record's sum.
// After the file's 8 bytes comes the header's empty first record; each
// record is its tag, length and sum (4 bytes each), then its data.
std::string WithoutSaveStamp(std::string bytes)
{
    constexpr std::size_t kVersionRecord = 8 + 12;
    if (bytes.size() >= kVersionRecord + 12 + 24) {
        bytes.replace(kVersionRecord + 8, 4, 4, '\0');
        bytes.replace(kVersionRecord + 12 + 12, 12, 12, '\0');
    }
    return bytes;
}

// A script two owners hold (two objects, or two cars) runs for the first
// owner only; the later one runs without it and gets it back when the run
// ends. The run takes no script id from the layout's counter and leaves
// nothing a save would write changed.
TEST_F(ScriptRun, ASharedScriptRunsForItsFirstOwnerAndTheRunLeavesTheSavedLayoutAsItWas)
{
    struct Owner {
        CObjectScript** script;
        std::string initLine;
    };
    struct Case {
        const char* what;
        bool cars;
    } cases[] = {{"objects", false}, {"cars", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner first{}, later{};
        CScript* shared = nullptr;
        if (!c.cars) {
            // The newest object is first in the list.
            CKZRData* laterObject = ATS();
            CKZRData* firstObject = ATS();
            shared = &ScriptOf(*firstObject, "");
            shared->SetOwner(firstObject);
            shared->MakeTemplate();
            shared->text += "    kzrapi.LOG('%d %s' % (obj.GetID(), ev))\n";
            first = {&firstObject->script, std::to_string(firstObject->GetObjectId()) + " init"};
            later = {&laterObject->script, std::to_string(laterObject->GetObjectId()) + " init"};
        } else {
            CKZRSYSTrain* train = Train(Track(0, 0, 3)[0], 2);
            auto* firstCar = dynamic_cast<CKZRCar*>(train->cars[0].get());
            auto* laterCar = dynamic_cast<CKZRCar*>(train->cars[1].get());
            ASSERT_TRUE(firstCar && laterCar);
            shared = AsScript(firstCar->GetOrCreateScript());
            ASSERT_NE(shared, nullptr);
            shared->text += "    kzrapi.LOG('car %d %s' % (obj.GetID(), ev))\n";
            first = {&firstCar->script, "car " + std::to_string(firstCar->id) + " init"};
            later = {&laterCar->script, "car " + std::to_string(laterCar->id) + " init"};
        }
        *later.script = shared;
        const std::filesystem::path before = TestHome() / (std::string(c.what) + " before.kzrqj");
        const std::filesystem::path after = TestHome() / (std::string(c.what) + " after.kzrqj");
        ASSERT_EQ(SaveLayoutFile(*document, before.u16string()), S_OK);

        Run();
        EXPECT_EQ(*first.script, shared);
        EXPECT_EQ(*later.script, nullptr);
        const std::vector<std::string> logged = Logged();
        EXPECT_EQ(std::count(logged.begin(), logged.end(), first.initLine), 1) << runtime->Log();
        EXPECT_EQ(std::count(logged.begin(), logged.end(), later.initLine), 0) << runtime->Log();
        runtime->Stop();

        EXPECT_EQ(*first.script, shared);
        EXPECT_EQ(*later.script, shared);
        ASSERT_EQ(SaveLayoutFile(*document, after.u16string()), S_OK);
        const std::string beforeBytes = WithoutSaveStamp(ReadFileBytes(before));
        const std::string afterBytes = WithoutSaveStamp(ReadFileBytes(after));
        std::size_t differ = 0;
        while (differ < std::min(beforeBytes.size(), afterBytes.size()) && beforeBytes[differ] == afterBytes[differ])
            ++differ;
        EXPECT_TRUE(beforeBytes == afterBytes) << "sizes " << beforeBytes.size() << " and " << afterBytes.size()
                                               << ", first difference at byte " << differ;
        // One owner deletes the script with itself.
        *later.script = nullptr;
    }
}

TEST_F(ScriptRun, ModuleLogFormsAndClearLog)
{
    LayoutScript("import kzrapi\ndef kzrevent(obj,ev,param):\n"
                 "    if ev == 'broadcast':\n        kzrapi.CLEARLOG()\n        return\n"
                 "    kzrapi.LOG('text')\n    kzrapi.LOG(5)\n    kzrapi.LOG(2**40)\n    kzrapi.LOG(0.1)\n"
                 "    try:\n        kzrapi.LOG(None)\n    except TypeError:\n        kzrapi.LOG('TypeError')\n"
                 "    kzrapi.LOG(str(kzrapi.LAYOUT() is obj) + str(obj.GetTYPE()))\n");
    Run();
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {{"string", "text"},         {"int", "5"},
                          {"int64", "1099511627776"}, {"float", "0.100000"},
                          {"string", "TypeError"},    {"string", "True0"}};
    std::vector<Entry> logged;
    for (const Entry& e : Entries())
        if (e.source != "VIEWER" && e.source != "Module")
            logged.push_back(e);
    ASSERT_EQ(logged.size(), std::size(cases)) << runtime->Log();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(logged[i].source, cases[i].source);
        EXPECT_EQ(logged[i].message, cases[i].message);
    }
    runtime->SendBRDLayout("clear", pybind11::dict(), 0);
    EXPECT_EQ(runtime->Log(), "");
}

TEST_F(ScriptRun, WithPythonHomeOnAnEmptyFolderTheStartFailsIntoTheLogAndTheRunGoesOn)
{
    const std::filesystem::path empty = TestHome() / "no-python";
    std::filesystem::create_directories(empty);
    setenv("PYTHONHOME", empty.c_str(), 1);
    CKZRData* ats = ATS();
    ScriptOf(*ats, Handler(*ats, "    pass\n"));
    Start();
    unsetenv("PYTHONHOME");
    EXPECT_FALSE(runtime->IsRunning());
    const auto entries = Entries();
    ASSERT_GE(entries.size(), 3u) << runtime->Log();
    EXPECT_EQ(entries[2].source, "VIEWER");
    EXPECT_FALSE(entries[2].message.empty());
    // The run goes on without scripts.
    Frames(3);
    world->ViewerRelease();
    EXPECT_FALSE(runtime->IsRunning());
}

} // namespace
} // namespace kzr_test
