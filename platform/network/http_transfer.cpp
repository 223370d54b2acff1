// The transfer engine: one worker thread, one curl multi handle, a queue of
// transfers to add and a queue of transfers to drop. Only the worker touches
// curl handles; owners see a transfer through its atomics and its body lock.
#include "platform/network/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <thread>

namespace platform {

namespace {

// False once the engine is gone at process exit: late cancels have nothing
// left to drop, and nothing new starts.
std::atomic<bool> g_engineAlive{false};

// One transfer as the worker holds it.
struct HttpJob {
    // Shared, so the transfer outlives its last owner for as long as curl's callbacks may still
    // write to it.
    std::shared_ptr<HttpTransfer> transfer;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // Kept here because curl does not copy a POST body: it reads from this buffer until the
    // transfer is over.
    HttpRequestData request;
    std::uint64_t maxBodyBytes = 0;
    // Worker-thread only: when a byte last went either way, and how many.
    std::chrono::steady_clock::time_point lastActivity;
    std::chrono::milliseconds stallLimit{30000};
    curl_off_t bytesSeen = 0;
    bool refusedStatus = false; // a body came with a final status other than 200
    // Set by the callbacks when they stop a transfer for its size, since curl itself reports just
    // a refused write.
    bool overLimit = false;
    char error[CURL_ERROR_SIZE] = {};

    // The handle must be out of the multi handle by now. It goes before the header list it points
    // to, and before the members, which hold its error buffer and POST body.
    ~HttpJob()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headers)
            curl_slist_free_all(headers);
    }
};

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 0x7F may have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// [SECTION] The engine

class HttpEngine {
public:
    // The first call starts the worker thread; the static's destruction at process exit stops and
    // joins it.
    static HttpEngine& Get()
    {
        static HttpEngine engine;
        return engine;
    }

    void Add(std::unique_ptr<HttpJob> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_added.push_back(std::move(job));
        }
        // curl_multi_wakeup may be called from any thread, unlike the other calls on a multi
        // handle. It ends the worker's poll early, so a new job need not wait out the 100 ms.
        curl_multi_wakeup(m_multi);
    }

    // Holds the transfer until the worker saw the request, so its address
    // cannot pass to a new transfer meanwhile.
    void Drop(std::shared_ptr<HttpTransfer> transfer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_dropped.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_multi);
    }

    // The order matters: the failure is stored before the finished flag, so whoever sees the flag
    // also sees the result, and the end is signalled last, so Wait returns after the completion
    // has run.
    static void Complete(HttpTransfer& transfer, HttpFailure failure)
    {
        transfer.m_failure.store(failure);
        transfer.m_finished.store(true);
        {
            // Cancel sets its flag first and then takes this lock. So either the completion began
            // before and Cancel waits for it, or the flag is seen here and the completion does not
            // run. The mutex is recursive so that a completion can cancel its own transfer.
            std::lock_guard<std::recursive_mutex> lock(transfer.m_completionMutex);
            if (!transfer.m_cancelled.load() && transfer.m_completion)
                transfer.m_completion();
        }
        SignalEnded(transfer);
    }

    static void SignalEnded(HttpTransfer& transfer)
    {
        {
            // Set under the mutex that Wait checks it with, otherwise a waiter could miss the
            // signal between its check and its sleep. Signalling twice does no harm.
            std::lock_guard<std::mutex> lock(transfer.m_waitMutex);
            transfer.m_ended = true;
        }
        transfer.m_waitSignal.notify_all();
    }

    static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t OnBodyBytes(char* data, std::size_t size, std::size_t count, void* user);
    static int OnProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow);
    static std::unique_ptr<HttpJob> MakeJob(std::shared_ptr<HttpTransfer> transfer, HttpRequestData request,
                                            const HttpSettings& settings);

private:
    HttpEngine()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Must exist before the thread starts, because Run uses it at once.
        m_multi = curl_multi_init();
        m_thread = std::thread([this] { Run(); });
        g_engineAlive = true;
    }

    ~HttpEngine()
    {
        g_engineAlive = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        // The worker has been joined, so this thread may now touch the curl handles. Transfers
        // still running end as cancelled, without their completion, and their waiters are
        // released.
        for (auto& [easy, job] : m_running) {
            job->transfer->m_cancelled.store(true);
            curl_multi_remove_handle(m_multi, easy);
            SignalEnded(*job->transfer);
        }
        m_running.clear();
        curl_multi_cleanup(m_multi);
    }

    // One round takes over the queues, adds and drops transfers, lets curl work, reports what
    // ended, ends stalled transfers and then sleeps until there is traffic, a wakeup or 100 ms
    // have passed.
    void Run()
    {
        for (;;) {
            // The queues are swapped out under the lock and handled without it. A completion runs
            // on this thread and may start another transfer, which takes the same mutex and would
            // deadlock if it were still held.
            std::deque<std::unique_ptr<HttpJob>> added;
            std::deque<std::shared_ptr<HttpTransfer>> dropped;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
                added.swap(m_added);
                dropped.swap(m_dropped);
            }
            for (std::unique_ptr<HttpJob>& job : added) {
                // Cancelled before it began: nothing was handed to curl, so the job is simply
                // destroyed.
                if (job->transfer->IsCancelled()) {
                    SignalEnded(*job->transfer);
                    continue;
                }
                CURL* easy = job->easy;
                if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
                    Complete(*job->transfer, HttpFailure::Connect);
                    continue;
                }
                job->lastActivity = std::chrono::steady_clock::now();
                m_running.emplace(easy, std::move(job));
            }
            // Comes after the additions. Cancel sets its flag before it queues the drop, so a
            // transfer in both queues was already skipped above and is not found here; neither is
            // one that ended meanwhile. No Complete is due, as Cancel signals the end itself.
            for (const std::shared_ptr<HttpTransfer>& transfer : dropped) {
                auto it = std::find_if(m_running.begin(), m_running.end(),
                                       [&transfer](const auto& entry) { return entry.second->transfer == transfer; });
                if (it == m_running.end())
                    continue;
                curl_multi_remove_handle(m_multi, it->first);
                m_running.erase(it);
            }

            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                auto it = m_running.find(message->easy_handle);
                if (it == m_running.end())
                    continue;
                std::unique_ptr<HttpJob> job = std::move(it->second);
                m_running.erase(it);
                curl_multi_remove_handle(m_multi, job->easy);
                Complete(*job->transfer, Classify(*job, message->data.result));
            }
            EndStalledTransfers();
            // The 100 ms limit keeps the stall check going when no socket has anything to report.
            curl_multi_poll(m_multi, nullptr, 0, 100, nullptr);
        }
    }

    // A transfer that moved no byte for its stall limit ends: before a
    // status line as one without status, after it as a broken body.
    void EndStalledTransfers()
    {
        // With the default limit of 30000 ms and a last byte at 10 s, a round at exactly 40 s
        // keeps the transfer and the next one ends it.
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_running.begin(); it != m_running.end();) {
            HttpJob& job = *it->second;
            if (now - job.lastActivity <= job.stallLimit) {
                ++it;
                continue;
            }
            std::unique_ptr<HttpJob> owned = std::move(it->second);
            // The job was moved out first, so erasing the entry does not destroy it, and the
            // completion runs when the map no longer holds it.
            it = m_running.erase(it);
            curl_multi_remove_handle(m_multi, owned->easy);
            const long status = owned->transfer->Status();
            Complete(*owned->transfer,
                     status == 0 ? HttpFailure::NoStatus : (status == 200 ? HttpFailure::Body : HttpFailure::Status));
        }
    }

    // How a transfer that curl finished ended.
    static HttpFailure Classify(HttpJob& job, CURLcode result)
    {
        long status = 0;
        curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
        job.transfer->m_status.store(status);
        if (job.refusedStatus)
            return HttpFailure::Status;
        // A finished exchange is a success with 200 alone: a complete 404 without a body also
        // arrives here with CURLE_OK and ends as Status.
        if (result == CURLE_OK)
            return status == 200 ? HttpFailure::None : HttpFailure::Status;
        if (job.overLimit || result == CURLE_FILESIZE_EXCEEDED)
            return HttpFailure::Body;
        // A redirect to a refused scheme or one too many ends on its 3xx.
        if (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS)
            return HttpFailure::Status;
        // Status 0 means no response was read. The errors listed here happen before or while the
        // request goes out and count as Connect.
        if (status == 0) {
            switch (result) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_CONNECT:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_CIPHER:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_ISSUER_ERROR:
            case CURLE_SEND_ERROR:
                return HttpFailure::Connect;
            case CURLE_OPERATION_TIMEDOUT: {
                curl_off_t connected = 0;
                // The connect time stays 0 until the connection is made, which separates a timeout
                // while connecting from a server that accepted and never answered.
                curl_easy_getinfo(job.easy, CURLINFO_CONNECT_TIME_T, &connected);
                return connected > 0 ? HttpFailure::NoStatus : HttpFailure::Connect;
            }
            default:
                return HttpFailure::NoStatus;
            }
        }
        // Curl failed after a status had come: a 200 cut off halfway is a broken body, while with
        // another status the status is what counts.
        return status == 200 ? HttpFailure::Body : HttpFailure::Status;
    }

    // Guards the two queues and m_stop. m_running needs no lock: the worker alone uses it until
    // the destructor has joined the thread.
    std::mutex m_mutex;
    std::deque<std::unique_ptr<HttpJob>> m_added;
    std::deque<std::shared_ptr<HttpTransfer>> m_dropped;
    bool m_stop = false;
    CURLM* m_multi = nullptr;
    std::map<CURL*, std::unique_ptr<HttpJob>> m_running;
    std::thread m_thread;
};

// [SECTION] curl callbacks (worker thread)

std::size_t HttpEngine::OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user)
{
    // Curl calls this once per header line. Returning anything but the number of bytes given makes
    // it abort the transfer.
    auto* job = static_cast<HttpJob*>(user);
    const std::size_t bytes = size * count;
    if (job->transfer->IsCancelled())
        return 0;
    // The end of one response's headers (a redirect's, or the final one's).
    if (bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n')) {
        // Each response in a redirect chain overwrites the last one's values, so a 302 followed by
        // a 200 leaves 200.
        long status = 0;
        curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
        job->transfer->m_status.store(status);
        // Stays -1 when the server announces no length; the limit is then enforced in OnBodyBytes
        // as the data arrives.
        curl_off_t length = -1;
        curl_easy_getinfo(job->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        job->transfer->m_expected.store(length);
        // With a limit of 1000, an announced length of 1001 ends the transfer before any of the
        // body is stored.
        if (status == 200 && length > 0 && static_cast<std::uint64_t>(length) > job->maxBodyBytes) {
            job->overLimit = true;
            return 0;
        }
        // The announced body (within the limit) gets its room at once.
        if (status == 200 && length > 0) {
            std::lock_guard<std::mutex> lock(job->transfer->m_bodyMutex);
            job->transfer->m_body.reserve(static_cast<std::size_t>(length));
        }
    }
    return bytes;
}

std::size_t HttpEngine::OnBodyBytes(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* job = static_cast<HttpJob*>(user);
    const std::size_t bytes = size * count;
    HttpTransfer& transfer = *job->transfer;
    if (transfer.IsCancelled() || bytes == 0)
        return 0;
    long status = 0;
    // The status is asked for before anything is stored, so an error page never ends up in the
    // body.
    curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        job->refusedStatus = true;
        return 0;
    }
    // Counted apart from the body's size, so bytes that TakeBody already removed still count. With
    // a limit of 1000 and 900 received, a piece of 100 fits; one of 101 ends the transfer and is
    // not stored.
    const std::uint64_t received = transfer.m_received.load();
    if (received + bytes > job->maxBodyBytes) {
        job->overLimit = true;
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(transfer.m_bodyMutex);
        transfer.m_body.insert(transfer.m_body.end(), data, data + bytes);
    }
    // Raised after the bytes are in place, so the count never runs ahead of what was stored.
    transfer.m_received.store(received + bytes);
    return bytes;
}

int HttpEngine::OnProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow)
{
    auto* job = static_cast<HttpJob*>(user);
    // Curl also calls this while nothing moves, so only a changed count renews the activity time
    // that EndStalledTransfers checks.
    if (downNow + upNow != job->bytesSeen) {
        job->bytesSeen = downNow + upNow;
        job->lastActivity = std::chrono::steady_clock::now();
    }
    // A nonzero result makes curl abort, which stops a cancelled transfer even when no data
    // arrives.
    return job->transfer->IsCancelled() ? 1 : 0;
}

// [SECTION] Setting a transfer up (caller's thread)

std::unique_ptr<HttpJob> HttpEngine::MakeJob(std::shared_ptr<HttpTransfer> transfer, HttpRequestData request,
                                             const HttpSettings& settings)
{
    // On the heap, because curl is given pointers to the job and its error buffer, which must stay
    // valid while the unique_ptr moves through the queue into the map.
    auto job = std::make_unique<HttpJob>();
    job->transfer = std::move(transfer);
    job->request = std::move(request);
    job->maxBodyBytes = settings.maxBodyBytes;
    CURL* easy = curl_easy_init();
    if (!easy)
        return nullptr;
    job->easy = easy;
    std::string scheme;
    std::string host;
    SplitHttpUrl(job->request.url, scheme, host);

    curl_easy_setopt(easy, CURLOPT_URL, job->request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, job.get());
    // Keeps curl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, job->error);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may never leave https.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // A sixth redirect fails with CURLE_TOO_MANY_REDIRECTS, which Classify turns into Status.
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A given file replaces the system's certificates: clearing the directory as well keeps curl
    // from accepting authorities found there.
    if (!settings.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    // Without a setting curl follows the proxy variables of the environment; a set but empty one
    // turns proxies off.
    if (settings.proxy)
        curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy->c_str());
    if (!settings.userAgent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.userAgent.c_str());
    // At least 1, because curl takes 0 as its own default connect timeout. For the total time
    // below, 0 means no limit, so negative values become 0.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, settings.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(0L, settings.totalTimeoutMs));
    job->stallLimit = std::chrono::milliseconds(std::max(1L, settings.stallTimeoutMs));
    // Progress calls are off by default. Without them lastActivity would never be renewed, and
    // every transfer longer than its stall limit would be ended.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpEngine::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, job.get());
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpEngine::OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, job.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpEngine::OnBodyBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, job.get());

    for (const std::string& line : job->request.headers)
        job->headers = curl_slist_append(job->headers, line.c_str());
    if (job->request.post) {
        // The body goes with the request at once, without waiting for a
        // "100 Continue".
        job->headers = curl_slist_append(job->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size is given explicitly because the body may contain zero bytes, at which curl
        // would otherwise stop counting.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job->request.body.size()));
        // An empty body still needs a pointer that is not null: with null, curl would ask its read
        // callback for the data.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         job->request.body.empty() ? "" : reinterpret_cast<const char*>(job->request.body.data()));
    }
    if (job->headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, job->headers);
    return job;
}

// [SECTION] The transfer

std::vector<std::uint8_t> HttpTransfer::CopyBody() const
{
    std::lock_guard<std::mutex> lock(m_bodyMutex);
    return m_body;
}

std::vector<std::uint8_t> HttpTransfer::TakeBody()
{
    // The lock covers the move, since the worker may be appending. Later bytes start a new, empty
    // body.
    std::lock_guard<std::mutex> lock(m_bodyMutex);
    return std::move(m_body);
}

void HttpTransfer::Cancel()
{
    // Only the first call does the work; a repeated one returns at once.
    if (m_cancelled.exchange(true))
        return;
    // Waits for a completion running on the worker; the worker itself (a
    // completion that cancels) holds the lock already.
    {
        std::lock_guard<std::recursive_mutex> lock(m_completionMutex);
    }
    // A transfer that already finished keeps its result.
    if (!m_finished.load()) {
        m_failure.store(HttpFailure::Cancelled);
        // The lock gives null when no shared owner is left, as during destruction. With the engine
        // gone, Get must not be called any more.
        if (std::shared_ptr<HttpTransfer> self = weak_from_this().lock(); self && g_engineAlive.load())
            HttpEngine::Get().Drop(std::move(self));
    }
    // Releases waiters right away, without waiting for the worker to drop the handle.
    HttpEngine::SignalEnded(*this);
}

void HttpTransfer::Wait()
{
    std::unique_lock<std::mutex> lock(m_waitMutex);
    // The condition also covers an end that came before the wait. Not for use inside the
    // transfer's own completion, as the end is signalled after that returns.
    m_waitSignal.wait(lock, [this] { return m_ended; });
}

// The result is never null. A transfer that cannot start comes back already finished with its
// failure set, and its completion is not called, so callers must check for that themselves.
std::shared_ptr<HttpTransfer> StartHttpTransfer(HttpRequestData request, const HttpSettings& settings,
                                                std::function<void()> completion)
{
    auto transfer = std::make_shared<HttpTransfer>();
    if (!IsHttpUrl(request.url)) {
        transfer->m_failure.store(HttpFailure::BadUrl);
        transfer->m_finished.store(true);
        HttpEngine::SignalEnded(*transfer);
        return transfer;
    }
    transfer->m_completion = std::move(completion);
    // Has to come before the check of g_engineAlive, which is false until the first call has built
    // the engine.
    HttpEngine& engine = HttpEngine::Get();
    std::unique_ptr<HttpJob> job = HttpEngine::MakeJob(transfer, std::move(request), settings);
    if (!job || !g_engineAlive.load()) {
        transfer->m_failure.store(HttpFailure::Connect);
        transfer->m_finished.store(true);
        HttpEngine::SignalEnded(*transfer);
        return transfer;
    }
    engine.Add(std::move(job));
    return transfer;
}

std::shared_ptr<HttpTransfer> RunHttpTransfer(HttpRequestData request, const HttpSettings& settings)
{
    // Complete tests for an empty completion, so none is needed here; waiting takes its place.
    std::shared_ptr<HttpTransfer> transfer = StartHttpTransfer(std::move(request), settings, {});
    transfer->Wait();
    return transfer;
}

// [SECTION] URLs

bool SplitHttpUrl(const std::string& url, std::string& scheme, std::string& host)
{
    // Scheme and host are filled in together, in lower case, or both left empty; no older value
    // survives a failure.
    scheme.clear();
    host.clear();
    CURLU* parts = curl_url();
    if (!parts)
        return false;
    bool ok = false;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* s = nullptr;
        char* h = nullptr;
        if (curl_url_get(parts, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_HOST, &h, 0) == CURLUE_OK && s && h && *h) {
            scheme = Lower(s);
            host = Lower(h);
            ok = scheme == "http" || scheme == "https";
        }
        // Both pointers start as null, which curl_free accepts, so this also holds when only the
        // scheme was read.
        curl_free(s);
        curl_free(h);
    }
    curl_url_cleanup(parts);
    if (!ok) {
        scheme.clear();
        host.clear();
    }
    return ok;
}

bool IsHttpUrl(const std::string& url)
{
    // curl would add a missing scheme; an address must name its own.
    const std::string lower = Lower(url.substr(0, 8));
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        return false;
    // Refuses spaces, control characters such as a line break (0x0A) and 0x7F. The unsigned type
    // lets bytes above 0x7F pass instead of comparing as negative.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    std::string scheme;
    std::string host;
    return SplitHttpUrl(url, scheme, host);
}

} // namespace platform
