/*
 * Checks path text, standard folders, whole-file reads and writes, and the opening of documents
 * and web addresses. Path functions run over tables that mix Windows and POSIX spellings, while
 * most file tests work on real files under the test home. For opening, a fixture replaces the
 * desktop and the message box by recorders, so a test can see what was handed over or which
 * message was shown. The recorders must be in place before OpenFileOrUrl is called and are taken
 * out after each test.
 */
#include "core/io/file_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "core/io/registry_settings.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/desktop.h"
#include "platform/windows/message_box.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

TEST(FilePaths, SplitAndComposeWindowsAndPosixPaths)
{
    // The folder keeps its last separator, so folder and name joined give the path again. The base
    // name loses only the last extension: layout.v2.kzrqj becomes layout.v2.
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* base;
        const char16_t* withBak;
    };
    // Both slashes separate, even mixed in one path, and a drive colon does so when no slash
    // follows. A dot in a folder name starts no extension, so dir.d\noext gets .bak added at its
    // end. An empty path gives just ".bak".
    const Case cases[] = {
        {u"C:\\a\\b.kzrqj", u"C:\\a\\", u"b.kzrqj", u"b", u"C:\\a\\b.bak"},
        {u"C:/data/file.txt", u"C:/data/", u"file.txt", u"file", u"C:/data/file.bak"},
        {u"/home/u/layout.v2.kzrqj", u"/home/u/", u"layout.v2.kzrqj", u"layout.v2", u"/home/u/layout.v2.bak"},
        {u"b.txt", u"", u"b.txt", u"b", u"b.bak"},
        {u"C:noslash.txt", u"C:", u"noslash.txt", u"noslash", u"C:noslash.bak"},
        {u"dir.d\\noext", u"dir.d\\", u"noext", u"noext", u"dir.d\\noext.bak"},
        {u"/mixed\\sep/x.y", u"/mixed\\sep/", u"x.y", u"x", u"/mixed\\sep/x.bak"},
        {u"", u"", u"", u"", u".bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToNativePath(c.path));
        char16_t buffer[kMaxPathChars];
        ASSERT_TRUE(GetFileFolder(buffer, kMaxPathChars, c.path));
        EXPECT_EQ(std::u16string(buffer), c.folder);
        // The form that returns a string has to agree with the one that fills a buffer.
        EXPECT_EQ(GetFileFolder(c.path), c.folder);
        ASSERT_TRUE(GetFileName(buffer, kMaxPathChars, c.path));
        EXPECT_EQ(std::u16string(buffer), c.name);
        ASSERT_TRUE(GetFileBaseName(buffer, kMaxPathChars, c.path));
        EXPECT_EQ(std::u16string(buffer), c.base);
        EXPECT_EQ(GetFileBaseName(c.path), c.base);
        // The new extension is passed without its dot, unlike in HasFileExtension, which wants the
        // dot.
        ASSERT_TRUE(ChangeFileExtension(buffer, kMaxPathChars, c.path, u"bak"));
        EXPECT_EQ(std::u16string(buffer), c.withBak);
    }
    // A result that does not fit leaves an empty text.
    char16_t small[6] = u"xxxxx";
    // "b.kzrqj" needs 8 units with its NUL and the buffer has 6. "b.txt" below needs exactly 6 and
    // fits.
    EXPECT_FALSE(GetFileName(small, 6, u"C:\\a\\b.kzrqj"));
    EXPECT_EQ(small[0], 0);
    EXPECT_TRUE(GetFileName(small, 6, u"C:\\a\\b.txt"));
}

TEST(FilePaths, ExtensionTestIgnoresCase)
{
    EXPECT_TRUE(HasFileExtension(u"x.KZRQJ", u".kzrqj"));
    // The dot belongs to the folder, so this file has no extension, and an empty extension matches
    // only such a name.
    EXPECT_TRUE(HasFileExtension(u"C:\\a.b\\noext", u""));
    EXPECT_FALSE(HasFileExtension(u"x.kzrqj", u""));
    EXPECT_FALSE(HasFileExtension(u"x.kzrqj", u"kzrqj"));
    // Only the last extension counts, so a backup copy is not taken for the original type.
    EXPECT_FALSE(HasFileExtension(u"x.kzrqj.bak", u".kzrqj"));
}

TEST(FilePaths, NameCharactersAndForwardSlashes)
{
    std::u16string name = u"x/y:z#1*\\";
    // Each unwanted character becomes one underscore, so the length stays the same: 9 characters
    // in, 9 out.
    ReplaceFileNameChars(name);
    EXPECT_EQ(name, u"x_y_z_1__");

    char16_t out[kMaxPathChars];
    ToForwardSlashes(out, u"C:\\a\\b/c");
    EXPECT_EQ(std::u16string(out), u"C:/a/b/c");
    const std::u16string tooLong(300, u'\\');
    // A path that is too long is cut, not refused: 259 of the 300 characters arrive, each one
    // converted. There is no result to check, so the caller is not told of the cut.
    ToForwardSlashes(out, tooLong.c_str());
    EXPECT_EQ(std::u16string(out), std::u16string(259, u'/'));

    struct CutCase {
        const char16_t* path;
        bool result;
        const char16_t* after;
    };
    // The separator stays when the name is cut, and a path that ends in one has nothing to cut. A
    // file directly under the root, "/file", is left whole, as is a bare name. Where the result is
    // false the text is unchanged.
    const CutCase cuts[] = {
        {u"C:/data/file.txt", true, u"C:/data/"},
        {u"C:\\data\\file.txt", true, u"C:\\data\\"},
        {u"C:/data/", false, u"C:/data/"},
        {u"/file", false, u"/file"},
        {u"file", false, u"file"},
        {u"", false, u""},
    };
    for (const CutCase& c : cuts) {
        char16_t path[kMaxPathChars];
        std::u16string(c.path).copy(path, kMaxPathChars);
        // std::u16string::copy writes no NUL, so the end is set by hand. The loop over slashes
        // below relies on a zero-filled array instead.
        path[std::u16string(c.path).size()] = 0;
        EXPECT_EQ(CutFileName(path), c.result) << platform::ToNativePath(c.path);
        EXPECT_EQ(std::u16string(path), c.after);
    }

    struct SlashCase {
        std::u16string path, after;
    };
    // The slash is added once and not after a path with an extension, such as C:/data.old. An
    // empty path becomes "/", which is the root folder. A text of 257 characters grows to 258, but
    // one of 258 is left without a slash, so callers cannot count on one being there for very long
    // paths.
    const SlashCase slashes[] = {
        {u"C:/data", u"C:/data/"},
        {u"C:/data/", u"C:/data/"},
        {u"C:/data.old", u"C:/data.old"},
        {u"", u"/"},
        {std::u16string(257, u'a'), std::u16string(257, u'a') + u"/"},
        {std::u16string(258, u'a'), std::u16string(258, u'a')},
    };
    for (const SlashCase& c : slashes) {
        char16_t path[kMaxPathChars] = {};
        c.path.copy(path, kMaxPathChars);
        AppendFolderSlash(path);
        EXPECT_EQ(std::u16string(path), c.after);
    }
}

TEST(FilePaths, FoldersAndProgramPath)
{
    char16_t buffer[kMaxPathChars];
    ASSERT_TRUE(GetAppDataFolder(buffer));
    EXPECT_EQ(std::u16string(buffer), kzr_test::ToU16(kzr_test::TestHome() / ".local/share"));
    ASSERT_TRUE(GetDocumentsFolder(buffer));
    EXPECT_EQ(std::u16string(buffer), kzr_test::ToU16(kzr_test::TestHome() / "Documents"));
    ASSERT_TRUE(GetModuleFolder(buffer, kMaxPathChars));
    EXPECT_EQ(std::u16string(buffer), platform::ProgramFolder());

    // InitAppPath does two things: it sets what GetAppPath returns, and it stores the same folder
    // as AppPath in the settings. The default of the read below is empty, so a missing value would
    // not pass.
    InitAppPath(u"KZRQJ");
    EXPECT_EQ(std::u16string(GetAppPath()), platform::ProgramFolder());
    EXPECT_EQ(RegReadWString(u"KZRQJ", u"AppPath", u""), platform::ProgramFolder());
}

TEST(FilePaths, ExistenceTests)
{
    const fs::path home = kzr_test::TestHome();
    kzr_test::WriteFileBytes(home / "file.txt", "x");
    const std::u16string folder = kzr_test::ToU16(home);
    EXPECT_TRUE(FolderExists(folder.c_str()));
    // A trailing separator of either kind is accepted, so a folder text from GetFileFolder can be
    // passed on as it is.
    EXPECT_TRUE(FolderExists((folder + u"\\").c_str()));
    EXPECT_TRUE(FolderExists((folder + u"/").c_str()));
    // The two tests tell the kinds apart: an existing file is no folder, and two lines below an
    // existing folder is no file.
    EXPECT_FALSE(FolderExists(kzr_test::ToU16(home / "file.txt").c_str()));
    EXPECT_TRUE(FileExists(kzr_test::ToU16(home / "file.txt").c_str()));
    EXPECT_FALSE(FileExists(folder.c_str()));
    EXPECT_FALSE(FileExists(kzr_test::ToU16(home / "none").c_str()));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_FALSE(FolderExists(u""));
    EXPECT_FALSE(FileExists(nullptr));
}

TEST(FilePaths, TempFilePathIsCreatedAtomically)
{
    char16_t a[kMaxPathChars], b[kMaxPathChars];
    ASSERT_TRUE(MakeTempFilePath(a, kMaxPathChars, u"png"));
    // The first file still exists at this point, so the second call has to find another name.
    ASSERT_TRUE(MakeTempFilePath(b, kMaxPathChars, u"png"));
    EXPECT_NE(std::u16string(a), std::u16string(b));
    EXPECT_TRUE(HasFileExtension(a, u".png"));
    EXPECT_EQ(GetFileBaseName(a).rfind(u"tag", 0), 0u);
    // TempFolder has no slash at its end; the temporary path puts one between folder and name.
    EXPECT_EQ(GetFileFolder(a), platform::TempFolder() + u"/");
    EXPECT_TRUE(FileExists(a)); // the name is taken until the caller replaces the file
    char16_t small[8];
    // Eight units cannot hold the folder and the name, and the failure leaves an empty text, not a
    // cut path.
    EXPECT_FALSE(MakeTempFilePath(small, 8, u"png"));
    EXPECT_EQ(small[0], 0);
}

TEST(FilePaths, WholeFiles)
{
    const fs::path home = kzr_test::TestHome();
    const std::u16string path = kzr_test::ToU16(home / "data.bin");
    // Holds a CR LF pair, a lone CR and a NUL, so any text conversion in the byte functions would
    // show.
    const std::vector<std::uint8_t> bytes = {'a', '\r', '\n', 'b', '\r', 'c', '\n', 0};
    ASSERT_TRUE(SaveFileBytes(path.c_str(), bytes));
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(LoadFileBytes(path.c_str(), back));
    EXPECT_EQ(back, bytes);
    std::uint32_t size = 0;
    auto buffer = LoadFileBuffer(path.c_str(), size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.get(), buffer.get() + size), bytes);
    std::string text;
    ASSERT_TRUE(LoadTextFile(path.c_str(), text));
    // Only the CR LF pair becomes LF; the lone CR and the NUL stay, so 8 bytes become 7. The
    // length is given because the text contains a NUL.
    EXPECT_EQ(text, std::string("a\nb\rc\n\0", 7));

    // The 9 bytes are one kana (3), CR LF (2) and an emoji (4). They load as 4 UTF-16 units, as
    // the emoji takes a surrogate pair.
    ASSERT_TRUE(SaveFileData(path.c_str(), "\xE3\x83\xAC\r\n\xF0\x9F\x98\x80", 9));
    std::u16string wide;
    ASSERT_TRUE(LoadUtf8TextFile(path.c_str(), wide));
    EXPECT_EQ(wide, u"\u30EC\n\U0001F600");

    // Null data is allowed with size 0 and leaves an empty file. Loading that gives a non-null
    // buffer, so null stands for failure alone and callers must look at size for emptiness.
    ASSERT_TRUE(SaveFileData(path.c_str(), nullptr, 0));
    buffer = LoadFileBuffer(path.c_str(), size);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(LoadFileBuffer(kzr_test::ToU16(home / "none").c_str(), size), nullptr);
    EXPECT_FALSE(LoadFileBytes(kzr_test::ToU16(home / "none").c_str(), back));
    EXPECT_FALSE(LoadTextFile(kzr_test::ToU16(home).c_str(), text));
    // Missing parent folders are not created; saving below them fails.
    EXPECT_FALSE(SaveFileBytes(kzr_test::ToU16(home / "no/such/x").c_str(), bytes));
}

TEST(FilePaths, LoadFileBufferRefusesFilesOf512MiB)
{
    const fs::path big = kzr_test::TestHome() / "big.bin";
    {
        std::ofstream(big, std::ios::binary);
    }
    fs::resize_file(big, 600u << 20); // sparse: no real data written
    // Starts at 1 to show that a refused load sets the size to 0.
    std::uint32_t size = 1;
    EXPECT_EQ(LoadFileBuffer(kzr_test::ToU16(big).c_str(), size), nullptr);
    EXPECT_EQ(size, 0u);
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(LoadFileBytes(kzr_test::ToU16(big).c_str(), bytes));
    // The limit itself is refused as well: a file must be smaller than kMaxWholeFileSize to be
    // loaded.
    fs::resize_file(big, kMaxWholeFileSize);
    EXPECT_EQ(LoadFileBuffer(kzr_test::ToU16(big).c_str(), size), nullptr);
    fs::remove(big);
}

// These are outside the fixture because CaptureMessageBox is a free function and cannot reach its
// members. SetUp empties them, since they outlive each test.
std::vector<std::u16string> messages, captions;

// Answers at once, so no test waits for a user. The owner must be null because the tests below
// pass nullptr to OpenFileOrUrl.
int CaptureMessageBox(const void* owner, std::u16string_view text, std::u16string_view caption, unsigned type)
{
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(type, platform::MB_OK);
    messages.emplace_back(text);
    captions.emplace_back(caption);
    return platform::IDOK;
}

// Every text that reaches OpenFileOrUrl, and what the desktop is asked.
class OpenFileOrUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages.clear();
        captions.clear();
        platform::SetDesktopHandlers({
            [this](const std::string& url) {
                urls.push_back(url);
                return opens;
            },
            [this](const std::string& path) {
                documents.push_back(path);
                return opens;
            },
        });
        platform::SetMessageBoxFunction(&CaptureMessageBox);
    }
    // The desktop handlers hold a pointer to this fixture, so they must be removed before it is
    // destroyed.
    void TearDown() override
    {
        platform::SetDesktopHandlers({});
        platform::SetMessageBoxFunction(nullptr);
    }

    std::vector<std::string> urls, documents;
    // What the recorders answer: false plays a desktop that could not open the item.
    bool opens = true;
};

const std::u16string kNoBrowserText =
    u"WWWブラウザーが見つかりません。\nデスクトップのWWWブラウザーをインストールしてください。";

TEST_F(OpenFileOrUrlTest, DispatchTable)
{
    const fs::path home = kzr_test::TestHome();
    kzr_test::WriteFileBytes(home / "doc.html", "<p>");
    kzr_test::WriteFileBytes(home / "run.sh", "#!/bin/sh\ntouch pwned\n");
    fs::permissions(home / "run.sh", fs::perms::owner_all);
    kzr_test::WriteFileBytes(home / "app.desktop", "[Desktop Entry]\nExec=xterm\n");
    const std::u16string folder = kzr_test::ToU16(home);

    // Url and Document mean success without a message. The other three mean a false result and
    // exactly one message, with nothing handed to the desktop.
    enum Expect { Url, Document, FileMissing, PathMissing, Refused };
    struct Case {
        std::u16string text;
        Expect expect;
    };
    const Case cases[] = {
        {u"http://example.com/manual", Url},
        {u"https://example.com/a?b=c", Url},
        {u"HTTPS://example.com/", Url},
        {folder + u"/doc.html", Document},
        {folder + u"\\doc.html", Document},
        {u"file://" + folder + u"/doc.html", PathMissing}, // relative to the program folder
        {u"/bin/sh http://x", PathMissing},
        {u"javascript:alert(1) https://x", PathMissing},
        {u"no_such_file.html", FileMissing},
        {u"ftp://example.com/x", PathMissing},
        {folder + u"/missing.html", FileMissing},
        {folder + u"/nofolder/x.html", PathMissing},
        {u"/bin/sh", Refused},
        {folder + u"/run.sh", Refused},
        {folder + u"/app.desktop", Refused},
        {folder, Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToNativePath(c.text));
        urls.clear();
        documents.clear();
        messages.clear();
        captions.clear();
        const bool opened = OpenFileOrUrl(c.text.c_str(), nullptr);
        EXPECT_EQ(opened, c.expect == Url || c.expect == Document);
        EXPECT_EQ(urls.size(), c.expect == Url ? 1u : 0u);
        if (c.expect == Url) {
            // The address goes out as it was written: HTTPS stays in capitals.
            EXPECT_EQ(urls[0], platform::ToNativePath(c.text));
        }
        EXPECT_EQ(documents.size(), c.expect == Document ? 1u : 0u);
        if (c.expect == Document) {
            // The spelling with a backslash must arrive as the same native path.
            EXPECT_EQ(documents[0], (home / "doc.html").string());
        }
        // A file that is not opened is named with its place.
        const std::u16string refused = kNoBrowserText + u"\n\nファイルは次の場所にあります：\n" +
                                       platform::FromNativePath(platform::ToNativePath(c.text));
        const std::u16string message = c.expect == FileMissing   ? u"指定ファイルが見つかりません。"
                                       : c.expect == PathMissing ? u"指定パスが見つかりません。"
                                       : c.expect == Refused     ? refused
                                                                 : u"";
        // ASSERT stops the test here, as messages[0] below must not be read from an empty list.
        ASSERT_EQ(messages.size(), message.empty() ? 0u : 1u);
        if (!message.empty()) {
            EXPECT_EQ(messages[0], message);
            EXPECT_EQ(captions[0], u"WEB SERVICE");
        }
    }
    EXPECT_FALSE(fs::exists(home / "pwned"));
}

TEST_F(OpenFileOrUrlTest, RelativePathsAreUnderTheProgramFolderAndFailuresAreShown)
{
    const std::u16string programFolder = GetAppPath();
    // The name is appended directly, so GetAppPath has to end in a separator.
    const fs::path manual = platform::ToNativePath(programFolder + u"manual_test_dir");
    fs::create_directories(manual);
    kzr_test::WriteFileBytes(manual / "index.html", "<p>");
    EXPECT_TRUE(OpenFileOrUrl(u"manual_test_dir\\index.html", nullptr));
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0], (manual / "index.html").string());

    // From here the recorders still note each request but report failure, which must turn into a
    // false result and a message.
    opens = false;
    EXPECT_FALSE(OpenFileOrUrl(u"https://example.com", nullptr));
    EXPECT_FALSE(OpenFileOrUrl(u"manual_test_dir/index.html", nullptr));
    ASSERT_EQ(messages.size(), 2u);
    // Without a browser the user learns what to install (nothing that only
    // holds on another system) and where the page is.
    EXPECT_EQ(messages[0], kNoBrowserText);
    EXPECT_EQ(messages[1], kNoBrowserText + u"\n\nファイルは次の場所にあります：\n" +
                               platform::FromNativePath((manual / "index.html").string()));
    // This folder was made in the program folder and not in the test home, so the test removes it
    // itself.
    fs::remove_all(manual);
}

} // namespace
