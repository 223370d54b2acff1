// CInetHttp over the platform's transfer engine, and the helpers of forms
// and uploads.
//
// Index
//   [SECTION] Result codes
//   [SECTION] Requests
//   [SECTION] Helpers
#include "online/inet_http.h"

#include <cstdarg>
#include <cstdio>

#include "core/io/file_paths.h"
#include "core/math/random.h"
#include "online/online_settings.h"
#include "platform/encoding/utf.h"
#include "platform/network/http_transfer.h"
#include "platform/system/clock.h"

// [SECTION] Result codes

int InetHttpResultOf(platform::HttpFailure failure)
{
    using platform::HttpFailure;
    struct Row {
        HttpFailure failure;
        int code;
    };
    // Connection and TLS failures are those of sending the request; a
    // connection that gives no status line fails at receiving the response;
    // a broken, stalled or oversized body fails as a read.
    static constexpr Row kRows[] = {
        {HttpFailure::None, INETHTTP_OK},
        {HttpFailure::BadUrl, INETHTTP_ERROR_CRACKURL},
        {HttpFailure::Connect, INETHTTP_ERROR_SENDREQ},
        {HttpFailure::NoStatus, INETHTTP_ERROR_RESVREQ},
        {HttpFailure::Status, INETHTTP_ERROR_QUERYNOOK},
        {HttpFailure::Body, INETHTTP_ERROR_READDATA},
        {HttpFailure::Cancelled, INETHTTP_ERROR_REQUEST},
    };
    for (const Row& row : kRows) {
        if (row.failure == failure)
            return row.code;
    }
    // Reached for a failure the table lacks, so a new HttpFailure value needs its own row or it
    // comes out as -900.
    return INETHTTP_ERROR_UNEXPECTED;
}

// [SECTION] Requests

CInetHttp::~CInetHttp()
{
    Close();
}

void CInetHttp::SetLimits(std::uint64_t maxBodyBytes, long totalTimeoutMs)
{
    m_maxBodyBytes = maxBodyBytes;
    m_totalTimeoutMs = totalTimeoutMs;
}

int CInetHttp::Request(const std::u16string& url, const std::u16string& headers, const void* data, std::size_t length)
{
    // No completion is passed, so the calling thread waits and runs Finish itself; the result
    // fields are filled before this returns.
    const int code = Begin(url, headers, data, length, false, nullptr, nullptr);
    if (code != 0)
        return code;
    m_transfer->Wait();
    Finish();
    return m_result.load();
}

int CInetHttp::RequestAsync(InetHttpCallback callback, void* context, const std::u16string& url,
                            const std::u16string& headers, const void* data, std::size_t length)
{
    return Begin(url, headers, data, length, true, callback, context);
}

int CInetHttp::Begin(const std::u16string& url, const std::u16string& headers, const void* data, std::size_t length,
                     bool async, InetHttpCallback callback, void* context)
{
    // A second request drops the first one (and its callback).
    Close();
    // Cleared after Close, so the dropped request cannot write over the new state. A result of 0
    // therefore also means still running, and EndedWell has to check more than that.
    m_status = 0;
    m_setupCode = 0;
    m_result = 0;
    m_statusReceived = false;
    m_allData = false;
    m_bytesAtLastRead = 0;
    m_callback = callback;
    m_context = context;

    platform::HttpRequestData request;
    request.url = platform::Utf16ToUtf8(url);
    if (!platform::IsHttpUrl(request.url)) {
        m_setupCode = INETHTTP_ERROR_CRACKURL;
        return INETHTTP_ERROR_CRACKURL;
    }
    std::string lines = platform::Utf16ToUtf8(headers);
    std::size_t start = 0;
    // Splits at CR LF and skips empty pieces, so the blank line ending a form's headers adds
    // nothing. For "A: 1\r\nB: 2" the pieces start at 0 and 6; start then becomes 12, past the
    // size of 10.
    while (start < lines.size()) {
        std::size_t end = lines.find("\r\n", start);
        if (end == std::string::npos)
            end = lines.size();
        if (end > start)
            request.headers.push_back(lines.substr(start, end - start));
        start = end + 2;
    }
    // The pointer chooses the method, not the length: non-null data of length 0 is a POST with an
    // empty body. The bytes are copied, so the caller may free its buffer once this returns.
    if (data) {
        request.post = true;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        request.body.assign(bytes, bytes + length);
    }
    platform::HttpSettings settings;
    FillHttpSettings(ReadOnlineSettings(), settings);
    settings.maxBodyBytes = m_maxBodyBytes;
    settings.totalTimeoutMs = m_totalTimeoutMs;

    std::function<void()> completion;
    if (async) {
        // The lock is taken and dropped at once, so it works as a gate and the callback runs
        // without holding it. Finish comes before the callback, which can then read the status and
        // result.
        completion = [this] {
            {
                std::lock_guard<std::mutex> started(m_startMutex);
            }
            Finish();
            if (m_callback)
                m_callback(m_context);
        };
    }
    {
        std::lock_guard<std::mutex> starting(m_startMutex);
        m_transfer = platform::StartHttpTransfer(std::move(request), settings, std::move(completion));
    }
    // A transfer that has already failed here is reported as a setup code, which must lie in
    // -1..-6. Connect gives -6 and is kept; NoStatus gives -100, which is not above -100, and
    // becomes -6.
    if (m_transfer->Finished() && m_transfer->Failure() != platform::HttpFailure::None) {
        const int code = InetHttpResultOf(m_transfer->Failure());
        m_setupCode = code > -100 ? code : INETHTTP_ERROR_SENDREQ;
        return m_setupCode.load();
    }
    return 0;
}

// Needs m_transfer to be set. While this runs, m_status can already be 200 with m_result still 0
// from Begin; m_allData, true only for an end without failure, keeps EndedWell false in that
// moment.
void CInetHttp::Finish()
{
    const platform::HttpTransfer& t = *m_transfer;
    m_status = static_cast<int>(t.Status());
    m_statusReceived = t.StatusReceived();
    m_bytesAtLastRead = t.ReceivedBytes();
    m_allData = t.Failure() == platform::HttpFailure::None;
    m_result = InetHttpResultOf(t.Failure());
}

std::size_t CInetHttp::GetResponse(std::string& out) const
{
    out.clear();
    if (m_transfer) {
        std::vector<std::uint8_t> body = m_transfer->CopyBody();
        out.assign(body.begin(), body.end());
    }
    return out.size();
}

std::uint64_t CInetHttp::GetResponseSize() const
{
    return m_transfer ? m_transfer->ReceivedBytes() : 0;
}

bool CInetHttp::EndedWell() const
{
    return GetStatus() == 200 && GetResult() == 0 && IsAllData() && GetResponseSize() == GetBytesAtLastRead();
}

// m_transfer is kept after the cancel, so GetResponse and GetResponseSize still go to it until the
// next request replaces it.
void CInetHttp::Close()
{
    if (m_transfer)
        m_transfer->Cancel();
}

// [SECTION] Helpers

const char* GetMimeType(int id)
{
    static constexpr const char* kTypes[] = {
        "text/plain", "text/html", "text/xml",  "application/vnd.oteran-kzr", "image/jpeg", "image/bmp",
        "image/png",  "image/gif", "audio/wav", "application/octet-stream",
    };
    return id >= 1 && id <= 10 ? kTypes[id - 1] : nullptr;
}

namespace {

// Both encoders share this set. '+' is not in it, so a literal plus becomes %2B and stays distinct
// from the '+' written for a space.
bool KeptByUrlEncode(unsigned char c)
{
    return c == '*' || c == '-' || c == '.' || c == '@' || c == '_' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

std::string UrlEncode(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    // Unsigned, because a negative char would make c >> 4 a negative index into kHex. Byte 0xE3
    // gives 14 and 3, written %E3.
    for (unsigned char c : bytes) {
        if (KeptByUrlEncode(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::size_t UrlEncodeToBuffer(const std::uint8_t* bytes, std::size_t length, char* buffer, std::size_t size)
{
    // Room for the worst case is demanded up front, so the loop needs no checks: 4 bytes need 13.
    // An empty input also returns 0, with just the NUL written.
    if (!buffer || size < 3 * length + 1)
        return 0;
    std::size_t n = 0;
    auto percent = [&](std::uint8_t c) {
        buffer[n++] = '%';
        buffer[n++] = kHex[c >> 4];
        buffer[n++] = kHex[c & 15];
    };
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = bytes[i];
        // The second byte of a pair can look like a letter, so it is escaped whatever its value:
        // 0x83 0x41 becomes %83%41, where UrlEncode gives %83A. A lead byte at the very end is
        // escaped alone.
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
            percent(c);
            if (i + 1 < length)
                percent(bytes[++i]);
        } else if (KeptByUrlEncode(c)) {
            buffer[n++] = static_cast<char>(c);
        } else if (c == ' ') {
            buffer[n++] = '+';
        } else {
            percent(c);
        }
    }
    buffer[n] = '\0';
    return n;
}

// The seed goes first so that a reader can rebuild the same CRandom sequence and XOR the bytes
// back; one NextInt per byte is therefore part of the format. Clearing `out` means `data` must not
// point into it.
void ScrambleBytesWithSeed(std::uint32_t seed, const void* data, std::size_t length, std::vector<std::uint8_t>& out)
{
    out.clear();
    out.reserve(length + 4);
    AppendInt32LE(out, seed);
    CRandom random(static_cast<int>(seed));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(static_cast<std::uint8_t>(bytes[i] ^ (random.NextInt() & 0xFF)));
}

std::uint32_t ScrambleBytes(const void* data, std::size_t length, std::vector<std::uint8_t>& out)
{
    // At most 0x0FFFFFFF, so the cast to int for CRandom stays non-negative.
    const std::uint32_t seed = platform::TimeMs() & 0x0FFFFFFFu;
    ScrambleBytesWithSeed(seed, data, length, out);
    return seed;
}

bool ScrambleFile(const char16_t* source, const char16_t* target)
{
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> data = LoadFileBuffer(source, size);
    if (!data)
        return false;
    std::vector<std::uint8_t> out;
    ScrambleBytes(data.get(), size, out);
    return SaveFileBytes(target, out);
}

int AppendFormat(std::string& out, const char* format, ...)
{
    char buffer[65536];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text needs, without the NUL. 65535 still fits the
    // buffer; 65536 would lose its last character and is refused.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A longer text would be cut mid-element: refuse it whole.
    if (n < 0 || n >= static_cast<int>(sizeof buffer))
        return -1;
    out.append(buffer, static_cast<std::size_t>(n));
    return n;
}

void AppendInt32LE(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
