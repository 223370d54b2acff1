/*
 * Keeps one process-wide function pointer, null until the setter stores one.
 */
#include "shell/container_dialogs.h"

namespace {
ContainerManagerOpener g_opener = nullptr;
}

void SetContainerManagerOpener(ContainerManagerOpener opener)
{
    g_opener = opener;
}

ContainerManagerOpener GetContainerManagerOpener()
{
    return g_opener;
}
