#pragma once
// The container manager is built with the container models; the main
// window's "コンテナ管理" command opens it through this seam, which the
// program fills in at start-up. Without it the command does nothing.
#include "platform/windows/window.h"

using ContainerManagerOpener = void (*)(platform::HINSTANCE instance, platform::HWND owner);
void SetContainerManagerOpener(ContainerManagerOpener opener);
ContainerManagerOpener GetContainerManagerOpener();
