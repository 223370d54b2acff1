/*
 * Keeps one replaceable function pointer, null until a caller installs an opener.
 */
#include "shell/package_list_opener.h"

namespace {
PackageListOpener g_opener = nullptr;
}

void SetPackageListOpener(PackageListOpener opener)
{
    g_opener = opener;
}

PackageListOpener GetPackageListOpener()
{
    return g_opener;
}
