#pragma once
// The stand-in secret store (fake_secret_service.py) as a child process of
// the test: a session bus of its own with a Secret Service on it, and what
// it holds read back.
#include <string>
#include <vector>

#include "platform/system/local_socket.h"
#include "python_child.h"

namespace kzr_test {

struct FakeSecret {
    std::string label;
    std::string account; // the "account" attribute
    std::string secret;
};

class FakeSecretService {
public:
    FakeSecretService() = default;
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    // Starts the bus and the service with their files under `folder`; false
    // when they did not come up, with Error() saying why. The bus's socket
    // lies in a short private folder of its own (platform/system/
    // local_socket.h), however deep `folder` is. A silent service takes its
    // name on the bus and answers no call (a service that hangs).
    bool Start(const std::string& folder, bool silent = false);
    void Stop();
    // The bus address (for DBUS_SESSION_BUS_ADDRESS).
    const std::string& Address() const { return m_address; }
    // What the service holds now.
    std::vector<FakeSecret> Items() const;
    // Why the last Start failed.
    const std::string& Error() const { return m_error; }
    // The socket the bus listens on while it runs.
    const platform::LocalSocketAddress& BusSocket() const { return m_bus; }

private:
    PythonChild m_child;
    std::string m_folder;
    std::string m_socketFolder;
    platform::LocalSocketAddress m_bus;
    std::string m_address;
    std::string m_error;
};

} // namespace kzr_test
