#pragma once
// The main window's command vocabulary as data: the menu bar with the
// interface texts the language layer puts on it, the tool box buttons, the
// key shortcuts, and the commands whose owners are not built yet.
#include <vector>

// One item of the menu bar (menu resource 152); id 0 is a separator, and a
// bar item (popup) has `bar` set and no id.
struct MainMenuEntry {
    int id = 0;
    const char16_t* resourceText = nullptr;
    int uiText = 0; // 0: the resource text stays
    bool bar = false;
};
const std::vector<MainMenuEntry>& MainMenuEntries();

// One text ApplyLanguageTexts puts on a menu item by its command id.
struct MenuTextRow {
    int id = 0;
    int uiText = 0;
};
// Every item of the menu with a UI text, then four ids no item of this menu
// carries (32824 to 32827, texts 1885 to 1888): language files name them,
// and setting them changes nothing.
const std::vector<MenuTextRow>& MenuTextRows();

struct ToolBoxEntry {
    int id = 0; // separators: 1 to 4
    const char16_t* image0 = nullptr;
    const char16_t* image1 = nullptr;
    int flags = 0; // 0 mode button, 1 command button, 8 separator
    int uiText = 0;
    const char16_t* label = nullptr; // when there is no UI text
};
const std::vector<ToolBoxEntry>& ToolBoxEntries();

struct ShortcutEntry {
    int virtualKey = 0;
    bool ctrl = false;
    bool shift = false;
    int id = 0;
};
const std::vector<ShortcutEntry>& ShortcutEntries();
// The command of a key with the modifiers held, or 0. While an ImGui field
// takes the keyboard only Ctrl+S (save) gets through.
int ShortcutCommand(int virtualKey, bool ctrl, bool shift, bool alt, bool imguiWantsKeyboard = false);

// A command that reaches no action yet because what carries it out is not
// built; its menu item is greyed, and invoking it is logged with the owner.
struct UnavailableCommand {
    int id = 0;
    const char16_t* owner = nullptr;
};
const std::vector<UnavailableCommand>& UnavailableCommands();
// The owner of an unavailable command, or null when the command is built.
const char16_t* UnavailableCommandOwner(int id);

// Every command id of the menu, the tool box, the key table and the main
// window's own table (599, 32788, 32892), once each.
std::vector<int> AllMainCommandIds();

// Registers the menu bar (menu resource 152) with the window layer, once;
// commands of UnavailableCommands are greyed in it.
void RegisterMainMenu();
