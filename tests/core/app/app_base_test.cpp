/*
 * Tests the application base object from outside: its document list, last folder, flexible rail
 * clipboard, viewer clock, tool window request, message boxes, emitter textures and shared
 * instance. Document tests share a fixture whose factory numbers the stubs and counts their
 * deletions. The other tests build their own application and hand it fakes where a service is
 * needed. The fakes report through counters and strings owned by the test, so call order and
 * ownership can be checked without a window or a renderer.
 */
#include "core/app/app_base.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/windows/message_box.h"
#include "support/document_stub.h"
#include "support/manual_clock.h"

namespace {

// The test framework builds a new fixture for each test, so the application starts with no
// documents and both counters start at 0.
class AppDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Numbers come from this factory and not from the application. The first document made is
        // 0, the next 1, and a clipboard document uses up a number too. Without this call no
        // document can be made at all.
        app.SetDocumentFactory([this] { return new CStubDocument(nextNumber++, &deleted); });
    }

    CAppBase app;
    int nextNumber = 0;
    int deleted = 0;
};

TEST_F(AppDocumentsTest, NewDocumentGoesToTheHeadAsANewLayout)
{
    CStubDocument* first = AsStub(app.NewDocument());
    CStubDocument* second = AsStub(app.NewDocument());
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->m_newLayout);
    // A new document becomes the list head, so walking the list gives the newest first: second,
    // then first.
    EXPECT_EQ(app.GetDocumentList(), second);
    EXPECT_EQ(app.GetDocumentList()->GetNext(), first);
    EXPECT_EQ(app.GetCurrentDocument(), nullptr); // creating does not select

    // The other way in, used before loading. It shares the list and the count with NewDocument but
    // leaves the new-layout mark off.
    CStubDocument* loaded = AsStub(app.AddDocument());
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->m_newLayout); // the caller reads a file into it
    EXPECT_EQ(app.CountDocuments(), 3);
}

TEST_F(AppDocumentsTest, ThirtyThreeDocumentsAtMostAndTheClipboardDoesNotCount)
{
    // Made before the loop, so if the clipboard took one of the 33 places, the 33rd NewDocument
    // below would already fail.
    app.CreateClipDocument();
    ASSERT_NE(app.GetClipDocument(), nullptr);
    EXPECT_TRUE(AsStub(app.GetClipDocument())->m_clipboard);
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(app.NewDocument(), nullptr) << i;
    EXPECT_NE(app.NewDocument(), nullptr); // the 33rd
    // Both ways of making a document obey the same limit, and a refused call leaves the count at
    // 33.
    EXPECT_EQ(app.NewDocument(), nullptr);
    EXPECT_EQ(app.AddDocument(), nullptr);
    EXPECT_EQ(app.CountDocuments(), 33);
}

TEST_F(AppDocumentsTest, WithoutADocumentSubsystemNoDocumentIsMade)
{
    // This application never gets a factory, unlike the one in the fixture. Its calls must return
    // null and must not fail hard.
    CAppBase bare;
    EXPECT_EQ(bare.NewDocument(), nullptr);
    EXPECT_EQ(bare.AddDocument(), nullptr);
    bare.CreateClipDocument();
    EXPECT_EQ(bare.GetClipDocument(), nullptr);
}

TEST_F(AppDocumentsTest, SelectFindAndDelete)
{
    CStubDocument* a = AsStub(app.NewDocument()); // 0
    CStubDocument* b = AsStub(app.NewDocument()); // 1
    app.SelectDocument(1);
    EXPECT_EQ(app.GetCurrentDocument(), b);
    EXPECT_EQ(app.FindDocument(0), a);
    EXPECT_EQ(app.FindDocument(7), nullptr);

    app.DeleteDocument(7); // no such number: nothing
    EXPECT_EQ(app.CountDocuments(), 2);
    // Deleting the current document must also clear the current pointer, which would otherwise
    // point at a destroyed object. No neighbour is selected in its place.
    app.DeleteDocument(1); // the current one
    EXPECT_EQ(app.GetCurrentDocument(), nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(app.GetDocumentList(), a);

    // Nothing is current at this point, so this shows that an unknown number does not fall back to
    // document 0, which is still in the list.
    app.SelectDocument(5);
    EXPECT_EQ(app.GetCurrentDocument(), nullptr);
}

TEST_F(AppDocumentsTest, DeleteAllKeepsTheClipboard)
{
    app.CreateClipDocument();
    app.NewDocument();
    app.NewDocument();
    // The clipboard took number 0, so the listed documents are 1 and 2, and this selects the older
    // of them.
    app.SelectDocument(1);
    app.DeleteAllDocuments();
    EXPECT_EQ(app.CountDocuments(), 0);
    EXPECT_EQ(app.GetDocumentList(), nullptr);
    EXPECT_EQ(app.GetCurrentDocument(), nullptr);
    // Two deletions, not three: the clipboard document is held outside the list and goes only with
    // its own delete call below.
    EXPECT_EQ(deleted, 2);
    EXPECT_NE(app.GetClipDocument(), nullptr);
    app.DeleteClipDocument();
    EXPECT_EQ(deleted, 3);
}

TEST_F(AppDocumentsTest, IsLayoutOpenComparesPathsExactly)
{
    AsStub(app.NewDocument())->m_path = u"/home/u/Layouts/Town.kzrqj";
    // This second document becomes the head, so IsLayoutOpen has to walk past it to find the path
    // set above.
    app.NewDocument();
    EXPECT_TRUE(app.IsLayoutOpen(u"/home/u/Layouts/Town.kzrqj"));
    EXPECT_FALSE(app.IsLayoutOpen(u"/home/u/Layouts/town.kzrqj"));
    EXPECT_FALSE(app.IsLayoutOpen(u"/home/u/Layouts/Town.kzrqj2"));
}

TEST(AppBaseTest, LastFolder)
{
    // The rule looks at the last part of the path. With a dot in it, it counts as a file name and
    // is cut off; without one, it counts as a folder and gets a closing slash. Backslashes become
    // slashes on the way.
    const struct {
        const char16_t* given;
        const char16_t* kept;
    } cases[] = {
        {u"C:\\data\\layouts\\town.kzrqj", u"C:/data/layouts/"}, // a file: its folder
        {u"/home/u/layouts", u"/home/u/layouts/"},               // a folder gains "/"
        {u"/home/u/layouts/", u"/home/u/layouts/"},
        {u"/home/u/v1.2", u"/home/u/"}, // a dotted folder: its parent
        {u"", u"/"},
        {u"town.kzrqj", u"town.kzrqj"}, // nothing to cut
    };
    CAppBase app;
    for (const auto& c : cases) {
        app.SetLastFolder(c.given);
        EXPECT_EQ(app.GetLastFolder(), c.kept);
    }
    // At most 259 units are taken.
    app.SetLastFolder(u"/" + std::u16string(400, u'a'));
    // The input has 401 units and no dot, so it counts as a folder. The limit covers the whole
    // result, including any slash the folder rule adds.
    EXPECT_EQ(app.GetLastFolder().size(), 259u);
}

TEST(AppBaseTest, FlexibleRailClipboard)
{
    CAppBase app;
    using V = CAppBase::Vec3d;
    V first;
    V second[2];
    EXPECT_FALSE(app.PasteFlexibleHandles(1.0f, first, second)); // empty

    // The four points are P0 = (1,2,3), P1 = (4,6,8), P2 = (10,0,10) and P3 = (20,1,30). Pasting
    // gives differences and not positions: first = P1 - P0 = (3,4,5), second[0] = P2 - P0 =
    // (9,-2,7), second[1] = P3 - P1 = (16,-5,22).
    const V p01[2] = {{1, 2, 3}, {4, 6, 8}};
    const V p23[2] = {{10, 0, 10}, {20, 1, 30}};
    app.CopyFlexibleHandles(0.5f, p01, p23);
    ASSERT_TRUE(app.PasteFlexibleHandles(0.5f, first, second));
    EXPECT_EQ(first.x, 3);
    EXPECT_EQ(first.z, 5);
    EXPECT_EQ(second[0].x, 9); // P2 - P0
    EXPECT_EQ(second[0].y, -2);
    EXPECT_EQ(second[1].x, 16); // P3 - P1
    EXPECT_EQ(second[1].z, 22);
    EXPECT_TRUE(app.PasteFlexibleHandles(0.5f, first, second)); // stays full

    // The number given on copying works as a key that must match exactly on pasting. Adding 1 to
    // the bit pattern of 0.5 gives the next larger float, about 0.00000006 away, which a
    // comparison with a tolerance would accept.
    float other = 0.5f;
    std::uint32_t bits;
    std::memcpy(&bits, &other, 4);
    ++bits; // differs in the last bit only
    std::memcpy(&other, &bits, 4);
    EXPECT_FALSE(app.PasteFlexibleHandles(other, first, second));
}

TEST(AppBaseTest, ViewerClockResetsStepsAndPauses)
{
    kzr_test::ManualClock clock;
    CAppBase app;
    clock.AdvanceMs(5000);
    // The five seconds before the reset must not show in the viewer time, which counts from here.
    app.ResetClock();
    EXPECT_EQ(app.GetSystemTime(), 0.0);

    clock.AdvanceMs(16);
    app.StepClock();
    EXPECT_NEAR(app.GetSystemTime(), 0.016, 1e-9);
    EXPECT_NEAR(app.GetDeltaTime(), 0.016, 1e-9);

    clock.AdvanceMs(20);
    app.StepClock();
    EXPECT_NEAR(app.GetSystemTime(), 0.036, 1e-9);
    EXPECT_NEAR(app.GetDeltaTime(), 0.020, 1e-9);

    // A step while paused changes neither the time nor the delta, so the 100 ms are missing from
    // the viewer time for good.
    app.SetClockPaused(true);
    clock.AdvanceMs(100);
    app.StepClock();
    EXPECT_NEAR(app.GetSystemTime(), 0.036, 1e-9);
    EXPECT_NEAR(app.GetDeltaTime(), 0.020, 1e-9);

    app.SetClockPaused(false);
    app.ResetClock(); // delta is left as it was
    EXPECT_EQ(app.GetSystemTime(), 0.0);
    EXPECT_NEAR(app.GetDeltaTime(), 0.020, 1e-9);
    // Elapsed time ignores resets and pauses: 5.000 + 0.016 + 0.020 + 0.100 = 5.136.
    EXPECT_NEAR(app.GetElapsedTime(), 5.136, 1e-9);
}

// A frame that comes late moves the viewer clock on by the longest step
// only; the frames after it count as before.
TEST(AppBaseTest, ALateFrameMovesTheViewerClockOnByTheLongestStepOnly)
{
    kzr_test::ManualClock clock;
    CAppBase app;
    app.ResetClock();
    const struct {
        int gapMs;
        // The longest step is 0.5 s. A gap of 500 ms just fits, while 4000 and 60000 ms are cut to
        // 0.5. The cut time is not made up later, so the six frames add up to 1.552 s.
        double delta;
    } frames[] = {{16, 0.016}, {500, 0.5}, {4000, 0.5}, {16, 0.016}, {60000, 0.5}, {20, 0.020}};
    double time = 0.0;
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.gapMs);
        clock.AdvanceMs(frame.gapMs);
        app.StepClock();
        time += frame.delta;
        EXPECT_NEAR(app.GetDeltaTime(), frame.delta, 1e-9);
        EXPECT_NEAR(app.GetSystemTime(), time, 1e-9);
    }
}

TEST(AppBaseTest, AutoShowToolWindowOnlyWhileSwitchedOn)
{
    CAppBase app;
    EXPECT_TRUE(app.GetToolWindowRequest());
    app.AutoShowToolWindow(1); // switch off: nothing
    EXPECT_TRUE(app.GetToolWindowRequest());

    app.MutableSettings().toolsAuto = true;
    const struct {
        int mode;
        // The steps run in order on one application. Modes 1 and 4 expect the request off, modes
        // 2, 3 and 0 expect it on. The steps for 4 and 0 expect the same state as the step before
        // them.
        bool request;
    } steps[] = {{1, false}, {4, false}, {2, true}, {1, false}, {3, true}, {0, true}};
    for (const auto& s : steps) {
        app.AutoShowToolWindow(s.mode);
        EXPECT_EQ(app.GetToolWindowRequest(), s.request) << s.mode;
    }
}

// Keeps the order of calls as letters in one string, which RecordBox also writes to. It returns
// itself as the instance handle so that the test can recognise it.
class RecordingMainWindow : public MainWindowService {
public:
    void* GetInstanceHandle() override { return this; }
    void* GetWindowHandle() override { return nullptr; }
    void EnableToolWindows(bool enable) override { calls += enable ? "E" : "D"; }
    std::string calls;
};

// Message boxes go to this hook; it notes the call in the window's record.
std::string* g_calls = nullptr;
std::u16string g_caption, g_text;
unsigned g_type = 0;
// A plain function has no object to keep results in, so it uses the globals. g_calls must be set
// before a box is shown, because it is used without a check.
int RecordBox(const void*, std::u16string_view text, std::u16string_view caption, unsigned type)
{
    *g_calls += "B";
    g_caption = caption;
    g_text = text;
    g_type = type;
    return platform::IDOK;
}

TEST(AppBaseTest, ConfirmBoxDisablesTheMainWindowMeanwhile)
{
    CAppBase app;
    RecordingMainWindow window;
    app.SetMainWindow(&window);
    g_calls = &window.calls;
    platform::SetMessageBoxFunction(RecordBox);
    EXPECT_EQ(app.ConfirmBox(u"KZRQJ", u"%s を削除しますか？ (%d)", u"駅", 3), platform::IDOK);
    // The hook is taken out before the window goes out of scope, since g_calls points into it.
    platform::SetMessageBoxFunction(nullptr);
    // Disable, box, enable. Any other order would leave the main window usable while the box is
    // open, or disabled after it.
    EXPECT_EQ(window.calls, "DBE");
    EXPECT_EQ(g_caption, u"KZRQJ");
    EXPECT_EQ(g_text, u"駅 を削除しますか？ (3)");
    EXPECT_EQ(g_type, platform::MB_OKCANCEL);
    EXPECT_EQ(app.GetInstance(), &window);
}

TEST(AppBaseTest, ServicesHavePlainDefaults)
{
    CAppBase app;
    EXPECT_FALSE(app.ServerList().Fetch());
    EXPECT_TRUE(app.ServerList().GetServerBase().empty());
    EXPECT_FALSE(app.PackageManager().Start());
    EXPECT_FALSE(app.CloudSession().IsLoggedIn());
    EXPECT_EQ(app.GetMainWindowService(), nullptr);
    app.EnableMainWin(false); // no main window: nothing happens
    char16_t path[8] = u"unset";
    // A refused dialog leaves the caller's buffer as it was, so the text set above must survive.
    EXPECT_FALSE(app.RunHistoryDialog(path, 8));
    EXPECT_EQ(std::u16string(path), u"unset");
}

// Stands in for the render layer: a "texture" is the id and bytes it was
// made from.
struct FakeTexture {
    int id;
    std::string bytes;
};

// The counter holds textures made minus textures deleted, so a leak leaves it above 0. A texture
// is freed only through DeleteTexture, as the application sees just a handle.
class FakeTextureService : public EmitterTextureService {
public:
    explicit FakeTextureService(int* live) : m_live(live) {}
    RenderTextureHandle CreateTexture(RenderDeviceHandle, int textureId, const std::uint8_t* encoded,
                                      std::uint64_t size) override
    {
        ++*m_live;
        return new FakeTexture{textureId, std::string(encoded, encoded + size)};
    }
    void DeleteTexture(RenderTextureHandle texture) override
    {
        --*m_live;
        delete static_cast<FakeTexture*>(texture);
    }
    int* m_live;
};

// Copies the bytes into an array owned by the entry, so the caller's string may go away
// afterwards.
void AddResource(CAResource& package, const char16_t* name, const std::string& bytes)
{
    ResEntry* entry = package.AddEntry(1);
    std::char_traits<char16_t>::copy(entry->name, name, std::char_traits<char16_t>::length(name));
    entry->size = bytes.size();
    entry->data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(entry->data.get(), bytes.data(), bytes.size());
}

TEST(AppBaseTest, EmitterTexturesComeFromTheResourcePackage)
{
    CAppBase app;
    int live = 0;
    app.SetEmitterTextures(std::make_unique<FakeTextureService>(&live));
    AddResource(*app.GetResource(), u"emit_fire", "fire");
    AddResource(*app.GetResource(), u"emit_takiB", "takiB");

    // The device is only passed through and compared, so any non-null address will do.
    RenderDeviceHandle device = &live;
    app.CreateViewerObjects(device);
    EXPECT_EQ(app.GetRenderDevice(), device);
    EXPECT_EQ(live, 2);
    // Each index has a fixed resource name: emit_fire belongs to index 2, emit_takiB to index 8. A
    // missing resource leaves its place null and does not stop the later ones.
    for (int i = 0; i < CAppBase::kEmitterTextureCount; ++i) {
        auto* texture = static_cast<FakeTexture*>(app.GetEmitterTexture(i));
        if (i == 2) {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->id, 3); // texture ids count from 1
            EXPECT_EQ(texture->bytes, "fire");
        } else if (i == 8) {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->id, 9);
            EXPECT_EQ(texture->bytes, "takiB");
        } else {
            EXPECT_EQ(texture, nullptr) << i; // no such resource
        }
    }
    EXPECT_EQ(app.GetEmitterTexture(9), nullptr);
    EXPECT_EQ(app.GetEmitterTexture(-1), nullptr);

    app.CreateViewerObjects(device); // a second start does not leak the first
    // The count stays at 2 because the earlier pair is released; otherwise it would be 4.
    EXPECT_EQ(live, 2);
    app.ReleaseViewerObjects();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(app.GetEmitterTexture(2), nullptr);
}

TEST(AppBaseTest, WithoutARenderLayerNoEmitterTextureIsMade)
{
    CAppBase app;
    // The resource is present, so the null below does not come from a missing picture.
    AddResource(*app.GetResource(), u"emit_yuki", "snow");
    app.CreateViewerObjects(nullptr);
    EXPECT_EQ(app.GetEmitterTexture(0), nullptr);
}

TEST(AppBaseTest, InstanceIsMadeOnFirstUse)
{
    // Another test in the same process may have made the instance already, so it is dropped first
    // to make Get start afresh.
    CAppBase::DestroyInstance();
    CAppBase* app = CAppBase::Get();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(CAppBase::Get(), app);
    EXPECT_EQ(app->GetStarted(), 1);
    CAppBase::DestroyInstance();
}

} // namespace
