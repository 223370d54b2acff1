#pragma once
// The system colour chooser.
#include "platform/windows/win_types.h"

namespace platform {

// Modal, owned by the window; `colour` (0x00BBGGRR) is the start and the
// answer. The sixteen custom colours are shown and kept in `custom`. False
// when the user cancels.
bool ChooseColourDialog(HWND owner, COLORREF& colour, COLORREF custom[16]);

} // namespace platform
