#pragma once
// A Python helper script run as a child of the test: the test writes to its
// standard input and the child ends when that input closes. Start waits for
// the child's first line, which says where it listens.
#include <string>
#include <vector>

namespace kzr_test {

class PythonChild {
public:
    PythonChild() = default;
    PythonChild(const PythonChild&) = delete;
    PythonChild& operator=(const PythonChild&) = delete;
    ~PythonChild();

    // Runs tests/support/<script> with `args`; false when it could not be
    // started or printed no first line within the patience (patience.h), a
    // bound against a hang. `firstLine` is that line
    // without its newline, at most `maxLine` characters.
    bool Start(const std::string& script, const std::vector<std::string>& args, std::string& firstLine,
               std::size_t maxLine = 500);
    // Closes the child's input and waits for it to end; a child still running
    // after 2 s is killed.
    void Stop();
    bool Running() const { return m_pid > 0; }

private:
    int m_pid = -1;
    int m_input = -1;
};

} // namespace kzr_test
