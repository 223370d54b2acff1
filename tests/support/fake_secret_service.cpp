#include "fake_secret_service.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kzr_test {

FakeSecretService::~FakeSecretService()
{
    Stop();
}

bool FakeSecretService::Start(const std::string& folder)
{
    Stop();
    std::filesystem::create_directories(folder);
    m_folder = std::filesystem::canonical(folder).string();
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
    const std::string script = std::string(KZR_SOURCE_DIR) + "/tests/support/fake_secret_service.py";
    std::string a0 = "/usr/bin/python3", a2 = "--folder";
    char* argv[] = {a0.data(), const_cast<char*>(script.c_str()), a2.data(), m_folder.data(), nullptr};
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
    std::string line;
    char c = 0;
    pollfd p{fromChild[0], POLLIN, 0};
    while (line.size() < 500 && poll(&p, 1, 20000) > 0 && read(fromChild[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(fromChild[0]);
    if (line.rfind("address ", 0) != 0) {
        Stop();
        return false;
    }
    m_address = line.substr(8);
    return true;
}

void FakeSecretService::Stop()
{
    if (m_input >= 0)
        close(m_input);
    m_input = -1;
    if (m_pid > 0) {
        int status = 0;
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    m_pid = -1;
    m_address.clear();
}

std::vector<FakeSecret> FakeSecretService::Items() const
{
    std::vector<FakeSecret> items;
    std::ifstream in(std::filesystem::path(m_folder) / "items.json");
    const nlohmann::json rows = nlohmann::json::parse(in, nullptr, false);
    if (!rows.is_array())
        return items;
    for (const auto& row : rows) {
        FakeSecret item;
        item.label = row.value("label", "");
        item.secret = row.value("secret", "");
        if (row.contains("attributes"))
            item.account = row["attributes"].value("account", "");
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace kzr_test
