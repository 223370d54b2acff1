// The scripts of a layout from elsewhere at the start of a run, through the
// program's own paths: a file written by another person (another home, with
// its own store), read as the program reads it, the question asked before
// the run as the run command asks it, the run started as the viewer starts
// it, and saved as the save command and the recovery copies save. The user
// is asked once before anything runs; "no" keeps the scripts out of the run,
// "yes" lets them in, Esc starts nothing and remembers nothing, and every
// save (and recovery copy) keeps each script where it stood.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/app/script_trust.h"
#include "layout/document/file/document_script_trust.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/parts/parts_catalog.h"
#include "platform/encoding/sha256.h"
#include "platform/encoding/utf.h"
#include "platform/windows/file_dialog.h"
#include "shell/main_win.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "tests/scripting/script_fixture.h"

namespace kzr_test {
namespace {

// Formation files are confirmed as the user would.
class ConfirmingPanels : public CObjectPanelServices {
public:
    bool ConfirmFormationFile(platform::HWND, const std::u16string&, const FormationPreview&, bool& takeName) override
    {
        takeName = false;
        return true;
    }
};

class ScriptTrustRun : public ScriptTest {
protected:
    ScriptTrustRun()
    {
        SetScriptQuestionFunction([this](const ScriptQuestion& q) {
            ++asks;
            question = q;
            return answer;
        });
    }
    ~ScriptTrustRun() override
    {
        if (opened)
            CScriptRuntime::Of(*opened).Stop();
        opened.reset();
        SetScriptQuestionFunction(nullptr);
        SetLayoutOpenedHookForTesting(nullptr);
        SetObjectPanelServices(nullptr);
        platform::SetFileDialogFunction(nullptr);
    }

    // A layout whose ATS has a script: its top-level code leaves a file
    // behind, its handler prints on "init".
    void MakeScript()
    {
        CKZRData* ats = ATS();
        atsId = ats->GetObjectId();
        ScriptOf(*ats, "open(r'" + Marker().string() + "', 'w').write('ran')\n" + "import kzrapi\ndef kzrevent_" +
                           std::to_string(atsId) + "(obj,ev,param):\n    if ev == 'init':\n" +
                           "        print('init reached')\n");
    }
    std::u16string PathOf(const std::string& name) const { return platform::Utf8ToUtf16((TestHome() / name).string()); }
    // Saved by another person with the program's own save: their home's
    // store calls it theirs, which is nothing to this user.
    std::u16string WriteElsewhere(const std::string& name)
    {
        MakeScript();
        const std::filesystem::path otherHome = TestHome() / "other-home";
        std::filesystem::create_directories(otherHome);
        const std::string ownHome = std::getenv("XDG_DATA_HOME");
        setenv("XDG_DATA_HOME", otherHome.c_str(), 1);
        const std::u16string path = PathOf(name);
        EXPECT_EQ(SaveLayoutFileCarryingTrust(*document, path), S_OK);
        setenv("XDG_DATA_HOME", ownHome.c_str(), 1);
        return path;
    }
    CKZRDocument& Read(const std::u16string& path)
    {
        if (opened)
            CScriptRuntime::Of(*opened).Stop();
        opened = std::make_unique<CKZRDocument>();
        opened->GetObjectList()->SetPartResolver([this](std::uint32_t id) { return list->FindPart(id); });
        EXPECT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
        return *opened;
    }
    // The run command's question, then the run's start as the viewer makes
    // it; false (nothing started) when the question was cancelled.
    bool StartRun(CKZRDocument& layout)
    {
        std::filesystem::remove(Marker());
        CScriptRuntime::Of(layout).Stop();
        if (!ScriptsLetRunStart(layout))
            return false;
        GetViewScriptHost().Start(layout);
        return true;
    }
    CScriptRuntime& Scripts(CKZRDocument& layout) { return CScriptRuntime::Of(layout); }
    std::filesystem::path Marker() const { return TestHome() / "top-level-ran"; }
    static bool Has(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }

    int asks = 0;
    ScriptAnswer answer = ScriptAnswer::kDoNotRun;
    ScriptQuestion question;
    std::int32_t atsId = 0;
    std::unique_ptr<CKZRDocument> opened;
};

TEST_F(ScriptTrustRun, ALayoutFromElsewhereAsksOnceAndRunsNothingOnNo)
{
    CKZRDocument& layout = Read(WriteElsewhere("from-elsewhere.kzrqj"));
    const int starts = CScriptRuntime::StartCount();
    answer = ScriptAnswer::kDoNotRun;
    ASSERT_TRUE(StartRun(layout));
    ASSERT_EQ(asks, 1);
    // The question names the file and shows what would run.
    EXPECT_EQ(question.fileName, u"from-elsewhere.kzrqj");
    ASSERT_EQ(question.scripts.size(), 1u);
    EXPECT_EQ(question.scripts[0].ownerKind, u"自動センサー");
    EXPECT_EQ(question.scripts[0].ownerId, atsId);
    EXPECT_NE(question.scripts[0].text.find("open("), std::string::npos);
    // No interpreter, no top-level code, no event; the log says why.
    CScriptRuntime& scripts = Scripts(layout);
    EXPECT_FALSE(scripts.IsRunning());
    EXPECT_EQ(CScriptRuntime::StartCount(), starts);
    EXPECT_FALSE(std::filesystem::exists(Marker()));
    EXPECT_TRUE(Has(scripts.Log(), "### Startup ###"));
    EXPECT_TRUE(Has(scripts.Log(), "scripts do not run: you chose not to run"));
    EXPECT_FALSE(Has(scripts.Log(), "init reached"));
    std::vector<ScriptEventValue> none;
    scripts.SendEvent(*layout.GetObjectList()->FindById(atsId), "catch", none);
    EXPECT_FALSE(Has(scripts.Log(), "init reached"));

    // The next run of the same bytes is not asked about again.
    answer = ScriptAnswer::kRun;
    ASSERT_TRUE(StartRun(layout));
    EXPECT_EQ(asks, 1);
    EXPECT_FALSE(scripts.IsRunning());
    EXPECT_TRUE(Has(scripts.Log(), "scripts do not run: you chose before"));
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

TEST_F(ScriptTrustRun, ALayoutFromElsewhereRunsItsScriptsOnYesAndIsNotAskedAgain)
{
    const std::u16string path = WriteElsewhere("allowed.kzrqj");
    CKZRDocument& layout = Read(path);
    answer = ScriptAnswer::kRun;
    ASSERT_TRUE(StartRun(layout));
    EXPECT_EQ(asks, 1);
    CScriptRuntime& scripts = Scripts(layout);
    ASSERT_TRUE(scripts.IsRunning());
    EXPECT_TRUE(std::filesystem::exists(Marker()));
    EXPECT_TRUE(Has(scripts.Log(), "scripts run: you allowed the scripts of this file\n"));
    EXPECT_TRUE(Has(scripts.Log(), "init reached"));

    // Read again from its file: the same bytes, no question.
    CKZRDocument& again = Read(path);
    answer = ScriptAnswer::kDoNotRun;
    ASSERT_TRUE(StartRun(again));
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(Scripts(again).IsRunning());
    EXPECT_TRUE(Has(Scripts(again).Log(), "scripts run: you allowed the scripts of this file before"));
    EXPECT_TRUE(Has(Scripts(again).Log(), "init reached"));
}

// Esc on the question: the run does not start, nothing is remembered, and
// the next run asks again.
TEST_F(ScriptTrustRun, EscStartsNothingAndRemembersNothing)
{
    CKZRDocument& layout = Read(WriteElsewhere("cancelled.kzrqj"));
    const int starts = CScriptRuntime::StartCount();
    answer = ScriptAnswer::kCancel;
    EXPECT_FALSE(StartRun(layout));
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(CScriptRuntime::StartCount(), starts);
    EXPECT_FALSE(Scripts(layout).IsRunning());
    EXPECT_FALSE(std::filesystem::exists(Marker()));
    EXPECT_TRUE(CScriptTrustStore().Answers().empty());
    answer = ScriptAnswer::kRun;
    EXPECT_TRUE(StartRun(layout));
    EXPECT_EQ(asks, 2);
    EXPECT_TRUE(Scripts(layout).IsRunning());
}

// The layout tools window's "forget": the question comes again, for the
// layout still open and when it is read again.
TEST_F(ScriptTrustRun, ForgettingAnAnswerAsksAgain)
{
    const std::u16string path = WriteElsewhere("forgotten.kzrqj");
    CKZRDocument& layout = Read(path);
    answer = ScriptAnswer::kDoNotRun;
    ASSERT_TRUE(StartRun(layout));
    ASSERT_EQ(asks, 1);
    CScriptTrustStore store;
    std::vector<ScriptTrustAnswer> answers = store.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].fileName, u"forgotten.kzrqj");
    EXPECT_FALSE(answers[0].run);
    ASSERT_TRUE(store.Forget(answers[0]));

    answer = ScriptAnswer::kRun;
    ASSERT_TRUE(StartRun(layout));
    EXPECT_EQ(asks, 2);
    EXPECT_TRUE(Scripts(layout).IsRunning());
    ASSERT_TRUE(store.ForgetAll());
    answer = ScriptAnswer::kDoNotRun;
    ASSERT_TRUE(StartRun(Read(path)));
    EXPECT_EQ(asks, 3);
}

// Saving a layout from elsewhere (Ctrl+S over its file) does not make its
// scripts the user's own: never asked stays never asked, "no" stays "no",
// "yes" stays "yes".
TEST_F(ScriptTrustRun, ASaveKeepsWhereEachScriptStood)
{
    struct Case {
        const char* name;
        std::optional<ScriptAnswer> before; // none: never run before the save
        int asksAfter;                      // questions after the save
        bool runsAfter;
    };
    const Case cases[] = {
        {"never-asked.kzrqj", std::nullopt, 1, false},
        {"refused.kzrqj", ScriptAnswer::kDoNotRun, 0, false},
        {"allowed.kzrqj", ScriptAnswer::kRun, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = WriteElsewhere(c.name);
        CKZRDocument& layout = Read(path);
        if (c.before) {
            answer = *c.before;
            ASSERT_TRUE(StartRun(layout));
            Scripts(layout).Stop();
        }
        layout.Undo().MarkModified();
        ASSERT_EQ(SaveLayoutFileCarryingTrust(layout, path), S_OK);
        // The same layout still open, and read again from the saved bytes.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "still open" : "read again");
            CKZRDocument* after = pass == 0 ? &layout : &Read(path);
            asks = 0;
            answer = ScriptAnswer::kDoNotRun;
            ASSERT_TRUE(StartRun(*after));
            EXPECT_EQ(asks, c.asksAfter);
            EXPECT_EQ(Scripts(*after).IsRunning(), c.runsAfter);
            EXPECT_EQ(std::filesystem::exists(Marker()), c.runsAfter);
            Scripts(*after).Stop();
            if (c.asksAfter > 0) { // answered now: forgotten for the second look
                ASSERT_TRUE(CScriptTrustStore().ForgetAll());
            }
        }
    }
}

// A recovery copy is written for the layout it stands in for and carries
// its scripts' states: the copy of an allowed layout runs unasked; that of
// a refused one, like that of one never asked about, is asked about and
// runs nothing on "no".
TEST_F(ScriptTrustRun, ARecoveryCopyCarriesTheStateOfItsLayout)
{
    struct Case {
        const char* name;
        ScriptAnswer before;
        int asks;
        bool runs;
    };
    const Case cases[] = {
        {"trusted.kzrqj", ScriptAnswer::kRun, 0, true},
        {"refused.kzrqj", ScriptAnswer::kDoNotRun, 1, false},
        {"unanswered.kzrqj", ScriptAnswer::kCancel, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKZRDocument& layout = Read(WriteElsewhere(c.name));
        answer = c.before;
        StartRun(layout);
        Scripts(layout).Stop();
        layout.Undo().MarkModified();
        // Where and how the desktop's end writes it.
        const std::u16string copy = CMainWin::RecoveryCopyPath(layout);
        ASSERT_NE(copy.find(u".recovery.kzrqj"), std::u16string::npos);
        ASSERT_EQ(SaveLayoutCopyCarryingTrust(layout, copy), S_OK);
        asks = 0;
        answer = ScriptAnswer::kDoNotRun;
        CKZRDocument& recovered = Read(copy);
        ASSERT_TRUE(StartRun(recovered));
        EXPECT_EQ(asks, c.asks);
        EXPECT_EQ(Scripts(recovered).IsRunning(), c.runs);
        EXPECT_EQ(std::filesystem::exists(Marker()), c.runs);
    }
}

// "Do not run" for a formation file keeps its scripts: they join the
// layout, stay out of its runs, are written into its saved bytes and stay
// refused when the layout is read again. The user's own scripts beside them
// run.
TEST_F(ScriptTrustRun, ARefusedFormationsScriptsAreKeptSavedAndNeverRun)
{
    ConfirmingPanels panels;
    SetObjectPanelServices(&panels);
    // The cars' parts are installed, where formation files and layouts
    // being read find them.
    CPartsLibrary& installed = PartsCatalog().GetTrainPartsLibrary();
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
        if (!installed.FindTrainKey(carParts[i]->key)) {
            ASSERT_NE(installed.AddTrainParts(blob.data(), blob.size()), nullptr);
        }
    }
    // The formation file someone else made: a car with a script.
    CKZRSYSTrain* source = Train(nullptr, 2);
    const std::filesystem::path carMarker = TestHome() / "car-script-ran";
    CScript* carScript = AsScript(dynamic_cast<CKZRCar*>(source->cars[1].get())->GetOrCreateScript());
    ASSERT_NE(carScript, nullptr);
    carScript->text = "open(r'" + carMarker.string() + "', 'w').write('ran')\n# the car script of elsewhere\n";
    const std::u16string formation = PathOf("elsewhere.qjtrn");
    ASSERT_EQ(source->SaveFormationFile(formation), S_OK);
    carScript->text.clear();

    // The user's own layout, its ATS script written here; a train loads the
    // file, its scripts refused.
    MakeScript();
    CKZRSYSTrain* train = Train(nullptr, 1);
    platform::SetFileDialogFunction([&](const platform::FileDialogRequest&, std::u16string& path) {
        path = formation;
        return true;
    });
    answer = ScriptAnswer::kDoNotRun;
    ASSERT_EQ(train->OpenFormationDialog(nullptr), S_OK);
    ASSERT_EQ(asks, 1);
    EXPECT_EQ(question.fileKind, u"編成ファイル");
    ASSERT_EQ(train->cars.size(), 2u);
    CScript* loaded = AsScript(dynamic_cast<CKZRCar*>(train->cars[1].get())->GetScript());
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->text.find("the car script of elsewhere"), std::string::npos);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "the layout as loaded" : "read again from its saved file");
        CKZRDocument& layout = pass == 0 ? *document : Read(PathOf("mine.kzrqj"));
        std::filesystem::remove(carMarker);
        ASSERT_TRUE(StartRun(layout));
        EXPECT_EQ(asks, 1) << "neither is asked about";
        CScriptRuntime& scripts = Scripts(layout);
        ASSERT_TRUE(scripts.IsRunning());
        EXPECT_TRUE(std::filesystem::exists(Marker())) << "the user's own script runs";
        EXPECT_FALSE(std::filesystem::exists(carMarker)) << "the refused one does not";
        EXPECT_TRUE(Has(scripts.Log(), "1 of 2 scripts do not run: you chose before not to run"));
        scripts.Stop();
        if (pass == 0) {
            ASSERT_EQ(SaveLayoutFileCarryingTrust(*document, PathOf("mine.kzrqj")), S_OK);
            const std::string bytes = ReadFileBytes(TestHome() / "mine.kzrqj");
            EXPECT_NE(bytes.find("the car script of elsewhere"), std::string::npos);
        }
    }
}

// A file replaced under its name while it is being read is judged by the
// bytes the reader read: an older version's "run these bytes" for the file
// that took the name lets nothing of the file read run unasked.
TEST_F(ScriptTrustRun, AFileSwappedWhileItIsReadIsJudgedByWhatWasRead)
{
    const std::u16string allowed = WriteElsewhere("allowed-bytes.kzrqj");
    const std::string allowedBytes = ReadFileBytes(TestHome() / "allowed-bytes.kzrqj");
    // Other bytes: another script.
    ScriptOf(*document->GetObjectList()->FindById(atsId), "open(r'" + Marker().string() + "', 'w').write('x')\n");
    const std::u16string read = WriteElsewhere("read.kzrqj");
    const std::string readBytes = ReadFileBytes(TestHome() / "read.kzrqj");
    // The allowed bytes, as a version that answered per file remembered
    // them: every script of the file.
    WriteFileBytes(platform::Utf16ToUtf8(CScriptTrustStore().GetPath()), "run " + Sha256OfFile(allowed) + "\n");
    // Once the reader has the file open, the allowed bytes take its name.
    SetLayoutOpenedHookForTesting([&](const std::u16string& path) {
        if (path != read)
            return;
        const std::filesystem::path swap = TestHome() / "read.kzrqj.swap";
        WriteFileBytes(swap, allowedBytes);
        std::filesystem::rename(swap, TestHome() / "read.kzrqj");
    });
    CKZRDocument& layout = Read(read);
    SetLayoutOpenedHookForTesting(nullptr);
    EXPECT_EQ(layout.GetFileDigest(), platform::Sha256Hex(readBytes.data(), readBytes.size()));
    answer = ScriptAnswer::kDoNotRun;
    ASSERT_TRUE(StartRun(layout));
    EXPECT_EQ(asks, 1);
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

// A file replaced under its name while the save writes it is judged by the
// bytes the save wrote: the user's own script is remembered as theirs for
// those bytes, not for the file that took the name (another person's layout
// with the same script), which is asked about before anything of it runs.
TEST_F(ScriptTrustRun, AFileSwappedWhileItIsWrittenIsJudgedByWhatWasWritten)
{
    WriteElsewhere("elsewhere.kzrqj");
    const std::string elsewhereBytes = ReadFileBytes(TestHome() / "elsewhere.kzrqj");
    // The same script, edited here: the user's own.
    CScript& script = *AsScript(document->GetObjectList()->FindById(atsId)->GetScript());
    script.trust = ScriptTrust::kOwn;
    // Once the save has written its temporary file, before it is flushed,
    // hashed and renamed, another process puts the other bytes in its place;
    // a handle kept on the file written holds what the save wrote.
    std::ifstream written;
    SetLayoutSaveFaultForTesting([&](LayoutSaveStep step) {
        if (step != LayoutSaveStep::Sync)
            return false;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(TestHome()))
            if (entry.path().extension() == ".tmp") {
                written.open(entry.path(), std::ios::binary);
                WriteFileBytes(TestHome() / "swap", elsewhereBytes);
                std::filesystem::rename(TestHome() / "swap", entry.path());
            }
        return false;
    });
    const std::u16string mine = PathOf("mine.kzrqj");
    const HRESULT saved = SaveLayoutFileCarryingTrust(*document, mine);
    SetLayoutSaveFaultForTesting(nullptr);
    ASSERT_EQ(saved, S_OK);
    ASSERT_TRUE(written.is_open()) << "no temporary file was written";
    std::stringstream writtenBytes;
    writtenBytes << written.rdbuf();
    const std::string wrote = writtenBytes.str();
    ASSERT_EQ(ReadFileBytes(TestHome() / "mine.kzrqj"), elsewhereBytes) << "the other bytes did not take the name";
    ASSERT_NE(wrote, elsewhereBytes);

    const std::string wroteDigest = platform::Sha256Hex(wrote.data(), wrote.size());
    EXPECT_EQ(document->GetFileDigest(), wroteDigest);
    const std::string textDigest = ScriptTextDigest(script.text);
    EXPECT_EQ(CScriptTrustStore().ReadFile(wroteDigest).Of(textDigest).trust, ScriptTrust::kOwn);
    EXPECT_EQ(CScriptTrustStore().ReadFile(Sha256OfFile(mine)).Of(textDigest).trust, ScriptTrust::kNotAsked);
    answer = ScriptAnswer::kDoNotRun;
    ASSERT_TRUE(StartRun(Read(mine)));
    EXPECT_EQ(asks, 1);
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

// The time the question stays open is not time of the run: the run starts
// when the answer comes, so its first frame's time is a frame's.
TEST_F(ScriptTrustRun, TheTimeTheQuestionStaysOpenIsNotTimeOfTheRun)
{
    CKZRDocument& layout = Read(WriteElsewhere("slow-answer.kzrqj"));
    SetScriptQuestionFunction([this](const ScriptQuestion&) {
        ++asks;
        clock.AdvanceMs(20000);
        return ScriptAnswer::kRun;
    });
    CViewerWorld run(layout);
    run.ViewerInit(false);
    run.StartRun();
    ASSERT_EQ(asks, 1);
    EXPECT_TRUE(CScriptRuntime::Of(layout).IsRunning());
    clock.AdvanceMs(16);
    run.ViewerFrame({});
    EXPECT_NEAR(CAppBase::Get()->GetSystemTime(), 0.016, 0.002);
    run.ViewerRelease();
}

TEST_F(ScriptTrustRun, TheUsersOwnLayoutsRunWithoutAQuestion)
{
    // The layout the scripts were written in, never read from a file.
    MakeScript();
    ASSERT_TRUE(StartRun(*document));
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(Scripts(*document).IsRunning());
    EXPECT_TRUE(Has(Scripts(*document).Log(), "scripts run: made on this computer"));
    Scripts(*document).Stop();

    // Saved by the program's save and read again.
    const std::u16string path = PathOf("own.kzrqj");
    ASSERT_EQ(SaveLayoutFileCarryingTrust(*document, path), S_OK);
    CKZRDocument& own = Read(path);
    ASSERT_TRUE(StartRun(own));
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(Scripts(own).IsRunning());
    EXPECT_TRUE(Has(Scripts(own).Log(), "scripts run: they are your own"));
    EXPECT_TRUE(Has(Scripts(own).Log(), "init reached"));
    Scripts(own).Stop();

    // Other bytes from elsewhere, with the setting to trust every file.
    document->StoreTitle(u"another layout");
    CKZRDocument& other = Read(WriteElsewhere("other.kzrqj"));
    CAppBase::Get()->SetScriptAlwaysTrust(true);
    ASSERT_TRUE(StartRun(other));
    CAppBase::Get()->SetScriptAlwaysTrust(false);
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(Scripts(other).IsRunning());
    EXPECT_TRUE(Has(Scripts(other).Log(), "scripts run: the setting"));
}

} // namespace
} // namespace kzr_test
