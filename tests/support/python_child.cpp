/*
 * Runs a Python helper script beside a test, joined to it by two pipes. Starting it reads one line
 * from the script's output and then closes that pipe, while the input pipe stays open as long as
 * the child is wanted. Stopping closes the input first, and kills the child only if it does not
 * exit by itself.
 */
#include "python_child.h"

#include <chrono>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "patience.h"

extern char** environ;

namespace kzr_test {

PythonChild::~PythonChild()
{
    Stop();
}

bool PythonChild::Start(const std::string& script, const std::vector<std::string>& args, std::string& firstLine,
                        std::size_t maxLine)
{
    Stop();
    firstLine.clear();
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0)
        return false;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string python = "/usr/bin/python3";
    const std::string path = std::string(KZR_SOURCE_DIR) + "/tests/support/" + script;
    std::vector<std::string> words{python, path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies of the child's ends; while it held the write end, read could not
    // report the end of output when the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    m_pid = pid;
    m_input = toChild[1];
    char c = 0;
    pollfd p{fromChild[0], POLLIN, 0};
    const int patienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());
    // The patience applies to each byte, not to the whole line. A timeout or early exit also ends
    // the loop and Start still returns true, so callers must check firstLine.
    while (firstLine.size() < maxLine && poll(&p, 1, patienceMs) > 0 && read(fromChild[0], &c, 1) == 1 && c != '\n')
        firstLine.push_back(c);
    close(fromChild[0]);
    return true;
}

void PythonChild::Stop()
{
    if (m_input >= 0)
        close(m_input);
    m_input = -1;
    if (m_pid > 0) {
        int status = 0;
        // Up to 200 polls of 10 ms give the child about two seconds to leave. If the loop reaped
        // it, the next waitpid returns -1 rather than 0, so no signal goes to a finished process.
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    m_pid = -1;
}

} // namespace kzr_test
