/*
 * Reads a package into two linked lists, entries and locales, fills the same lists from a script,
 * and writes them out again. File and memory reads share ReadOpenFile, scripts are parsed in
 * BuildFromText, and both empty the lists first, so pointers handed out by GetData die with the
 * next read or build. List order is record order and data order, which lets a read run forward
 * without seeking. Read and build failures go through LogW, which keeps the message, and entries
 * added before the failure stay in the list.
 */
#include "core/store/resource_package.h"

#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "core/io/std_file.h"
#include "core/math/md5.h"
#include "platform/encoding/byte_order.h"

#include <cstdarg>
#include <cstring>
#include <vector>

namespace {

constexpr char kMagic[4] = {'A', 'R', 'S', '6'};
constexpr std::uint32_t kPackageVersion = 100;

struct KindKeyword {
    const char16_t* keyword;
    std::int32_t kind;
};

constexpr KindKeyword kKinds[] = {
    {u"BIN", kResBin}, {u"TEXT", kResText}, {u"JSON", kResJson}, {u"UTF8", kResUtf8},
    {u"PNG", kResPng}, {u"JPEG", kResJpeg}, {u"BMP", kResBmp},   {u"WAVE", kResWave},
    {u"OBJ", kResObj}, {u"MTL", kResMtl},   {u"3DD", kRes3dd},
};

// Fills `units` units of `out` and then overwrites the last, so a 24-unit name keeps at most 23
// and SameName cannot run off its end.
void GetUnits(char16_t* out, const std::uint8_t* p, int units)
{
    LoadUtf16LE(p, std::size_t(units), out);
    out[units - 1] = 0; // names and codes from a file are always terminated
}

// Copies exactly `units` units, low byte first, without stopping at a zero, so `text` must be at
// least that long.
void PutUnits(std::uint8_t* p, const char16_t* text, int units)
{
    for (int i = 0; i < units; ++i) {
        p[2 * i] = std::uint8_t(text[i]);
        p[2 * i + 1] = std::uint8_t(text[i] >> 8);
    }
}

// Exact comparison, case included. The mismatch test comes first, so a zero found after it ends
// both names at once.
bool SameName(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == 0)
            return true;
    }
}

// The comma counts as a blank: `BIN,logo,a.bin` and `BIN logo a.bin` give the same tokens. A line
// feed is absent because BuildFromText has already split the script on it.
bool IsSeparator(char16_t c)
{
    return c == u'\t' || c == u'\r' || c == 0x1E || c == u' ' || c == u',';
}

// Text-mode reading turns CR LF into LF; a lone CR stays.
std::vector<std::uint8_t> JoinCrLf(const std::uint8_t* bytes, std::size_t size)
{
    std::vector<std::uint8_t> out;
    // The spare byte leaves room for the zero that BuildLine appends.
    out.reserve(size + 1);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            continue;
        out.push_back(bytes[i]);
    }
    return out;
}

} // namespace

CAResource::CAResource() = default;

CAResource::~CAResource()
{
    Destruct();
}

// Clears the lists only; the log, last message, stop line and current locale are left to the
// callers.
void CAResource::Destruct()
{
    // Unlink one node at a time: a long list must not recurse in its
    // destructors.
    while (m_entries)
        m_entries = std::move(m_entries->next);
    while (m_locales)
        m_locales = std::move(m_locales->next);
    // The tail pointers aim into the freed lists; left set, the next AddEntry or AddLocale would
    // append through a dangling pointer.
    m_lastEntry = nullptr;
    m_lastLocale = nullptr;
}

// Appends at the tail without walking the list. The list owns the entry, and the returned pointer
// lasts until Destruct.
ResEntry* CAResource::AddEntry(std::int32_t number)
{
    auto entry = std::make_unique<ResEntry>();
    entry->number = number;
    ResEntry* raw = entry.get();
    if (m_lastEntry)
        m_lastEntry->next = std::move(entry);
    else
        m_entries = std::move(entry);
    m_lastEntry = raw;
    return raw;
}

ResLocale* CAResource::AddLocale(std::int32_t id)
{
    auto locale = std::make_unique<ResLocale>();
    locale->id = id;
    ResLocale* raw = locale.get();
    if (m_lastLocale)
        m_lastLocale->next = std::move(locale);
    else
        m_locales = std::move(locale);
    m_lastLocale = raw;
    return raw;
}

// After a build the lists stay in memory and serve lookups directly; the written package is not
// read back. `log` is kept after the call, so it must outlive this object's use of it or be
// replaced through SetLog.
HRESULT CAResource::Load(const char16_t* name, bool build, CAppLog* log)
{
    m_log = log;
    if (!build)
        return Read(name);
    const HRESULT hr = Build(name);
    if (hr != S_OK)
        return hr;
    return Write(name);
}

// Among entries with the same name and locale the first in list order wins. The bytes stay owned
// by the entry, and `*size` is 0 whenever null is returned.
const std::uint8_t* CAResource::GetData(const char16_t* name, std::uint64_t* size) const
{
    if (size)
        *size = 0;
    if (!name)
        return nullptr;
    const ResEntry* found = nullptr;
    for (const ResEntry* e = m_entries.get(); e && !found; e = e->next.get())
        if (e->locale == m_currentLocale && SameName(e->name, name))
            found = e;
    // With current locale 0 the first pass has already covered these entries.
    if (!found && m_currentLocale != 0)
        for (const ResEntry* e = m_entries.get(); e && !found; e = e->next.get())
            if (e->locale == 0 && SameName(e->name, name))
                found = e;
    // Null data mark an entry whose bytes were not read or failed their digest. Such a match ends
    // the lookup; locale 0 is not tried after it.
    if (!found || !found->data)
        return nullptr;
    if (size)
        *size = found->size;
    return found->data.get();
}

namespace {

// "<program folder><name>.<extension>"; the folder ends with a separator.
std::u16string ProgramFolderFile(const char16_t* name, const char16_t* extension)
{
    char16_t folder[kMaxPathChars] = {};
    GetModuleFolder(folder, kMaxPathChars);
    return FormatW(u"%s%s.%s", folder, name ? name : u"", extension);
}

} // namespace

HRESULT CAResource::Read(const char16_t* name)
{
    return ReadFile(ProgramFolderFile(name, u"res"));
}

HRESULT CAResource::Build(const char16_t* name)
{
    return BuildFromFile(ProgramFolderFile(name, u"txt"));
}

HRESULT CAResource::Write(const char16_t* name)
{
    return WriteFile(ProgramFolderFile(name, u"res"));
}

HRESULT CAResource::ReadFile(const std::u16string& path)
{
    CSTDFile file;
    // The open runs while the arguments are evaluated, so `file` is ready, or `opened` is false,
    // when ReadOpenFile starts.
    return ReadOpenFile(file, file.OpenRead(path), path);
}

HRESULT CAResource::ReadMemory(const std::uint8_t* data, std::size_t size, const std::u16string& name)
{
    CSTDFile file;
    return ReadOpenFile(file, file.OpenReadMemory(data, size), name);
}

// Works in file order: header, locale records, entry records, then each entry's data. The old
// package is gone even when the open failed. A failure among the data leaves the entry records
// listed with null data from that point on.
HRESULT CAResource::ReadOpenFile(CSTDFile& file, bool opened, const std::u16string& path)
{
    Destruct();
    // A locale chosen by a derived class therefore lasts only until the next read.
    m_currentLocale = 0;
    m_lastMessage.clear();
    if (!opened) {
        LogW(u"res : %s : cannot be opened", path.c_str());
        return E_FAIL;
    }
    const std::uint64_t fileSize = std::uint64_t(file.GetSize());
    std::uint8_t header[kHeaderSize];
    if (file.Read(header, kHeaderSize) != std::size_t(kHeaderSize) || std::memcmp(header, kMagic, 4) != 0) {
        LogW(u"res : %s : not a resource package (no ARS6 header)", path.c_str());
        return E_FAIL;
    }
    const std::int32_t entryCount = std::int32_t(LoadLE32(header + 8));
    const std::int32_t localeCount = std::int32_t(LoadLE32(header + 12));

    // The counts must fit the file before any record is made for them.
    const std::uint64_t records = kHeaderSize + std::uint64_t(localeCount > 0 ? localeCount : 0) * kLocaleRecordSize +
                                  std::uint64_t(entryCount > 0 ? entryCount : 0) * kEntryRecordSize;
    // With 2 locales and 3 entries, records is 28 + 2 * 12 + 3 * 88 = 316, so a file under 316
    // bytes stops here. A negative count adds nothing to the sum, and its loop below does not run.
    if (records > fileSize) {
        LogW(u"res : %s : counts do not fit the file (%d entries, %d locales)", path.c_str(), int(entryCount),
             int(localeCount));
        return E_FAIL;
    }
    for (std::int32_t i = 0; i < localeCount; ++i) {
        std::uint8_t raw[kLocaleRecordSize];
        if (file.Read(raw, sizeof raw) != sizeof raw) {
            LogW(u"res : %s : locale record %d cannot be read", path.c_str(), int(i));
            return E_FAIL;
        }
        ResLocale* locale = AddLocale(std::int32_t(LoadLE32(raw)));
        GetUnits(locale->code, raw + 4, 4);
    }
    for (std::int32_t i = 0; i < entryCount; ++i) {
        std::uint8_t raw[kEntryRecordSize];
        if (file.Read(raw, sizeof raw) != sizeof raw) {
            LogW(u"res : %s : entry record %d cannot be read", path.c_str(), int(i));
            return E_FAIL;
        }
        ResEntry* e = AddEntry(std::int32_t(LoadLE32(raw)));
        // The name takes bytes 4 to 51 of the 88, and the digest ends the record at byte 87. These
        // positions must match the ones WriteFile stores to.
        GetUnits(e->name, raw + 4, 24);
        e->kind = std::int32_t(LoadLE32(raw + 52));
        e->locale = std::int32_t(LoadLE32(raw + 56));
        e->size = LoadLE32(raw + 60);
        e->offset = LoadLE64(raw + 64);
        std::memcpy(e->md5, raw + 72, 16);
    }
    if (entryCount <= 0)
        return S_OK;

    // The data follow back to back in entry order; the offsets are not
    // needed for reading.
    std::uint64_t position = records;
    for (ResEntry* e = m_entries.get(); e; e = e->next.get()) {
        if (e->size == 0) {
            LogW(u"res : %s : entry %d is empty", path.c_str(), int(e->number));
            return E_FAIL;
        }
        // Checked before allocating, so a false size cannot ask for more memory than the file has
        // bytes left. The subtraction cannot wrap: position starts at most at fileSize and grows
        // by sizes that passed this test. With fileSize 400 and records 316, a first entry of 80
        // bytes moves position to 396, and a second of 5 fails against the 4 left.
        if (e->size > fileSize - position) {
            LogW(u"res : %s : entry %d runs past the end of the file", path.c_str(), int(e->number));
            return E_FAIL;
        }
        auto data = std::make_unique<std::uint8_t[]>(e->size);
        if (file.Read(data.get(), e->size) != e->size) {
            LogW(u"res : %s : entry %d cannot be read", path.c_str(), int(e->number));
            return E_FAIL;
        }
        position += e->size;
        MD5 md5(data.get(), std::size_t(e->size));
        // Data that fail their digest are dropped with every entry after
        // them: a lookup finds nothing rather than damaged bytes.
        if (!Equal16Bytes(md5.raw_digest().data(), e->md5)) {
            LogW(u"res : %s : entry %d (%s) fails its MD5 digest", path.c_str(), int(e->number), e->name);
            return E_FAIL;
        }
        // Stored only after the digest matched, so non-null data after a read are complete.
        e->data = std::move(data);
    }
    return S_OK;
}

// A missing script returns before BuildFromText, so the entries already held stay.
HRESULT CAResource::BuildFromFile(const std::u16string& scriptPath)
{
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes = LoadFileBuffer(scriptPath.c_str(), size);
    if (!bytes) {
        m_stopLine = -1;
        LogW(u"res : file not found %s\n", scriptPath.c_str());
        return E_FAIL;
    }
    // Two bytes make a unit; an odd last byte is ignored.
    const std::u16string text = LoadUtf16LE(bytes.get(), size / 2);
    return BuildFromText(text.data(), text.size());
}

HRESULT CAResource::BuildFromText(const char16_t* text, std::size_t length)
{
    Destruct();
    m_lastMessage.clear();
    m_stopLine = -1;
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == 0) {
            length = i;
            break;
        }
    // BuildLine raises this by reference for each entry it adds, so entries count 1, 2, 3 while
    // blank and comment lines use no number.
    std::int32_t number = 1;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && text[end] != u'\n')
            ++end;
        if (!BuildLine(text + start, end - start, lineNumber, number)) {
            m_stopLine = lineNumber;
            return E_FAIL;
        }
        ++lineNumber;
        // Steps over the line feed. A last line without one puts start past length, which also
        // ends the loop. A CR before the line feed stays in the line and is skipped there as a
        // separator.
        start = end + 1;
    }
    return S_OK;
}

// Splits the line into tokens, then runs it as keyword, name and source: `PNG "my logo" img/a.png`
// adds an entry named `my logo`. Blank and comment lines return true without adding anything;
// false stops the build.
bool CAResource::BuildLine(const char16_t* line, std::size_t length, int lineNumber, std::int32_t& number)
{
    std::u16string tokens[kMaxTokens];
    int count = 0;
    std::size_t i = 0;
    for (;;) {
        while (i < length && IsSeparator(line[i]))
            ++i;
        // A slash starts a comment only where a token would begin; inside one, as in `img/a.png`,
        // it is an ordinary character.
        if (i >= length || line[i] == u'/')
            break;
        std::u16string token;
        if (line[i] == u'"') {
            ++i;
            while (i < length && line[i] != u'"') {
                if (line[i] < 0x20) {
                    LogW(u"res : string EOL error = line %d\n", lineNumber);
                    return false;
                }
                token += line[i++];
            }
            if (i >= length) {
                LogW(u"res : string EOL error = line %d\n", lineNumber);
                return false;
            }
            // Skips the closing quote. The next token may follow at once, so `"a"b` gives two
            // tokens, and `""` gives an empty one that still counts.
            ++i;
        } else {
            // A token takes at least its first unit: a stray control unit
            // where a token begins must not stall the line.
            token += line[i++];
            while (i < length && line[i] > 0x20 && line[i] != u',')
                token += line[i++];
        }
        // No command uses more than three tokens; the rest are ignored.
        if (count < kMaxTokens)
            tokens[count++] = std::move(token);
    }
    // An unquoted slash has already ended the loop, so a first token beginning with one was
    // quoted; that line is passed over too.
    if (count == 0 || (!tokens[0].empty() && tokens[0][0] == u'/'))
        return true;

    const std::u16string& keyword = tokens[0];
    if (keyword == u"LOCALE") {
        // Locales are recorded but the builder gives every entry locale 0; a
        // script that asks for more stops here.
        if (count >= 2) {
            ResLocale* locale = AddLocale(1);
            for (std::size_t k = 0; k < 3 && k < tokens[1].size(); ++k)
                locale->code[k] = tokens[1][k];
        }
        LogW(u"res : cmd error %d\n", lineNumber);
        return false;
    }
    const KindKeyword* kind = nullptr;
    for (const KindKeyword& k : kKinds)
        if (keyword == k.keyword)
            kind = &k;
    if (!kind || count < 3) {
        LogW(u"res : cmd error %d\n", lineNumber);
        return false;
    }

    std::unique_ptr<std::uint8_t[]> data;
    std::uint64_t size = 0;
    // For TEXT this token is the content itself; for the other kinds it is the path of the file to
    // load.
    const std::u16string& source = tokens[2];
    if (kind->kind == kResText) {
        // The text, its zero unit and one more zero unit: `Hi` takes 2 * 2 + 4 = 8 bytes. PutUnits
        // writes the first 6, terminator included, and the two lines after it clear bytes 6 and 7.
        size = 2 * std::uint64_t(source.size()) + 4;
        data = std::make_unique<std::uint8_t[]>(size);
        PutUnits(data.get(), source.c_str(), int(source.size()) + 1);
        data[size - 2] = 0;
        data[size - 1] = 0;
    } else {
        std::uint32_t fileSize = 0;
        std::unique_ptr<std::uint8_t[]> bytes = LoadFileBuffer(source.c_str(), fileSize);
        if (!bytes) {
            LogW(u"res : not found %s\n", source.c_str());
            return false;
        }
        if (kind->kind == kResJson || kind->kind == kResUtf8) {
            // The size counts the added zero: a file holding a, CR, LF, b becomes a, LF, b, 0,
            // which is 4 bytes.
            std::vector<std::uint8_t> text = JoinCrLf(bytes.get(), std::size_t(fileSize));
            text.push_back(0);
            size = text.size();
            data = std::make_unique<std::uint8_t[]>(size);
            std::memcpy(data.get(), text.data(), size);
        } else {
            size = fileSize;
            data = std::move(bytes);
        }
    }

    // Added only once the data are ready, so a failed line leaves no partial entry and uses up no
    // number.
    ResEntry* e = AddEntry(number++);
    // The cut leaves the last unit of the zeroed name as its terminator. GetData compares whole
    // names, so a longer name is found only by its first 23 units.
    const std::size_t nameLength = std::min<std::size_t>(tokens[1].size(), 23);
    std::memcpy(e->name, tokens[1].data(), nameLength * sizeof(char16_t));
    e->kind = kind->kind;
    e->locale = 0;
    e->size = size;
    e->data = std::move(data);
    return true;
}

HRESULT CAResource::WriteFile(const std::u16string& path)
{
    std::int32_t entryCount = 0;
    std::int32_t localeCount = 0;
    std::uint64_t offset = 0;
    // Offsets count from the first data byte, not from the start of the file: sizes 10, 20 and 5
    // give 0, 10 and 30. This pass must come before the records are filled, since they copy the
    // offsets and digests set here.
    for (ResEntry* e = m_entries.get(); e; e = e->next.get()) {
        e->offset = offset;
        offset += e->size;
        MD5 md5(e->data.get(), std::size_t(e->data ? e->size : 0));
        std::memcpy(e->md5, md5.raw_digest().data(), 16);
        ++entryCount;
    }
    for (const ResLocale* l = m_locales.get(); l; l = l->next.get())
        ++localeCount;

    std::vector<std::uint8_t> head(
        kHeaderSize + std::size_t(localeCount) * kLocaleRecordSize + std::size_t(entryCount) * kEntryRecordSize, 0);
    // The buffer starts zeroed, so header bytes 16 to 27, which are not set below, go out as
    // zeros.
    std::memcpy(head.data(), kMagic, 4);
    StoreLE32(&head[4], kPackageVersion);
    StoreLE32(&head[8], std::uint32_t(entryCount));
    StoreLE32(&head[12], std::uint32_t(localeCount));
    std::uint8_t* p = head.data() + kHeaderSize;
    for (const ResLocale* l = m_locales.get(); l; l = l->next.get(), p += kLocaleRecordSize) {
        StoreLE32(p, std::uint32_t(l->id));
        PutUnits(p + 4, l->code, 4);
    }
    for (const ResEntry* e = m_entries.get(); e; e = e->next.get(), p += kEntryRecordSize) {
        StoreLE32(p, std::uint32_t(e->number));
        PutUnits(p + 4, e->name, 24);
        StoreLE32(p + 52, std::uint32_t(e->kind));
        StoreLE32(p + 56, std::uint32_t(e->locale));
        StoreLE32(p + 60, std::uint32_t(e->size));
        StoreLE64(p + 64, e->offset);
        std::memcpy(p + 72, e->md5, 16);
    }

    CSTDFile file;
    if (!file.OpenWrite(path, false))
        return E_FAIL;
    bool ok = file.Write(head.data(), head.size()) == head.size();
    // An entry with a size but null data, as a failed read leaves behind, fails the write here,
    // after the records are already in the file.
    for (const ResEntry* e = m_entries.get(); e && ok; e = e->next.get())
        if (e->size)
            ok = e->data && file.Write(e->data.get(), e->size) == e->size;
    if (!file.Close())
        ok = false;
    return ok ? S_OK : E_FAIL;
}

// Expands the message into m_lastMessage, logs it whole, then trims the stored copy: `res : cmd
// error 4` with its line end is kept as `cmd error 4`.
void CAResource::LogW(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    m_lastMessage = VFormatW(format, args);
    va_end(args);
    std::u16string_view text(m_lastMessage);
    if (text.substr(0, 6) == u"res : ")
        text.remove_prefix(6);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.remove_suffix(1);
    // Passed as an argument, not as the format, so a percent sign in a path is printed as it
    // stands.
    if (m_log)
        m_log->PrintW(u"%s", m_lastMessage.c_str());
    // `text` views m_lastMessage itself, so a separate string is built from it before the old one
    // is replaced.
    m_lastMessage = std::u16string(text);
}
