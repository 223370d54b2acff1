#pragma once
// A named lock held for the life of the process: the single-instance test
// of the program. Another process (or a second try in this one) cannot take
// a name that is held.
//
// The holder listens on a local socket named after the name, the user and
// the runtime folder (in the abstract namespace, so any folder depth works;
// only peers of the same user are served), so a later start can hand it a
// message (the layout to open) instead of starting a second instance.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// True when the lock was taken; false when someone holds it already or the
// lock file cannot be made. The name is reduced to [A-Za-z0-9_-].
bool TryHoldNamedLock(const char16_t* name);

// Starts listening under the name; each message a later start sends is
// handed to the handler on the UI thread (from the message loop). False
// when the socket cannot be made. Messages are at most 64 KiB of UTF-8.
using InstanceMessageHandler = std::function<void(const std::u16string& message)>;
bool ListenForInstanceMessages(const char16_t* name, InstanceMessageHandler handler);
// Stops listening and removes the socket.
void StopListeningForInstanceMessages();

// Hands the message to the instance listening under the name and waits up
// to `timeoutMs` until it confirms that it took it. False when nobody
// listens or no confirmation came.
bool SendInstanceMessage(const char16_t* name, std::u16string_view message, int timeoutMs);

// Requests: messages that want an answer, such as the update helper's
// "please close". The handler runs on the UI thread before the sender hears
// back, and the number it returns (0..255) is the answer. Without a handler
// every request is answered 0.
using InstanceRequestHandler = std::function<int(const std::u16string& request)>;
void SetInstanceRequestHandler(InstanceRequestHandler handler);

// Answers of SendInstanceRequest besides the handler's own.
constexpr int kInstanceNobodyListens = -1;
constexpr int kInstanceWrongProcess = -2;
constexpr int kInstanceNoAnswer = -3;
// Sends the request to the instance listening under the name, but only
// when that listener is the process `expectedPid` (checked through the
// socket's peer credentials before anything is sent), and waits up to
// `timeoutMs` for the answer.
int SendInstanceRequest(const char16_t* name, std::u16string_view request, int expectedPid, int timeoutMs);

// The abstract socket name (without its leading zero byte) that the name
// gives for this user and runtime folder; for diagnostics and tests.
std::string InstanceSocketName(const char16_t* name);

} // namespace platform
