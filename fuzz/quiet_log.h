#pragma once
// The fuzz targets keep no boot log. Until it is opened the log holds the
// first lines a process prints, and a run that leaves memory held makes the
// fuzzer look for leaks through the whole heap: the first few hundred runs
// that printed a line cost a leak search each.
#include "core/base/app_log.h"

namespace fuzz_support {

inline void KeepNoLog()
{
    BootLog().Open(nullptr, false, 0, false);
}

} // namespace fuzz_support
