// Entry point of KZRQJ.
#include <cstdio>

#include "kzr_version.h"

int main()
{
    std::printf("KZRQJ %s\n", KZR_VERSION_STRING);
    std::printf("The main window is not built yet.\n");
    return 0;
}
