/*
 * Records the template-size positions before LoadWindowRect resizes the dialog, and sets the
 * layout first so that loading also moves the controls. The dialog keeps a pointer, so the layout
 * must outlive its use.
 */
#include "shell/dialog_anchors.h"

#include "shell/dialog.h"

void LayOutDialog(CDialog& dialog, CDialogLayout& layout, std::initializer_list<DialogControlAnchor> anchors,
                  const char16_t* rectName)
{
    layout.Attach(&dialog);
    for (const DialogControlAnchor& a : anchors)
        layout.AddControl(a.id, a.leftMode, a.topMode, a.rightMode, a.bottomMode);
    dialog.SetLayout(&layout);
    dialog.LoadWindowRect(rectName);
}
