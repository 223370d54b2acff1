// Message boxes through the installed function, and the refusal of every
// dialog while the program is being ended.
#include "platform/windows/message_box.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace platform {

namespace {
MessageBoxFunction g_messageBox = nullptr;
bool g_refused = false;

// The answer that changes nothing: a question is never taken as a yes.
int CautiousAnswer(unsigned type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}
} // namespace

void SetMessageBoxFunction(MessageBoxFunction function)
{
    g_messageBox = function;
}

int ShowMessageBox(const void* owner, std::u16string_view text, std::u16string_view caption, unsigned type)
{
    if (g_refused)
        return CautiousAnswer(type);
    const int answer = g_messageBox ? g_messageBox(owner, text, caption, type) : 0;
    // A box closed by the refusal counts as cancelled, whatever it returned.
    return g_refused ? CautiousAnswer(type) : answer;
}

void RefuseDialogs()
{
    g_refused = true;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Each open modal dialog is rejected once; its own loop ends when the
    // caller's stack unwinds back to it.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
}

bool AreDialogsRefused()
{
    return g_refused;
}

void AllowDialogsForTesting()
{
    g_refused = false;
}

} // namespace platform
