// File dialogs through Qt's QFileDialog (the desktop's own where the
// platform theme offers one).
#include "platform/windows/file_dialog.h"

#include <QFileDialog>

#include "platform/windows/message_box.h"
#include "platform/windows/window_qt.h"

namespace platform {
namespace {

// ChooseFile settles a request in a fixed order: refused dialogs fail first, then an installed
// function answers, and only then is a QFileDialog set up from the request and run. The installed
// function lives in a static that both the setter and ChooseFile reach through Override.
FileDialogFunction& Override()
{
    static FileDialogFunction function;
    return function;
}

QString Filter(const FileDialogRequest& request)
{
    if (request.filterPattern.empty())
        return {};
    QString patterns = QString::fromStdU16String(request.filterPattern);
    // Qt wants spaces between patterns: "*.a;*.b" named "Layouts" becomes "Layouts (*.a *.b)".
    patterns.replace(u';', u' ');
    QString name = QString::fromStdU16String(request.filterName);
    return (name.isEmpty() ? patterns : name) + " (" + patterns + ")";
}

} // namespace

void SetFileDialogFunction(FileDialogFunction function)
{
    Override() = std::move(function);
}

bool ChooseFile(const FileDialogRequest& request, std::u16string& path)
{
    if (AreDialogsRefused())
        return false;
    if (Override())
        return Override()(request, path);
    detail::EnsureApplication();
    QFileDialog dialog(detail::WidgetOfWindow(request.owner), QString::fromStdU16String(request.title),
                       QString::fromStdU16String(request.initialFolder), Filter(request));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving needs AnyFile even when fileMustExist is set, since the file may be new.
    dialog.setFileMode(request.save || !request.fileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdU16String(request.defaultExtension));
    if (request.save && !request.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.initialFileName.empty())
        dialog.selectFile(QString::fromStdU16String(request.initialFileName));
    // Refusal is asked again because exec() runs events, and it may have begun while the dialog
    // was open; the path then stays untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || AreDialogsRefused())
        return false;
    path = dialog.selectedFiles().first().toStdU16String();
    return !path.empty();
}

} // namespace platform
