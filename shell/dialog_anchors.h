#pragma once
// A resizable dialog's layout set up from a table of control anchors.
#include <initializer_list>

class CDialog;
class CDialogLayout;

// One control's anchor modes, as CDialogLayout::AddControl takes them.
struct DialogControlAnchor {
    int id;
    int leftMode, topMode, rightMode, bottomMode;
};

// Attaches `layout` to the dialog, anchors the controls in the table's
// order, makes it the dialog's layout and brings back the rectangle last
// saved under `rectName`.
void LayOutDialog(CDialog& dialog, CDialogLayout& layout, std::initializer_list<DialogControlAnchor> anchors,
                  const char16_t* rectName);
