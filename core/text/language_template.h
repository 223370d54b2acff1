#pragma once
// The language template: an XML dictionary that lists every translatable
// text of the program with itself as its translation, ready to be translated
// by hand. The language dialog's template button runs
// CollectLanguageSourceTexts and then ExportLanguageTemplate.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The source texts collected for the template being written.
extern std::vector<std::u16string> LanguageSourceTexts;

// Splits the text into runs and appends each run: a "#" after the start of
// a run ends the text (ImGui identities are not translated), control units
// end a run, and with asciiSeparates so does every unit below 0x80.
void AddLanguageSourceText(std::u16string_view text, bool asciiSeparates);

// False for texts that need no translation: digits, white space and ASCII
// punctuation, or, in a text with a "%", ASCII alone (a bare format).
bool IsTranslatableSourceText(const std::u16string& text);

// Collects the built-in UI texts and the names of the parts libraries,
// replaces texts that need no translation by "DELETE", sorts and removes
// duplicates. Always true.
bool CollectLanguageSourceTexts();

// Asks for a file, merges the collected texts into it (its pairs first,
// unchanged, then the texts it does not have yet, each as its own
// translation) and writes it. False when the user cancels or the file cannot
// be written.
bool ExportLanguageTemplate(void* ownerWindow);

// What the template export needs from the window layer and the parts
// libraries, which sit above this layer; they fill this in at start-up.
struct SaveFileDialogRequest {
    void* owner = nullptr;
    std::u16string filterName;       // "LANGUAGE(*.xml)"
    std::u16string filterPattern;    // "*.xml"
    std::u16string title;            // "LANGUAGE DIC"
    std::u16string defaultExtension; // "xml"
    std::u16string initialFolder;
    std::u16string initialFileName; // "Japanese"
    bool fileMustExist = false;     // a new file may be chosen
    bool confirmOverwrite = true;
    bool hideReadOnly = true;
};

struct LanguageTemplateServices {
    // Shows the save dialog; true with the chosen path, false when cancelled.
    std::function<bool(const SaveFileDialogRequest&, std::u16string& path)> chooseSaveFile;
    // The folder the user last used.
    std::function<std::u16string()> lastFolder;
    // Shows (true) or hides (false) the wait cursor.
    std::function<void(bool)> waitCursor;
    // Appends the source names of every part of the structure parts library
    // and then of the train parts library, in list order.
    std::function<void(std::vector<std::u16string>& names)> partNameSources;
};

// Installs the services; without them there is no dialog (the export
// reports a cancel) and no part names.
void SetLanguageTemplateServices(LanguageTemplateServices services);
