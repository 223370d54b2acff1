#pragma once
// Addresses of local (Unix) sockets that fit wherever the program and its
// files lie. An address holds at most 107 bytes of path, so a socket is
// never made beside files of an arbitrary depth: it is either a name in
// Linux's abstract namespace (no file, any folder depth) or a file in a
// short private folder made for it with mkdtemp, under the runtime folder,
// the temporary folder or /tmp, whichever gives a path that fits.
//
// Every failure names the address it was about, so a socket that cannot be
// made says which and why.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest path a socket file may have (the address's room less its
// terminator).
std::size_t MaxLocalSocketPathBytes();

struct LocalSocketAddress {
    // Set for a name in the abstract namespace (without its leading zero
    // byte); otherwise `path` names the socket file.
    std::string abstractName;
    std::string path;

    // "@name" or the path, for messages.
    std::string Describe() const;
    // The same address as a D-Bus server address ("unix:abstract=..." or
    // "unix:path=...").
    std::string DbusAddress() const;
};

// An address in the abstract namespace; false with `error` set when the
// name is empty or longer than an address holds.
bool AbstractSocketAddress(std::string_view name, LocalSocketAddress& address, std::string& error);

// The address of the socket file `leaf` in `folder`; false with `error`
// naming the path when it does not fit in an address.
bool SocketFileAddress(std::string_view folder, std::string_view leaf, LocalSocketAddress& address, std::string& error);

// A folder only this user can enter (mode 0700) for socket files whose names
// are at most `leafBytes` long, made with mkdtemp as "<base>/kzrqj-XXXXXX"
// under the first of $XDG_RUNTIME_DIR, the temporary folder ($TMPDIR) and
// /tmp in which such a socket fits. Empty with `error` naming the folders
// tried when none does or none can be written. The caller removes the
// folder (RemoveSocketFolder) when it is done with it.
std::string MakeSocketFolder(std::size_t leafBytes, std::string& error);
// Removes the folder and the sockets in it (nothing below).
void RemoveSocketFolder(const std::string& folder);

// A stream socket that listens on the address (close-on-exec and
// non-blocking); -1 with `error` naming the address when it cannot be made.
// A socket file in the way is not removed: the caller owns its folder.
int ListenOnLocalSocket(const LocalSocketAddress& address, int backlog, std::string& error);
// A stream socket connected to the address (close-on-exec, blocking); -1
// with `error` naming the address when nobody listens there.
int ConnectToLocalSocket(const LocalSocketAddress& address, std::string& error);

} // namespace platform
