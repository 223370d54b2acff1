// CKZRDocument: replacing the layout's parts by the user's replace patterns.
#include <string>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "layout/document/document.h"
#include "layout/document/document_shell.h"
#include "layout/document/replace_patterns.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/windows/message_box.h"

namespace {
constexpr std::int32_t kUndoGroupReplaceParts = 19;
const char16_t kShortRule[] = u"--------------------------";
const char16_t kReplaceCaption[] = u"Replace LOG";
} // namespace

void CKZRDocument::ReplaceParts()
{
    CReplacePatterns patterns;
    // Both early returns, here and after the choice, come before the first change, so the layout
    // and its history stay as they were.
    if (!patterns.LoadPatterns()) {
        // A new machine has no patterns: say where they are looked for.
        const std::u16string folder = platform::FromNativePath(
            platform::ToNativePath(std::u16string(GetAppPath()) + u"replace/"));
        BootLog().PrintW(u"replace: no pattern in %s", folder.c_str());
        platform::ShowMessageBox(CAppBase::MainWindowHandle(),
                                 FormatW(u"部品リプレースのパターンが見つかりません。\n"
                                         u"パターンのファイル (*.xml) は次のフォルダーから読み込みます：\n%s",
                                         folder.c_str()),
                                 u"OTERAN_GAMES", platform::MB_OK);
        return;
    }
    // The default shell service answers false, so without a dialog no part is replaced.
    if (!DocumentShell().ChooseReplacePatterns(*this, patterns))
        return;
    std::u16string log;
    ReplaceMatchingParts(patterns, log);
    DocumentShell().ShowReport(kReplaceCaption, log);
}

int CKZRDocument::ReplaceMatchingParts(const CReplacePatterns& patterns, std::u16string& log)
{
    // Lines are added behind whatever the log already holds; the caller passes an empty text for a
    // fresh report.
    AppendWTextLine(log, kReplaceCaption);
    AppendWTextLine(log, kShortRule);
    // The log and the replacement loop look parts up in the same way, so the report agrees with
    // what the loop can find.
    const auto find = [this](std::uint32_t partId) { return m_objects.FindPart(partId); };
    patterns.WriteLog(&log, find);
    int count = 0;
    {
        // One group spans the whole walk, so a single undo takes back all replacements.
        CUndoGroupScope group(&m_undo, kUndoGroupReplaceParts);
        // The next object is read after the replacement, so ApplyReplacement must leave the object
        // in the list.
        for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
            if (!object->part)
                continue;
            ReplaceMatch match;
            if (!patterns.Match(*object, match))
                continue;
            CKZRParts* newPart = find(match.unit->newId);
            // When the new part cannot be found, the object keeps its old one and is neither
            // logged nor counted. Of four matching objects, one with such a part gives a count of
            // 3.
            if (!newPart)
                continue;
            object->ApplyReplacement(newPart, match);
            AppendWTextLine(log, u"[%d] %s", static_cast<int>(object->id), match.unit->name.c_str());
            ++count;
        }
    }
    AppendWTextLine(log, kShortRule);
    AppendWTextLine(log, u" >> Count = %d", count);
    return count;
}
