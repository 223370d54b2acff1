// kzr_resbuild: builds a resource package (".res") from a build script.
//
//   kzr_resbuild [--utf8] <script> <package.res>
//
// The script is UTF-16LE text as the program itself reads it; with --utf8 it
// is UTF-8, which is how the sources in resources/ are kept so that they stay
// readable and diffable. Item paths in the script are relative to the
// current folder. Script errors are reported on standard error; nothing is
// written when the build fails.
#include "core/app_log.h"
#include "core/resource_package.h"
#include "platform/paths.h"
#include "platform/utf.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fputs("usage: kzr_resbuild [--utf8] <script> <package.res>\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool utf8 = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--utf8")
            utf8 = true;
        else
            args.push_back(arg);
    }
    if (args.size() != 2)
        return Usage();
    const std::u16string script = platform::FromNativePath(args[0]);
    const std::u16string package = platform::FromNativePath(args[1]);

    // The builder's messages go to a log beside the package; a failed build
    // shows it on standard error, a good one removes it.
    const std::u16string logPath = package + u".log";
    CAppLog log;
    log.Open(logPath.c_str(), true, 0, false);

    CAResource res;
    res.SetLog(&log);
    HRESULT hr;
    if (utf8) {
        std::vector<std::uint8_t> bytes;
        if (platform::ReadWholeFile(script, bytes, 0x20000000) != platform::ReadFileResult::Ok) {
            log.PrintW(u"res : file not found %s\n", script.c_str());
            hr = E_FAIL;
        } else {
            const std::u16string text = platform::Utf8ToUtf16(std::string(bytes.begin(), bytes.end()));
            hr = res.BuildFromText(text.data(), text.size());
        }
    } else {
        hr = res.BuildFromFile(script);
    }
    if (hr == S_OK && res.WriteFile(package) != S_OK) {
        log.PrintW(u"res : cannot write %s", package.c_str());
        hr = E_FAIL;
    }
    if (hr != S_OK) {
        std::vector<std::uint8_t> text;
        platform::ReadWholeFile(logPath, text, 1 << 20);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fprintf(stderr, "kzr_resbuild: building %s failed\n", args[1].c_str());
        platform::RemoveFile(package);
        return 1;
    }
    platform::RemoveFile(logPath);
    return 0;
}
