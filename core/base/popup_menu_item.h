#pragma once
// One entry of a popup menu's item table: what layout objects and windows
// hand the owner-drawn popup menu. A table ends with a command id of 0.
#include <cstdint>

struct PopupMenuItem {
    int commandId = 0;
    int type = 0;                   // 1 command, 3 separator, 4 shown like a command but never sends
    const char16_t* text = nullptr; // not owned; must outlive the menu's use
    int icon = 0;                   // PNG resource number, 0 = none
    std::intptr_t value1 = 0;
    int value2 = 0;
    int flags = 0; // bit 0: greyed
};

// Fills `item` with a command row and returns the row after it.
inline PopupMenuItem* PutMenuCommand(PopupMenuItem* item, int commandId, const char16_t* text)
{
    *item = PopupMenuItem{};
    item->commandId = commandId;
    item->type = 1;
    item->text = text;
    return item + 1;
}
