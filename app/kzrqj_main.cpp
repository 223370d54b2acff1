// Entry point of KZRQJ.
#include <cstdio>

#include "core/app_base.h"
#include "kzr_version.h"

int main()
{
    // The application object comes first, before any other subsystem runs,
    // and goes last.
    CAppBase::Get();
    std::printf("KZRQJ %s\n", KZR_VERSION_STRING);
    std::printf("The main window is not built yet.\n");
    CAppBase::DestroyInstance();
    return 0;
}
