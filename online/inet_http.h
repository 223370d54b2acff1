#pragma once
// The program's HTTP client: one request object (CInetHttp) per kind of
// exchange with a server, synchronous or asynchronous, reporting the
// program's result codes; and the helpers of the forms and uploads: URL
// encoding, content types, the byte scramble of uploaded data.
//
// Every request runs on the platform's transfer engine (one worker thread),
// with the server settings of online_settings.h: verified TLS 1.2 or newer,
// time-outs, a body limit per owner, no redirect away from https. An
// asynchronous request calls its callback on the worker thread; the owner
// hands what it needs to the UI thread through its own flags, which the
// UI thread polls. After Close returns the callback never runs.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class HttpTransfer;
enum class HttpFailure;
} // namespace platform

// Result codes: the open steps' codes -1..-6, the transfer codes -100 and
// below.
enum InetHttpResult : int {
    INETHTTP_OK = 0,
    INETHTTP_ERROR_OPEN = -1,
    INETHTTP_ERROR_CRACKURL = -2,
    INETHTTP_ERROR_CONNECT = -3,
    INETHTTP_ERROR_OPENREQ = -4,
    INETHTTP_ERROR_SETCALLBACK = -5,
    INETHTTP_ERROR_SENDREQ = -6,
    INETHTTP_ERROR_RESVREQ = -100,
    INETHTTP_ERROR_ASYNC_QUERYHEAD = -101,
    INETHTTP_ERROR_QUERYNOOK = -102,
    INETHTTP_ERROR_ASYNC_QUERYDATA = -103,
    INETHTTP_ERROR_QUERYNOHEAD = -106,
    INETHTTP_ERROR_READDATA = -110,
    INETHTTP_ERROR_QUERYDATA = -111,
    INETHTTP_ERROR_REQUEST = -199,
    INETHTTP_ERROR_UNEXPECTED = -900,
};

// The code of a transfer's ending; one table for every request.
int InetHttpResultOf(platform::HttpFailure failure);

using InetHttpCallback = void (*)(void* context);

class CInetHttp {
public:
    // The browser user agent every request sends.
    static constexpr const char* kUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/105.0.0.0";

    CInetHttp() = default;
    ~CInetHttp();
    CInetHttp(const CInetHttp&) = delete;
    CInetHttp& operator=(const CInetHttp&) = delete;

    // Limits of this owner's requests: the body size and the whole
    // request's time (the connect and stall limits come from the settings).
    void SetLimits(std::uint64_t maxBodyBytes, long totalTimeoutMs);

    // Synchronous GET (no data) or POST; 0 or a negative code. Headers are
    // "Name: value" lines separated by CR LF. Not from a completion.
    int Request(const std::u16string& url, const std::u16string& headers, const void* data, std::size_t length);
    // Starts the request and returns 0, or a setup code -1..-6 (then the
    // callback is not called). The callback runs once on the worker thread
    // when the request ends or fails.
    int RequestAsync(InetHttpCallback callback, void* context, const std::u16string& url, const std::u16string& headers,
                     const void* data, std::size_t length);

    int GetStatus() const { return m_status.load(); }
    int GetSetupCode() const { return m_setupCode.load(); }
    int GetResult() const { return m_result.load(); }
    bool IsStatusReceived() const { return m_statusReceived.load(); }
    bool IsAllData() const { return m_allData.load(); }
    // Copies the response into `out`; returns its size.
    std::size_t GetResponse(std::string& out) const;
    // Bytes of the response so far (also while the request runs).
    std::uint64_t GetResponseSize() const;
    // The response size when the last read completed.
    std::uint64_t GetBytesAtLastRead() const { return m_bytesAtLastRead.load(); }
    // Ended well: status 200, every byte arrived, and no failure.
    bool EndedWell() const;

    // No callback runs after it returns; the connection is dropped.
    void Close();

private:
    int Begin(const std::u16string& url, const std::u16string& headers, const void* data, std::size_t length,
              bool async, InetHttpCallback callback, void* context);
    void Finish();

    // Held while a request is being started: its completion may run on the
    // worker before m_transfer is assigned, and waits for it here.
    std::mutex m_startMutex;
    std::shared_ptr<platform::HttpTransfer> m_transfer;
    std::uint64_t m_maxBodyBytes = 64ull << 20;
    long m_totalTimeoutMs = 60000;
    std::atomic<int> m_status{0};
    std::atomic<int> m_setupCode{0};
    std::atomic<int> m_result{0};
    std::atomic<bool> m_statusReceived{false};
    std::atomic<bool> m_allData{false};
    std::atomic<std::uint64_t> m_bytesAtLastRead{0};
    InetHttpCallback m_callback = nullptr;
    void* m_context = nullptr;
};

// [SECTION] Helpers

// Content type by id 1..10; null for any other id.
const char* GetMimeType(int id);

// Keeps * - . 0-9 @ A-Z _ a-z, a space becomes '+', every other byte %XX
// (upper-case hex).
std::string UrlEncode(const std::string& bytes);
// The same into a buffer, where a Shift-JIS lead byte (0x81-0x9F,
// 0xE0-0xEF) and the byte after it are both written as %XX. Writes nothing
// and returns 0 when the buffer has fewer than 3 x length + 1 bytes; else
// the length written (a NUL follows).
std::size_t UrlEncodeToBuffer(const std::uint8_t* bytes, std::size_t length, char* buffer, std::size_t size);

// Scrambles: out = the 4-byte little-endian seed, then each byte XOR the
// low 8 bits of the next CRandom value of that seed. The seed is the
// millisecond clock with its top four bits cleared. Returns the seed.
std::uint32_t ScrambleBytes(const void* data, std::size_t length, std::vector<std::uint8_t>& out);
void ScrambleBytesWithSeed(std::uint32_t seed, const void* data, std::size_t length, std::vector<std::uint8_t>& out);
// Scrambles a whole file into a new file. False, writing nothing, when the
// source cannot be read; false when the target cannot be written.
bool ScrambleFile(const char16_t* source, const char16_t* target);

// printf into `out` (appended). Output over 65,535 characters is refused:
// nothing is appended and -1 returned. Else the number of characters.
int AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendInt32LE(std::vector<std::uint8_t>& out, std::uint32_t value);
