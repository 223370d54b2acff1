#pragma once
// A secret of the user (a saved login), found by its account: kept in the
// desktop's secret store, the Secret Service on the session bus as desktop
// programs use it, where one runs; otherwise in a file only the user can
// read (mode 0600, in a folder only the user can enter). Removing a secret
// removes it from both places. The file is used only when it is a regular
// file of the user's own: a symbolic link or another user's file is
// refused (a secret is neither read from it nor put there), and a file
// others may read is made private before it is read.
//
// Without a session bus in the environment (DBUS_SESSION_BUS_ADDRESS, or
// the bus socket in $XDG_RUNTIME_DIR) the Secret Service is not looked for,
// so nothing starts a bus of its own.
#include <string>

namespace platform {

enum class SecretPlace {
    None,          // not stored
    SecretService, // the desktop's secret store
    File,          // the private file
};

class SecretStore {
public:
    // `schema`: the name that marks this program's secrets in the secret
    // store ("org.oteran.kzrqj.CloudLogin"); `fallbackFile`: the private
    // file.
    SecretStore(std::string schema, std::u16string fallbackFile);

    // Where a secret put now would go.
    SecretPlace WhereToPut() const;
    // Stores the secret (replacing one of the same account) and returns
    // where; None when neither place took it (also when the file is
    // refused). A secret put in the secret store leaves no copy in the
    // file.
    SecretPlace Put(const std::string& account, const std::string& label, const std::string& secret);
    // The secret stored for the account: the secret store first, then the
    // file. False when neither holds one.
    bool Get(const std::string& account, std::string& secret, SecretPlace* from = nullptr) const;
    // Removes the account's secret from both places; false when a place
    // that holds one could not remove it.
    bool Remove(const std::string& account);

    const std::u16string& GetFallbackFile() const { return m_file; }

private:
    std::string m_schema;
    std::u16string m_file;
};

// True when a Secret Service answers on the session bus.
bool SecretServiceRuns();

// Every call of the Secret Service runs on a thread of its own, and the
// caller waits for it at most a time limit (10 s; a locked keyring asks
// the user first), the windows going on meanwhile. A service that does not
// answer in time is not asked again by this process: the private file
// stands in for it (a secret put goes there, one looked up is looked up
// there, one removed is removed from there only and the removal reports
// failure). True once that happened.
bool SecretServiceDidNotAnswer();
// Tests: the Secret Service is asked again, also after it did not answer,
// each call waiting at most `timeLimitMs` (0: the program's limit).
void ResetSecretServiceForTesting(int timeLimitMs);

} // namespace platform
