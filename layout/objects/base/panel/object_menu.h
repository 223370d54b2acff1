#pragma once
// The popup menu row that every scriptable object adds after the rows of
// its base class.
#include "core/base/popup_menu_item.h"

// CKZRData::OnCommand opens the object's script in the script editor.
constexpr int kScriptEditorCommand = 224;

// The script editor row, with the table's end after it; returns that end.
inline PopupMenuItem* PutScriptEditorCommand(PopupMenuItem* item)
{
    PopupMenuItem* end = PutMenuCommand(item, kScriptEditorCommand, u"スクリプトエディター");
    *end = PopupMenuItem{};
    return end;
}
