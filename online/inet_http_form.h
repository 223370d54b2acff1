#pragma once
// Forms sent to the servers: CInetHttpForm holds fields and builds a
// multipart body from them (no fields: a plain GET); CInetHttpFileUpload
// posts one file in scrambled form. Both own their request object and a
// finished flag that the owner's completion sets and the UI thread polls.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "online/inet_http.h"

struct InetHttpFormField {
    std::int32_t kind = 0; // 0 text, 1 or 2 data
    std::string value;     // text fields
    std::string name;      // UTF-8
    std::vector<std::uint8_t> data;
    std::int32_t contentType = 0;
};

class CInetHttpForm {
public:
    static constexpr const char* kBoundary = "xXxYYyZZZcccTtT";
    // A body of 32 MiB or more is refused.
    static constexpr std::size_t kMaxBodyBytes = 32u << 20;

    CInetHttpForm() = default;
    ~CInetHttpForm();
    CInetHttpForm(const CInetHttpForm&) = delete;
    CInetHttpForm& operator=(const CInetHttpForm&) = delete;

    void Reset();
    void AddTextField(const std::string& name, const std::string& value);
    // False (nothing added) when the data would pass the body limit.
    bool AddDataField(int kind, const std::string& name, const void* data, std::size_t length, int contentType);
    // Scrambles the bytes and adds them as the data field "commPOST" of type
    // text/xml.
    bool AddScrambledField(const void* data, std::size_t length);
    // Appends the parts of all fields to the body and sets the headers;
    // the body length, or -1 when it would pass the body limit.
    std::int64_t BuildBody();
    // 0 or the request's code.
    int Send(const std::u16string& url);
    // 0 or the setup code; the callback gets the form's context.
    int SendAsync(const std::u16string& url);
    // True at once when finished; otherwise sleeps `ms` and returns false.
    bool WaitFinished(int ms);
    void Release();

    void SetCallback(InetHttpCallback callback, void* context)
    {
        m_callback = callback;
        m_context = context;
    }
    void SetFinished(bool finished) { m_finished.store(finished); }
    bool IsFinished() const { return m_finished.load(); }
    CInetHttp& GetRequest() { return m_request; }
    const CInetHttp& GetRequest() const { return m_request; }
    const std::vector<std::uint8_t>& GetBody() const { return m_body; }
    const std::string& GetHeaders() const { return m_headers; }

private:
    std::vector<std::uint8_t> m_body;
    std::string m_headers;
    std::vector<InetHttpFormField> m_fields;
    InetHttpCallback m_callback = nullptr;
    void* m_context = nullptr;
    std::atomic<bool> m_finished{false};
    // Last, so it closes (and its callback stops) before the rest goes.
    CInetHttp m_request;
};

class CInetHttpFileUpload {
public:
    CInetHttpFileUpload() = default;
    ~CInetHttpFileUpload() { m_request.Close(); }
    CInetHttpFileUpload(const CInetHttpFileUpload&) = delete;
    CInetHttpFileUpload& operator=(const CInetHttpFileUpload&) = delete;

    // Scrambles the source into a temporary file, builds the body from it
    // and starts the POST. The source file is the caller's and stays. A
    // source that cannot be read, or a body that would pass 32 MiB, is not
    // posted: INETHTTP_ERROR_SENDREQ and the finished flag set.
    int Send(const std::u16string& url);

    std::u16string sourcePath;
    void SetCallback(InetHttpCallback callback, void* context)
    {
        m_callback = callback;
        m_context = context;
    }
    void SetFinished(bool finished) { m_finished.store(finished); }
    bool IsFinished() const { return m_finished.load(); }
    CInetHttp& GetRequest() { return m_request; }
    const std::vector<std::uint8_t>& GetBody() const { return m_body; }
    const std::u16string& GetHeaders() const { return m_headers; }

private:
    std::vector<std::uint8_t> m_body;
    std::u16string m_headers;
    InetHttpCallback m_callback = nullptr;
    void* m_context = nullptr;
    std::atomic<bool> m_finished{false};
    CInetHttp m_request;
};
