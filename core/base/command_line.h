#pragma once
// The command line of every program and tool: one way to read options.
// "--help" or "-h" anywhere prints the use on standard output and ends the
// program with 0, before anything else is looked at; any other word that
// begins with '-' and is not one of the program's own options is refused
// with the use on standard error (2), and so is a wrong number of
// arguments. A lone "-" is an argument. Nothing is read or written before
// the command line has been accepted.
#include <string>
#include <string_view>
#include <vector>

struct CommandLineSyntax {
    const char* program = "";            // the name in messages
    const char* usage = "";              // the whole use text, ending with a line feed
    std::vector<std::string_view> flags; // the program's own options, besides --help and -h
    int minArguments = 0;
    int maxArguments = 0; // -1: any number
};

struct CommandLine {
    // 0 or more when the program ends at once with this status: the use was
    // printed (0) or the command line refused (2).
    int exitStatus = -1;
    std::vector<std::string> flags;     // the program's own options given, in order
    std::vector<std::string> arguments; // everything else, in order

    bool Accepted() const { return exitStatus < 0; }
    bool Has(std::string_view flag) const;
};

CommandLine ParseCommandLine(int argc, const char* const* argv, const CommandLineSyntax& syntax);

// For what the program finds wrong itself once the words are read (a
// number that is none, an option that needs another): "<program>: <reason>"
// and the use on standard error. The exit status 2.
int RefuseCommandLine(const CommandLineSyntax& syntax, std::string_view reason);
