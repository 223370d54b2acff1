/*
 * Checks which texts count as web addresses and which files may be opened as documents, then that
 * the two open calls return false in a test process. The document checks run on small files made
 * in the test home, so each refusal has its own cause: mode, extension, being a folder, or not
 * existing.
 */
#include "platform/system/desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

TEST(Desktop, OnlyHttpAndHttpsAreWebUrls)
{
    struct Case {
        const char16_t* text;
        bool url;
    };
    // The scheme matches in either case but must stand at the very start, something must follow
    // the slashes, and a space or line break anywhere refuses the text.
    const Case cases[] = {
        {u"http://a", true},       {u"https://a/b?c", true},          {u"HtTpS://a", true},  {u"http://", false},
        {u"ftp://a", false},       {u"file:///etc/passwd", false},    {u" http://a", false}, {u"http://a b", false},
        {u"http://a\n--x", false}, {u"javascript:x//http://", false}, {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsWebUrl(c.text), c.url) << platform::ToNativePath(c.text);
}

TEST(Desktop, ProgramsAndLaunchersAreNeverDocuments)
{
    const fs::path home = kzr_test::TestHome();
    std::ofstream(home / "doc.pdf") << "x";
    std::ofstream(home / "tool") << "x";
    fs::permissions(home / "tool", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream(home / "x.DESKTOP") << "x";
    EXPECT_TRUE(platform::IsOpenableDocument(kzr_test::ToU16(home / "doc.pdf")));
    EXPECT_FALSE(platform::IsOpenableDocument(kzr_test::ToU16(home / "tool")));
    // This file has no execute permission, so it is the extension that refuses it, in capitals as
    // well.
    EXPECT_FALSE(platform::IsOpenableDocument(kzr_test::ToU16(home / "x.DESKTOP")));
    EXPECT_FALSE(platform::IsOpenableDocument(kzr_test::ToU16(home)));
    EXPECT_FALSE(platform::IsOpenableDocument(kzr_test::ToU16(home / "none.pdf")));
    EXPECT_FALSE(platform::IsOpenableDocument(platform::ProgramFilePath()));

    // Without a running application the real handlers decline quietly.
    EXPECT_FALSE(platform::OpenWebUrl(u"https://example.com/"));
    EXPECT_FALSE(platform::OpenDocument(kzr_test::ToU16(home / "doc.pdf")));
    EXPECT_FALSE(platform::OpenDocument(u"/bin/sh"));
}

} // namespace
