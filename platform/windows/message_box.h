#pragma once
// Message boxes. The window layer installs the function that shows them;
// until it does, a message box shows nothing and answers 0.
#include <string_view>

namespace platform {

// Button sets and answers with their Windows values, which callers compare.
enum : unsigned { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4 };
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// owner: the window the box belongs to, or null.
using MessageBoxFunction = int (*)(const void* owner, std::u16string_view text, std::u16string_view caption,
                                   unsigned type);

void SetMessageBoxFunction(MessageBoxFunction function);
int ShowMessageBox(const void* owner, std::u16string_view text, std::u16string_view caption, unsigned type);

// The program is being ended (the session logs out, the system shuts
// down): the modal dialogs that are open close as if cancelled, and from
// now on every message box answers at once without showing (Cancel, No, or
// OK for a box with only OK) and every file dialog as cancelled. Nothing
// waits for a user who is not there.
void RefuseDialogs();
bool AreDialogsRefused();
// Tests: dialogs are shown again.
void AllowDialogsForTesting();

} // namespace platform
