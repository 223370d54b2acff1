// The construction tool's context menus for empty ground and for several
// objects: their rows in order, and their texts in the user's language
// (all but the three rows that keep a fixed text).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/base/popup_menu_item.h"
#include "core/text/language.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "platform/files/paths.h"
#include "shell/document_window.h"
#include "support/test_home.h"

namespace {

// Owns a copy of one menu entry's text, so the rows stay usable after the item array that Menu()
// fills has gone.
struct Row {
    int id;
    std::u16string text; // empty for a separator
};

// Builds the view on a host window and a document that the fixture holds by value. The language
// dictionary is reached through a global function, so whatever a test changes there has to be put
// back in TearDown.
class ContextMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        parts.InstallIn(document);
        document.NewLayout();
        view = std::make_unique<CAPDocumentView>(host);
        view->AttachDocument(&document);
        folder = kzr_test::TestHome() / "language";
        std::filesystem::create_directories(folder);
        // The separator is appended because the path has none at its end. The second test writes
        // its English.xml into this folder.
        GetLanguageDic()->SetFolder(platform::FromNativePath(folder.string() + "/"));
    }
    void TearDown() override
    {
        // Language and folder are both reset, or the next test would build its menus with this
        // one's translations.
        GetLanguageDic()->SetDefault();
        GetLanguageDic()->SetFolder(u"");
        // The view goes while the document and the host it was given are still alive.
        view.reset();
    }
    // Fills a fresh item array on each call, so a change of language or selection shows in the
    // next result. The flag picks the menu: true for selected objects, false for empty ground.
    std::vector<Row> Menu(bool forSelection)
    {
        PopupMenuItem items[128];
        const int n = view->FillContextMenu(forSelection, items, 128);
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) {
            // Command 9999 marks a separator and must have type 3; any other row must have type 1.
            EXPECT_EQ(items[i].type, items[i].commandId == 9999 ? 3 : 1) << i;
            // A null text becomes an empty one, since a u16string must not be built from a null
            // pointer.
            rows.push_back({items[i].commandId, items[i].text ? items[i].text : u""});
        }
        // The entry after the last row must carry command 0. Reading it needs the count to stay
        // below 128.
        EXPECT_EQ(items[n].commandId, 0);
        return rows;
    }
    static std::u16string TextOf(const std::vector<Row>& rows, int id)
    {
        for (const Row& r : rows)
            if (r.id == id)
                return r.text;
        return u"<none>";
    }

    kzr_test::TestParts parts;
    CKZRDocument document;
    CKZRWindowDoc host;
    std::unique_ptr<CAPDocumentView> view;
    std::filesystem::path folder;
};

TEST_F(ContextMenus, EmptyGroundAndSeveralObjectsOfferTheirRowsInOrder)
{
    const std::vector<Row> empty = Menu(false);
    // Checked as fatal because the loop below indexes the four-element arrays by the menu's size.
    ASSERT_EQ(empty.size(), 4u);
    const int emptyIds[] = {270, 271, 272, 216};
    const char16_t* emptyTexts[] = {u"地形表示切替", u"全選択", u"範囲外選択", u"ペースト"};
    for (std::size_t i = 0; i < empty.size(); ++i) {
        EXPECT_EQ(empty[i].id, emptyIds[i]);
        EXPECT_EQ(empty[i].text, emptyTexts[i]);
    }

    CKZRData* layer = document.GetObjectList()->GetFirst();
    for (int i = 0; i < 2; ++i)
        document.SelectObject(kzr_test::AddInTree(document, layer->treeNode, parts.Part(500)), true);
    const std::vector<Row> several = Menu(true);
    // 35 rows: four separators split 31 commands into groups of 9, 5, 8, 1 and 8. The ids do not
    // ascend, so they cannot simply be sorted.
    const int ids[] = {102, 103, 112, 113, 100, 101, 104,  105, 114,  9999, 210, 211, 212, 226, 227, 9999, 214, 215,
                       216, 213, 225, 217, 218, 219, 9999, 220, 9999, 202,  204, 203, 206, 200, 205, 201,  207};
    ASSERT_EQ(several.size(), std::size(ids));
    for (std::size_t i = 0; i < several.size(); ++i) {
        EXPECT_EQ(several[i].id, ids[i]) << i;
        // Comparing two truths checks both ways: separators have no text, and commands always have
        // one.
        EXPECT_EQ(several[i].text.empty(), ids[i] == 9999) << i;
    }
    EXPECT_EQ(TextOf(several, 114), u"回転(180)");
    EXPECT_EQ(TextOf(several, 207), u"整列(上下原点)");
}

TEST_F(ContextMenus, RowsFollowTheLanguageButForThreeFixedTexts)
{
    std::string dic;
    // 全選択 is left out on purpose to test the fallback. The last three pairs are present although
    // their rows keep the fixed text, which proves that those rows ignore the dictionary.
    const std::pair<const char*, const char*> pairs[] = {
        {"地形表示切替", "Land display"}, {"ペースト", "Paste"},
        {"整列(左)", "Align left"},       {"削除", "Delete"},
        {"グループ作成", "Group"},        {"地下ライト有効", "Light on"},
        {"地下ライト無効", "Light off"},  {"クローン", "Copies..."},
    };
    for (const auto& [src, localize] : pairs)
        dic += std::string("\t<dic>\r\n\t\t<src>") + src + "</src>\r\n\t\t<localize>" + localize +
               "</localize>\r\n\t</dic>\r\n";
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // SetLanguage reads it. Binary mode keeps the line ends as written.
    std::ofstream(folder / "English.xml", std::ios::binary)
        << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KZRQJ_Language>\r\n"
           "\t<local>English</local>\r\n\t<global>English</global>\r\n\t<count>"
        << std::size(pairs) << "</count>\r\n"
        << dic << "</KZRQJ_Language>\r\n";
    ASSERT_TRUE(GetLanguageDic()->SetLanguage(u"English"));

    const std::vector<Row> empty = Menu(false);
    EXPECT_EQ(TextOf(empty, 270), u"Land display");
    EXPECT_EQ(TextOf(empty, 271), u"全選択"); // no translation: the built-in text
    EXPECT_EQ(TextOf(empty, 216), u"Paste");

    CKZRData* layer = document.GetObjectList()->GetFirst();
    for (int i = 0; i < 3; ++i)
        document.SelectObject(kzr_test::AddInTree(document, layer->treeNode, parts.Part(500)), true);
    const std::vector<Row> several = Menu(true);
    EXPECT_EQ(TextOf(several, 216), u"Paste");
    EXPECT_EQ(TextOf(several, 202), u"Align left");
    EXPECT_EQ(TextOf(several, 220), u"Delete");
    EXPECT_EQ(TextOf(several, 218), u"Group");
    EXPECT_EQ(TextOf(several, 226), u"地下ライト有効");
    EXPECT_EQ(TextOf(several, 227), u"地下ライト無効");
    EXPECT_EQ(TextOf(several, 225), u"クローン");

    // Back in Japanese, the next menu is too.
    GetLanguageDic()->SetDefault();
    // Three objects are still selected here; the argument alone asks for the empty-ground menu.
    EXPECT_EQ(TextOf(Menu(false), 270), u"地形表示切替");
}

} // namespace
