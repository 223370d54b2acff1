/*
 * Translates the program's built-in Japanese texts with pairs of source and translation read from
 * an XML file in the language folder. The chosen name comes from the settings or from SetLanguage
 * and passes a file name check; Load then fills the dictionary and RebuildUiTexts runs each
 * built-in text through it into the shared wide and UTF-8 tables. The tables hold finished copies,
 * so a change to the dictionary shows in them only after another rebuild. Pairs are indexed by the
 * first unit of their source, which keeps the search at each text position short.
 */
#include "core/text/language.h"

#include <algorithm>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "core/io/registry_settings.h"
#include "core/text/ui_text.h"
#include "core/text/xml_reader.h"

namespace {

constexpr const char16_t* kSettingsKey = u"KZRQJ";
constexpr const char16_t* kLanguageValue = u"language";

} // namespace

// [SECTION] Dictionary

void CLanguageDic::Reset()
{
    m_local = u"日本語";
    m_global = u"Japanese";
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_byFirstUnit.clear();
    m_count = 0;
    m_stop = XmlStop::None;
    m_stopLine = 0;
    // Not set back like the other fields, so a generation noted before a reset no longer matches
    // after it.
    ++m_generation;
}

bool CLanguageDic::LoadFile(const std::u16string& path)
{
    // Done before the file is read, so an unreadable file leaves an empty dictionary and not the
    // pairs of the language before. A file that breaks off halfway also gives false, but keeps the
    // pairs read up to there.
    Reset();
    std::u16string text;
    if (!LoadUtf8TextFile(path.c_str(), text)) {
        BootLog().PrintW(u"language: cannot read %s", path.c_str());
        return false;
    }
    if (text.empty())
        return false;
    ++m_generation;
    if (Parse(text, true))
        return true;
    BootLog().PrintW(u"language: %s line %d: %hs; %d texts read, the rest stay Japanese", path.c_str(), m_stopLine,
                     XmlStopName(m_stop), m_count);
    return false;
}

bool CLanguageDic::Parse(const char16_t* text, uint64_t length, bool withEntries)
{
    Reset();
    CXmlReader reader;
    const bool read = reader.Parse(text, length) == S_OK;
    if (reader.GetStop() != XmlStop::None) {
        m_stop = reader.GetStop();
        const uint64_t at = std::min<uint64_t>(reader.GetStopPosition(), length);
        m_stopLine = 1 + static_cast<int>(std::count(text, text + at, u'\n'));
    }
    bool lastPairCut = false;
    if (read) {
        for (XmlNode* root = reader.GetFirstNode(); root; root = root->next) {
            if (root->name != u"KZRQJ_Language")
                continue;
            for (XmlNode* child = root->firstChild; child; child = child->next) {
                if (child->name == u"local") {
                    m_local = child->text;
                } else if (child->name == u"global") {
                    m_global = child->text;
                } else if (child->name == u"count") {
                    // The count only reserves room; a file cannot make us reserve more
                    // than it could possibly hold ("<dic></dic>" is 11 units).
                    int64_t wanted = std::min<int64_t>(XmlTextToInt(child->text), length / 11);
                    // A text of 1100 units can reserve room for at most 100 pairs, whatever number
                    // it states.
                    if (wanted > 0 && static_cast<uint64_t>(wanted) > m_entries.capacity())
                        m_entries.reserve(static_cast<size_t>(wanted));
                } else if (child->name == u"dic" && withEntries) {
                    LanguagePair pair;
                    for (XmlNode* item = child->firstChild; item; item = item->next) {
                        if (item->name == u"src") {
                            pair.src = item->text;
                        } else if (item->name == u"localize") {
                            pair.localize = item->text;
                        }
                    }
                    m_entries.push_back(std::move(pair));
                    IndexEntry(static_cast<uint32_t>(m_entries.size() - 1));
                    lastPairCut = false;
                    // Climbs from the node where the reader stopped; meeting this pair on the way
                    // up means it was still open there. The flag is cleared for each new pair, so
                    // after the loop it speaks of the last one only.
                    for (const XmlNode* open = reader.GetStopNode(); open && !lastPairCut; open = open->parent)
                        lastPairCut = open == child;
                }
            }
        }
    }
    // The pair being read where the text broke off may be cut (a source
    // without its translation, or half of one): it is left out.
    if (lastPairCut) {
        const std::u16string& src = m_entries.back().src;
        if (!src.empty()) {
            std::vector<uint32_t>& indexes = m_byFirstUnit[src[0]];
            // The cut pair was indexed last, so its number is at the end of its list.
            indexes.pop_back();
            if (indexes.empty())
                m_byFirstUnit.erase(src[0]);
        }
        m_entries.pop_back();
    }
    m_count = static_cast<int>(m_entries.size());
    return m_stop == XmlStop::None;
}

void CLanguageDic::IndexEntry(uint32_t index)
{
    // A pair with an empty source has no first unit and stays out of the index; Translate
    // therefore never matches it, and each match moves forward by at least one unit.
    const std::u16string& src = m_entries[index].src;
    if (!src.empty())
        m_byFirstUnit[src[0]].push_back(index);
}

void CLanguageDic::AddEntry(std::u16string src, std::u16string localize)
{
    m_entries.push_back({std::move(src), std::move(localize)});
    IndexEntry(static_cast<uint32_t>(m_entries.size() - 1));
    m_count = static_cast<int>(m_entries.size());
}

bool CLanguageDic::HasSource(std::u16string_view src) const
{
    // Empty sources are not in the index, so only a scan of the pairs finds them.
    if (src.empty()) {
        return std::any_of(m_entries.begin(), m_entries.end(), [](const LanguagePair& p) { return p.src.empty(); });
    }
    auto it = m_byFirstUnit.find(src[0]);
    if (it == m_byFirstUnit.end())
        return false;
    for (uint32_t index : it->second) {
        if (m_entries[index].src == src)
            return true;
    }
    return false;
}

bool CLanguageDic::Translate(std::u16string& out, std::u16string_view text, bool asciiPasses) const
{
    // A NUL ends the text, as it would in a wide buffer.
    size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos)
        text = text.substr(0, nul);
    if (m_entries.empty()) {
        out.assign(text.begin(), text.end());
        return true;
    }
    // Built apart from out, which may be the text itself.
    std::u16string result;
    result.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        char16_t c = text[p];
        // A # ends translation: it and everything after it are copied unchanged.
        if (c == u'#') {
            result.append(text.substr(p));
            break;
        }
        // Only the start of a match is affected: a source that begins with a non-ASCII unit may
        // still contain ASCII further on.
        if (asciiPasses && c < 0x80) {
            result.push_back(c);
            ++p;
            continue;
        }
        const LanguagePair* best = nullptr;
        auto it = m_byFirstUnit.find(c);
        if (it != m_byFirstUnit.end()) {
            std::u16string_view rest = text.substr(p);
            for (uint32_t index : it->second) {
                const LanguagePair& pair = m_entries[index];
                // The longest matching source wins, and the earlier pair on a tie. With matching
                // sources of 2 and 4 units, the one of 4 is taken and the position moves on by 4.
                if (best && pair.src.size() <= best->src.size())
                    continue;
                if (rest.substr(0, pair.src.size()) == pair.src)
                    best = &pair;
            }
        }
        if (best) {
            result.append(best->localize);
            p += best->src.size();
        } else {
            result.push_back(c);
            ++p;
        }
    }
    out = std::move(result);
    return true;
}

// [SECTION] Language

CLanguage* GetLanguageDic()
{
    static CLanguage language;
    return &language;
}

bool IsLanguageFileName(std::u16string_view name)
{
    // The length of 3 is given explicitly so that the NUL counts as one of the refused characters.
    return !name.empty() && name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

std::u16string CLanguage::GetFolder() const
{
    // Load appends the file name directly, so a folder set here has to end in a separator.
    if (!m_folder.empty())
        return m_folder;
    char16_t programFolder[260];
    if (!GetModuleFolder(programFolder, 260))
        return u"language/";
    return std::u16string(programFolder) + u"language/";
}

void CLanguage::LoadFromRegistry()
{
    char16_t name[260];
    RegReadString(kSettingsKey, kLanguageValue, u"", name, 260);
    m_language = name;
    Load();
}

// Every way out rebuilds the interface texts, so they match the dictionary even when loading
// fails.
bool CLanguage::Load()
{
    if (m_language.empty()) {
        m_dictionary.Reset();
        RebuildUiTexts();
        return true;
    }
    // The setting names a file in the language folder, never a path elsewhere.
    if (!IsLanguageFileName(m_language)) {
        BootLog().PrintW(u"language: refused the name \"%s\": not a plain file name", m_language.c_str());
        m_dictionary.Reset();
        RebuildUiTexts();
        return false;
    }
    bool loaded = m_dictionary.LoadFile(GetFolder() + m_language + u".xml");
    RebuildUiTexts();
    return loaded;
}

bool CLanguage::SetLanguage(const std::u16string& name)
{
    if (!IsLanguageFileName(name)) {
        BootLog().PrintW(u"language: refused the name \"%s\": not a plain file name", name.c_str());
        return false;
    }
    // Stored before loading: a well-formed name stays chosen even if its file cannot be read,
    // while a refused one changes nothing.
    RegWriteString(kSettingsKey, kLanguageValue, name.c_str());
    m_language = name;
    return Load();
}

void CLanguage::SetDefault()
{
    m_language.clear();
    m_dictionary.Reset();
    RegWriteString(kSettingsKey, kLanguageValue, u"");
    RebuildUiTexts();
}

void CLanguage::RebuildUiTexts()
{
    // Both tables are refilled from empty strings, so numbers without a built-in record stay
    // empty. Pointers into the old texts must not be kept across this call.
    UiTextW.assign(kUiTextCount, std::u16string());
    UiTextUtf8.assign(kUiTextCount, std::string());
    for (const BuiltinUiTextRecord& record : BuiltinUiText()) {
        std::u16string& text = UiTextW[record.number];
        // With false, ASCII units are looked up too, so sources that begin with a Latin letter or
        // digit can match.
        m_dictionary.Translate(text, record.text, false);
        WStringToUtf8(UiTextUtf8[record.number], text);
    }
}

void CLanguage::Release()
{
    // The language name and the finished interface texts stay as they are; only the pairs go.
    m_dictionary.Reset();
}
