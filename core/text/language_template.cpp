/*
 * Builds a dictionary template in two steps that share the global list LanguageSourceTexts.
 * CollectLanguageSourceTexts fills it with runs cut by AddLanguageSourceText, then filters, sorts
 * and deduplicates it. ExportLanguageTemplate asks for a path, merges the list into the dictionary
 * already stored there and writes the result as XML. Collecting must come first, since the export
 * adds only what the list holds and empties it after a write attempt. The dialog, the wait cursor
 * and the part names come through callbacks, each tested before it is called.
 */
#include "core/text/language_template.h"

#include <algorithm>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "core/text/language.h"
#include "core/text/ui_text.h"
#include "core/text/xml_writer.h"

std::vector<std::u16string> LanguageSourceTexts;

namespace {

LanguageTemplateServices& Services()
{
    // Made on first use, so installing the services does not depend on the order in which static
    // objects are initialised.
    static LanguageTemplateServices services;
    return services;
}

} // namespace

bool IsTranslatableSourceText(const std::u16string& text)
{
    // A "%" makes the test stricter: "OK" counts as translatable, but "OK %d" does not, while
    // "%d両" does because of its non-ASCII unit.
    if (text.find(u'%') == std::u16string::npos)
        return !IsAsciiSymbolText(text);
    return !IsAsciiText(text);
}

void SetLanguageTemplateServices(LanguageTemplateServices services)
{
    Services() = std::move(services);
}

void AddLanguageSourceText(std::u16string_view text, bool asciiSeparates)
{
    std::u16string run;
    auto flush = [&] {
        if (!run.empty())
            LanguageSourceTexts.push_back(std::move(run));
        // A moved-from string has an unspecified value, so it is cleared before the next run
        // starts.
        run.clear();
    };
    for (char16_t c : text) {
        if (c == u'\0')
            break;
        // "設定##dlg" gives "設定" and the rest is ignored. With no run open, a "#" falls through to
        // the tests below and does not end the text.
        if (c == u'#' && !run.empty()) {
            flush();
            return;
        }
        // Part names mix model numbers with Japanese: "EF65形" leaves only "形", matching
        // CLocalText, which passes ASCII through without looking it up.
        if (asciiSeparates && c < 0x80) {
            flush();
        } else if (c > 0x1F) {
            run.push_back(c);
        } else {
            flush();
        }
    }
    flush();
}

bool CollectLanguageSourceTexts()
{
    // An export that was cancelled leaves its texts in the list, so each collection starts afresh.
    LanguageSourceTexts.clear();
    for (const BuiltinUiTextRecord& record : BuiltinUiText())
        AddLanguageSourceText(record.text, false);
    if (Services().partNameSources) {
        std::vector<std::u16string> names;
        Services().partNameSources(names);
        for (const std::u16string& name : names)
            AddLanguageSourceText(name, true);
    }
    for (std::u16string& text : LanguageSourceTexts) {
        // Done before sorting, so that all the replaced texts become equal and shrink to a single
        // "DELETE" entry.
        if (!IsTranslatableSourceText(text))
            text = u"DELETE";
    }
    std::sort(LanguageSourceTexts.begin(), LanguageSourceTexts.end());
    // unique only drops equal neighbours, so it relies on the sort just above.
    LanguageSourceTexts.erase(std::unique(LanguageSourceTexts.begin(), LanguageSourceTexts.end()),
                              LanguageSourceTexts.end());
    return true;
}

bool ExportLanguageTemplate(void* ownerWindow)
{
    LanguageTemplateServices& services = Services();
    if (!services.chooseSaveFile)
        return false;
    SaveFileDialogRequest request;
    request.owner = ownerWindow;
    request.filterName = u"LANGUAGE(*.xml)";
    request.filterPattern = u"*.xml";
    request.title = u"LANGUAGE DIC";
    request.defaultExtension = u"xml";
    request.initialFolder = services.lastFolder ? services.lastFolder() : std::u16string();
    request.initialFileName = u"Japanese";
    // Writing a first template means naming a file that does not exist yet.
    request.fileMustExist = false;
    request.confirmOverwrite = true;
    request.hideReadOnly = true;
    std::u16string path;
    if (!services.chooseSaveFile(request, path) || path.empty())
        return false;

    if (services.waitCursor)
        services.waitCursor(true);
    CLanguageDic merged;
    std::u16string existing;
    // The old content is read before the writer opens the same path, so translations already made
    // there carry over. A new or empty file leaves merged with its initial names and no pairs.
    if (LoadUtf8TextFile(path.c_str(), existing) && !existing.empty())
        merged.Parse(existing, true);
    for (const std::u16string& text : LanguageSourceTexts) {
        // A source the file already has keeps its translation; a new one is entered as its own
        // translation.
        if (!merged.HasSource(text))
            merged.AddEntry(text, text);
    }

    CXmlWriter writer;
    bool written = false;
    if (writer.Open(path)) {
        writer.BeginElement("KZRQJ_Language");
        writer.WriteStringElement("local", std::u16string_view(merged.GetLocal()));
        writer.WriteStringElement("global", std::u16string_view(merged.GetGlobal()));
        writer.WriteIntElement("count", merged.GetCount());
        for (const LanguagePair& pair : merged.GetEntries()) {
            writer.BeginElement("dic");
            writer.WriteStringElement("src", std::u16string_view(pair.src));
            writer.WriteStringElement("localize", std::u16string_view(pair.localize));
            writer.EndElement();
        }
        writer.EndElement();
        written = writer.Close();
    }
    if (!written)
        BootLog().PrintW(u"language template: cannot write %s", path.c_str());
    if (services.waitCursor)
        services.waitCursor(false);
    // Emptied whether or not the write succeeded, so another export needs a new collection.
    LanguageSourceTexts.clear();
    return written;
}
