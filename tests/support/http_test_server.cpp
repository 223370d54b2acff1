#include "http_test_server.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kzr_test {

LocalHttpServer::~LocalHttpServer()
{
    Stop();
}

bool LocalHttpServer::Start(const std::string& root)
{
    Stop();
    std::filesystem::create_directories(root);
    m_root = std::filesystem::canonical(root).string();
    m_certs = (std::filesystem::path(m_root).parent_path() / "certs").string();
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
    const std::string script = std::string(KZR_SOURCE_DIR) + "/tests/support/http_test_server.py";
    std::string a0 = "/usr/bin/python3", a2 = "--root", a4 = "--certs";
    char* argv[] = {a0.data(), const_cast<char*>(script.c_str()), a2.data(), m_root.data(), a4.data(), m_certs.data(),
                    nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, a0.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    m_pid = pid;
    m_input = toChild[1];
    // The ready line, within 20 s.
    std::string line;
    char c = 0;
    pollfd p{fromChild[0], POLLIN, 0};
    while (line.size() < 200 && poll(&p, 1, 20000) > 0 && read(fromChild[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(fromChild[0]);
    if (std::sscanf(line.c_str(), "ports %d %d %d", &m_ports[0], &m_ports[1], &m_ports[2]) != 3) {
        Stop();
        return false;
    }
    return true;
}

void LocalHttpServer::Stop()
{
    if (m_input >= 0)
        close(m_input);
    m_input = -1;
    if (m_pid > 0) {
        // It ends when its input closes; a server stuck anyway is ended.
        int status = 0;
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    m_pid = -1;
}

std::string LocalHttpServer::HttpUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_ports[0]) + path;
}

std::string LocalHttpServer::HttpsUrl(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_ports[1]) + path;
}

std::string LocalHttpServer::WrongNameUrl(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_ports[2]) + path;
}

bool LocalHttpServer::PutFile(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path path = std::filesystem::path(m_root) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace kzr_test
