#pragma once
// The main window's package command opens the package list dialog, which
// the online services own; they install the opener at start-up.
#include "platform/windows/window.h"

using PackageListOpener = void (*)(platform::HINSTANCE instance, platform::HWND owner);
void SetPackageListOpener(PackageListOpener opener);
PackageListOpener GetPackageListOpener();
