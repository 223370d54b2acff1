#pragma once
// The command line of a tool that takes a fixed number of arguments and no
// options of its own: "--help" or "-h" prints the usage and ends the tool,
// any other option or a wrong count prints it as an error.
#include <cstdio>
#include <optional>
#include <string_view>

// Empty when the tool goes on with argv[1] … argv[count]; else its exit code.
inline std::optional<int> CheckToolArguments(int argc, char** argv, const char* tool, const char* usage, int count)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", tool, argv[i]);
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (argc != count + 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    return std::nullopt;
}
