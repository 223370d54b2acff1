#pragma once
// The call stack of the current thread, symbolised, for error texts.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct StackFrame {
    std::uint64_t address = 0;
    // The demangled function name; "module+0xoffset" when the function has
    // no exported symbol; "?" when nothing is known.
    std::string symbol;
};

// Up to `maxFrames` (at most 256) return addresses from the innermost, this
// function's own frame included.
std::vector<StackFrame> CaptureCallStack(int maxFrames = 256);

} // namespace platform
