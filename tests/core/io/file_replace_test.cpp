// Whole-file replacement: the new bytes take the path in one step, a failed
// write leaves the old file, and the digest reported is of the bytes written.
#include "core/io/file_replace.h"

#include <gtest/gtest.h>

#include "core/io/disk_file.h"
#include "platform/encoding/sha256.h"
#include "support/file_bytes.h"

namespace {

TEST(FileReplace, TheDigestIsOfTheBytesWrittenAndAFailedWriteKeepsTheOldFile)
{
    const std::filesystem::path path = kzr_test::TestFile("replaced.bin");
    kzr_test::WriteFileBytes(path, std::string("old"));
    // More than one buffer of the file layer.
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    std::string digest;
    ASSERT_TRUE(WriteFileReplacing(
        path.u16string(), [&](CDiskFile& file) { return file.WriteBytes(bytes.data(), bytes.size()) == bytes.size(); },
        digest));
    EXPECT_EQ(kzr_test::ReadFileBytes(path), bytes);
    EXPECT_EQ(digest, platform::Sha256Hex(bytes.data(), bytes.size()));

    std::string none = "untouched";
    EXPECT_FALSE(WriteFileReplacing(
        path.u16string(), [](CDiskFile& file) { return file.WriteBytes("cut", 3) == 3 && false; }, none));
    EXPECT_EQ(kzr_test::ReadFileBytes(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

} // namespace
