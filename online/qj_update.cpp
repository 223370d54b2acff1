// The update check, the downloads and the hand-over to the update helper.
//
// Index
//   [SECTION] Versions and names
//   [SECTION] The check
//   [SECTION] Downloads
//   [SECTION] Hand-over
#include "online/qj_update.h"

#include <algorithm>

#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "core/io/registry_settings.h"
#include "core/io/version_info.h"
#include "core/math/md5.h"
#include "core/text/xml_reader.h"
#include "online/online_settings.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/network/http_transfer.h"
#include "platform/system/process.h"
#include "platform/windows/message_box.h"

namespace {

constexpr const char16_t* kHandOverSubKey = u"KZRQJUPD";

// Leading blanks, then decimal digits saturating at 2^32 - 1; false when no
// digit comes.
bool ParseUnsigned(std::u16string_view text, std::uint32_t& value)
{
    // Only spaces and tabs are skipped, so a sign or a line break in front makes the parse fail
    // instead of giving a wrapped value.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    if (i == text.size() || text[i] < u'0' || text[i] > u'9')
        return false;
    std::uint64_t v = 0;
    // Clamping after each digit keeps v at or below 4294967295, so the next v * 10 + 9 fits easily
    // in 64 bits however long the digit run is. "4294967296" gives 4294967295, and "12a" gives 12
    // because the loop stops at the a.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        v = std::min<std::uint64_t>(v * 10 + (text[i] - u'0'), 0xFFFFFFFFu);
    value = static_cast<std::uint32_t>(v);
    return true;
}

std::uint32_t UnsignedOf(std::u16string_view text)
{
    std::uint32_t value = 0;
    return ParseUnsigned(text, value) ? value : 0;
}

} // namespace

// [SECTION] Versions and names

bool UpdateVersion::operator<(const UpdateVersion& other) const
{
    return std::lexicographical_compare(part, part + 4, other.part, other.part + 4);
}

UpdateVersion ParseUpdateVersion(std::u16string_view text)
{
    UpdateVersion version;
    // One dot anywhere makes the dot the separator of the whole text. "6,1.0" is therefore cut
    // into "6,1" and "0", and reading stops after the 6.
    const char16_t separator = text.find(u'.') != std::u16string_view::npos ? u'.' : u',';
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // With no separator left, find gives npos and min turns it into the end of the text. After
        // a trailing separator, as in "6.", start equals the size, the piece is empty and the
        // parse fails.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (start > text.size() || !ParseUnsigned(text.substr(start, end - start), version.part[i]))
            break;
        // A part must end at its separator for the next one to be read.
        std::size_t digitsEnd = start;
        // ParseUnsigned does not report where it stopped, so the blanks and digits it accepted are
        // walked again.
        while (digitsEnd < end && (text[digitsEnd] == u' ' || text[digitsEnd] == u'\t'))
            ++digitsEnd;
        while (digitsEnd < end && text[digitsEnd] >= u'0' && text[digitsEnd] <= u'9')
            ++digitsEnd;
        if (digitsEnd != end || end == text.size())
            break;
        start = end + 1;
    }
    return version;
}

// The name is appended to both the download address and the local folder, so characters that could
// change either path, such as slashes, colons and percent signs, are refused. "setup.exe" passes;
// "../setup.exe" fails at the slash.
bool IsSafeUpdateFileName(std::u16string_view name)
{
    if (name.empty() || name.size() > 128 || name == u"." || name == u"..")
        return false;
    return std::all_of(name.begin(), name.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
               c == u'_' || c == u'-';
    });
}

// [SECTION] The check

CQJUpdate::CQJUpdate()
{
    SetBaseURL(ReadOnlineSettings().updateBaseUrl);
    m_folder = platform::AppDataFolder() + u"/oteran/kzrqj/";
    // The completion callback is static and receives only this block, so the block has to carry
    // the way back to its object.
    m_download.owner = this;
    m_infoForm.GetRequest().SetLimits(1u << 20, 30000);
    // The string is copied into text before info goes out of scope. A false return makes
    // EndGetInfo report no newer version.
    m_ownVersion = [](std::u16string& text) {
        CVersionInfo info;
        if (info.Load(nullptr) != 0)
            return false;
        const char16_t* version = info.GetString(u"ProductVersion", 1200, 0x0411, nullptr);
        if (!version)
            return false;
        text = version;
        return true;
    };
}

CQJUpdate::~CQJUpdate()
{
    Destruct();
}

// Names are joined to the address without a separator, here and in send_getfile, so url must end
// with '/'.
void CQJUpdate::SetBaseURL(const std::u16string& url)
{
    m_baseUrl = url;
    m_infoUrl = url + u"update.xml";
}

// Clears the last outcome, then checks the address before sending. A return of 0 with sent false
// means that nothing was sent, not that the request succeeded, so callers must look at sent first.
int CQJUpdate::StartGetInfo(bool wait, bool& sent)
{
    sent = false;
    m_infoOk = false;
    m_infoForm.SetFinished(false);
    m_infoForm.Reset();
    // A check that ends before a reply arrives thus leaves no items of an earlier one behind.
    m_items.clear();
    std::string scheme;
    std::string host;
    if (m_baseUrl.empty()) {
        BootLog().PrintW(u"CQJUpdate no update address set");
        return 0;
    }
    // The update delivers a program to run: it comes over https only.
    if (!platform::SplitHttpUrl(platform::Utf16ToUtf8(m_baseUrl), scheme, host) || scheme != "https") {
        BootLog().PrintW(u"CQJUpdate update address is not https");
        return 0;
    }
    sent = true;
    if (wait)
        return m_infoForm.Send(m_infoUrl);
    // Set before SendAsync, because the transfer may end on the worker's thread before SendAsync
    // returns.
    m_infoForm.SetCallback(&CQJUpdate::OnInfoEnded, this);
    const int code = m_infoForm.SendAsync(m_infoUrl);
    // A 0 from SendAsync says only that the request started; kRequestRunning keeps it apart from
    // the 0 of a completed Send.
    return code == 0 ? kRequestRunning : code;
}

bool CQJUpdate::send_getinfo()
{
    bool sent = false;
    const int code = StartGetInfo(true, sent);
    return sent && EndGetInfo(code);
}

bool CQJUpdate::BeginGetInfo(std::function<void()> wake, bool& newer)
{
    {
        // The wake is in place before the request starts, since the worker may need it at once.
        // The lock ends with this block, so it is not held while sending.
        std::lock_guard<std::mutex> lock(m_infoWakeMutex);
        m_infoWake = std::move(wake);
    }
    newer = false;
    bool sent = false;
    const int code = StartGetInfo(false, sent);
    if (!sent)
        return false;
    if (code != kRequestRunning) {
        // The code cannot be 0 here, as StartGetInfo turned that into kRequestRunning. EndGetInfo
        // therefore logs the failure and newer stays false.
        newer = EndGetInfo(code);
        return false;
    }
    // The wake can fire before this line runs, so it should only signal the calling thread and not
    // call FinishGetInfo itself.
    m_infoPending = true;
    return true;
}

// On the transfer worker's thread: only the flag and the wake.
void CQJUpdate::OnInfoEnded(void* context)
{
    auto* self = static_cast<CQJUpdate*>(context);
    self->m_infoForm.SetFinished(true);
    // The wake runs with the mutex held, so it must not call BeginGetInfo, which takes the same
    // mutex. The finished flag is already set by then.
    std::lock_guard<std::mutex> lock(self->m_infoWakeMutex);
    if (self->m_infoWake)
        self->m_infoWake();
}

// Clearing the pending mark first makes the answer single-use: a second call, or one after
// CancelGetInfo, gives false without reading the reply again.
bool CQJUpdate::FinishGetInfo()
{
    if (!m_infoPending)
        return false;
    m_infoPending = false;
    return EndGetInfo(kRequestRunning);
}

void CQJUpdate::CancelGetInfo()
{
    if (!m_infoPending)
        return;
    // After Close no completion runs; no update is offered.
    m_infoForm.GetRequest().Close();
    // A wake that was already signalled may still lead to FinishGetInfo, which now returns false.
    m_infoPending = false;
    BootLog().PrintW(u"CQJUpdate stopped by the user");
}

// Both the waiting and the asynchronous path end here. True needs a result of 0, status 200, a
// document that parses, at least one item, a readable own version and a higher version on offer.
bool CQJUpdate::EndGetInfo(int code)
{
    if (code == kRequestRunning)
        code = m_infoForm.GetRequest().GetResult();
    if (code != 0) {
        BootLog().PrintW(u"error : CQJUpdate send_getinfo [%d]", code);
        return false;
    }
    // Any other status leaves m_infoOk at the false set by StartGetInfo, so it is logged below
    // just like a document that does not parse.
    if (m_infoForm.GetRequest().GetStatus() == 200) {
        std::string bytes;
        m_infoForm.GetRequest().GetResponse(bytes);
        m_infoOk = ReadInfo(bytes);
    }
    if (!m_infoOk) {
        BootLog().PrintW(u"error : CQJUpdate network error");
        return false;
    }
    if (m_items.empty()) {
        BootLog().PrintW(u"error : CQJUpdate no data");
        return false;
    }

    std::u16string own;
    // SetOwnVersionSource may have stored an empty function, and calling one would throw.
    if (!m_ownVersion || !m_ownVersion(own))
        return false;
    m_ownVersionParts = ParseUpdateVersion(own);
    const std::uint32_t* o = m_ownVersionParts.part;
    const std::uint32_t* u = m_updateVersion.part;
    BootLog().PrintW(u"Current : %u.%u.%u.%u", o[0], o[1], o[2], o[3]);
    BootLog().PrintW(u"Update : %u.%u.%u.%u", u[0], u[1], u[2], u[3]);
    return m_ownVersionParts < m_updateVersion;
}

// Takes the version and the items from the children of the first node, whose own name is not
// checked. A document without nodes succeeds with no items, which EndGetInfo reports as no data; a
// 65th item fails the whole document.
bool CQJUpdate::ReadInfo(const std::string& bytes)
{
    CXmlReader reader;
    if (reader.ParseUtf8(bytes) != 0)
        return false;
    const XmlNode* top = reader.GetFirstNode();
    if (!top)
        return true;
    static constexpr const char16_t* kVersionNames[] = {u"ver0", u"ver1", u"ver2", u"ver3"};
    for (const XmlNode* child = top->firstChild; child; child = child->next) {
        for (int i = 0; i < 4; ++i) {
            if (child->name == kVersionNames[i])
                m_updateVersion.part[i] = UnsignedOf(child->text);
        }
        if (child->name != u"item")
            continue;
        if (m_items.size() >= kMaxItems) {
            BootLog().PrintW(u"CQJUpdate too many items");
            return false;
        }
        UpdateItem item;
        // Fields may come in any order and unknown ones are ignored. A negative size becomes 0,
        // which send_getfile treats as not announced and replaces with the limit of kMaxFileBytes.
        for (const XmlNode* field = child->firstChild; field; field = field->next) {
            if (field->name == u"type")
                item.type = XmlTextToInt(field->text);
            else if (field->name == u"filename")
                item.fileName = field->text;
            else if (field->name == u"md5")
                item.md5 = field->text;
            else if (field->name == u"size")
                item.size = std::max(0, XmlTextToInt(field->text));
        }
        m_items.push_back(std::move(item));
    }
    return true;
}

// Shows the two versions that EndGetInfo stored, so it belongs after a check that found a newer
// one.
bool CQJUpdate::AskUser(void* window)
{
    const std::uint32_t* o = m_ownVersionParts.part;
    const std::uint32_t* u = m_updateVersion.part;
    char16_t text[1024];
    FormatWBuf(text, 1024,
               u"新しいQJシステムプログラムがあります。\r\nアップデートを実行しますか？\r\n"
               u"(アップデートの実行準備には数分かかる場合があります。)\r\n"
               u"    現在のバージョン %u.%u.%u.%u\r\n    新しいバージョン %u.%u.%u.%u\r\n",
               o[0], o[1], o[2], o[3], u[0], u[1], u[2], u[3]);
    // MB_YESNO | MB_ICONINFORMATION
    return platform::ShowMessageBox(window, text, u"QJ Update", 0x44) == platform::IDYES;
}

// [SECTION] Downloads

void CQJUpdate::ResetProgress()
{
    // Needed before another round of Step: after a full round the index equals the item count, and
    // Step would return true at once.
    m_currentIndex = 0;
    m_stepState = 0;
}

// Starts one download and returns without waiting. All downloads share m_download, so the previous
// one must have ended first; Step keeps to that by starting an item only in state 0.
int CQJUpdate::send_getfile(std::int64_t index)
{
    m_download.ok = false;
    m_download.done = false;
    m_download.form.SetFinished(false);
    m_download.form.Reset();
    m_download.form.SetCallback(&CQJUpdate::OnDownloadEnded, &m_download);
    m_download.index = static_cast<std::int32_t>(index);
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.size())
        return INETHTTP_ERROR_CRACKURL;
    UpdateItem& item = m_items[static_cast<std::size_t>(index)];
    // Cleared before the transfer, so a repeated download cannot keep the mark of an earlier one.
    item.verified = false;
    if (!IsSafeUpdateFileName(item.fileName)) {
        BootLog().PrintW(u"CQJUpdate refused file name [%s]", item.fileName.c_str());
        m_download.form.SetFinished(true);
        return INETHTTP_ERROR_CRACKURL;
    }
    // A body longer than announced cannot match its digest: stop it there.
    m_download.form.GetRequest().SetLimits(item.size > 0 ? static_cast<std::uint64_t>(item.size) : kMaxFileBytes,
                                           30 * 60 * 1000);
    return m_download.form.SendAsync(m_baseUrl + item.fileName);
}

void CQJUpdate::OnDownloadEnded(void* context)
{
    auto* block = static_cast<DownloadBlock*>(context);
    block->owner->_resv_getfile(*block);
}

// Runs when the transfer ends, on the worker's thread. It holds a reference into m_items, so the
// vector must not change until the finished flag is set.
void CQJUpdate::_resv_getfile(DownloadBlock& block)
{
    UpdateItem& item = m_items[static_cast<std::size_t>(block.index)];
    const CInetHttp& request = block.form.GetRequest();
    if (request.EndedWell()) {
        std::string bytes;
        request.GetResponse(bytes);
        MD5 digest(bytes.data(), bytes.size());
        BootLog().PrintW(u"MD5 XML -> [%s]", item.md5.c_str());
        BootLog().PrintW(u"MD5 GET -> [%s]", digest.hexdigest_w());
        // The comparison is exact, so the list must spell the digest in the same letter case as
        // hexdigest_w. It comes before saving, so a body with another digest is not written to the
        // folder.
        if (item.md5 == digest.hexdigest_w()) {
            platform::MakeDirectories(m_folder);
            const std::u16string path = m_folder + item.fileName;
            if (SaveFileData(path.c_str(), bytes.data(), bytes.size())) {
                item.verified = true;
                block.ok = true;
            } else {
                BootLog().PrintW(u"CQJUpdate cannot save [%s]", path.c_str());
            }
        } else {
            BootLog().PrintW(u"CQJUpdate::_resv_getfile MD5 error [%d] %s", block.index, item.fileName.c_str());
        }
    }
    // Reached on success and failure alike, so Step does not wait forever. The results are written
    // before SetFinished, the flag Step waits for.
    block.done = true;
    block.form.SetFinished(true);
}

// State 0 starts an item, state 1 waits briefly so that the caller can draw between calls. With
// two quick items, calls 1 and 2 start and end the first, calls 3 and 4 the second, and call 5
// returns true.
bool CQJUpdate::Step(UpdateProgress& progress)
{
    if (m_currentIndex >= static_cast<std::int64_t>(m_items.size()))
        return true;
    if (m_stepState == 0) {
        const int code = send_getfile(m_currentIndex);
        if (code != 0) {
            BootLog().PrintW(u"error : send_getfile [%d]", code);
            // True ends the round, not the update: the items left have no downloaded mark, so
            // HandOver refuses.
            return true;
        }
        GetProgress(progress);
        m_stepState = 1;
        return false;
    }
    if (m_download.form.WaitFinished(20)) {
        // A failed item does not stop the round. It only lacks the mark that HandOver asks for.
        if (m_download.ok)
            m_items[static_cast<std::size_t>(m_currentIndex)].downloaded = true;
        // Taken before the index moves on, so the caller still sees the file that just ended.
        GetProgress(progress);
        ++m_currentIndex;
        m_stepState = 0;
    } else {
        GetProgress(progress);
    }
    return false;
}

void CQJUpdate::GetProgress(UpdateProgress& progress) const
{
    progress.count = static_cast<int>(m_items.size());
    if (m_items.empty())
        return;
    // After the last item the index equals the count: with 3 items, index 3 is clamped to item 2
    // for the name and size.
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(m_currentIndex), m_items.size() - 1);
    const UpdateItem& item = m_items[index];
    progress.index = m_currentIndex;
    progress.fileName = item.fileName;
    progress.size = item.size;
    progress.received = m_download.done ? static_cast<std::uint64_t>(item.size)
                                        : m_download.form.GetRequest().GetResponseSize();
    // Without an announced size there is nothing to divide by, so the fraction stays 0. Otherwise
    // 300 of 1200 bytes give 0.25.
    progress.fraction = item.size < 1
                            ? 0.0f
                            : std::min(1.0f, static_cast<float>(progress.received) / static_cast<float>(item.size));
}

// Also true for an empty list. The marks are written on the worker's thread, so ask only when no
// download is running.
bool CQJUpdate::AllVerified() const
{
    return std::all_of(m_items.begin(), m_items.end(), [](const UpdateItem& item) { return item.verified; });
}

// [SECTION] Hand-over

bool CQJUpdate::HandOver(std::u16string_view instanceName, std::u16string_view helperPath)
{
    // All checks on the items come before the first write, so a refusal here leaves the stored
    // values untouched.
    if (m_items.empty())
        return false;
    const UpdateItem* setup = nullptr;
    // Step sets downloaded only after the digest matched and the file was saved. The name must be
    // exactly "setup.exe", in lower case.
    for (const UpdateItem& item : m_items) {
        if (!item.downloaded)
            return false;
        if (item.fileName == u"setup.exe")
            setup = &item;
    }
    if (!setup) {
        BootLog().PrintW(u"CQJUpdate no setup.exe in the update");
        return false;
    }
    const std::u16string program = platform::ProgramFilePath();
    const std::u16string setupPath = m_folder + u"setup.exe";
    const std::u16string pid = platform::Utf8ToUtf16(std::to_string(platform::CurrentProcessId()));
    const std::u16string instance(instanceName);
    // All five values must be in place before the helper starts, because it works from them. The
    // first failed write stops the chain; values already written stay, but no helper is started.
    if (!RegWriteString(kHandOverSubKey, u"path_kzrqj", program.c_str()) ||
        !RegWriteString(kHandOverSubKey, u"path_setup", setupPath.c_str()) ||
        !RegWriteString(kHandOverSubKey, u"kzrqj_pid", pid.c_str()) ||
        !RegWriteString(kHandOverSubKey, u"kzrqj_socket", instance.c_str()) ||
        !RegWriteString(kHandOverSubKey, u"setup_md5", setup->md5.c_str())) {
        BootLog().PrintW(u"CQJUpdate cannot write the hand-over values");
        return false;
    }
    const std::u16string helper = helperPath.empty() ? platform::ProgramFolder() + u"QJUpdate"
                                                     : std::u16string(helperPath);
    if (!platform::StartProgram({platform::Utf16ToUtf8(helper)}, true, nullptr)) {
        BootLog().PrintW(u"CQJUpdate cannot start [%s]", helper.c_str());
        return false;
    }
    return true;
}

// The forms go first: a completion still running would index m_items, which must not be emptied
// under it.
void CQJUpdate::Destruct()
{
    m_download.form.Release();
    m_infoForm.Release();
    m_items.clear();
}
