// The per-user installer.
//
// Index
//   [SECTION] Places
//   [SECTION] Unpacking
//   [SECTION] Desktop integration
//   [SECTION] Installing
#include "setup/program_installer.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "platform/encoding/utf.h"
#include "platform/files/install_files.h"
#include "platform/files/paths.h"
#include "platform/system/process.h"
#include "setup/program_package.h"

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

namespace {

// [SECTION] Places

constexpr const char16_t* kCurrentLink = u"current";

// A null `progress` turns this into a no-op, so the steps below report without testing the pointer
// themselves.
void Say(void (*progress)(const std::string&), const std::string& line)
{
    if (progress)
        progress(line);
}

// The version folder `current` points at ("1.0.0.0"), or empty.
std::u16string CurrentFolderName(const InstallPlaces& places)
{
    // The installer sets the link to a bare folder name, so a target with a slash counts as no
    // previous version. The result is later compared with names inside `programRoot`, which a path
    // could never equal.
    std::u16string target;
    if (!platform::ReadSymlink(places.programRoot + u"/" + kCurrentLink, target))
        return {};
    return target.find(u'/') == std::u16string::npos ? target : std::u16string();
}

// [SECTION] Unpacking

bool WriteMembers(const ProgramPackage& package, const std::u16string& folder, std::string& error)
{
    // Members are written in package order. The first failure stops the loop and leaves what was
    // written so far, so the caller passes a staging folder and removes it whole.
    for (const PackageMember& member : package.members) {
        const std::u16string path = folder + u"/" + Utf8ToUtf16(member.path);
        // The slash added above means rfind finds one. A package need not list its folders: for
        // `share/a/b` the folder `share/a` is made here even when no member names it.
        const std::u16string parent = path.substr(0, path.rfind(u'/'));
        if (!platform::MakeDirectories(parent, 0755)) {
            error = "cannot make the folder of " + member.path;
            return false;
        }
        bool ok = true;
        switch (member.kind) {
        case PackageMember::Kind::Folder:
            ok = platform::MakeDirectories(path, 0755);
            break;
        case PackageMember::Kind::Link:
            ok = platform::MakeSymlink(Utf8ToUtf16(member.linkTarget), path);
            break;
        case PackageMember::Kind::File:
            // Of the mode in the package only the execute bit counts: a file gets 0755 or 0644,
            // whatever else was recorded.
            ok = platform::WriteNewFile(path, member.data.data(), member.data.size(), member.executable ? 0755 : 0644);
            break;
        }
        if (!ok) {
            error = "cannot write " + member.path;
            return false;
        }
    }
    return true;
}

// [SECTION] Desktop integration

// A desktop entry's Exec value quotes a path with blanks or quotes.
std::string DesktopExecPath(const std::string& path)
{
    if (path.find_first_of(" \t\"'\\$`") == std::string::npos)
        return path;
    std::string quoted = "\"";
    for (char c : path) {
        // The value is unescaped twice, once as a string of the desktop entry and once as a quoted
        // argument, so a `$` needs two backslashes before it. `/home/a$b/x` becomes
        // `"/home/a\\$b/x"`; the first pass leaves `\$`, the second `$`.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += "\\\\";
        quoted += c;
    }
    return quoted + "\"";
}

// Replaces the file at `path` with the bytes in one step.
bool ReplaceFile(const std::u16string& path, const std::string& bytes)
{
    const std::u16string folder = path.substr(0, path.rfind(u'/'));
    if (!platform::MakeDirectories(folder, 0755))
        return false;
    // The temporary name lies in the target's own folder, so the rename stays within one file
    // system and a reader finds the old file or the new one, not half of it. A `.new` left by an
    // interrupted run is cleared first.
    const std::u16string temp = path + u".new";
    platform::RemoveTree(temp);
    if (!platform::WriteNewFile(temp, bytes.data(), bytes.size(), 0644))
        return false;
    if (!platform::RenamePath(temp, path)) {
        platform::RemoveTree(temp);
        return false;
    }
    return true;
}

// Runs one of the desktop's cache tools when it is installed; its result
// only tells whether the desktop noticed at once.
void RunDesktopTool(const char* tool, const std::u16string& folder)
{
    const std::string path = std::string("/usr/bin/") + tool;
    int pid = 0;
    int code = 0;
    // When the start fails there is no process to wait for, and nothing is reported: the desktop
    // file itself is already in place.
    if (platform::StartProgram({path, Utf16ToUtf8(folder)}, false, &pid))
        platform::WaitProgram(pid, 20000, code);
}

// Picks two members out of the package by their paths and writes them from memory, not from the
// unpacked copy. A package without them is no error. Failures go to `notes` and do not stop the
// loop.
void InstallDesktopFiles(const ProgramPackage& package, const InstallPlaces& places, std::string& notes)
{
    // This path runs through `current`, so the entry starts whichever version is installed and
    // stays valid after a switch.
    const std::string exec = DesktopExecPath(Utf16ToUtf8(places.ProgramFolder()) + "KZRQJ");
    for (const PackageMember& member : package.members) {
        if (member.kind != PackageMember::Kind::File)
            continue;
        if (member.path == "share/applications/kzrqj.desktop") {
            std::string text;
            std::size_t start = 0;
            // Copies the entry line by line and replaces each line that begins with `Exec=` whole,
            // arguments included. A last line without a line end gets one.
            while (start < member.data.size()) {
                std::size_t end = member.data.find('\n', start);
                if (end == std::string::npos)
                    end = member.data.size();
                std::string line = member.data.substr(start, end - start);
                if (line.rfind("Exec=", 0) == 0)
                    line = "Exec=" + exec + " %f";
                text += line + "\n";
                start = end + 1;
            }
            const std::u16string folder = places.dataFolder + u"/applications";
            if (ReplaceFile(folder + u"/kzrqj.desktop", text))
                RunDesktopTool("update-desktop-database", folder);
            else
                notes += "the desktop entry could not be installed; ";
        } else if (member.path == "share/mime/packages/kzrqj.xml") {
            // The file goes into `mime/packages`, but update-mime-database expects the `mime`
            // folder above it.
            const std::u16string folder = places.dataFolder + u"/mime";
            if (ReplaceFile(folder + u"/packages/kzrqj.xml", member.data))
                RunDesktopTool("update-mime-database", folder);
            else
                notes += "the file type could not be installed; ";
        }
    }
}

// Removes version folders other than the current one and the one before,
// and what interrupted installations left.
void RemoveOldVersions(const InstallPlaces& places, const std::u16string& current, const std::u16string& previous)
{
    // A leading dot is matched only by name: the staging folders are listed
    // on their own.
    std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(places.programRoot + u"/*");
    for (platform::DirectoryEntry& entry : platform::ListDirectory(places.programRoot + u"/.staging-*"))
        entries.push_back(std::move(entry));
    for (const platform::DirectoryEntry& entry : entries) {
        const std::u16string& name = entry.name;
        const bool leftover = name.rfind(u".staging-", 0) == 0;
        const bool version = ProgramPackageReader::IsVersionName(Utf16ToUtf8(name.substr(0, name.find(u'-'))));
        // What is neither a staging folder nor a version stays, `current` included. On a first
        // installation `previous` is empty and matches no entry.
        if (!entry.isDirectory || name == current || name == previous || (!leftover && !version))
            continue;
        platform::RemoveTree(places.programRoot + u"/" + name);
    }
}

} // namespace

InstallPlaces InstallPlaces::ForUser()
{
    InstallPlaces places;
    const std::u16string home = platform::UserHomeFolder();
    places.programRoot = home + u"/.local/opt/kzrqj";
    places.binFolder = home + u"/.local/bin";
    places.dataFolder = platform::AppDataFolder();
    return places;
}

// [SECTION] Installing

InstallOutcome InstallProgramPackage(std::u16string_view packagePath, const InstallPlaces& places,
                                     void (*progress)(const std::string& line))
{
    // The order keeps a failure away from the installed version: the package is checked in memory,
    // unpacked into a staging folder, renamed to its version folder, and only then does `current`
    // move.
    InstallOutcome outcome;
    Say(progress, "reading " + Utf16ToUtf8(packagePath));
    std::vector<std::uint8_t> bytes;
    if (platform::ReadWholeFile(packagePath, bytes, ProgramPackageReader::kMaxPackageBytes) !=
        platform::ReadFileResult::Ok) {
        outcome.status = InstallStatus::CannotRead;
        outcome.message = "cannot read the package " + Utf16ToUtf8(packagePath);
        return outcome;
    }
    ProgramPackage package;
    std::string error;
    if (!ProgramPackageReader::Read(bytes.data(), bytes.size(), package, error)) {
        outcome.status = InstallStatus::Damaged;
        outcome.message = "the package is refused: " + error;
        return outcome;
    }
    bytes = {};
    outcome.version = package.version;
    Say(progress, "package of version " + package.version + " checked");

    if (!platform::MakeDirectories(places.programRoot, 0755)) {
        outcome.status = InstallStatus::CannotWrite;
        outcome.message = "cannot make " + Utf16ToUtf8(places.programRoot);
        return outcome;
    }
    // Taken before `current` is read and held to the end. Without it two installers could choose
    // the same version folder, or one could remove the other's staging folder as a leftover.
    const int lock = platform::TakeFileLock(places.programRoot + u"/.install.lock");
    if (lock < 0) {
        outcome.status = InstallStatus::Busy;
        outcome.message = "another installation is running";
        return outcome;
    }
    // Gives the lock back on every return below, the early ones included.
    struct LockRelease {
        int fd;
        ~LockRelease() { platform::ReleaseFileLock(fd); }
    } release{lock};

    const std::u16string previous = CurrentFolderName(places);
    // Staging is made inside `programRoot` because a rename cannot cross file systems. Its mode is
    // set explicitly, as this very folder becomes the version folder.
    std::u16string staging;
    if (!platform::MakeTempFolder(places.programRoot, u".staging-", staging) ||
        !WriteMembers(package, staging, error) || !platform::SetMode(staging, 0755) || !platform::SyncFolder(staging)) {
        if (!staging.empty())
            platform::RemoveTree(staging);
        outcome.status = InstallStatus::CannotWrite;
        // Of the steps above only WriteMembers fills `error`; when another one failed it is empty
        // and the general text is used.
        outcome.message = error.empty() ? "cannot unpack into " + Utf16ToUtf8(places.programRoot) : error;
        return outcome;
    }

    // The version folder: its own name, unless the running installation
    // is that very version (a repair), which must not change under it.
    std::u16string name = Utf8ToUtf16(package.version);
    for (int n = 2; name == previous || platform::IsSymlink(places.programRoot + u"/" + name); ++n)
        name = Utf8ToUtf16(package.version) + u"-" + Utf8ToUtf16(std::to_string(n));
    const std::u16string folder = places.programRoot + u"/" + name;
    // A folder can still stand under the chosen name, such as the older twin of a repair. It has
    // to go first, since a rename onto a folder with content fails; the loop above made sure it is
    // not the current one.
    platform::RemoveTree(folder);
    if (!platform::RenamePath(staging, folder) || !platform::SyncFolder(places.programRoot)) {
        platform::RemoveTree(staging);
        outcome.status = InstallStatus::CannotWrite;
        outcome.message = "cannot move the new version into place";
        return outcome;
    }
    outcome.folder = folder;
    Say(progress, "unpacked into " + Utf16ToUtf8(folder));

    // The switch: from here on the new version is the installed one.
    if (!platform::ReplaceSymlink(name, places.programRoot + u"/" + kCurrentLink)) {
        // `name` differs from `previous`, so this cannot remove the version that was current.
        platform::RemoveTree(folder);
        outcome.status = InstallStatus::CannotWrite;
        outcome.message = "cannot switch " + Utf16ToUtf8(places.programRoot) + "/current";
        return outcome;
    }
    Say(progress, "switched to version " + package.version);

    // From here on a failure only adds to the notes and the status stays Ok, because the new
    // version is already the installed one.
    std::string notes;
    if (!platform::MakeDirectories(places.binFolder, 0755) ||
        !platform::ReplaceSymlink(places.ProgramFolder() + u"KZRQJ", places.binFolder + u"/kzrqj"))
        notes += Utf16ToUtf8(places.binFolder) + "/kzrqj is not a link of ours and was left as it is; ";
    InstallDesktopFiles(package, places, notes);
    const std::u16string programFolder = places.ProgramFolder();
    if (!RegWriteString(kAppSettingsSubKey, u"InstPath", programFolder.c_str()))
        notes += "InstPath could not be written; ";
    // Comes last and still under the lock, so a staging folder found now belongs to no running
    // installer.
    RemoveOldVersions(places, name, previous);
    outcome.message = notes;
    return outcome;
}
