#pragma once
// HTTP and HTTPS transfers over libcurl. One worker thread drives every
// transfer of the process through one multi handle; a synchronous request is
// an asynchronous one that the caller waits for.
//
// What every transfer gets, with no switch to turn it off:
// - only http and https; at most 5 redirects, and a redirect that leaves
//   https is refused;
// - TLS 1.2 or newer with peer and host-name verification (a CA file from
//   the settings is trusted in addition to nothing else: it replaces the
//   system store, which is what the tests need);
// - a connect time-out, a stall time-out (no byte for that long) and a
//   limit on the whole request;
// - a limit on the body: a longer body ends the transfer as a failed read;
// - only a final status of 200 keeps its body.
//
// The completion runs on the worker thread, once, unless the transfer was
// cancelled first: after Cancel returns, the completion never runs (Cancel
// waits for a completion that is running on another thread). The owner reads
// status, failure and body from any thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct HttpSettings {
    // A PEM file of trusted certificates in place of the system's; empty
    // for the system store.
    std::string caFile;
    // Unset: the environment's proxy variables; empty: no proxy.
    std::optional<std::string> proxy;
    std::string userAgent;
    long connectTimeoutMs = 15000;
    // No byte received or sent for this long ends the transfer.
    long stallTimeoutMs = 30000;
    // The whole request; 0 for no limit besides the stall time-out.
    long totalTimeoutMs = 120000;
    std::uint64_t maxBodyBytes = 64ull << 20;
};

struct HttpRequestData {
    std::string url;
    // Whole header lines without line ends ("Content-Type: text/xml").
    std::vector<std::string> headers;
    // POST with this body when set, else GET.
    bool post = false;
    std::vector<std::uint8_t> body;
};

// How a transfer ended.
enum class HttpFailure {
    None,      // final status 200 and the whole body arrived
    BadUrl,    // not an http or https URL, or no host
    Connect,   // no connection: resolve, connect, TLS handshake or verification
    NoStatus,  // connected, but no status line came
    Status,    // the final status is not 200 (also a refused redirect)
    Body,      // the body broke off, stalled, or passed the size limit
    Cancelled, // the owner cancelled it
};

class HttpTransfer;
std::shared_ptr<HttpTransfer> StartHttpTransfer(HttpRequestData request, const HttpSettings& settings,
                                                std::function<void()> completion);

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
public:
    HttpTransfer() = default;
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // 0 until a status line arrived.
    long Status() const { return m_status.load(); }
    bool StatusReceived() const { return m_status.load() != 0; }
    bool Finished() const { return m_finished.load(); }
    HttpFailure Failure() const { return m_failure.load(); }
    // Bytes of the body so far; also while the transfer runs.
    std::uint64_t ReceivedBytes() const { return m_received.load(); }
    // The expected body size from the response headers, or -1.
    std::int64_t ExpectedBytes() const { return m_expected.load(); }
    // A copy of the body so far.
    std::vector<std::uint8_t> CopyBody() const;
    // Moves the body out; only once the transfer finished.
    std::vector<std::uint8_t> TakeBody();

    // After it returns the completion never runs and the connection is
    // being dropped. Safe from any thread, the completion included, and
    // more than once.
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }

    // Blocks until the transfer finished or was cancelled.
    void Wait();

private:
    friend class HttpEngine;
    friend std::shared_ptr<HttpTransfer> StartHttpTransfer(HttpRequestData request, const HttpSettings& settings,
                                                           std::function<void()> completion);

    std::atomic<long> m_status{0};
    std::atomic<bool> m_finished{false};
    std::atomic<HttpFailure> m_failure{HttpFailure::None};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::int64_t> m_expected{-1};
    std::atomic<bool> m_cancelled{false};
    // Held while the completion runs, so Cancel can wait it out.
    std::recursive_mutex m_completionMutex;
    mutable std::mutex m_bodyMutex;
    std::vector<std::uint8_t> m_body;
    std::function<void()> m_completion;
    std::mutex m_waitMutex;
    std::condition_variable m_waitSignal;
    bool m_ended = false; // finished or cancelled, under m_waitMutex
};

// Starts a transfer. The completion (may be empty) runs on the worker
// thread when it ends, unless cancelled. A URL that is not http or https
// finishes at once with BadUrl, without completion, and is returned
// finished.
std::shared_ptr<HttpTransfer> StartHttpTransfer(HttpRequestData request, const HttpSettings& settings,
                                                std::function<void()> completion);
// Runs a transfer to its end on the worker thread and returns it finished.
std::shared_ptr<HttpTransfer> RunHttpTransfer(HttpRequestData request, const HttpSettings& settings);

// True for an absolute http or https URL with a host.
bool IsHttpUrl(const std::string& url);
// The scheme ("http", "https") and host of a URL in lower case; false when
// it is not an http or https URL.
bool SplitHttpUrl(const std::string& url, std::string& scheme, std::string& host);

} // namespace platform
