/*
 * Runs a Python web server as a child process and builds the addresses under which a test reaches
 * it. Start settles the root and certificate folders, launches the script and reads three port
 * numbers from its first line; the URL methods and PutFile rely on what it stored.
 */
#include "http_test_server.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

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
    // The certificates lie beside the root, not in it: /tmp/t/root gives /tmp/t/certs. The
    // canonical root has no trailing ".." that would mislead parent_path.
    m_certs = (std::filesystem::path(m_root).parent_path() / "certs").string();
    std::string line;
    if (!m_child.Start("http_test_server.py", {"--root", m_root, "--certs", m_certs}, line, 200)) {
        Stop();
        return false;
    }
    // The order matters: plain HTTP, HTTPS, then HTTPS with the wrong name. Fewer than three
    // numbers counts as a failed start.
    if (std::sscanf(line.c_str(), "ports %d %d %d", &m_ports[0], &m_ports[1], &m_ports[2]) != 3) {
        Stop();
        return false;
    }
    return true;
}

void LocalHttpServer::Stop()
{
    m_child.Stop();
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
    // The name may contain folders: "a/b.txt" creates `a` under the root first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace kzr_test
