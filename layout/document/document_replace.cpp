// CKZRDocument: replacing the layout's parts by the user's replace patterns.
#include <string>

#include "core/base/text.h"
#include "layout/document/document.h"
#include "layout/document/document_shell.h"
#include "layout/document/replace_patterns.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"

namespace {
constexpr std::int32_t kUndoGroupReplaceParts = 19;
const char16_t kShortRule[] = u"--------------------------";
const char16_t kReplaceCaption[] = u"Replace LOG";
} // namespace

void CKZRDocument::ReplaceParts()
{
    CReplacePatterns patterns;
    if (!patterns.LoadPatterns())
        return;
    if (!DocumentShell().ChooseReplacePatterns(*this, patterns))
        return;
    std::u16string log;
    ReplaceMatchingParts(patterns, log);
    DocumentShell().ShowReport(kReplaceCaption, log);
}

int CKZRDocument::ReplaceMatchingParts(const CReplacePatterns& patterns, std::u16string& log)
{
    AppendWTextLine(log, kReplaceCaption);
    AppendWTextLine(log, kShortRule);
    const auto find = [this](std::uint32_t partId) { return m_objects.FindPart(partId); };
    patterns.WriteLog(&log, find);
    int count = 0;
    {
        CUndoGroupScope group(&m_undo, kUndoGroupReplaceParts);
        for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
            if (!object->part)
                continue;
            ReplaceMatch match;
            if (!patterns.Match(*object, match))
                continue;
            CKZRParts* newPart = find(match.unit->newId);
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
