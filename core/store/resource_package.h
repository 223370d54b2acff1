#pragma once
// CAResource: a resource package ("ARS6", extension ".res"), many named data
// items read whole into memory and looked up by name, preferring the current
// locale and falling back to locale 0. The same class builds a package from a
// script (one item per line) and writes it.
#include "core/base/result.h"

#include <cstdint>
#include <memory>
#include <string>

class CAppLog;

struct ResEntry {
    std::int32_t number = 0;
    char16_t name[24] = {}; // at most 23 units and a zero
    std::int32_t locale = 0;
    std::int32_t kind = 0;
    std::uint64_t size = 0;
    std::uint8_t md5[16] = {};
    std::uint64_t offset = 0;
    std::unique_ptr<std::uint8_t[]> data;
    std::unique_ptr<ResEntry> next;
};

struct ResLocale {
    std::int32_t id = 0;
    char16_t code[4] = {};
    std::unique_ptr<ResLocale> next;
};

// What an entry's data are; lookups ignore it.
enum ResKind : std::int32_t {
    kResBin = 1,
    kResText = 2,
    kResJson = 10,
    kResUtf8 = 11,
    kResPng = 100,
    kResJpeg = 101,
    kResBmp = 102,
    kResWave = 200,
    kResObj = 300,
    kResMtl = 301,
    kRes3dd = 302,
};

class CSTDFile;

class CAResource {
public:
    static constexpr int kHeaderSize = 28;
    static constexpr int kLocaleRecordSize = 12;
    static constexpr int kEntryRecordSize = 88;
    static constexpr int kMaxTokens = 32;

    CAResource();
    virtual ~CAResource();
    CAResource(const CAResource&) = delete;
    CAResource& operator=(const CAResource&) = delete;

    // The package "<program folder><name>.res"; with build, first made from
    // the script "<program folder><name>.txt".
    HRESULT Load(const char16_t* name, bool build, CAppLog* log);
    const std::uint8_t* GetData(const char16_t* name, std::uint64_t* size) const;

    HRESULT Read(const char16_t* name);
    HRESULT Build(const char16_t* name);
    HRESULT Write(const char16_t* name);
    // The same by full path (the builder tool and tests name their files).
    HRESULT ReadFile(const std::u16string& path);
    // The same over a package's `size` bytes at `data`; `name` stands for
    // the file in log lines.
    HRESULT ReadMemory(const std::uint8_t* data, std::size_t size, const std::u16string& name);
    HRESULT BuildFromFile(const std::u16string& scriptPath);
    // The script text itself: UTF-16 units, ending at the first zero unit.
    HRESULT BuildFromText(const char16_t* text, std::size_t length);
    HRESULT WriteFile(const std::u16string& path);

    ResEntry* AddEntry(std::int32_t number);
    ResLocale* AddLocale(std::int32_t id);
    void Destruct();

    const ResEntry* FirstEntry() const { return m_entries.get(); }
    const ResLocale* FirstLocale() const { return m_locales.get(); }
    void SetLog(CAppLog* log) { m_log = log; }
    // The last message of a build or read (also without a log), without the
    // "res : " prefix and line end; every failed read leaves one, a
    // successful read none.
    const std::u16string& GetLastMessage() const { return m_lastMessage; }
    // The script line (counted from 0) a failed build stopped at; -1 when it
    // did not stop at a line.
    int GetStopLine() const { return m_stopLine; }

protected:
    std::int32_t m_currentLocale = 0;

private:
    // The package emptied, then the records and data of the package in
    // `file`, named `path`; E_FAIL when it could not be `opened`.
    HRESULT ReadOpenFile(CSTDFile& file, bool opened, const std::u16string& path);
    bool BuildLine(const char16_t* line, std::size_t length, int lineNumber, std::int32_t& number);
    void LogW(const char16_t* format, ...);

    std::unique_ptr<ResEntry> m_entries;
    ResEntry* m_lastEntry = nullptr;
    std::unique_ptr<ResLocale> m_locales;
    ResLocale* m_lastLocale = nullptr;
    CAppLog* m_log = nullptr;
    std::u16string m_lastMessage;
    int m_stopLine = -1;
};
