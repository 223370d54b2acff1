// The package manager's requests to the package server: the package list,
// the parts list, each installed package's parts list and the data of one
// part, with the readers of the three list formats. Every request is a GET
// with limits on its size and time, sent either waiting for its end or on
// the transfer worker for the install pass that the UI thread runs without
// waiting; every count a reply gives is checked against the bytes that came.
//
// [SECTION] Requests
// [SECTION] List readers
// [SECTION] Install queue
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/base/app_log.h"
#include "core/io/registry_settings.h"
#include "core/math/md5.h"
#include "online/content_packages.h"
#include "online/core_exception.h"
#include "online/package_list_bytes.h"

using package_bytes::ReadU32;
using package_bytes::ReadU64;

namespace {

// Widens byte by byte. The step through unsigned char keeps a byte above 0x7F from being
// sign-extended into a wrong UTF-16 unit.
std::u16string Ascii(const char* text)
{
    std::u16string out;
    for (; *text; ++text)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return out;
}

// Being marked noreturn, it can stand as the last statement of the bool list readers, which have
// no return value to give there.
[[noreturn]] void ThrowListError(const char* message, const char* function, int line)
{
    throw exception::CoreException(message, __FILE__, function, line);
}

// Room for at most as many items as the rest of the bytes can hold.
std::size_t BoundedCount(std::uint32_t count, std::size_t bytesLeft, std::size_t itemSize, std::size_t cap)
{
    // The count comes from the reply and may be far too high. A claim of 1,000,000 items of 144
    // bytes with 1440 bytes left reserves room for 10.
    return std::min<std::size_t>({count, bytesLeft / itemSize, cap});
}

} // namespace

// [SECTION] Requests

void CKZRQJ2025Package::ResetRequest(PackRequest& request, std::uint64_t maxBytes, long timeoutMs)
{
    // The slots are used again for request after request. The old success and finished marks go
    // before the new send, or a poll would take the previous request's end for this one's.
    request.ok = false;
    request.form.SetFinished(false);
    request.form.Reset();
    request.form.GetRequest().SetLimits(maxBytes, timeoutMs);
}

// With wait set, the result is the request's final code. Without it, kRequestRunning means the
// transfer has started and the matching End method must fetch the final code once the finished
// flag is set; another value is a setup error, for which no end needs awaiting.
int CKZRQJ2025Package::SendRequest(PackRequest& slot, const std::u16string& url, bool wait)
{
    // A cancelled pass sends nothing more: its requests fail at once.
    if (m_passCancelled)
        return INETHTTP_ERROR_REQUEST;
    if (wait)
        return slot.form.Send(url);
    // Owner and callback are in place before the send, since the worker may finish the request
    // before SendAsync has returned.
    slot.owner = this;
    slot.form.SetCallback(&CKZRQJ2025Package::OnRequestEnded, &slot);
    const int code = slot.form.SendAsync(url);
    return code == 0 ? kRequestRunning : code;
}

// Lets the End methods serve both ways of sending: a waiting request's code or a setup error
// passes through, and only kRequestRunning is exchanged for the result held by the request. Call
// it after the request has finished.
int CKZRQJ2025Package::EndedCode(const PackRequest& slot, int code)
{
    return code == kRequestRunning ? slot.form.GetRequest().GetResult() : code;
}

// On the transfer worker's thread: only flags and the wake.
void CKZRQJ2025Package::OnRequestEnded(void* context)
{
    auto* slot = static_cast<PackRequest*>(context);
    // The flag goes up before the wake, so the thread that is woken finds the request finished.
    slot->form.SetFinished(true);
    if (slot->owner)
        slot->owner->WakePass();
}

void CKZRQJ2025Package::WakePass()
{
    // The wake function runs with the mutex held, and std::mutex is not recursive: it must not
    // lead back into code that takes m_wakeMutex on the same thread. Posting a message is the kind
    // of work that fits here.
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (m_wake)
        m_wake();
}

int CKZRQJ2025Package::StartPackList(bool wait)
{
    ResetRequest(m_packListRequest, kMaxListBytes, kListTimeoutMs);
    // Lowered before the address check, so an attempt that fails at once does not keep the mark of
    // an earlier reply.
    m_packListArrived = false;
    if (m_serverBase.empty()) {
        Log(u"error : send_getpacklist no package server");
        return INETHTTP_ERROR_CRACKURL;
    }
    return SendRequest(m_packListRequest, m_serverBase + u"qj_packinfo.dat", wait);
}

// The returned code speaks only for the transfer: a status other than 200 or an unreadable list
// still gives 0. Whether a usable list came is told by m_packListArrived.
int CKZRQJ2025Package::EndPackList(int code)
{
    code = EndedCode(m_packListRequest, code);
    if (code == 0 && m_packListRequest.form.GetRequest().GetStatus() == 200) {
        std::string bytes;
        m_packListRequest.form.GetRequest().GetResponse(bytes);
        Log(u"_resv_getpackprt size %d", static_cast<int>(bytes.size()));
        try {
            m_packListRequest.ok = load_packlist(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& e) {
            LogException("error : load_packlist", e);
            // load_packlist inserts while it reads, so the exception leaves the entries before the
            // bad spot. The whole list is dropped rather than kept in part.
            m_serverPacks.clear();
        }
        m_packListArrived = m_packListRequest.ok;
    }
    return code;
}

int CKZRQJ2025Package::send_getpacklist()
{
    // The waiting Start has finished the transfer by the time its code reaches EndPackList as the
    // argument.
    return EndPackList(StartPackList(true));
}

bool CKZRQJ2025Package::FetchPackList()
{
    const int code = send_getpacklist();
    if (code != 0)
        Log(u"error : send_getpacklist [%d]", code);
    return code == 0;
}

// Same course as StartPackList: marks are lowered first, and without a server address the request
// ends with a code and nothing is sent.
int CKZRQJ2025Package::StartPartsList(bool wait)
{
    ResetRequest(m_partsListRequest, kMaxListBytes, kListTimeoutMs);
    m_partsListArrived = false;
    if (m_serverBase.empty()) {
        Log(u"error : send_getpartslist no package server");
        return INETHTTP_ERROR_CRACKURL;
    }
    return SendRequest(m_partsListRequest, m_serverBase + u"qj_filelist.dat", wait);
}

// As with the package list, 0 does not mean that a list was read; m_partsListArrived does. It is
// set only when load_partslist reached the end tag without an exception.
int CKZRQJ2025Package::EndPartsList(int code)
{
    code = EndedCode(m_partsListRequest, code);
    if (code == 0 && m_partsListRequest.form.GetRequest().GetStatus() == 200) {
        std::string bytes;
        m_partsListRequest.form.GetRequest().GetResponse(bytes);
        Log(u"_resv_getpackprt size %d", static_cast<int>(bytes.size()));
        try {
            m_partsListRequest.ok = load_partslist(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& e) {
            // A list cut short says nothing reliable about any part.
            LogException("error : load_partslist", e);
            m_serverParts.clear();
        }
        m_partsListArrived = m_partsListRequest.ok;
    }
    return code;
}

int CKZRQJ2025Package::send_getpartslist()
{
    return EndPartsList(StartPartsList(true));
}

bool CKZRQJ2025Package::FetchPartsList()
{
    const int code = send_getpartslist();
    if (code != 0)
        Log(u"error : send_getpartslist [%d]", code);
    return code == 0;
}

// Keeps a package whose parts list is already held from being requested again. Both outcomes leave
// the held lists untouched.
bool CKZRQJ2025Package::PackPartsWanted(std::uint32_t packageId)
{
    Log(u"GetInstall_PackParts [%d]", static_cast<int>(packageId));
    if (FindPackPartList(packageId)) {
        Log(u"GetInstall_PackParts exist skip [%d]", static_cast<int>(packageId));
        return false;
    }
    return true;
}

int CKZRQJ2025Package::StartPackParts(std::uint32_t packageId, bool wait)
{
    // load_packprt appends to this list, so without the reset the parts of the package asked for
    // before would be mixed into this one's.
    m_currentList = {};
    Log(u"GetInstall_PackParts get %d", static_cast<int>(packageId));
    ResetRequest(m_packPartsRequest, kMaxListBytes, kListTimeoutMs);
    char name[32];
    // Package 42 asks for "qj_pack000042.dat". A number of more than six digits is written in
    // full, and even ten digits fit the buffer.
    std::snprintf(name, sizeof name, "qj_pack%06u.dat", static_cast<unsigned>(packageId));
    if (m_serverBase.empty())
        return INETHTTP_ERROR_CRACKURL;
    return SendRequest(m_packPartsRequest, m_serverBase + Ascii(name), wait);
}

// Three outcomes: a failed transfer adds no list; a status other than 200 adds one without parts
// and with arrived false; a 200 reply is read and added. An exception from load_packprt passes
// through to the caller, which records it with RecordPackPartsFailure.
void CKZRQJ2025Package::EndPackParts(std::uint32_t packageId, int code)
{
    code = EndedCode(m_packPartsRequest, code);
    if (code != 0) {
        Log(u"error : send_getpackprt [%d]", code);
        Log(u"GetInstall_PackParts get error");
        return;
    }
    if (m_packPartsRequest.form.GetRequest().GetStatus() == 200) {
        std::string bytes;
        m_packPartsRequest.form.GetRequest().GetResponse(bytes);
        Log(u"_resv_getpackprt size %d", static_cast<int>(bytes.size()));
        m_packPartsRequest.ok = load_packprt(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    // The refs stand in the order of the reply until here; unlike the two server lists, they are
    // not sorted while being read.
    std::sort(m_currentList.refs.begin(), m_currentList.refs.end(),
              [](const PackPartRef& a, const PackPartRef& b) { return a.key < b.key; });
    // Only a whole reply about the package asked for tells which parts the
    // package no longer has.
    m_currentList.arrived = m_packPartsRequest.ok && m_currentList.packageId == packageId;
    m_packPartLists.push_back(m_currentList);
    Log(u"GetInstall_PackParts get OK [%d]", static_cast<int>(m_currentList.packageId));
}

void CKZRQJ2025Package::RecordPackPartsFailure(std::uint32_t packageId, const std::exception& e)
{
    (m_log ? *m_log : BootLog()).Print("exception-100 !! %s", e.what());
    // The entry carries the id that was asked for, no parts and arrived false, so this package's
    // missing parts are not mistaken for parts it has dropped.
    PackPartList failed;
    failed.packageId = packageId;
    failed.arrived = false;
    m_packPartLists.push_back(std::move(failed));
}

bool CKZRQJ2025Package::GetInstall_PackParts()
{
    m_packPartLists.clear();
    // Set before the first request: it says that the lists were asked for, not that they came.
    // Each list's own arrived flag tells that.
    m_packPartsFetched = true;
    Log(u"pack count %d", static_cast<int>(m_packages.size()));
    for (const PackEntry& package : m_packages) {
        // A reply that does not read costs only its own package's list.
        try {
            // The End method runs even when Start returned an error code, because it is the one
            // that logs the failure.
            if (PackPartsWanted(package.packageId))
                EndPackParts(package.packageId, StartPackParts(package.packageId, true));
        } catch (const std::exception& e) {
            RecordPackPartsFailure(package.packageId, e);
        }
    }
    return true;
}

int CKZRQJ2025Package::StartGetParts(std::size_t serverIndex, std::uint32_t subId, std::uint32_t partId, bool wait)
{
    // Checked before the request slot is touched. EndGetParts makes the same check, so an index
    // out of range ends there as an error too.
    if (serverIndex >= m_serverParts.size())
        return -1;
    const ServerPart& server = m_serverParts[serverIndex];
    // A reply longer than the listed size is cut one byte past it: enough
    // to tell it is wrong, never more than that in memory.
    ResetRequest(m_partRequest, std::min<std::uint64_t>(kMaxPartBytes, std::uint64_t(server.size) + 1), kPartTimeoutMs);
    char path[64];
    // Ids are in hexadecimal, and the folder uses only the high byte of the part id's low 16 bits,
    // so up to 256 parts share one. Sub id 0x12 and part id 0x345 give
    // "data/00120300/pt0001210345.dat".
    std::snprintf(path, sizeof path, "data/%04x%04x/pt0%04x1%04x.dat", static_cast<unsigned>(subId & 0xFFFF),
                  static_cast<unsigned>(partId & 0xFF00), static_cast<unsigned>(subId), static_cast<unsigned>(partId));
    Log(u"get parts %d %d", static_cast<int>(subId), static_cast<int>(partId));
    return SendRequest(m_partRequest, m_serverBase + Ascii(path), wait);
}

int CKZRQJ2025Package::EndGetParts(std::vector<std::uint8_t>& out, std::size_t serverIndex, std::uint32_t subId,
                                   std::uint32_t partId, int code)
{
    // Emptied first, so on every way out except full success the caller gets no bytes. A status
    // other than 200 can come back with code 0 and empty data, which is why StoreQueuedPart tests
    // both.
    out.clear();
    code = EndedCode(m_partRequest, code);
    if (serverIndex >= m_serverParts.size())
        return code != 0 ? code : -1;
    const ServerPart& server = m_serverParts[serverIndex];
    if (code != 0 || m_partRequest.form.GetRequest().GetStatus() != 200)
        return code;
    std::string bytes;
    m_partRequest.form.GetRequest().GetResponse(bytes);
    Log(u"send_getparts size %d", static_cast<int>(bytes.size()));
    // The size is compared before the digest, so a short or cut reply is logged as a size error
    // and is not hashed.
    if (bytes.size() != server.size) {
        Log(u"send_getparts size error : org %d : %d", static_cast<int>(server.size), static_cast<int>(bytes.size()));
        return -1;
    }
    // The listed digest is that of the bytes as sent, so it must be compared before they are
    // unscrambled below.
    MD5 digest(bytes.data(), bytes.size());
    if (!Equal16Bytes(digest.raw_digest().data(), server.digest.data())) {
        Log(u"send_getparts MD5 error");
        return -1;
    }
    out.assign(bytes.begin(), bytes.end());
    // The seed is made from both ids, so they must be those of the part at serverIndex; others
    // would give wrong bytes although the digest matched.
    UnscramblePartBytes(PartScrambleSeed(partId, subId), out.data(), out.size());
    m_partRequest.ok = true;
    return code;
}

int CKZRQJ2025Package::send_getparts(std::vector<std::uint8_t>& out, std::size_t serverIndex, std::uint32_t subId,
                                     std::uint32_t partId)
{
    return EndGetParts(out, serverIndex, subId, partId, StartGetParts(serverIndex, subId, partId, true));
}

// [SECTION] List readers

bool CKZRQJ2025Package::load_packlist(const std::uint8_t* data, std::size_t size)
{
    // Walks items of fixed size, each led by a tag: a 24-byte header with the item count at offset
    // 12, then 144-byte packages. A tag above 0x1FFE ends the list. An item that does not fit
    // breaks out to the exception at the end, as does data that stops without an end tag.
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint32_t tag = ReadU32(data + at);
        if (tag > 0x1FFE)
            return true;
        if (tag == 0x1000) {
            if (at + 24 > size)
                break;
            m_serverPacks.reserve(BoundedCount(ReadU32(data + at + 12), size - at, 144, kMaxListEntries));
            at += 24;
        } else if (tag == 0x1001) {
            if (at + 144 > size)
                break;
            ServerPack pack;
            pack.packageId = ReadU32(data + at + 8);
            pack.secondValue = ReadU32(data + at + 12);
            std::copy(data + at + 16, data + at + 144, pack.name.begin());
            // Inserting at the lower bound keeps the list sorted by package id. For a repeated id
            // the first entry stays; entries past the cap are stepped over without being stored.
            auto it = std::lower_bound(m_serverPacks.begin(), m_serverPacks.end(), pack.packageId,
                                       [](const ServerPack& p, std::uint32_t id) { return p.packageId < id; });
            if ((it == m_serverPacks.end() || it->packageId != pack.packageId) &&
                m_serverPacks.size() < kMaxListEntries)
                m_serverPacks.insert(it, pack);
            at += 144;
        } else {
            // An item's length is known only from its tag, so after an unknown tag there is no
            // place to go on from.
            ThrowListError("load_packlist skip", "CKZRQJ2025Package::load_packlist", __LINE__);
        }
    }
    ThrowListError("load_packlist EOD", "CKZRQJ2025Package::load_packlist", __LINE__);
}

// One part is spread over several items: 0x7001 names it, 0x7002 gives its size and digest, and
// each 0x7100 adds a file. The later ones carry no part id, so they belong to the part named last,
// which `current` remembers as an index into m_serverParts.
bool CKZRQJ2025Package::load_partslist(const std::uint8_t* data, std::size_t size)
{
    Log(u"load_partslist data-build");
    m_structureCount = 0;
    m_trainCount = 0;
    // The part the following data and file items belong to; none after a
    // repeated part.
    std::size_t current = SIZE_MAX;
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint32_t tag = ReadU32(data + at);
        if (tag > 0x7FFE) {
            // The counts are written only once the end tag is reached, so a broken list leaves the
            // stored numbers as they were. Without a settings key nothing is written.
            if (!m_settingsKey.empty()) {
                RegWriteDword(m_settingsKey.c_str(), u"t_str", m_structureCount);
                RegWriteDword(m_settingsKey.c_str(), u"t_train", m_trainCount);
            }
            return true;
        }
        if (tag == 0x7000) {
            if (at + 24 > size)
                break;
            m_serverParts.reserve(BoundedCount(ReadU32(data + at + 12), size - at, 20, kMaxListEntries));
            at += 24;
        } else if (tag == 0x7001) {
            if (at + 20 > size)
                break;
            ServerPart part;
            part.partId = ReadU32(data + at + 8);
            part.subId = ReadU32(data + at + 12);
            part.version = ReadU32(data + at + 16);
            part.key = PartKey(part.partId, part.subId);
            // The order by key is a rule of m_serverParts: FindQueuedPartOnServer searches it by
            // halves.
            auto it = std::lower_bound(m_serverParts.begin(), m_serverParts.end(), part.key,
                                       [](const ServerPart& p, std::uint64_t k) { return p.key < k; });
            // Cleared for each new part. If this one is a repeat or past the cap, its data and
            // files must not land on the part read before it.
            current = SIZE_MAX;
            if ((it == m_serverParts.end() || it->key != part.key) && m_serverParts.size() < kMaxListEntries) {
                // The place is taken after the insertion: one that grows the
                // list moves it, and begin() taken before would be stale.
                const auto inserted = m_serverParts.insert(it, std::move(part));
                current = static_cast<std::size_t>(inserted - m_serverParts.begin());
            }
            // Sub id 0 marks a structure, any other a train. The id is read from the bytes again,
            // since `part` may have been moved into the list. Repeated items are counted as well.
            if (ReadU32(data + at + 12) == 0)
                ++m_structureCount;
            else
                ++m_trainCount;
            at += 20;
        } else if (tag == 0x7002) {
            if (at + 32 > size)
                break;
            if (current != SIZE_MAX) {
                ServerPart& part = m_serverParts[current];
                part.size = ReadU32(data + at + 8);
                std::copy(data + at + 16, data + at + 32, part.digest.begin());
                part.files.reserve(BoundedCount(ReadU32(data + at + 12), size - at, 40, kMaxListEntries));
            }
            // The position moves on even when the item was ignored; otherwise the loop would read
            // the same tag for ever.
            at += 32;
        } else if (tag == 0x7100) {
            if (at + 40 > size)
                break;
            if (current != SIZE_MAX && m_serverParts[current].files.size() < kMaxListEntries) {
                ServerPartFile file;
                file.first = ReadU32(data + at + 8);
                file.second = ReadU32(data + at + 12);
                file.third = ReadU64(data + at + 16);
                std::copy(data + at + 24, data + at + 40, file.digest.begin());
                m_serverParts[current].files.push_back(file);
            }
            at += 40;
        } else {
            ThrowListError("load_partslist skip", "CKZRQJ2025Package::load_partslist", __LINE__);
        }
    }
    // Reached when an item is longer than the bytes left or no end tag came. For example, a 0x7002
    // item needs 32 bytes; with 20 left it breaks out to here.
    ThrowListError("load_partslist EOD", "CKZRQJ2025Package::load_partslist", __LINE__);
}

// Fills m_currentList, which StartPackParts must have emptied. The refs are appended as they come,
// repeats included, and EndPackParts sorts them. An exception leaves the list partly filled, but
// then EndPackParts does not get as far as adding it.
bool CKZRQJ2025Package::load_packprt(const std::uint8_t* data, std::size_t size)
{
    Log(u"load_packprt data-build");
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint32_t tag = ReadU32(data + at);
        if (tag > 0x2FFE)
            return true;
        if (tag == 0x2000) {
            if (at + 32 > size)
                break;
            // The header of this format is 32 bytes long, with the count at offset 12 as in the
            // other lists and the package id at 16. EndPackParts compares that id with the one it
            // asked for.
            m_currentList.packageId = ReadU32(data + at + 16);
            m_currentList.headerValue = ReadU32(data + at + 20);
            m_currentList.refs.reserve(BoundedCount(ReadU32(data + at + 12), size - at, 24, kMaxListEntries));
            at += 32;
        } else if (tag == 0x2001) {
            if (at + 24 > size)
                break;
            if (m_currentList.refs.size() < kMaxListEntries) {
                PackPartRef ref;
                ref.partId = ReadU32(data + at + 8);
                ref.subId = ReadU32(data + at + 12);
                ref.version = ReadU32(data + at + 16);
                ref.key = PartKey(ref.partId, ref.subId);
                m_currentList.refs.push_back(ref);
            }
            at += 24;
        } else {
            ThrowListError("load_packprt skip", "CKZRQJ2025Package::load_packprt", __LINE__);
        }
    }
    ThrowListError("load_packprt EOD", "CKZRQJ2025Package::load_packprt", __LINE__);
}

// [SECTION] Install queue

bool CKZRQJ2025Package::Begin_Install_Parts()
{
    // The queue holds indexes into m_parts, not copies. Nothing may reorder or shorten m_parts
    // until the queue has been worked off.
    m_queuePos = 0;
    m_queue.clear();
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        const PartEntry& part = m_parts[i];
        // Install time 0 stands for a part not yet stored; StoreQueuedPart sets the time after a
        // successful save.
        if (part.installTime != 0)
            continue;
        m_queue.push_back(static_cast<std::uint32_t>(i));
        Log(u"Begin_Install_Parts >> inst (%d) [%d-%d] ver %d", static_cast<int>(i), static_cast<int>(part.subId),
            static_cast<int>(part.partId), static_cast<int>(part.version));
    }
    OpenPartStores();
    return true;
}

// Needs m_queuePos to be inside the queue. On a miss it steps past the part itself; on a hit it
// leaves the position alone, because StoreQueuedPart still needs it and moves it on.
bool CKZRQJ2025Package::FindQueuedPartOnServer(std::size_t& serverIndex)
{
    const PartEntry& part = m_parts[m_queue[m_queuePos]];
    auto it = std::lower_bound(m_serverParts.begin(), m_serverParts.end(), part.key,
                               [](const ServerPart& s, std::uint64_t k) { return s.key < k; });
    if (it == m_serverParts.end() || it->key != part.key) {
        Log(u"error : Exec_Install_Parts [%d %d]", static_cast<int>(part.subId), static_cast<int>(part.partId));
        ++m_queuePos;
        return false;
    }
    serverIndex = static_cast<std::size_t>(it - m_serverParts.begin());
    return true;
}

bool CKZRQJ2025Package::StoreQueuedPart(std::size_t serverIndex, int code)
{
    PartEntry& part = m_parts[m_queue[m_queuePos]];
    std::vector<std::uint8_t> data;
    code = EndGetParts(data, serverIndex, part.subId, part.partId, code);
    bool stored = false;
    // A missing file can end with code 0 and no data, so the code alone does not show that a part
    // came.
    if (code == 0 && !data.empty()) {
        const bool train = part.subId != 0;
        CVDisk& store = train ? m_stores.GetTrainStore() : m_stores.GetStructureStore();
        const std::uint32_t subId = train ? part.subId : 0;
        // An empty entry at the server's version would be kept as it is by
        // the versioned write: replace it.
        if (const VDiskEntry* old = store.FindEntry(part.partId, subId); old && old->size == 0)
            store.DeleteData(part.partId, subId);
        // Saved under the server's version, which is also what later versioned writes are compared
        // with, not under the version in the part's own entry.
        stored = store.SaveData(part.partId, subId, data.data(), data.size(), m_serverParts[serverIndex].version,
                                m_log);
        if (!stored)
            Log(u"error : SaveData [%d %d]", static_cast<int>(part.subId), static_cast<int>(part.partId));
    } else {
        Log(u"error : send_getparts [%d]", code);
    }
    // Moves on whether or not the part was stored, so one bad part cannot hold up the queue.
    ++m_queuePos;
    if (stored) {
        part.size = data.size();
        part.installTime = Now();
    }
    // A part that was not stored keeps install time 0 and is queued again
    // in the next run.
    return stored;
}

// Does one waiting install step; true means call again, false that the queue is finished. A stored
// part or one the server does not list ends the step, while a failed download or save goes
// straight on. With three parts queued and the first failing, one call can pass the first, store
// the second and return true at position 2.
bool CKZRQJ2025Package::Exec_Install_Parts()
{
    if (m_queue.empty() || m_queuePos >= m_queue.size())
        return false;
    for (;;) {
        std::size_t serverIndex = 0;
        if (!FindQueuedPartOnServer(serverIndex))
            return true;
        const PartEntry& part = m_parts[m_queue[m_queuePos]];
        if (StoreQueuedPart(serverIndex, StartGetParts(serverIndex, part.subId, part.partId, true)))
            return true;
        // The step goes on with the next part.
        if (m_queuePos >= m_queue.size())
            return false;
    }
}

void CKZRQJ2025Package::GetInstallProgress(int& done, int& total) const
{
    // With five parts queued, position 0 shows 1 of 5. After the last part the position is 5, and
    // the limit keeps it at 5 of 5 instead of 6. An empty queue gives 0 of 0.
    total = static_cast<int>(m_queue.size());
    // The part being fetched, counted from 1; never past the last.
    done = static_cast<int>(std::min<std::size_t>(std::size_t(m_queuePos) + 1, m_queue.size()));
}
