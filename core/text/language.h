#pragma once
// Localisation: the interface is written in Japanese and another language is
// applied at run time by a dictionary that replaces Japanese fragments by
// their translation wherever they occur in a text. Dictionaries are XML files
// "<name>.xml" in the "language" folder of the program folder; the current
// one is the setting "language" of the program's settings ("" = built-in
// Japanese).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/xml_reader.h"

struct LanguagePair {
    std::u16string src;
    std::u16string localize;
};

class CLanguageDic {
public:
    // Back to the built-in Japanese: no entries, generation + 1.
    void Reset();
    // Reads a dictionary file (UTF-8 XML). False, leaving the dictionary reset,
    // when the file cannot be read or is empty; false too, with the pairs read
    // before the damage, when the file is not whole (logged with its line).
    bool LoadFile(const std::u16string& path);
    // Reads a dictionary from its text; the entries only when withEntries. A
    // text that is not UTF-8 XML gives an empty dictionary. False when the
    // text could not be read to its end (GetStop and GetStopLine say where):
    // the pairs before that point are kept, the one being read there is not,
    // so the texts after it stay in the built-in Japanese.
    bool Parse(const char16_t* text, uint64_t length, bool withEntries);
    bool Parse(std::u16string_view text, bool withEntries) { return Parse(text.data(), text.size(), withEntries); }
    // Longest-match substitution, left to right. Everything from a "#" on is
    // copied unchanged (ImGui identities); with asciiPasses, units below 0x80
    // are copied without looking them up. Always true.
    bool Translate(std::u16string& out, std::u16string_view text, bool asciiPasses) const;

    // Appends a pair at the end (the language template merge).
    void AddEntry(std::u16string src, std::u16string localize);
    bool HasSource(std::u16string_view src) const;

    int GetGeneration() const { return m_generation; }
    const std::u16string& GetLocal() const { return m_local; }
    const std::u16string& GetGlobal() const { return m_global; }
    const std::vector<LanguagePair>& GetEntries() const { return m_entries; }
    int GetCount() const { return m_count; }
    // Why and on which line (from 1) the last Parse stopped; None and 0 when
    // it read the whole text.
    XmlStop GetStop() const { return m_stop; }
    int GetStopLine() const { return m_stopLine; }

private:
    void IndexEntry(uint32_t index);

    int m_generation = 1;
    std::u16string m_local = u"日本語";
    std::u16string m_global = u"Japanese";
    std::vector<LanguagePair> m_entries;
    int m_count = 0;
    XmlStop m_stop = XmlStop::None;
    int m_stopLine = 0;
    // Entry indexes by the first unit of their source, in dictionary order, so
    // that a position is compared only with the entries that can match there.
    std::unordered_map<char16_t, std::vector<uint32_t>> m_byFirstUnit;
};

class CLanguage {
public:
    // Reads the setting "language" and loads that dictionary. Called early at
    // start-up, before any window is made.
    void LoadFromRegistry();
    // Loads the current language's file (or the built-in texts for an empty
    // name) and rebuilds the UI texts; false, with the Japanese texts, when the
    // file is missing, empty or unreadable, or the name is not a plain file name;
    // false too for a damaged file, whose pairs before the damage are used.
    bool Load();
    // Stores the name in the settings, makes it current and loads it. A name
    // that is not a plain file name is refused: false, nothing changes.
    bool SetLanguage(const std::u16string& name);
    // Back to the built-in Japanese texts, also in the settings.
    void SetDefault();
    // The folder of the dictionary files; by default "language/" in the
    // program folder.
    void SetFolder(std::u16string folder) { m_folder = std::move(folder); }
    std::u16string GetFolder() const;

    // Fills UiTextW and UiTextUtf8 from the built-in table, translated by the
    // current dictionary.
    void RebuildUiTexts();
    // Resets the dictionary; called when the program ends.
    void Release();

    const std::u16string& GetLanguage() const { return m_language; }
    CLanguageDic& GetDictionary() { return m_dictionary; }
    const CLanguageDic& GetDictionary() const { return m_dictionary; }

private:
    std::u16string m_language;
    std::u16string m_folder;
    CLanguageDic m_dictionary;
};

// True when the name can name a dictionary file in the language folder: not
// empty, no folder separator, no NUL.
bool IsLanguageFileName(std::u16string_view name);

// The one language object of the program.
CLanguage* GetLanguageDic();
