// The user's secrets: the Secret Service through libsecret, and the private
// file where none runs.
#include "platform/network/secret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/diagnostics.h"
#include "platform/windows/window_wait.h"

namespace platform {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// How long the check whether a Secret Service runs may take.
constexpr int kBusCheckMs = 3000;
// How long the caller waits for one call of the Secret Service (a locked
// keyring asks the user first). A service that does not answer in time is
// not asked again by this process: the private file stands in for it.
constexpr int kDefaultTimeLimitMs = 10000;
std::atomic<int> g_timeLimitMs{kDefaultTimeLimitMs};
std::atomic<bool> g_silent{false};
// A saved login file is a few lines; anything larger is not one.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// [SECTION] The session bus

// A bus the environment names: nothing here starts one.
bool SessionBusNamed()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The session bus connection the secret store's library uses (GLib makes
// one per process): held here from the first call of the library on, so
// that it is the one with the setting below. By default a bus that goes
// away (the desktop session ends, or a call under way when it does) would
// end the program with SIGTERM from inside GLib; the program ends on its
// own.
std::mutex g_busMutex;
GDBusConnection* g_bus = nullptr;

void HoldLibraryBus()
{
    std::lock_guard<std::mutex> lock(g_busMutex);
    if (g_bus && g_dbus_connection_is_closed(g_bus))
        g_clear_object(&g_bus);
    if (g_bus)
        return;
    GError* error = nullptr;
    g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!g_bus) {
        g_clear_error(&error);
        return;
    }
    g_dbus_connection_set_exit_on_close(g_bus, FALSE);
}

// A connection of its own to the session bus, for the check whether a
// Secret Service answers; null when there is none.
GDBusConnection* OpenCheckConnection()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return nullptr;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// The service itself answers (its own loop, not only the bus in front of
// it): it tells its collections. The call may take longer than the caller
// waits: a service that never answers is then told by the caller's limit,
// which marks it silent, and not by this call's own time-out, which would
// make it look absent (and every later call wait for it again) whenever
// the caller looked a moment late.
bool ServiceAnswers(GDBusConnection* bus)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kSecretsName, "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2 * g_timeLimitMs, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool CallBool(GDBusConnection* bus, const char* method, const char* name)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusCheckMs, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    g_variant_unref(reply);
    return value;
}

bool Activatable(GDBusConnection* bus, const char* name)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kBusCheckMs, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    bool found = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* each = nullptr;
    while (g_variant_iter_next(names, "&s", &each))
        found = found || g_strcmp0(each, name) == 0;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

// [SECTION] Calls with a time limit

// Runs `call` on a thread of its own and waits for it at most the time
// limit, the windows going on meanwhile (platform::WaitWithWindowsRunning).
// Nothing when the Secret Service did not answer in time, now or before:
// the call is left to end by itself, and what it finds then goes nowhere.
template <typename Result>
std::optional<Result> CallInTime(const char* what, std::function<Result()> call)
{
    if (g_silent)
        return std::nullopt;
    struct State {
        std::mutex mutex;
        bool done = false;
        Result result{};
    };
    auto state = std::make_shared<State>();
    try {
        std::thread([state, call = std::move(call)] {
            Result result = call();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->result = std::move(result);
            state->done = true;
        }).detach();
    } catch (const std::system_error&) {
        ReportDiagnostic(std::string("secret store: ") + what + ": no thread for the call");
        return std::nullopt;
    }
    const auto done = [&] {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->done;
    };
    if (!WaitWithWindowsRunning(done, g_timeLimitMs)) {
        g_silent = true;
        ReportDiagnostic(std::string("secret store: ") + what + ": the Secret Service did not answer within " +
                         std::to_string(g_timeLimitMs / 1000.0).substr(0, 4) + " s; the private file is used");
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    return std::move(state->result);
}

// [SECTION] libsecret

struct Schema {
    explicit Schema(const std::string& name)
    {
        schema.name = name.c_str();
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    SecretSchema schema{};
};

// What a call found: its value, or the error's text.
struct SecretCall {
    bool ok = false;
    std::string value;
    std::string error;
};

SecretCall TakeError(GError*& error)
{
    SecretCall result;
    if (error) {
        result.error = error->message ? error->message : "";
        g_clear_error(&error);
    }
    return result;
}

void ReportSecretError(const char* what, const SecretCall& call)
{
    if (!call.error.empty())
        ReportDiagnostic(std::string("secret store: ") + what + ": " + call.error);
}

// [SECTION] The private file

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool FromHex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = hex[j];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        bytes += static_cast<char>(value);
    }
    return true;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The file is read only when it is what this program wrote: a regular file
// of this user, opened without following a link (someone who may write the
// folder must not point it at another file, and another user's file is not
// the user's secret). A file others may read is made private through the
// open file, never through its name.
enum class FileRead { Read, Missing, Refused };

FileRead ReadEntries(const std::string& path, Entries& entries)
{
    entries.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return FileRead::Missing;
        ReportDiagnostic("secret store: " + path +
                         (errno == ELOOP ? " is a symbolic link; it is not used" : " cannot be read; it is not used"));
        return FileRead::Refused;
    }
    struct stat st {};
    const char* refused = nullptr;
    if (::fstat(fd, &st) != 0)
        refused = " cannot be read";
    else if (!S_ISREG(st.st_mode))
        refused = " is not a regular file";
    else if (st.st_uid != ::geteuid())
        refused = " belongs to another user";
    else if (static_cast<std::size_t>(st.st_size) > kMaxFileBytes)
        refused = " is too large for a login file";
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
        refused = " can be read by others and cannot be made private";
    if (refused) {
        ::close(fd);
        ReportDiagnostic("secret store: " + path + refused + "; it is not used");
        return FileRead::Refused;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileBytes)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Each line: the account and the secret, both in hex.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t space = line.find(' ');
        std::string account, secret;
        if (space != std::string::npos && FromHex(line.substr(0, space), account) &&
            FromHex(line.substr(space + 1), secret))
            entries.emplace_back(std::move(account), std::move(secret));
    }
    return FileRead::Read;
}

// The entries replace the file in one step; the file is private from its
// first byte on. No entries: the file goes.
bool WriteEntries(const std::string& path, const Entries& entries)
{
    if (entries.empty())
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (!MakeDirectories(FromNativePath(folder), 0700))
        return false;
    std::string text;
    for (const auto& [account, secret] : entries)
        text += Hex(account) + " " + Hex(secret) + "\n";
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace

// [SECTION] SecretStore

bool SecretServiceRuns()
{
    if (!SessionBusNamed())
        return false;
    const std::optional<bool> runs = CallInTime<bool>("bus", [] {
        GDBusConnection* bus = OpenCheckConnection();
        if (!bus)
            return false;
        const bool found = (CallBool(bus, "NameHasOwner", kSecretsName) || Activatable(bus, kSecretsName)) &&
                           ServiceAnswers(bus);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return found;
    });
    return runs.value_or(false);
}

bool SecretServiceDidNotAnswer()
{
    return g_silent;
}

void ResetSecretServiceForTesting(int timeLimitMs)
{
    g_timeLimitMs = timeLimitMs > 0 ? timeLimitMs : kDefaultTimeLimitMs;
    g_silent = false;
}

SecretStore::SecretStore(std::string schema, std::u16string fallbackFile)
    : m_schema(std::move(schema)), m_file(std::move(fallbackFile))
{
}

SecretPlace SecretStore::WhereToPut() const
{
    return SecretServiceRuns() ? SecretPlace::SecretService : SecretPlace::File;
}

SecretPlace SecretStore::Put(const std::string& account, const std::string& label, const std::string& secret)
{
    const std::string path = ToNativePath(m_file);
    Entries entries;
    if (ReadEntries(path, entries) == FileRead::Refused)
        return SecretPlace::None;
    std::erase_if(entries, [&](const auto& e) { return e.first == account; });
    if (SecretServiceRuns()) {
        const std::optional<SecretCall> stored = CallInTime<SecretCall>(
            "store", [name = m_schema, account, label, secret] {
                HoldLibraryBus();
                Schema schema(name);
                GError* error = nullptr;
                const bool ok = secret_password_store_sync(&schema.schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           secret.c_str(), nullptr, &error, "account", account.c_str(),
                                                           nullptr);
                SecretCall result = TakeError(error);
                result.ok = ok;
                return result;
            });
        if (stored && stored->ok) {
            // No copy stays behind in the file.
            WriteEntries(path, entries);
            return SecretPlace::SecretService;
        }
        if (stored)
            ReportSecretError("store", *stored);
    }
    entries.emplace_back(account, secret);
    return WriteEntries(path, entries) ? SecretPlace::File : SecretPlace::None;
}

bool SecretStore::Get(const std::string& account, std::string& secret, SecretPlace* from) const
{
    if (SecretServiceRuns()) {
        const std::optional<SecretCall> found = CallInTime<SecretCall>("lookup", [name = m_schema, account] {
            HoldLibraryBus();
            Schema schema(name);
            GError* error = nullptr;
            gchar* value = secret_password_lookup_sync(&schema.schema, nullptr, &error, "account", account.c_str(),
                                                       nullptr);
            SecretCall result = TakeError(error);
            if (value) {
                result.ok = true;
                result.value = value;
                secret_password_free(value);
            }
            return result;
        });
        if (found && found->ok) {
            secret = found->value;
            if (from)
                *from = SecretPlace::SecretService;
            return true;
        }
        if (found)
            ReportSecretError("lookup", *found);
    }
    Entries entries;
    ReadEntries(ToNativePath(m_file), entries);
    for (const auto& [name, value] : entries)
        if (name == account) {
            secret = value;
            if (from)
                *from = SecretPlace::File;
            return true;
        }
    return false;
}

bool SecretStore::Remove(const std::string& account)
{
    bool ok = true;
    if (SecretServiceRuns()) {
        const std::optional<SecretCall> cleared = CallInTime<SecretCall>("clear", [name = m_schema, account] {
            HoldLibraryBus();
            Schema schema(name);
            GError* error = nullptr;
            secret_password_clear_sync(&schema.schema, nullptr, &error, "account", account.c_str(), nullptr);
            SecretCall result = TakeError(error);
            result.ok = result.error.empty();
            return result;
        });
        if (!cleared || !cleared->ok) {
            if (cleared)
                ReportSecretError("clear", *cleared);
            ok = false;
        }
    } else if (g_silent) {
        // What the service may hold stays there.
        ok = false;
    }
    const std::string path = ToNativePath(m_file);
    Entries entries;
    const FileRead read = ReadEntries(path, entries);
    if (read == FileRead::Refused)
        return false;
    const std::size_t before = entries.size();
    std::erase_if(entries, [&](const auto& e) { return e.first == account; });
    if (entries.size() != before && !WriteEntries(path, entries))
        ok = false;
    return ok;
}

} // namespace platform
