// Linked into every fuzz executable: the boot log is off before the first
// input. Until it is opened the log keeps the first lines a process prints,
// and a run that leaves memory held makes libFuzzer look for leaks through
// the whole heap, so the first few hundred runs that printed a line cost a
// leak search each. A fuzz run has no boot log to read anyway.
#include "core/base/app_log.h"

namespace {

const bool g_bootLogOff = [] {
    BootLog().Open(nullptr, false, 0, false);
    return true;
}();

} // namespace
