#pragma once
// Files dropped on a window made with WS_EX_ACCEPTFILES: the window gets
// WM_DROPFILES with a drop handle in wParam, reads the names through it and
// finishes it. A handle not finished is freed when its window goes.
#include <string>
#include <vector>

#include "platform/windows/window.h"

namespace platform {

struct HDROP__;
using HDROP = HDROP__*;

// With index 0xFFFFFFFF the number of files; otherwise the length of that
// file's name, copied into the buffer (cut to fit, always terminated) when
// one is given.
UINT DragQueryFileW(HDROP drop, UINT index, char16_t* buffer, UINT capacity);
// The client point of the drop, in pixels; false for an unknown handle.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

// Tests: drops the files on the window as the user would (the window must
// accept files); false when it does not.
bool DropFilesForTesting(HWND hwnd, const std::vector<std::u16string>& paths);

} // namespace platform
