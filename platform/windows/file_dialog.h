#pragma once
// The desktop's open and save dialogs. A request names the filter (a
// display name and "*.a;*.b" patterns), the title, the folder to start in,
// a proposed file name and the default extension added to a name typed
// without one. Tests install a function that answers in place of the user.
#include <functional>
#include <string>

#include "platform/windows/window.h"

namespace platform {

struct FileDialogRequest {
    HWND owner = nullptr;
    std::u16string filterName;    // "Layout File (*.kzrqj)"
    std::u16string filterPattern; // "*.kzrqj"
    std::u16string title;
    std::u16string initialFolder;
    std::u16string initialFileName;
    std::u16string defaultExtension; // "kzrqj", without the dot
    bool save = false;
    bool fileMustExist = false;    // open dialogs: only existing files
    bool confirmOverwrite = false; // save dialogs: ask before replacing
};

// True with the chosen path; false when the user cancelled.
bool ChooseFile(const FileDialogRequest& request, std::u16string& path);

// Tests: answers every dialog (null puts the desktop's dialog back).
using FileDialogFunction = std::function<bool(const FileDialogRequest&, std::u16string& path)>;
void SetFileDialogFunction(FileDialogFunction function);

} // namespace platform
