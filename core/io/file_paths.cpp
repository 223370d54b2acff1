/*
 * Takes paths apart and rebuilds them, loads and saves whole files, and hands documents or web
 * addresses to the desktop. The splitting functions turn a possibly null pointer into a view with
 * View and cut it with SplitPath; their buffer forms finish in PutResult, which checks the length.
 * The program folder is shared state: InitAppPath sets it under a mutex, GetAppPath fills it on
 * first use if that has not happened, and OpenFileOrUrl puts it before relative paths. File access
 * itself goes through the platform layer.
 */
#include "core/io/file_paths.h"

#include <algorithm>
#include <mutex>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/io/registry_settings.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/desktop.h"
#include "platform/windows/message_box.h"

namespace {

// A path split the Windows way: drive ("C:"), folder (with its trailing
// separator), file name and extension (with its dot).
struct PathParts {
    std::u16string_view drive, folder, name, extension;
};

// The parts are views into `path` and are valid only as long as its characters are. Joined in
// order they give the whole path again. For "C:\a.b\file.txt" the drive is "C:", the folder
// "\a.b\", the name "file" and the extension ".txt".
PathParts SplitPath(std::u16string_view path)
{
    PathParts parts;
    std::size_t pos = 0;
    if (path.size() >= 2 && path[1] == u':') {
        parts.drive = path.substr(0, 2);
        pos = 2;
    }
    const std::size_t sep = path.find_last_of(u"\\/");
    // The test against pos keeps a separator inside the two drive characters from making sep + 1 -
    // pos wrap round.
    if (sep != std::u16string_view::npos && sep >= pos) {
        parts.folder = path.substr(pos, sep + 1 - pos);
        pos = sep + 1;
    }
    // The dot is looked for only after the last separator, so a dot in a folder name does not
    // start an extension. The last dot counts: "a.tar.gz" gives "a.tar" and ".gz", and ".cfg"
    // gives an empty name.
    const std::u16string_view rest = path.substr(pos);
    const std::size_t dot = rest.find_last_of(u'.');
    parts.name = dot == std::u16string_view::npos ? rest : rest.substr(0, dot);
    parts.extension = dot == std::u16string_view::npos ? std::u16string_view() : rest.substr(dot);
    return parts;
}

std::u16string_view View(const char16_t* text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

// `size` counts the terminator, so 259 characters fit a buffer of 260. A text that is too long is
// not cut: the buffer becomes empty, so that a caller cannot go on with part of a path.
bool PutResult(char16_t* buffer, std::size_t size, std::u16string_view text)
{
    if (!buffer || size == 0)
        return false;
    if (text.size() + 1 > size) {
        buffer[0] = 0;
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

// Only A to Z are folded; accented and full-width letters have to match exactly.
char16_t FoldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

// Guards g_appPath, which both InitAppPath and GetAppPath can write.
std::mutex g_appPathMutex;
std::u16string g_appPath;

constexpr char16_t kWebServiceCaption[] = u"WEB SERVICE";
constexpr char16_t kFileNotFound[] = u"指定ファイルが見つかりません。";
constexpr char16_t kPathNotFound[] = u"指定パスが見つかりません。";
// Shown alone when a web address did not open; for a document, kFileIsAt and the path follow it.
constexpr char16_t kNoBrowser[] =
    u"WWWブラウザーが見つかりません。\nデスクトップのWWWブラウザーをインストールしてください。";
// After kNoBrowser for a file that was not opened: where it is, so that the
// user can open it by other means.
constexpr char16_t kFileIsAt[] = u"\n\nファイルは次の場所にあります：\n";

void ShowWebServiceMessage(const char16_t* text)
{
    platform::ShowMessageBox(nullptr, text, kWebServiceCaption, platform::MB_OK);
}

} // namespace

// [SECTION] Taking a path apart and putting it together

bool ChangeFileExtension(char16_t* buffer, std::size_t size, const char16_t* path, const char16_t* extension)
{
    // The result is complete before the buffer is written, so `buffer` may be the same memory as
    // `path`.
    return PutResult(buffer, size, ChangeFileExtension(path, extension));
}

std::u16string ChangeFileExtension(const char16_t* path, const char16_t* extension)
{
    const PathParts p = SplitPath(View(path));
    std::u16string out(p.drive);
    // The dot is added here, so the caller passes "bak" to turn "a.txt" into "a.bak". An empty or
    // null extension leaves a name that ends in a dot.
    out.append(p.folder).append(p.name).append(u".").append(View(extension));
    return out;
}

bool HasFileExtension(const char16_t* path, const char16_t* extension)
{
    const std::u16string_view have = SplitPath(View(path)).extension;
    const std::u16string_view want = View(extension);
    // The sizes are compared first because std::equal reads as many units from `want` as `have`
    // holds.
    return have.size() == want.size() && std::equal(have.begin(), have.end(), want.begin(), [](char16_t a, char16_t b) {
               return FoldAscii(a) == FoldAscii(b);
           });
}

bool GetFileName(char16_t* buffer, std::size_t size, const char16_t* path)
{
    const PathParts p = SplitPath(View(path));
    return PutResult(buffer, size, std::u16string(p.name).append(p.extension));
}

bool GetFileBaseName(char16_t* buffer, std::size_t size, const char16_t* path)
{
    return PutResult(buffer, size, SplitPath(View(path)).name);
}

std::u16string GetFileBaseName(const char16_t* path)
{
    return std::u16string(SplitPath(View(path)).name);
}

bool GetFileFolder(char16_t* buffer, std::size_t size, const char16_t* path)
{
    return PutResult(buffer, size, GetFileFolder(path));
}

std::u16string GetFileFolder(const char16_t* path)
{
    const PathParts p = SplitPath(View(path));
    return std::u16string(p.drive).append(p.folder);
}

bool GetModuleFolder(char16_t* buffer, std::size_t size)
{
    return PutResult(buffer, size, platform::ProgramFolder());
}

void ReplaceFileNameChars(std::u16string& text)
{
    // The length stays the same, but different names can become equal: "a#1" and "a*1" both give
    // "a_1". A caller that needs unique file names has to see to that itself.
    for (char16_t& c : text)
        if (c == u'/' || c == u'\\' || c == u'#' || c == u'*' || c == u':')
            c = u'_';
}

// [SECTION] Paths with forward slashes

void ToForwardSlashes(char16_t* out, const char16_t* path)
{
    if (!out)
        return;
    std::size_t n = 0;
    // Stops after 259 characters to leave room for the terminator, so a longer path is cut without
    // notice. A null path gives an empty text. Each unit is read before the same index is written,
    // so `out` may be `path`.
    for (; path && path[n] && n + 1 < kMaxPathChars; ++n)
        out[n] = path[n] == u'\\' ? u'/' : path[n];
    out[n] = 0;
}

bool CutFileName(char16_t* path)
{
    const std::u16string_view text = View(path);
    const std::size_t sep = text.find_last_of(u"\\/");
    // The terminator goes to sep + 1, which must stay inside a buffer of 260; 258 is therefore the
    // last separator index accepted. "a/b" becomes "a/", while "/b" and "a/" are refused.
    if (text.empty() || sep == std::u16string_view::npos || sep == 0 || sep + 1 == text.size() ||
        sep >= kMaxPathChars - 1)
        return false;
    path[sep + 1] = 0;
    return true;
}

void AppendFolderSlash(char16_t* path)
{
    if (!path)
        return;
    const std::u16string_view text(path);
    if (text.empty()) {
        path[0] = u'/';
        path[1] = 0;
        return;
    }
    // A dot anywhere stops the append, also one in a parent folder: "/a.b/c" stays as it is. At
    // 257 characters the slash and terminator bring the total to 259 units.
    if (text.back() == u'/' || text.find(u'.') != std::u16string_view::npos || text.size() > 257)
        return;
    path[text.size()] = u'/';
    path[text.size() + 1] = 0;
}

// [SECTION] Folders

bool GetAppDataFolder(char16_t* buffer)
{
    return PutResult(buffer, kMaxPathChars, platform::AppDataFolder());
}

bool GetDocumentsFolder(char16_t* buffer)
{
    return PutResult(buffer, kMaxPathChars, platform::DocumentsFolder());
}

void InitAppPath(const char16_t* subKey)
{
    std::u16string folder = platform::ProgramFolder();
    {
        // The lock covers the assignment only. The settings write below uses the local copy, so
        // GetAppPath does not wait for it.
        std::lock_guard<std::mutex> lock(g_appPathMutex);
        g_appPath = folder;
    }
    RegWriteString(subKey, u"AppPath", folder.c_str());
}

const char16_t* GetAppPath()
{
    std::lock_guard<std::mutex> lock(g_appPathMutex);
    // Tools and tests that never ran the start-up still find their data
    // beside the program.
    if (g_appPath.empty())
        g_appPath = platform::ProgramFolder();
    // The pointer leads into g_appPath itself and outlives the lock. A later InitAppPath ends its
    // validity, so the start-up call belongs before the first use.
    return g_appPath.c_str();
}

bool MakeTempFilePath(char16_t* buffer, std::size_t size, const char16_t* extension)
{
    std::u16string path;
    const std::u16string suffix = u"." + std::u16string(View(extension));
    if (!platform::CreateTempFile(platform::TempFolder(), u"tag", suffix, path)) {
        PutResult(buffer, size, u"");
        return false;
    }
    // A path that does not fit would leave a file whose name the caller never learns, so the file
    // is removed again. On success the file stays and is the caller's to delete.
    if (!PutResult(buffer, size, path)) {
        platform::RemoveFile(path);
        return false;
    }
    return true;
}

// [SECTION] Existence

bool FolderExists(const char16_t* path)
{
    return path && *path && platform::IsDirectory(path);
}

bool FileExists(const char16_t* path)
{
    return path && *path && platform::PathExists(path) && !platform::IsDirectory(path);
}

// [SECTION] Whole files

bool LoadFileBytes(const char16_t* path, std::vector<std::uint8_t>& bytes)
{
    return platform::ReadWholeFile(View(path), bytes, kMaxWholeFileSize) == platform::ReadFileResult::Ok;
}

std::unique_ptr<std::uint8_t[]> LoadFileBuffer(const char16_t* path, std::uint32_t& size)
{
    // Set first, so that every failure returns null together with a size of 0. The cast below
    // loses nothing, as the size limit lies far under 32 bits.
    size = 0;
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t n = 0;
    if (platform::ReadWholeFile(View(path), data, n, kMaxWholeFileSize) != platform::ReadFileResult::Ok)
        return nullptr;
    size = static_cast<std::uint32_t>(n);
    return data;
}

bool LoadTextFile(const char16_t* path, std::string& text)
{
    text.clear();
    platform::File file;
    if (file.Open(View(path), "rt") != 0)
        return false;
    char block[65536];
    for (;;) {
        const std::size_t n = file.Read(block, sizeof block);
        if (n == 0)
            break;
        // The limit applies to the text after line-end translation and is tested before the
        // append, so memory use stays bounded while reading. Reaching the limit exactly is already
        // refused.
        if (text.size() + n >= kMaxWholeFileSize) {
            text.clear();
            return false;
        }
        text.append(block, n);
    }
    // Read returns 0 at the end of the file and on an error alike; HasError tells them apart. Text
    // read before an error is dropped rather than returned as if complete.
    const bool ok = !file.HasError();
    if (!ok)
        text.clear();
    return ok;
}

bool LoadUtf8TextFile(const char16_t* path, std::u16string& text)
{
    text.clear();
    std::string utf8;
    if (!LoadTextFile(path, utf8))
        return false;
    // The result reports the reading only, not whether the bytes were well-formed UTF-8.
    DecodeUtf8Text(text, utf8);
    return true;
}

bool SaveFileBytes(const char16_t* path, const std::vector<std::uint8_t>& bytes)
{
    return SaveFileData(path, bytes.data(), bytes.size());
}

bool SaveFileData(const char16_t* path, const void* data, std::size_t size)
{
    // Null is accepted with size 0 because data() of an empty vector may be null.
    return (data || size == 0) && platform::WriteWholeFile(View(path), data, size);
}

// [SECTION] Opening with the desktop

bool OpenFileOrUrl(const char16_t* text, void* /*ownerWindow*/)
{
    const std::u16string target(View(text));
    // A colon in second place marks a drive. In a web address that place holds a letter, so such a
    // text passes on to the scheme test.
    const bool fullPath = !target.empty() &&
                          (target[0] == u'/' || target[0] == u'\\' || (target.size() > 1 && target[1] == u':'));
    // Only a text that starts with the scheme is a web address: a command
    // with an address inside it is not one.
    if (!fullPath && platform::IsWebUrl(target)) {
        if (platform::OpenWebUrl(target))
            return true;
        ShowWebServiceMessage(kNoBrowser);
        return false;
    }
    // Joined without adding a separator: this relies on the program folder ending in one.
    const std::u16string path = fullPath ? target : GetAppPath() + target;
    if (!platform::PathExists(path)) {
        // The message depends on the parent folder: for a missing "C:\data\a.txt" it names the
        // file when C:\data exists, and the path when it does not.
        const bool folderThere = FolderExists(GetFileFolder(path.c_str()).c_str());
        ShowWebServiceMessage(folderThere ? kFileNotFound : kPathNotFound);
        return false;
    }
    if (platform::OpenDocument(path))
        return true;
    // Only a kind of file that may not be opened is logged. When opening an allowed document
    // fails, the message box alone reports it.
    if (!platform::IsOpenableDocument(path))
        BootLog().PrintW(u"OpenFileOrUrl: not a document, not opened [%s]", path.c_str());
    const std::u16string message = kNoBrowser + std::u16string(kFileIsAt) +
                                   platform::FromNativePath(platform::ToNativePath(path));
    ShowWebServiceMessage(message.c_str());
    return false;
}
