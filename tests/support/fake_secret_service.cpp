#include "fake_secret_service.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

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
    std::string line;
    if (!m_child.Start("fake_secret_service.py", {"--folder", m_folder}, line)) {
        Stop();
        return false;
    }
    if (line.rfind("address ", 0) != 0) {
        Stop();
        return false;
    }
    m_address = line.substr(8);
    return true;
}

void FakeSecretService::Stop()
{
    m_child.Stop();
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
