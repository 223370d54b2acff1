#pragma once
// The local HTTP/HTTPS test server (http_test_server.py) as a child process
// of the test: three ports on 127.0.0.1, certificates made when it starts,
// files served from a folder the test fills. See the script for its paths.
#include <string>

#include "python_child.h"

namespace kzr_test {

class LocalHttpServer {
public:
    LocalHttpServer() = default;
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Starts the server on files under `root` (made when missing); its
    // certificates go to `root`/../certs. False when it did not come up.
    bool Start(const std::string& root);
    void Stop();

    // Addresses of a path ("/status/404") on each port.
    std::string HttpUrl(const std::string& path) const;
    std::string HttpsUrl(const std::string& path) const;
    std::string WrongNameUrl(const std::string& path) const;
    // Trusts both server certificates.
    std::string CaFile() const { return m_certs + "/ca.pem"; }
    // Trusts only the wrong-name certificate: the good port is untrusted.
    std::string OtherCaFile() const { return m_certs + "/wrong.pem"; }
    const std::string& Root() const { return m_root; }
    // Writes a file under the root.
    bool PutFile(const std::string& name, const std::string& bytes) const;

private:
    PythonChild m_child;
    int m_ports[3] = {};
    std::string m_root;
    std::string m_certs;
};

} // namespace kzr_test
