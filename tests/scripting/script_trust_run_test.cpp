// The scripts of a layout from elsewhere at the start of a run: the user is
// asked once before anything runs; on "no" the run goes on with no
// interpreter and no event, on "yes" the events reach the scripts, and the
// answer holds for the next run of the same bytes. A file the program saved
// as the user's own runs without a question.
#include <filesystem>

#include "core/app/script_trust.h"
#include "layout/document/file/layout_file.h"
#include "platform/encoding/utf.h"
#include "tests/scripting/script_fixture.h"

namespace kzr_test {
namespace {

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
    }

    // A layout whose ATS has a script: its top-level code leaves a file
    // behind, its handler prints on "init". Saved to a file the way any
    // layout file comes to the user, not by the user's save command.
    void MakeScript()
    {
        CKZRData* ats = ATS();
        atsId = ats->GetObjectId();
        ScriptOf(*ats, "open(r'" + Marker().string() + "', 'w').write('ran')\n" + "import kzrapi\ndef kzrevent_" +
                           std::to_string(atsId) + "(obj,ev,param):\n    if ev == 'init':\n" +
                           "        print('init reached')\n");
    }
    std::u16string Save(const std::string& name)
    {
        const std::u16string path = platform::Utf8ToUtf16((TestHome() / name).string());
        EXPECT_EQ(SaveLayoutFile(*document, path), S_OK);
        return path;
    }
    std::u16string WriteLayout(const std::string& name)
    {
        MakeScript();
        return Save(name);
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
    // A run's start and end as the viewer makes them.
    CScriptRuntime& StartRun(CKZRDocument& layout)
    {
        std::filesystem::remove(Marker());
        CScriptRuntime& scripts = CScriptRuntime::Of(layout);
        scripts.Stop();
        CScriptViewHost host;
        host.Start(layout);
        return scripts;
    }
    std::filesystem::path Marker() const { return TestHome() / "top-level-ran"; }
    static bool Has(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }

    int asks = 0;
    bool answer = false;
    ScriptQuestion question;
    std::int32_t atsId = 0;
    std::unique_ptr<CKZRDocument> opened;
};

TEST_F(ScriptTrustRun, ALayoutFromElsewhereAsksOnceAndRunsNothingOnNo)
{
    CKZRDocument& layout = Read(WriteLayout("from-elsewhere.kzrqj"));
    const int starts = CScriptRuntime::StartCount();
    answer = false;
    CScriptRuntime& scripts = StartRun(layout);
    ASSERT_EQ(asks, 1);
    // The question names the file and shows what would run.
    EXPECT_EQ(question.fileName, u"from-elsewhere");
    ASSERT_EQ(question.scripts.size(), 1u);
    EXPECT_EQ(question.scripts[0].ownerKind, u"自動センサー");
    EXPECT_EQ(question.scripts[0].ownerId, atsId);
    EXPECT_NE(FirstLinesOfScript(question.scripts[0].text).find(u"open("), std::u16string::npos);
    // No interpreter, no top-level code, no event; the log says why.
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
    answer = true;
    StartRun(layout);
    EXPECT_EQ(asks, 1);
    EXPECT_FALSE(scripts.IsRunning());
    EXPECT_TRUE(Has(scripts.Log(), "scripts do not run: you chose before"));
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

TEST_F(ScriptTrustRun, ALayoutFromElsewhereRunsItsScriptsOnYesAndIsNotAskedAgain)
{
    CKZRDocument& layout = Read(WriteLayout("allowed.kzrqj"));
    answer = true;
    CScriptRuntime& scripts = StartRun(layout);
    EXPECT_EQ(asks, 1);
    ASSERT_TRUE(scripts.IsRunning());
    EXPECT_TRUE(std::filesystem::exists(Marker()));
    EXPECT_TRUE(Has(scripts.Log(), "scripts run: you allowed"));
    EXPECT_TRUE(Has(scripts.Log(), "init reached"));

    // Read again from its file: the same bytes, no question.
    CKZRDocument& again = Read(platform::Utf8ToUtf16((TestHome() / "allowed.kzrqj").string()));
    answer = false;
    CScriptRuntime& next = StartRun(again);
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(next.IsRunning());
    EXPECT_TRUE(Has(next.Log(), "scripts run: you allowed the scripts of this file before"));
    EXPECT_TRUE(Has(next.Log(), "init reached"));
}

// The user may take a while to answer: the run starts when the answer comes,
// so its first frame's time is a frame's, not the question's.
TEST_F(ScriptTrustRun, TheTimeTheQuestionStaysOpenIsNotTimeOfTheRun)
{
    CKZRDocument& layout = Read(WriteLayout("slow-answer.kzrqj"));
    SetScriptQuestionFunction([this](const ScriptQuestion&) {
        ++asks;
        clock.AdvanceMs(20000);
        return true;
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

TEST_F(ScriptTrustRun, TheUsersOwnFilesAndLayoutsMadeHereRunWithoutAQuestion)
{
    // The layout the scripts were written in, never read from a file.
    MakeScript();
    CScriptRuntime& made = StartRun(*document);
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(made.IsRunning());
    EXPECT_TRUE(Has(made.Log(), "scripts run: made on this computer"));
    made.Stop();

    // The same bytes saved by the program's save command (which remembers
    // them as the user's own).
    const std::u16string path = Save("own.kzrqj");
    ASSERT_TRUE(CScriptTrustStore().RememberOwnFile(Sha256OfFile(path)));
    CScriptRuntime& scripts = StartRun(Read(path));
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(scripts.IsRunning());
    EXPECT_TRUE(Has(scripts.Log(), "scripts run: the file was saved on this computer"));
    EXPECT_TRUE(Has(scripts.Log(), "init reached"));
    scripts.Stop();

    // Other bytes from elsewhere, with the setting to trust every file.
    document->StoreTitle(u"another layout");
    const std::u16string other = Save("other.kzrqj");
    ASSERT_NE(Sha256OfFile(other), Sha256OfFile(path));
    CAppBase::Get()->SetScriptAlwaysTrust(true);
    CScriptRuntime& trusted = StartRun(Read(other));
    CAppBase::Get()->SetScriptAlwaysTrust(false);
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(trusted.IsRunning());
    EXPECT_TRUE(Has(trusted.Log(), "scripts run: the setting"));
}

} // namespace
} // namespace kzr_test
