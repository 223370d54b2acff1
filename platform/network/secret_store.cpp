// The user's secrets: the Secret Service through libsecret, and the private
// file where none runs.
#include "platform/network/secret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/diagnostics.h"

namespace platform {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// How long the check whether a Secret Service runs may take.
constexpr int kBusCheckMs = 3000;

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

void ReportSecretError(const char* what, GError*& error)
{
    if (error) {
        ReportDiagnostic(std::string("secret store: ") + what + ": " + error->message);
        g_clear_error(&error);
    }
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

// Each line: the account and the secret, both in hex.
std::vector<std::pair<std::string, std::string>> ReadEntries(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        std::string account, secret;
        if (space != std::string::npos && FromHex(line.substr(0, space), account) &&
            FromHex(line.substr(space + 1), secret))
            entries.emplace_back(std::move(account), std::move(secret));
    }
    return entries;
}

// The entries replace the file in one step; the file is private from its
// first byte on. No entries: the file goes.
bool WriteEntries(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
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
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The session bus connection is shared with the secret store's library;
    // by default a bus that goes away (the desktop session ends) would end
    // the program with SIGTERM from inside GLib. The program ends on its own.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const bool runs = CallBool(bus, "NameHasOwner", kSecretsName) || Activatable(bus, kSecretsName);
    g_object_unref(bus);
    return runs;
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
    auto entries = ReadEntries(path);
    std::erase_if(entries, [&](const auto& e) { return e.first == account; });
    if (SecretServiceRuns()) {
        Schema schema(m_schema);
        GError* error = nullptr;
        if (secret_password_store_sync(&schema.schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                       nullptr, &error, "account", account.c_str(), nullptr)) {
            // No copy stays behind in the file.
            WriteEntries(path, entries);
            return SecretPlace::SecretService;
        }
        ReportSecretError("store", error);
    }
    entries.emplace_back(account, secret);
    return WriteEntries(path, entries) ? SecretPlace::File : SecretPlace::None;
}

bool SecretStore::Get(const std::string& account, std::string& secret, SecretPlace* from) const
{
    if (SecretServiceRuns()) {
        Schema schema(m_schema);
        GError* error = nullptr;
        if (gchar* found = secret_password_lookup_sync(&schema.schema, nullptr, &error, "account", account.c_str(),
                                                       nullptr)) {
            secret = found;
            secret_password_free(found);
            if (from)
                *from = SecretPlace::SecretService;
            return true;
        }
        ReportSecretError("lookup", error);
    }
    const std::string path = ToNativePath(m_file);
    struct stat st {};
    // A file others may read is made private before it is trusted.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(path.c_str(), 0600);
    for (const auto& [name, value] : ReadEntries(path))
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
        Schema schema(m_schema);
        GError* error = nullptr;
        secret_password_clear_sync(&schema.schema, nullptr, &error, "account", account.c_str(), nullptr);
        if (error) {
            ReportSecretError("clear", error);
            ok = false;
        }
    }
    const std::string path = ToNativePath(m_file);
    auto entries = ReadEntries(path);
    const std::size_t before = entries.size();
    std::erase_if(entries, [&](const auto& e) { return e.first == account; });
    if (entries.size() != before && !WriteEntries(path, entries))
        ok = false;
    return ok;
}

} // namespace platform
