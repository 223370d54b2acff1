// kzr_resbuild: builds a resource package (".res") from a build script.
//
//   kzr_resbuild [--utf8] <script> <package.res>
//
// The script is UTF-16LE text as the program itself reads it; with --utf8 it
// is UTF-8, which is how the sources in resources/ are kept so that they stay
// readable and diffable. Item paths in the script are relative to the
// current folder. Errors are reported on standard error with the script and
// line they come from. The package is written under a temporary name and
// renamed into place only when the build succeeded: a failed build leaves an
// existing package as it was.
#include "core/base/command_line.h"
#include "core/store/resource_package.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: kzr_resbuild [--utf8] <script> <package.res>\n"
                          "Builds a resource package from its build script (UTF-16LE, or UTF-8 with --utf8).\n";

// The builder's message in words for the command line (its own texts count
// lines from 0; the tool names the line itself).
std::string Explain(const std::string& message)
{
    if (message.rfind("cmd error", 0) == 0)
        return "unknown command, or its name or file is missing";
    if (message.rfind("string EOL error", 0) == 0)
        return "quoted text not closed before the end of the line";
    if (message.rfind("not found ", 0) == 0)
        return "item file not found: " + message.substr(10);
    if (message.rfind("file not found ", 0) == 0)
        return "cannot be read";
    return message.empty() ? "cannot be built" : message;
}

// "kzr_resbuild: <script>:<line>: <what>", or without the line when the
// build did not stop at one.
void ReportBuildError(const CAResource& res, const std::string& script)
{
    const std::string what = Explain(platform::Utf16ToUtf8(res.GetLastMessage()));
    if (res.GetStopLine() >= 0)
        std::fprintf(stderr, "kzr_resbuild: %s:%d: %s\n", script.c_str(), res.GetStopLine() + 1, what.c_str());
    else
        std::fprintf(stderr, "kzr_resbuild: %s: %s\n", script.c_str(), what.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_resbuild", kUsage, {"--utf8"}, 2, 2});
    if (!line.Accepted())
        return line.exitStatus;
    const bool utf8 = line.Has("--utf8");
    const std::vector<std::string>& args = line.arguments;
    const std::u16string script = platform::FromNativePath(args[0]);
    const std::u16string package = platform::FromNativePath(args[1]);

    CAResource res;
    HRESULT hr;
    if (utf8) {
        std::vector<std::uint8_t> bytes;
        if (platform::ReadWholeFile(script, bytes, 0x20000000) != platform::ReadFileResult::Ok) {
            std::fprintf(stderr, "kzr_resbuild: %s: cannot be read\n", args[0].c_str());
            return 1;
        }
        const std::u16string text = platform::Utf8ToUtf16(std::string(bytes.begin(), bytes.end()));
        hr = res.BuildFromText(text.data(), text.size());
    } else {
        hr = res.BuildFromFile(script);
    }
    if (hr != S_OK) {
        ReportBuildError(res, args[0]);
        return 1;
    }

    // The new package replaces the old one only once it is complete.
    const std::u16string temp = package + u".tmp";
    if (res.WriteFile(temp) != S_OK || !platform::MoveFile(temp, package)) {
        platform::RemoveFile(temp);
        std::fprintf(stderr, "kzr_resbuild: %s: cannot be written\n", args[1].c_str());
        return 1;
    }
    return 0;
}
