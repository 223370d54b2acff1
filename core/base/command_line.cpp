/*
 * Sorts the words after the program name into options and arguments, in two passes: one looks for
 * a help request, the next checks each word against the syntax. The first unknown option ends
 * parsing; the argument count is checked only once all words have passed.
 */
#include "core/base/command_line.h"

#include <algorithm>
#include <cstdio>

bool CommandLine::Has(std::string_view flag) const
{
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

CommandLine ParseCommandLine(int argc, const char* const* argv, const CommandLineSyntax& syntax)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i] ? argv[i] : "";
        if (word == "--help" || word == "-h") {
            std::fputs(syntax.usage, stdout);
            std::fflush(stdout);
            line.exitStatus = 0;
            return line;
        }
    }
    // Help has its own earlier pass so that it wins even after an unknown option. A null word
    // reads as empty and counts as an argument.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i] ? argv[i] : "";
        if (word.size() > 1 && word[0] == '-') {
            if (std::find(syntax.flags.begin(), syntax.flags.end(), word) == syntax.flags.end()) {
                line.exitStatus = RefuseCommandLine(syntax, "unknown option " + std::string(word));
                return line;
            }
            line.flags.emplace_back(word);
        } else {
            line.arguments.emplace_back(word);
        }
    }
    const int count = static_cast<int>(line.arguments.size());
    if (count < syntax.minArguments || (syntax.maxArguments >= 0 && count > syntax.maxArguments))
        line.exitStatus = RefuseCommandLine(syntax,
                                            count < syntax.minArguments ? "too few arguments" : "too many arguments");
    return line;
}

int RefuseCommandLine(const CommandLineSyntax& syntax, std::string_view reason)
{
    // The reason is a view that need not end in a null, so its length is passed as the precision.
    std::fprintf(stderr, "%s: %.*s\n", syntax.program, static_cast<int>(reason.size()), reason.data());
    std::fputs(syntax.usage, stderr);
    return 2;
}
