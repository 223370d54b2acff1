#pragma once
// One line of diagnostics from the platform layers (a damaged settings file,
// a failed file operation) on its way to the application log. The layers
// below the log cannot call it directly, so the log installs itself here;
// until it does, lines go to standard error.
#include <string_view>

namespace platform {

using DiagnosticSink = void (*)(std::string_view utf8Line);

// Null restores the standard-error sink.
void SetDiagnosticSink(DiagnosticSink sink);
void ReportDiagnostic(std::string_view utf8Line);

} // namespace platform
