/*
 * Checks the platform path and file functions against real files on disk. Fixtures are built with
 * std::filesystem and the kzr_test helpers under TestHome(), turned into UTF-16 with ToU16 and
 * passed to the function being tested. The outcome is then compared with a fixed value, with the
 * disk itself or with the bytes read back. The tests share the process environment and its modes,
 * so a step that unsets a variable or takes away a permission is followed by one that puts it
 * back.
 */
#include "platform/files/file.h"
#include "platform/files/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

TEST(Paths, BackslashesBecomeSlashesAndTextStaysUtf8)
{
    // The drive prefix is ordinary text here: only the separators change, and a slash that is
    // already there stays.
    EXPECT_EQ(platform::ToNativePath(u"C:\\a\\b/c.txt"), "C:/a/b/c.txt");
    // Each katakana letter becomes three UTF-8 bytes: U+30EC gives E3 83 AC and U+30A4 gives E3 82
    // A4.
    EXPECT_EQ(platform::ToNativePath(u"/home/\u30EC\u30A4\\x"), "/home/\xE3\x83\xAC\xE3\x82\xA4/x");
    EXPECT_EQ(platform::FromNativePath("/tmp/\xE3\x83\xAC"), u"/tmp/\u30EC");
}

TEST(Paths, FoldersFollowXdgVariables)
{
    const fs::path home = kzr_test::TestHome();
    // These folders come back without a trailing slash, unlike ProgramFolder, so callers must add
    // a separator before a file name.
    EXPECT_EQ(platform::AppDataFolder(), kzr_test::ToU16(home / ".local/share"));
    EXPECT_EQ(platform::ConfigFolder(), kzr_test::ToU16(home / ".config"));
    EXPECT_EQ(platform::DocumentsFolder(), kzr_test::ToU16(home / "Documents"));
    EXPECT_EQ(platform::TempFolder(), kzr_test::ToU16(home / "tmp"));

    // Without the variable, the user-dirs file decides.
    const char* saved = std::getenv("XDG_DESKTOP_DIR");
    unsetenv("XDG_DESKTOP_DIR");
    // To give home/Schreibtisch the lookup has to skip the comment line, drop the quotes and
    // expand $HOME.
    kzr_test::WriteFileBytes(home / ".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(platform::DesktopFolder(), kzr_test::ToU16(home / "Schreibtisch"));
    // With neither the variable nor the file, the answer falls back to Desktop under the home.
    fs::remove(home / ".config/user-dirs.dirs");
    EXPECT_EQ(platform::DesktopFolder(), kzr_test::ToU16(home / "Desktop"));
    // A null pointer means the variable was unset at the start, so there is nothing to put back.
    if (saved)
        setenv("XDG_DESKTOP_DIR", saved, 1);
}

TEST(Paths, ProgramFolderIsTheTestExecutablesFolder)
{
    const std::u16string folder = platform::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), u'/');
    // rfind with position 0 can match only at the start, so this is a prefix test. The folder ends
    // in a slash, so the match also ends at a whole path component.
    EXPECT_EQ(platform::ProgramFilePath().rfind(folder, 0), 0u);
    EXPECT_TRUE(platform::IsDirectory(folder));
    EXPECT_TRUE(platform::IsRegularFile(platform::ProgramFilePath()));
}

TEST(Paths, ExistenceTests)
{
    const fs::path home = kzr_test::TestHome();
    kzr_test::WriteFileBytes(home / "file.txt", "x");
    EXPECT_TRUE(platform::PathExists(kzr_test::ToU16(home / "file.txt")));
    EXPECT_TRUE(platform::IsRegularFile(kzr_test::ToU16(home / "file.txt")));
    EXPECT_FALSE(platform::IsDirectory(kzr_test::ToU16(home / "file.txt")));
    EXPECT_TRUE(platform::IsDirectory(kzr_test::ToU16(home)));
    // A trailing backslash must be accepted as a separator and not taken as part of the folder's
    // name.
    EXPECT_TRUE(platform::IsDirectory(kzr_test::ToU16(home) + u"\\"));
    EXPECT_FALSE(platform::IsRegularFile(kzr_test::ToU16(home)));
    EXPECT_FALSE(platform::PathExists(kzr_test::ToU16(home / "missing")));
    // The empty path names nothing; it must not stand for the current folder.
    EXPECT_FALSE(platform::PathExists(u""));

    EXPECT_TRUE(platform::IsWritableFolder(kzr_test::ToU16(home)));
    // The file can be written, but it is not a folder, so write permission alone does not decide
    // the answer.
    EXPECT_FALSE(platform::IsWritableFolder(kzr_test::ToU16(home / "file.txt")));
    EXPECT_FALSE(platform::IsWritableFolder(kzr_test::ToU16(home / "missing")));
    // Root may write anywhere; the mode only counts for other users.
    if (geteuid() != 0) {
        fs::create_directories(home / "read-only");
        // Read and execute let the owner list and enter the folder but not create entries in it.
        fs::permissions(home / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(platform::IsWritableFolder(kzr_test::ToU16(home / "read-only")));
        fs::permissions(home / "read-only", fs::perms::owner_all);
    }
}

TEST(Paths, MakeDirectoriesCreatesEveryLevel)
{
    const fs::path home = kzr_test::TestHome();
    // Three levels are missing, the separators are mixed and the path ends in one; none of this
    // may stop the creation.
    EXPECT_TRUE(platform::MakeDirectories(kzr_test::ToU16(home) + u"\\a\\b/c\\"));
    EXPECT_TRUE(fs::is_directory(home / "a/b/c"));
    EXPECT_TRUE(platform::MakeDirectories(kzr_test::ToU16(home / "a/b/c"))); // already there
    kzr_test::WriteFileBytes(home / "plain", "x");
    // A regular file stands where a parent folder is needed, so no folder can be made below it.
    EXPECT_FALSE(platform::MakeDirectories(kzr_test::ToU16(home / "plain/sub")));
    EXPECT_FALSE(platform::MakeDirectories(u""));
}

TEST(Paths, TempFilesAreCreatedPrivateAndUnique)
{
    const std::u16string folder = platform::TempFolder();
    std::u16string a, b;
    ASSERT_TRUE(platform::CreateTempFile(folder, u"tag", u".kzrqj", a));
    // The same folder, tag and suffix again: the first file still exists, so the name must differ
    // in the part between them.
    ASSERT_TRUE(platform::CreateTempFile(folder, u"tag", u".kzrqj", b));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(folder + u"/tag", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 6), u".kzrqj");
    struct stat st {};
    ASSERT_EQ(stat(platform::ToNativePath(a).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    std::u16string none;
    // The folder has to exist beforehand; it is not created on demand.
    EXPECT_FALSE(platform::CreateTempFile(folder + u"/missing", u"tag", u".x", none));
}

TEST(Paths, ListDirectoryMatchesPatternWithoutCase)
{
    const fs::path dir = kzr_test::TestHome() / "language";
    // A folder whose name fits the pattern, to show that folders are listed along with files.
    fs::create_directories(dir / "sub.xml");
    kzr_test::WriteFileBytes(dir / "en.xml", "1");
    kzr_test::WriteFileBytes(dir / "DE.XML", "12");
    kzr_test::WriteFileBytes(dir / "readme.txt", "x");
    kzr_test::WriteFileBytes(dir / ".hidden.xml", "x");
    // The last path component is the pattern. Of the five entries three remain: readme.txt does
    // not fit, and .hidden.xml is left out although its ending does.
    auto entries = platform::ListDirectory(kzr_test::ToU16(dir) + u"\\*.xml");
    ASSERT_EQ(entries.size(), 3u);
    // Entries are checked by index, so the list must be in name order; the file system itself
    // promises no order.
    EXPECT_EQ(entries[0].name, u"DE.XML");
    EXPECT_EQ(entries[0].size, 2u);
    EXPECT_EQ(entries[1].name, u"en.xml");
    EXPECT_EQ(entries[2].name, u"sub.xml");
    EXPECT_TRUE(entries[2].isDirectory);
    // The question mark stands for one character, so en.xml fits and DE.XML does not.
    EXPECT_EQ(platform::ListDirectory(kzr_test::ToU16(dir) + u"/e?.xml").size(), 1u);
    EXPECT_TRUE(platform::ListDirectory(kzr_test::ToU16(dir / "nothing") + u"/*.xml").empty());
}

TEST(Paths, CopyMoveAndRemove)
{
    const fs::path home = kzr_test::TestHome();
    kzr_test::WriteFileBytes(home / "src.bin", "source");
    kzr_test::WriteFileBytes(home / "other.bin", "other");
    // The last argument permits overwriting. Without it an existing target makes the copy fail,
    // and the read below shows the target's bytes were left alone.
    EXPECT_FALSE(platform::CopyFile(kzr_test::ToU16(home / "src.bin"), kzr_test::ToU16(home / "other.bin"), false));
    std::vector<std::uint8_t> data;
    ASSERT_EQ(platform::ReadWholeFile(kzr_test::ToU16(home / "other.bin"), data, 100), platform::ReadFileResult::Ok);
    EXPECT_EQ(std::string(data.begin(), data.end()), "other");
    EXPECT_TRUE(platform::CopyFile(kzr_test::ToU16(home / "src.bin"), kzr_test::ToU16(home / "other.bin"), true));
    // data still holds the earlier bytes, so the read must replace them and not append.
    ASSERT_EQ(platform::ReadWholeFile(kzr_test::ToU16(home / "other.bin"), data, 100), platform::ReadFileResult::Ok);
    EXPECT_EQ(std::string(data.begin(), data.end()), "source");
    EXPECT_FALSE(platform::CopyFile(kzr_test::ToU16(home / "missing"), kzr_test::ToU16(home / "x"), true));

    EXPECT_TRUE(platform::MoveFile(kzr_test::ToU16(home / "src.bin"), kzr_test::ToU16(home / "moved.bin")));
    EXPECT_FALSE(fs::exists(home / "src.bin"));
    EXPECT_TRUE(fs::exists(home / "moved.bin"));
    EXPECT_TRUE(platform::RemoveFile(kzr_test::ToU16(home / "moved.bin")));
    EXPECT_FALSE(platform::RemoveFile(kzr_test::ToU16(home / "moved.bin")));
    // No entry whose name starts with .copy may remain after the copies, whether they succeeded or
    // failed.
    EXPECT_EQ(platform::ListDirectory(kzr_test::ToU16(home) + u"/.copy*").size(), 0u);
}

TEST(Paths, WholeFileReadWriteAndLimit)
{
    const fs::path home = kzr_test::TestHome();
    const std::u16string path = kzr_test::ToU16(home / "whole.bin");
    // A zero byte, 0xFF and a line ending would be cut or changed by string or text handling, so
    // equality shows the bytes pass through as they are.
    const std::uint8_t bytes[] = {0, 1, 2, 0xFF, '\r', '\n'};
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes, sizeof bytes));
    std::vector<std::uint8_t> data;
    ASSERT_EQ(platform::ReadWholeFile(path, data, 1000), platform::ReadFileResult::Ok);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0, 1, 2, 0xFF, '\r', '\n'}));
    // The limit is exclusive: the six-byte file is refused at 6 and read at 7. A refusal also
    // empties the vector, which held the bytes of the read before.
    EXPECT_EQ(platform::ReadWholeFile(path, data, 6), platform::ReadFileResult::TooLarge);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(platform::ReadWholeFile(path, data, 7), platform::ReadFileResult::Ok);
    // Linux lets open() succeed on a folder for reading, so a folder needs its own rejection to be
    // reported as CannotOpen.
    EXPECT_EQ(platform::ReadWholeFile(kzr_test::ToU16(home), data, 7), platform::ReadFileResult::CannotOpen);
    EXPECT_EQ(platform::ReadWholeFile(kzr_test::ToU16(home / "none"), data, 7), platform::ReadFileResult::CannotOpen);

    // A null pointer is valid with length 0, and the write must cut the old six bytes down to an
    // empty file.
    ASSERT_TRUE(platform::WriteWholeFile(path, nullptr, 0));
    ASSERT_EQ(platform::ReadWholeFile(path, data, 1), platform::ReadFileResult::Ok);
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(platform::WriteWholeFile(kzr_test::ToU16(home / "no/such/folder/f"), bytes, 1));
}

} // namespace

namespace {

TEST(Paths, WholeFileIntoOneAllocation)
{
    const fs::path file = kzr_test::TestHome() / "alloc.bin";
    kzr_test::WriteFileBytes(file, "abcdef");
    std::unique_ptr<std::uint8_t[]> data;
    // A starting value no read here produces, so the check for 6 shows that the call set it.
    std::size_t size = 99;
    ASSERT_EQ(platform::ReadWholeFile(kzr_test::ToU16(file), data, size, 7), platform::ReadFileResult::Ok);
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), size), "abcdef");
    EXPECT_EQ(platform::ReadWholeFile(kzr_test::ToU16(file), data, size, 6), platform::ReadFileResult::TooLarge);
    // The buffer from the successful read must be gone after a failed one, so callers cannot
    // mistake old bytes for new.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(platform::ReadWholeFile(kzr_test::ToU16(file / "x"), data, size, 6),
              platform::ReadFileResult::CannotOpen);
    kzr_test::WriteFileBytes(file, "");
    ASSERT_EQ(platform::ReadWholeFile(kzr_test::ToU16(file), data, size, 6), platform::ReadFileResult::Ok);
    EXPECT_EQ(size, 0u);
    // An empty file still yields a buffer, which lets a null pointer mean failure and nothing
    // else.
    EXPECT_NE(data, nullptr);
}

TEST(Paths, WholeFileFromAPipeAndCopyKeepsTheMode)
{
    const fs::path home = kzr_test::TestHome();
    const fs::path fifo = home / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a named pipe waits for the other end, so the writer needs its own thread. A pipe
    // also has no size to ask for in advance, so the reader must go on until the end of the data.
    std::thread writer([&] { kzr_test::WriteFileBytes(fifo, "piped"); });
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    EXPECT_EQ(platform::ReadWholeFile(kzr_test::ToU16(fifo), data, size, 100), platform::ReadFileResult::Ok);
    // Join only after the read: the writer cannot finish until a reader has opened the pipe.
    writer.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), size), "piped");

    kzr_test::WriteFileBytes(home / "ro.bin", "kept");
    // A mode that newly created files do not normally get, so finding 0440 on the copy shows it
    // came from the source.
    ASSERT_EQ(::chmod((home / "ro.bin").c_str(), 0440), 0);
    ASSERT_TRUE(platform::CopyFile(kzr_test::ToU16(home / "ro.bin"), kzr_test::ToU16(home / "ro2.bin"), false));
    struct stat st {};
    ASSERT_EQ(::stat((home / "ro2.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(platform::ReadWholeFile(kzr_test::ToU16(home / "ro2.bin"), bytes, 100), platform::ReadFileResult::Ok);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kept");
}

} // namespace
