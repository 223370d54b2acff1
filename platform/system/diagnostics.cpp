/*
 * Passes each diagnostic line to the installed function, or to standard error while none is set.
 */
#include "platform/system/diagnostics.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<DiagnosticSink> g_sink{nullptr};
} // namespace

void SetDiagnosticSink(DiagnosticSink sink)
{
    g_sink.store(sink);
}

void ReportDiagnostic(std::string_view utf8Line)
{
    if (DiagnosticSink sink = g_sink.load()) {
        sink(utf8Line);
        return;
    }
    // A string_view need not end in a zero, hence the explicit length.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(utf8Line.size()), utf8Line.data());
}

} // namespace platform
