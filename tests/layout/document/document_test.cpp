/*
 * Checks a document's life from creation to closing: the state a new layout or the clipboard
 * starts with, ids, creation through the application, the question before closing, and the plain
 * text, camera and colour stores. The fixture replaces the message box before each test and takes
 * its replacement out afterwards. That replacement counts its calls, keeps the text and returns a
 * preset answer through globals, which is how the closing test plays both buttons. Most tests make
 * their own document, since only some need the layer that NewLayout adds.
 */
#include "layout/document/document.h"

#include <gtest/gtest.h>

#include "core/app/app_base.h"
#include "core/base/wformat.h"
#include "layout/document/app_documents.h"
#include "layout/objects/base/layout_object.h"
#include "platform/windows/message_box.h"

namespace {

int g_boxes = 0;
// Not reset between tests, unlike the counter, so a test that expects a box has to set its answer
// first.
int g_answer = platform::IDCANCEL;
std::u16string g_boxText;

// Checks caption and buttons on every call, so a test that opens a box need only look at the text
// and the count.
int AnswerBox(const void*, std::u16string_view text, std::u16string_view caption, unsigned type)
{
    ++g_boxes;
    g_boxText = std::u16string(text);
    EXPECT_EQ(caption, u"KZRQJ");
    EXPECT_EQ(type, platform::MB_OKCANCEL);
    return g_answer;
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_boxes = 0;
        platform::SetMessageBoxFunction(AnswerBox);
    }
    void TearDown() override { platform::SetMessageBoxFunction(nullptr); }
};

TEST_F(DocumentTest, NewLayoutHasItsDefaultsOneLayerAndAnEmptyHistory)
{
    CKZRDocument document;
    document.NewLayout();
    EXPECT_EQ(document.GetWidth(), 4000u);
    EXPECT_EQ(document.GetDepth(), 4000u);
    // Built from the id because ids keep counting across the documents of one run; a fixed number
    // would depend on the test order.
    const std::u16string title = FormatW(u"New_Layout_%d", document.GetDocumentId());
    EXPECT_EQ(document.GetTitle(), title);
    EXPECT_EQ(document.GetBaseName(), title);

    CTreeContent* layer = document.Tree().GetFirstRoot();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Next(), nullptr);
    EXPECT_TRUE(layer->IsFolder());
    CKZRData* object = layer->GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->name, FormatW(u"Layer-%d", object->id));
    EXPECT_EQ(document.Tree().GetActiveLayer(), layer->GetId());

    // NewLayout adds the layer itself, yet it must leave no undo step: otherwise the layer could
    // be undone away.
    EXPECT_TRUE(document.Undo().IsEmpty());
    EXPECT_FALSE(document.CanUndo());
    EXPECT_FALSE(document.Undo().IsModified());

    const DocumentStartSettings& start = document.StartSettings();
    EXPECT_EQ(start.cameraFrom[0], 2000.0);
    EXPECT_EQ(start.cameraFrom[1], 100.0);
    EXPECT_EQ(start.cameraFrom[2], 2000.0);
    // The camera stands at the middle of the 4000 x 4000 layout and looks at a point 300 nearer
    // the front edge, 2000 - 300 = 1700, and 20 lower.
    EXPECT_EQ(start.cameraAt[0], 2000.0);
    EXPECT_EQ(start.cameraAt[1], 80.0);
    EXPECT_EQ(start.cameraAt[2], 1700.0);
    EXPECT_EQ(start.fieldOfView, 45.0);
    EXPECT_FALSE(start.lowerLand);
    EXPECT_EQ(start.startTrain, 0);

    EXPECT_FLOAT_EQ(document.GetSsao(), 0.6f);
    EXPECT_FLOAT_EQ(document.Focus()[0], 0.04f);
    EXPECT_EQ(document.GetAutoFitDistance(), 3.0);
    EXPECT_EQ(document.GetAutoFitTargets(), 1);
    EXPECT_EQ(document.NextCarId(), 1);
    EXPECT_EQ(document.Tree().GetStyle(), 0x6A1D);
}

TEST_F(DocumentTest, ClipboardIsSmallTitledClipWithOneLayer)
{
    CKZRDocument clip;
    clip.InitClipboard();
    EXPECT_EQ(clip.GetWidth(), 400u);
    EXPECT_EQ(clip.GetDepth(), 400u);
    EXPECT_EQ(clip.GetTitle(), u"clip");
    ASSERT_NE(clip.GetClipboardLayer(), nullptr);
    EXPECT_EQ(clip.Tree().GetFirstRoot()->GetObject(), clip.GetClipboardLayer());
    EXPECT_EQ(clip.Tree().GetFirstRoot()->Next(), nullptr);
    // No start camera for the clipboard.
    EXPECT_EQ(clip.StartSettings().fieldOfView, 0.0);
}

TEST_F(DocumentTest, DocumentsMadeOneAfterTheOtherHaveConsecutiveIds)
{
    CKZRDocument first;
    CKZRDocument second;
    // Holds because no other document is made between the two.
    EXPECT_EQ(second.GetDocumentId(), first.GetDocumentId() + 1);
    EXPECT_EQ(first.GetDocumentNumber(), first.GetDocumentId());
}

TEST_F(DocumentTest, TheApplicationMakesDocumentsOfThisClass)
{
    CKZRDocument::RegisterWithApp();
    CAppBase* app = CAppBase::Get();
    CKZRDocument* document = NewDocument(*app);
    ASSERT_NE(document, nullptr);
    EXPECT_NE(document->Tree().GetFirstRoot(), nullptr);
    // The documents go before the factory is cleared. Both belong to the shared application
    // object, so leaving either behind would carry over into other tests.
    app->DeleteAllDocuments();
    app->SetDocumentFactory(nullptr);
}

TEST_F(DocumentTest, ConfirmCloseAsksOnlyWhenModified)
{
    CKZRDocument document;
    document.NewLayout();
    // 1 means that closing may go on, 2 that the user cancelled. An unmodified layout gets 1
    // without a box.
    EXPECT_EQ(document.ConfirmClose(), 1);
    EXPECT_EQ(g_boxes, 0);

    // Records the edit by hand: the old title is pushed inside the group before the new one is
    // stored, so that undo would have the old value.
    document.Undo().BeginGroup(8);
    document.PushUndoTitle();
    document.StoreTitle(u"changed");
    document.Undo().EndGroup();
    g_answer = platform::IDCANCEL;
    EXPECT_EQ(document.ConfirmClose(), 2);
    EXPECT_EQ(g_boxText, u"編集中のレイアウトを閉じますか？");
    g_answer = platform::IDOK;
    EXPECT_EQ(document.ConfirmClose(), 1);
    EXPECT_EQ(g_boxes, 2);

    // Saving clears the modified state although the history still holds the group, so the box
    // count stays at 2.
    document.Undo().MarkSaved();
    EXPECT_EQ(document.ConfirmClose(), 1);
    EXPECT_EQ(g_boxes, 2);
}

TEST_F(DocumentTest, TextSettersIgnoreNullAndConvertWideText)
{
    CKZRDocument document;
    document.StoreTitle(u"題名");
    document.StoreTitle(nullptr);
    EXPECT_EQ(document.GetTitle(), u"題名");
    // The emoji is a surrogate pair in UTF-16 and has to become one four-byte UTF-8 sequence, not
    // two separate characters.
    document.StoreAuthorWide(u"作者\U0001F600");
    EXPECT_EQ(document.GetAuthor(), "作者\xF0\x9F\x98\x80");
    document.StoreDescription(nullptr);
    document.StoreDescriptionWide(u"説明");
    EXPECT_EQ(document.GetDescription(), "説明");
}

TEST_F(DocumentTest, ResetStartCameraFollowsTheLayoutSizeAndKeepsTheOtherSettings)
{
    CKZRDocument document;
    document.StartSettings().startAts = 12;
    document.SetLayoutSize(1000, 600);
    document.ResetStartCamera();
    // Half the width, 1000 / 2 = 500. The target's depth is half the layout's depth less 300, here
    // 600 / 2 - 300 = 0.
    EXPECT_EQ(document.StartSettings().cameraFrom[0], 500.0);
    EXPECT_EQ(document.StartSettings().cameraAt[2], 0.0);
    EXPECT_EQ(document.StartSettings().startAts, 12);
}

TEST_F(DocumentTest, ColourListInternsEqualColours)
{
    CKZRDocument document;
    const float white[4] = {1, 1, 1, 1};
    const float red[4] = {1, 0, 0, 1};
    EXPECT_EQ(document.FindOrAddColour(white), document.GetDefaultColour());
    const auto* first = document.FindOrAddColour(red);
    EXPECT_NE(first, document.GetDefaultColour());
    // The second request must return the entry made by the first, not an equal copy.
    EXPECT_EQ(document.FindOrAddColour(red), first);
}

} // namespace
