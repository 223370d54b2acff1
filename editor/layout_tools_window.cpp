// The "レイアウト" section of the layout tools window: the layout's
// information, the parts palette mode, the view, viewer and part-name
// display settings, the layout settings, the part search, the resources,
// the script with the remembered answers about scripts from elsewhere, the
// ATS log and the sky.
//
// Index
//   [SECTION] Tables
//   [SECTION] View settings
//   [SECTION] Part search
//   [SECTION] Remembered script answers
//   [SECTION] Section
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/app/script_trust.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/services/script_editor_service.h"
#include "platform/encoding/utf.h"
#include "platform/system/clock.h"
#include "shell/imgui_widgets.h"
#include "shell/main_win.h"
#include "shell/palettes.h"

namespace {

// [SECTION] Tables

const char* const kSearchTypeNames[] = {"ポイント",   "ターンテーブル", "信号機",         "橋脚",
                                        "踏切",       "自動センサー",   "カメラ",         "音源",
                                        "エミッター", "フィーダー",     "モーションパス", "編成"};
// Runs parallel to kSearchTypeNames: entry i here is the type code for name i there, so both
// tables must be extended and reordered together. The part search uses a row number from one to
// index the other.
const std::int32_t kSearchTypeCodes[] = {0x1002, 0x1004, 0x1003, 0x2007, 0x2003, 0x3001,
                                         0x3004, 0x3003, 0x3005, 0x3006, 0x3007, 0x3009};

const char* const kDrawAreaNames[] = {"Draw Area (Max)", "Draw Area (Middle)", "Draw Area (Min)"};

} // namespace

// Turns a type code into its row in the two search tables. 0x2007 is the fourth entry and gives 3;
// a code that is not listed gives 0, so the result can always be used as an index, but the caller
// cannot tell an unknown code from the first entry.
int SearchTypeRow(std::int32_t typeCode)
{
    const auto* end = std::end(kSearchTypeCodes);
    const auto* it = std::find(std::begin(kSearchTypeCodes), end, typeCode);
    return it == end ? 0 : static_cast<int>(it - std::begin(kSearchTypeCodes));
}

// [SECTION] View settings

void CAPDocumentView::DrawViewSettings()
{
    // Each control below edits a local copy, and the setter runs only when the control reports a
    // change. What is shown is therefore reloaded from the settings or the view on every frame.
    CAppBase* app = CAppBase::Get();
    const CAppSettings& s = app->Settings();
    ImGui::Text("表示位置 : %dmm x %dmm", static_cast<int>(GetOriginX()), static_cast<int>(GetOriginZ()));
    // The field works in whole percent while the view keeps a factor: 1.25 is shown as 125, and
    // entering 150 sets 1.5. The fraction of a percent is cut off for display only.
    int zoom = static_cast<int>(GetZoom() * 100.0);
    if (InputIntOnLeave("Zoom###docview_zoomper", &zoom, 5, 10))
        SetZoom(zoom / 100.0);
    ImGui::SameLine();
    if (ImGui::Button("拡大###main_zoomup"))
        ZoomIn();
    ImGui::SameLine();
    if (ImGui::Button("縮小###main_zoomdown"))
        ZoomOut();
    ImGui::SameLine();
    if (ImGui::Button("等倍表示###main_zoom100"))
        SetZoom(1.0);
    // This one variable serves the checkboxes that follow, so it has to be reloaded before each of
    // them; otherwise a box would show the state of the one above it.
    bool on = s.centerZoom;
    if (ImGui::Checkbox("画面中央を中心に拡大縮小###main_zoomscr", &on))
        app->SetCenterZoom(on);
    ImGui::Separator();
    // The grid switch is a member of this view, unlike the grid step next to it, which goes to the
    // application's settings.
    on = m_showGrid;
    if (ImGui::Checkbox("グリッド###main_disgrd", &on))
        m_showGrid = on;
    ImGui::SameLine();
    double step = s.gridStep;
    if (InputDoubleOnLeave("基準間隔[mm]###GRIDSTEP", &step, 10.0, 1.0, "%.6f"))
        app->SetGridStep(step);
    ImGui::Separator();
    int scroll = s.scrollParam;
    // Entries are limited to 0 to 2000 before they are stored, so 5000 becomes 2000.
    if (InputIntOnLeave("スクロールバー可動範囲###SCRBAR_PARAM", &scroll, 1, 100))
        app->SetScrollParam(std::clamp(scroll, 0, 2000));
    ImGui::Separator();
    // The setting holds half of the size shown: a stored 5 appears as 10, and entering 30 stores
    // 15. Both conversions must change together.
    float box = s.miniBoxSize * 2.0f;
    if (InputFloatOnLeave("極小部品ボックスの大きさ(次回起動から)", &box, 10.0f, 1.0f, "%.6f"))
        app->SetMiniBoxSize(box * 0.5f);
    ImGui::Separator();
    on = s.dragPalletOff;
    if (ImGui::Checkbox("ドラッグ中はパレットを隠す###main_hidpal", &on))
        app->SetDragPalletOff(on);
    ImGui::Separator();
    on = m_landDisplayWanted;
    if (ImGui::Checkbox("地形表示###main_displand", &on)) {
        // The user's wish and the actual display are kept apart. In land mode the terrain stays
        // displayed even when the box is cleared, and only the wish records the cleared state.
        m_landDisplayWanted = on;
        m_landDisplay = m_document->GetEditMode() == kModeLand ? true : on;
    }
    ImGui::Separator();
    on = s.toolsAuto;
    if (ImGui::Checkbox("レイアウトツール自動表示###main_autodsp", &on))
        app->SetToolsAuto(on);
    ImGui::Separator();
    on = s.pasteScroll;
    if (ImGui::Checkbox("貼り付け時に表示位置調整###main_pasaut", &on))
        app->SetPasteScroll(on);
    ImGui::Separator();
    on = s.syncFrame;
    if (ImGui::Checkbox("フレーム同期###sync_frame", &on))
        app->SetSyncFrame(on);
    ImGui::Separator();
    // Off: the scripts of a layout or formation file from elsewhere run only
    // after the user said so.
    on = s.scriptAlwaysTrust;
    if (ImGui::Checkbox("他の人のファイルのスクリプトも確認せずに実行する###main_scrtrust", &on))
        app->SetScriptAlwaysTrust(on);
    ImGui::Separator();
    ImGui::TextUnformatted("フォント設定");
    int fontSize = s.guiFontSize;
    if (InputIntOnLeave("GUIフォントサイズ[12-48]", &fontSize, 1, 100))
        app->SetGuiFontSize(fontSize);
    on = s.guiFontMono;
    if (ImGui::Checkbox("等幅フォント", &on))
        app->SetGuiFontMono(on);
    ImGui::TextUnformatted("設定は、次回起動時に反映されます。");
    ImGui::Separator();

    if (ImGui::TreeNode("ビュワー表示設定###main_viewer_set")) {
        // A row ties a label to its current value and to the setter that stores it. The table is
        // rebuilt on each frame the node is open, so the values copied into it are current.
        struct Box {
            const char* label;
            bool value;
            void (CAppBase::*set)(bool);
        };
        const Box boxes[] = {
            {"10キーを水平移動優先にする", s.viewKeyHorizontal, &CAppBase::SetViewKeyHorizontal},
            {"ビュワーを最大化で表示###VWS_INITMAX", s.viewInitMax, &CAppBase::SetViewInitMax},
            {"最大化時、マルチモニタ表示する", s.viewMultiMon, &CAppBase::SetViewMultiMon},
            {"タイトルバー自動表示###VWS_TBAUTO", s.autTitle, &CAppBase::SetAutTitle},
        };
        for (const Box& b : boxes) {
            // The checkbox needs something it can write to, and the table row is const; the
            // changed value reaches the settings through the setter alone.
            bool value = b.value;
            if (ImGui::Checkbox(b.label, &value))
                (app->*b.set)(value);
        }
        // Keeps a stored value outside the three names from indexing past kDrawAreaNames: 7 is
        // shown as row 2. The setting itself changes only when the user picks an entry.
        int area = std::clamp(s.renderSize, 0, 2);
        if (ImGui::Combo("Draw Area ###VWINI_DRAWAREA", &area, kDrawAreaNames, 3))
            app->SetRenderSize(area);
        on = s.viewSMOff;
        if (ImGui::Checkbox("シャドウマップを使用しない", &on))
            app->SetViewSMOff(on);
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("部品名表示設定")) {
        struct Box {
            const char* label;
            bool value;
            void (CAppBase::*set)(bool);
        };
        const Box kinds[] = {
            {"部品名:建物", s.dispNameStruct, &CAppBase::SetDispNameStruct},
            {"部品名:線路", s.dispNameRail, &CAppBase::SetDispNameRail},
            {"部品名:信号", s.dispNameSignal, &CAppBase::SetDispNameSignal},
            {"部品名:踏切", s.dispNameCross, &CAppBase::SetDispNameCross},
            {"部品名:編成", s.dispNameTrain, &CAppBase::SetDispNameTrain},
            {"部品名:システム", s.dispNameSystem, &CAppBase::SetDispNameSystem},
            {"ペースト/複製で名前を新規作成", s.makeName, &CAppBase::SetMakeName},
        };
        for (const Box& b : kinds) {
            bool value = b.value;
            if (ImGui::Checkbox(b.label, &value))
                (app->*b.set)(value);
        }
        ImGui::Separator();
        on = s.dataLabelNoRotate;
        if (ImGui::Checkbox("部品ラベルを回転しない", &on))
            app->SetDataLabelNoRotate(on);
        // Shared by the three colour editors below; each call fills it again before use, so
        // nothing carries over from one colour to the next.
        float colour[4];
        auto edit = [&](const char* label, const RgbaF& value, void (CAppBase::*set)(float*)) {
            // Copies the colour as raw bytes, which relies on RgbaF beginning with four floats in
            // the order the editor expects.
            std::memcpy(colour, &value, sizeof colour);
            if (ImGui::ColorEdit4(label, colour)) {
                // The colour editor also takes typed numbers, which can leave the 0 to 1 range, so
                // each channel is limited before it is stored: 1.5 becomes 1.0.
                for (float& c : colour)
                    c = std::clamp(c, 0.0f, 1.0f);
                (app->*set)(colour);
            }
        };
        edit("座標情報の表示色###DATLB_ACT", s.dataLabelColorAct, &CAppBase::SetDataLabelColorAct);
        edit("部品名の表示色###DATLB_SRT", s.dataLabelColorName, &CAppBase::SetDataLabelColorName);
        edit("橋脚高の表示色###DATLB_PR", s.dataLabelColorPier, &CAppBase::SetDataLabelColorPier);
        if (ImGui::Button("部品名表示設定を初期化する")) {
            app->ResetDataLabelColors();
            app->ResetDataLabelKinds();
            // The naming switch sits in the same list of checkboxes as the label kinds and is
            // turned off here along with their reset.
            app->SetMakeName(false);
        }
        ImGui::TreePop();
    }
}

// [SECTION] Part search

void CAPDocumentView::DrawPartSearch()
{
    CAppBase* app = CAppBase::Get();
    const CAppSettings& s = app->Settings();
    int id = s.searchDataId;
    if (ImGui::InputInt("ID###searchid", &id, 1, 100))
        app->SetSearchDataId(id);
    ImGui::SameLine();
    if (ImGui::Button("ID検索###search_id"))
        m_document->FindObjectById(s.searchDataId);
    ImGui::Separator();
    // The setting holds the type code, not the row, so it is translated for the combo box and back
    // again on a choice. A stored code missing from the table shows as the first entry.
    int row = SearchTypeRow(s.searchDataType);
    if (ImGui::Combo("種別###searchtype", &row, kSearchTypeNames, static_cast<int>(std::size(kSearchTypeNames))))
        app->SetSearchDataType(kSearchTypeCodes[row]);
    ImGui::SameLine();
    // Going through the row again makes the search use the type the combo box shows: with an
    // unlisted code stored, it looks for 0x1002, the first entry.
    if (ImGui::Button("種別検索"))
        m_document->FindObjectByType(kSearchTypeCodes[SearchTypeRow(s.searchDataType)]);
    // The text field edits UTF-8 while the setting is UTF-16. A name of 64 UTF-16 units takes at
    // most 192 bytes in UTF-8, so a name kept by this field fits with room to spare.
    char name[520];
    std::string utf8;
    WCharToUtf8(utf8, s.searchDataName.c_str());
    // Leaves one byte for the terminator, which memcpy does not supply.
    const std::size_t n = std::min(utf8.size(), sizeof name - 1);
    std::memcpy(name, utf8.data(), n);
    name[n] = '\0';
    if (InputTextOnLeave("名前###searchname", name, sizeof name)) {
        std::u16string text;
        Utf8ToWString(text, name);
        // At most 64 characters are kept.
        if (text.size() > 64)
            text.resize(64);
        app->SetSearchDataName(text);
    }
    ImGui::SameLine();
    if (ImGui::Button("名前検索"))
        m_document->FindObjectByName(app->Settings().searchDataName.c_str());
    // Shows which kind of search the document is in; in any other mode no line appears.
    switch (m_document->GetSearchMode()) {
    case CKZRDocument::kSearchByType:
        ImGui::TextUnformatted("検索モード : 種別検索");
        break;
    case CKZRDocument::kSearchByName:
        ImGui::TextUnformatted("検索モード : 名前検索");
        break;
    case CKZRDocument::kSearchById:
        ImGui::TextUnformatted("検索モード : ID検索");
        break;
    default:
        break;
    }
    if (ImGui::Button("次検索###search_next"))
        m_document->FindNextObject();
    ImGui::SameLine();
    if (ImGui::Button("前検索###search_prev"))
        m_document->FindPrevObject();
}

// [SECTION] Remembered script answers

namespace {

// The answers as last read from the store, read again when the store
// changed or the list is opened again.
struct RememberedAnswers {
    // Starts far enough below zero that even frame 0 counts as a reopening, since 0 is greater
    // than -10 + 1.
    int drawnAtFrame = -10;
    // True while the cached answers may be shown; clearing it forces a fresh read at the next
    // draw.
    bool shown = false;
    // The store's change count at the time of the last read, compared on every draw to notice a
    // change.
    std::uint64_t readAt = 0;
    std::vector<ScriptTrustAnswer> answers;
    // The outcome of the last attempt to forget. It outlives the reread that follows, so the
    // message stays up until another attempt succeeds.
    bool forgetFailed = false;
};
// One cache for the whole process, shared by every document view that draws the list.
RememberedAnswers g_remembered;

// "YYYY-MM-DDTHH:MMZ" as local time, "YYYY/MM/DD HH:MM"; as stored when it
// does not read as a time.
std::string LocalDateText(const std::string& stored)
{
    platform::SystemTime utc{};
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char zone = 0;
    // All six fields must be read and the last must be 'Z'. "2024-05-01T12:30Z" passes; with
    // seconds, as in "12:30:15Z", the sixth field is ':' and the text is returned as stored. An
    // empty date becomes "-".
    if (std::sscanf(stored.c_str(), "%4u-%2u-%2uT%2u:%2u%c", &year, &month, &day, &hour, &minute, &zone) != 6 ||
        zone != 'Z')
        return stored.empty() ? "-" : stored;
    utc.year = static_cast<std::uint16_t>(year);
    utc.month = static_cast<std::uint16_t>(month);
    utc.day = static_cast<std::uint16_t>(day);
    utc.hour = static_cast<std::uint16_t>(hour);
    utc.minute = static_cast<std::uint16_t>(minute);
    std::int64_t ms = 0;
    platform::SystemTime local{};
    // The milliseconds are not used; only the success of the conversion matters. If either call
    // fails, the stored text is shown instead of a wrong time.
    if (!platform::SystemTimeToUnixMs(utc, ms) || !platform::UtcToLocal(utc, local))
        return stored;
    char text[32];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u", unsigned(local.year), unsigned(local.month),
                  unsigned(local.day), unsigned(local.hour), unsigned(local.minute));
    return text;
}

// The user's answers about scripts from elsewhere (file, date, answer),
// newest first, each with a button that forgets it; forgotten, the question
// comes again at the next run or load of that file.
void DrawRememberedScriptAnswers()
{
    CScriptTrustStore store;
    // Opened again after a frame without it: another program may have
    // changed the store meanwhile.
    const int frame = ImGui::GetFrameCount();
    // Drawn at frame 100 and again at 101, the list counts as still open; drawn next at 150, it
    // counts as reopened and is read again. The test has to come before drawnAtFrame is updated.
    if (frame > g_remembered.drawnAtFrame + 1)
        g_remembered.shown = false;
    g_remembered.drawnAtFrame = frame;
    if (!g_remembered.shown || g_remembered.readAt != CScriptTrustStore::ChangeCount()) {
        // The count is taken before the answers, so a change that arrives during the read leaves
        // an older count here and causes another read at the next draw.
        g_remembered.readAt = CScriptTrustStore::ChangeCount();
        g_remembered.answers = store.Answers();
        g_remembered.shown = true;
    }
    ImGui::TextUnformatted("他の人のファイルのスクリプトについて記憶した答え");
    const std::vector<ScriptTrustAnswer>& answers = g_remembered.answers;
    if (answers.empty()) {
        ImGui::TextUnformatted("記憶した答えはありません。");
        return;
    }
    // A click is only noted inside the loop and carried out after the table, so the list does not
    // change while its rows are being drawn. The pointer refers into the cached vector, which is
    // not refilled before the next draw.
    const ScriptTrustAnswer* forget = nullptr;
    bool forgetAll = false;
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY |
                                       ImGuiTableFlags_SizingFixedFit;
    // Room for up to eight rows plus one and a half lines for the header and spacing: 3 answers
    // give 4.5 lines, 20 give 9.5, and the rest is reached by scrolling.
    const float height = ImGui::GetTextLineHeightWithSpacing() * float(std::min<std::size_t>(answers.size(), 8) + 1.5f);
    // EndTable may be called only when BeginTable returned true, so it sits inside this block.
    if (ImGui::BeginTable("###script_answers", 4, kFlags, ImVec2(0.0f, height))) {
        ImGui::TableSetupColumn("ファイル");
        ImGui::TableSetupColumn("日時");
        ImGui::TableSetupColumn("答え");
        ImGui::TableSetupColumn("");
        // Keeps the header row in place while the answers scroll.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableHeadersRow();
        // Counts down so that the last stored answer comes first. The index is unsigned, so it is
        // tested before it is decremented: three answers give 2, 1, 0.
        for (std::size_t i = answers.size(); i-- > 0;) {
            const ScriptTrustAnswer& answer = answers[i];
            // Every row has a button with the same label; the row index in the ID stack keeps
            // their clicks apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Without a file name, the first 12 characters of the digest stand in, so that the
            // rows can still be told apart.
            const std::string name = answer.fileName.empty() ? "(" + answer.fileDigest.substr(0, 12) + "...)"
                                                             : platform::Utf16ToUtf8(answer.fileName);
            ImGui::TextUnformatted(name.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(LocalDateText(answer.date).c_str());
            ImGui::TableNextColumn();
            std::string what = answer.run ? "実行する" : "実行しない";
            // The number of scripts is added only when it is above zero.
            if (answer.scripts > 0)
                what += " (" + std::to_string(answer.scripts) + "本)";
            ImGui::TextUnformatted(what.c_str());
            ImGui::TableNextColumn();
            if (ImGui::SmallButton("忘れる"))
                forget = &answer;
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("すべて忘れる###script_answers_all"))
        forgetAll = true;
    if (forget || forgetAll) {
        // Forgetting everything takes precedence over a single row. The single case hands over a
        // reference into the cache, which is still intact here.
        const bool done = forgetAll ? store.ForgetAll() : store.Forget(*forget);
        g_remembered.forgetFailed = !done;
        // Forces a reread at the next draw whether or not the attempt succeeded, so the list shows
        // what the store really holds.
        g_remembered.shown = false;
    }
    if (g_remembered.forgetFailed)
        ImGui::TextUnformatted("答えを忘れられませんでした（記憶のファイルを書けません）。");
}

} // namespace

// [SECTION] Section

void CAPDocumentView::DrawLayoutSection()
{
    CAppBase* app = CAppBase::Get();
    // The null tests come first, so nothing is drawn without a document or application. A closed
    // header also ends here, before the item width is pushed, which keeps the push and the pop
    // below balanced.
    if (!m_document || !app || !ImGui::CollapsingHeader("レイアウト###MAINLAYOUT"))
        return;
    ImGui::PushItemWidth(180.0f * GetGuiScale());
    // TreePop belongs only to a node that TreeNode reported as open; the same pairing holds for
    // each node below.
    if (ImGui::TreeNode("インフォメーション###MAININFO")) {
        m_document->DrawLayoutInfoPanel();
        ImGui::Text("Size : %dmm x %dmm", static_cast<int>(m_document->GetWidth()),
                    static_cast<int>(m_document->GetDepth()));
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("パレット###MAINPALENV")) {
        ImGui::TextUnformatted("部品パレットの表示");
        int mode = app->GetPalPartsMode();
        // Both radio buttons write to the same variable, so comparing it with the earlier value
        // catches a real change from either one, and clicking the active button does not rebuild
        // the palette.
        const int before = mode;
        ImGui::RadioButton("カテゴリー別表示", &mode, 0);
        ImGui::RadioButton("製品グループ別表示", &mode, 1);
        if (mode != before) {
            // Stored before the rebuild, so that the new mode is already in place when the palette
            // is filled. Without a main window or palette, only the setting changes.
            app->SetPalPartsMode(mode);
            if (CMainWin* main = GetMainWin(*app))
                if (CWinFloatParts* palette = main->GetPartsPalette())
                    palette->Rebuild();
        }
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("ビュー###MAINVIEWSET")) {
        DrawViewSettings();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("レイアウト設定###main_laysetting")) {
        m_document->DrawLayoutSettingsPanel();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("部品検索###search_parts")) {
        DrawPartSearch();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("リソース設定###res_setting")) {
        m_document->DrawResourceSection();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("スクリプト###scrlayout")) {
        if (ImGui::Button("レイアウトスクリプトエディター###main_lay_scrpt"))
            ScriptEditorService().OpenLayoutScript(m_document);
        ImGui::Separator();
        DrawRememberedScriptAnswers();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("ATS LOG")) {
        bool on = app->Settings().atsLog;
        if (ImGui::Checkbox("ATS LOGを記録する", &on)) {
            // The switch is set twice: in the application's settings and in the open document, so
            // that this document follows at once.
            app->SetAtsLog(on);
            m_document->SetRecordAtsLog(on);
        }
        int count = static_cast<int>(m_document->GetATSLogRef().GetMaxCount());
        // The range in the label is enforced here: 50 becomes 100 and 20000 becomes 10000.
        if (InputIntOnLeave("最大記録数(100-10000)", &count, 1, 100))
            m_document->GetATSLogRef().SetMaxCount(std::clamp(count, 100, 10000));
        if (ImGui::Button("ATS LOG Window..."))
            m_document->GetATSLogRef().windowOpen = true;
        ImGui::TreePop();
    }
    ImGui::PopItemWidth();
    // Comes after the pop, so the sky panel does not inherit the 180-unit item width of the nodes
    // above. It is drawn only while the section header is open.
    m_document->Sky().DrawPanel();
}
