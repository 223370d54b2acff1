// Call stacks through glibc's backtrace and the C++ ABI's demangler.
#include "platform/system/call_stack.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// backtrace_symbols gives "module(mangled+0x1f) [0x…]" or "module(+0x1f) [0x…]".
std::string SymbolOf(const char* line)
{
    if (!line)
        return "?";
    const std::string text(line);
    const std::size_t open = text.find('(');
    // The search starts at the parenthesis, so a plus sign in the module's own name, as in
    // libstdc++.so, is not taken for the offset.
    const std::size_t plus = text.find('+', open == std::string::npos ? 0 : open);
    const std::size_t close = text.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return text;
    std::string module = text.substr(0, open);
    const std::size_t slash = module.rfind('/');
    if (slash != std::string::npos)
        module = module.substr(slash + 1);
    // Without an offset inside the parentheses only the module is known: "prog() [0x…]" gives
    // "prog".
    if (plus == std::string::npos || plus > close)
        return module;
    // For "/usr/lib/libx.so(_Z3barv+0x1f) [0x…]" this is "_Z3barv" and the offset "+0x1f"; the
    // result is "bar()".
    const std::string mangled = text.substr(open + 1, plus - open - 1);
    const std::string offset = text.substr(plus, close - plus);
    if (mangled.empty())
        return module + offset;
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                     std::free);
    // A plain C name such as "main" does not demangle and is returned as it stands.
    return status == 0 && demangled ? std::string(demangled.get()) : mangled;
}

} // namespace

std::vector<StackFrame> CaptureCallStack(int maxFrames)
{
    void* addresses[256];
    // The clamp keeps the count within the array; a negative maxFrames becomes 0 and gives an
    // empty result.
    const int count = backtrace(addresses, std::clamp(maxFrames, 0, 256));
    std::vector<StackFrame> frames;
    if (count <= 0)
        return frames;
    // One allocation holds both the pointers and the texts, so only the outer pointer is freed. If
    // it is null, the frames keep their addresses and get "?" as symbol.
    std::unique_ptr<char*, void (*)(void*)> lines(backtrace_symbols(addresses, count), std::free);
    frames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        StackFrame frame;
        frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
        frame.symbol = SymbolOf(lines ? lines.get()[i] : nullptr);
        frames.push_back(std::move(frame));
    }
    return frames;
}

} // namespace platform
