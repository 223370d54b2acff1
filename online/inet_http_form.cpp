// Multipart bodies of forms and file uploads.
#include "online/inet_http_form.h"

#include <chrono>
#include <thread>

#include "core/io/file_paths.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"

namespace {

void Append(std::vector<std::uint8_t>& body, const std::string& text)
{
    body.insert(body.end(), text.begin(), text.end());
}

// The file name with extension of a path given with either separator.
std::string FileNamePart(const std::string& path)
{
    // A colon counts as a separator too, so "C:x.txt" gives "x.txt". A path that ends in a
    // separator gives an empty name.
    const std::size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string HeadersFor(std::size_t bodyLength)
{
    // The blank line at the end is dropped again when CInetHttp splits the lines. Content-Length
    // is printed as an int, so callers first hold the body below kMaxBodyBytes.
    std::string headers;
    AppendFormat(headers, "Content-Type: multipart/form-data; boundary=\"%s\"\r\nContent-Length: %d\r\n\r\n",
                 CInetHttpForm::kBoundary, static_cast<int>(bodyLength));
    return headers;
}

} // namespace

// [SECTION] CInetHttpForm

CInetHttpForm::~CInetHttpForm()
{
    m_request.Close();
}

// BuildBody appends to m_body without clearing it, so a new message starts with this call. The
// request itself is left alone.
void CInetHttpForm::Reset()
{
    m_body.clear();
    m_headers.clear();
    m_fields.clear();
}

void CInetHttpForm::AddTextField(const std::string& name, const std::string& value)
{
    InetHttpFormField field;
    field.kind = 0;
    field.name = name;
    field.value = value;
    m_fields.push_back(std::move(field));
}

bool CInetHttpForm::AddDataField(int kind, const std::string& name, const void* data, std::size_t length,
                                 int contentType)
{
    // Checked before the copy is made. This limits one field; BuildBody checks the sum.
    if (length >= kMaxBodyBytes)
        return false;
    InetHttpFormField field;
    field.kind = kind;
    field.name = name;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    field.data.assign(bytes, bytes + length);
    field.contentType = contentType;
    m_fields.push_back(std::move(field));
    return true;
}

// The field is 4 bytes longer than the input, for the seed: 100 become 104. Its kind is not 0, so
// BuildBody writes a file part with "commPOST" as the file name.
bool CInetHttpForm::AddScrambledField(const void* data, std::size_t length)
{
    std::vector<std::uint8_t> scrambled;
    ScrambleBytes(data, length, scrambled);
    return AddDataField(2, "commPOST", scrambled.data(), scrambled.size(), 3);
}

// Returns the body size, 0 for an empty body, or -1 when it reaches kMaxBodyBytes; the senders act
// on each case. m_headers is made last, because Content-Length must count the closing boundary.
std::int64_t CInetHttpForm::BuildBody()
{
    for (const InetHttpFormField& field : m_fields) {
        std::string header;
        if (field.kind == 0) {
            AppendFormat(header, "--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n", kBoundary,
                         UrlEncode(field.name).c_str());
            // The value may be long: it goes in as it is, not through the
            // formatter's 64 KiB buffer.
            Append(m_body, header);
            Append(m_body, UrlEncode(field.value));
            Append(m_body, "\r\n");
        } else {
            const char* type = GetMimeType(field.contentType);
            const std::string fileName = UrlEncode(FileNamePart(field.name));
            // Type 1 is text/plain and goes without the transfer encoding line. Either way the
            // part is named file[], and field.name travels as the file name.
            if (field.contentType == 1) {
                AppendFormat(header,
                             "--%s\r\nContent-disposition: form-data; name=\"file[]\"; filename=\"%s\"\r\n"
                             "Content-Type: %s;\r\n\r\n",
                             kBoundary, fileName.c_str(), type ? type : "");
            } else {
                AppendFormat(header,
                             "--%s\r\nContent-disposition: form-data; name=\"file[]\"; filename=\"%s\"\r\n"
                             "Content-Type: %s;\r\nContent-Transfer-Encoding: binary\r\n\r\n",
                             kBoundary, fileName.c_str(), type ? type : "");
            }
            Append(m_body, header);
            m_body.insert(m_body.end(), field.data.begin(), field.data.end());
            Append(m_body, "\r\n");
        }
        // Stops before more fields are copied; the check is repeated below because the closing
        // boundary adds bytes.
        if (m_body.size() >= kMaxBodyBytes)
            return -1;
    }
    if (!m_fields.empty()) {
        std::string closing;
        AppendFormat(closing, "--%s--\r\n\r\n", kBoundary);
        Append(m_body, closing);
    }
    if (m_body.size() >= kMaxBodyBytes)
        return -1;
    m_headers = HeadersFor(m_body.size());
    return static_cast<std::int64_t>(m_body.size());
}

int CInetHttpForm::Send(const std::u16string& url)
{
    m_finished = false;
    const std::int64_t length = BuildBody();
    int code = INETHTTP_ERROR_SENDREQ;
    // An empty form goes out as a GET, since null data chooses that method. A length of -1 matches
    // neither branch, so nothing is sent and the preset code is returned.
    if (length == 0)
        code = m_request.Request(url, u"", nullptr, 0);
    else if (length > 0)
        code = m_request.Request(url, platform::Utf8ToUtf16(m_headers), m_body.data(), m_body.size());
    if (code != 0)
        m_finished = true;
    return code;
}

int CInetHttpForm::SendAsync(const std::u16string& url)
{
    m_finished = false;
    const std::int64_t length = BuildBody();
    int code = INETHTTP_ERROR_SENDREQ;
    if (length == 0)
        code = m_request.RequestAsync(m_callback, m_context, url, u"", nullptr, 0);
    else if (length > 0)
        code = m_request.RequestAsync(m_callback, m_context, url, platform::Utf8ToUtf16(m_headers), m_body.data(),
                                      m_body.size());
    // On a setup code the callback does not run, so the end is marked here; otherwise a caller
    // polling WaitFinished would go on getting false.
    if (code != 0)
        m_finished = true;
    return code;
}

bool CInetHttpForm::WaitFinished(int ms)
{
    if (m_finished.load())
        return true;
    // The flag is not read again after the sleep: an end during it is seen by the next call.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
}

void CInetHttpForm::Release()
{
    // Closed first, so that no completion meets the emptied fields. Unlike Reset, this also asks
    // for the memory back.
    m_request.Close();
    Reset();
    m_body.shrink_to_fit();
    m_fields.shrink_to_fit();
}

// [SECTION] CInetHttpFileUpload

int CInetHttpFileUpload::Send(const std::u16string& url)
{
    m_finished = false;
    m_body.clear();
    m_headers.clear();
    char16_t temp[260] = {};
    if (!MakeTempFilePath(temp, 260, u"cpt")) {
        m_finished = true;
        return INETHTTP_ERROR_SENDREQ;
    }
    // An unreadable source is not posted as an empty upload.
    const bool scrambled = ScrambleFile(sourcePath.c_str(), temp);
    std::vector<std::uint8_t> data;
    const bool loaded = scrambled && LoadFileBytes(temp, data);
    // Removed before the outcome is looked at, so this happens on success and failure alike; the
    // bytes are already in `data`.
    platform::RemoveFile(temp);
    if (!loaded) {
        m_finished = true;
        return INETHTTP_ERROR_SENDREQ;
    }

    std::string name;
    const std::string tempName = FileNamePart(platform::Utf16ToUtf8(temp));
    // Three times the length plus one is the least UrlEncodeToBuffer accepts: 12 bytes need 37.
    // The name sent is that of the temporary file, not of the source.
    std::vector<char> encoded(tempName.size() * 3 + 1);
    const std::size_t n = UrlEncodeToBuffer(reinterpret_cast<const std::uint8_t*>(tempName.data()), tempName.size(),
                                            encoded.data(), encoded.size());
    name.assign(encoded.data(), n);
    std::string header;
    AppendFormat(header,
                 "--%s\r\nContent-disposition: form-data; name=\"file[]\"; filename=\"%s\"\r\n"
                 "Content-Type: %s;\r\nContent-Transfer-Encoding: binary\r\n\r\n",
                 CInetHttpForm::kBoundary, name.c_str(), GetMimeType(3));
    std::string closing;
    AppendFormat(closing, "--%s--\r\n\r\n", CInetHttpForm::kBoundary);
    // A piece that does not fit is not left out silently: nothing is sent.
    if (header.size() + data.size() + 2 + closing.size() >= CInetHttpForm::kMaxBodyBytes) {
        m_finished = true;
        return INETHTTP_ERROR_SENDREQ;
    }
    // The same pieces as in the size check, whose 2 stands for the CR LF after the data. The
    // headers follow once the body is whole, as they carry its length.
    Append(m_body, header);
    m_body.insert(m_body.end(), data.begin(), data.end());
    Append(m_body, "\r\n");
    Append(m_body, closing);
    m_headers = platform::Utf8ToUtf16(HeadersFor(m_body.size()));
    const int code = m_request.RequestAsync(m_callback, m_context, url, m_headers, m_body.data(), m_body.size());
    if (code != 0)
        m_finished = true;
    return code;
}
