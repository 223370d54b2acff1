/*
 * Runs a Python script as a child process that offers a secret store on a private bus, and reads
 * back what it stored. Start prepares the data folder and a separate socket folder, passes both to
 * the child and takes the bus address from the line it prints. The failures it checks for go
 * through Stop, which leaves the error text in place for the caller. Items doesn't talk to the
 * child: it parses the JSON file in the data folder.
 */
#include "fake_secret_service.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/system/local_socket.h"

namespace kzr_test {

FakeSecretService::~FakeSecretService()
{
    Stop();
}

bool FakeSecretService::Start(const std::string& folder, bool silent)
{
    Stop();
    m_error.clear();
    std::filesystem::create_directories(folder);
    // canonical() throws for a path that doesn't exist, so the folder has to be created first.
    m_folder = std::filesystem::canonical(folder).string();
    m_socketFolder = platform::MakeSocketFolder(3, m_error);
    if (m_socketFolder.empty() || !platform::SocketFileAddress(m_socketFolder, "bus", m_bus, m_error)) {
        Stop();
        return false;
    }
    std::string line;
    std::vector<std::string> args = {"--folder", m_folder, "--listen", m_bus.DbusAddress()};
    if (silent)
        args.push_back("--silent");
    if (!m_child.Start("fake_secret_service.py", args, line)) {
        m_error = "cannot run fake_secret_service.py";
        Stop();
        return false;
    }
    // The child answers with one line, and rfind at position 0 tests only its start. The offsets 8
    // and 6 used below are the lengths of "address " and "error ".
    if (line.rfind("address ", 0) != 0) {
        m_error = line.rfind("error ", 0) == 0 ? line.substr(6)
                                               : "fake_secret_service.py printed no bus address: '" + line + "'";
        Stop();
        return false;
    }
    m_address = line.substr(8);
    return true;
}

void FakeSecretService::Stop()
{
    // The child goes first, so that its socket folder isn't removed while it still runs. m_folder
    // is kept, so Items can still read the file after a stop.
    m_child.Stop();
    m_address.clear();
    platform::RemoveSocketFolder(m_socketFolder);
    m_socketFolder.clear();
    m_bus = platform::LocalSocketAddress{};
}

std::vector<FakeSecret> FakeSecretService::Items() const
{
    std::vector<FakeSecret> items;
    std::ifstream in(std::filesystem::path(m_folder) / "items.json");
    // With exceptions turned off, a missing or half-written file gives a discarded value, which is
    // no array and so ends as an empty list.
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
