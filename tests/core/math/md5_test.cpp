/*
 * Checks MD5 digests made in two ways: from a whole buffer at construction, and from a run of
 * update calls closed by finalize. The one-step form can be read at once, while the piecewise form
 * gives empty results until finalize has run. Known messages and boundary lengths go through
 * HexOf; the other tests drive the object by hand to pin its states and the byte comparison of raw
 * digests.
 */
#include "core/math/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns a std::string, so the text is copied out while the temporary MD5 is still alive.
std::string HexOf(const std::string& text)
{
    return MD5(text.data(), text.size()).hexdigest();
}

TEST(MD5Test, Rfc1321TestSuite)
{
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(HexOf(c.message).c_str(), c.digest) << "message \"" << c.message << "\"";
}

// Lengths around the 56-byte point where the length field no longer fits
// in the last block, and around block boundaries.
TEST(MD5Test, PaddingBoundaries)
{
    struct Case {
        std::size_t length;
        const char* digest;
    };
    // Padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 just fills a block, while 56
    // needs a second one. The same step comes again one block later, between 119 and 120.
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},  {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},  {65, "c743a45e0d2e6a95cb859adae0248435"},
        {119, "8a7bd0732ed6a28ce75f6dabc90e1613"}, {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
        {128, "e510683b3f5ffe4093d021808bc6ff70"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(HexOf(std::string(c.length, 'a')).c_str(), c.digest) << "length " << c.length;
}

TEST(MD5Test, PiecewiseUpdatesGiveTheOneStepDigest)
{
    const std::string million(1000000, 'a');
    const std::size_t pieceSizes[] = {1, 3, 63, 64, 65, 1000, 4099};
    for (std::size_t piece : pieceSizes) {
        MD5 md5;
        // The last piece is cut to what remains: pieces of 4099 end with 3943 bytes, since 243 *
        // 4099 = 996057.
        for (std::size_t at = 0; at < million.size(); at += piece)
            md5.update(million.data() + at, std::min(piece, million.size() - at));
        md5.finalize();
        EXPECT_STREQ(md5.hexdigest(), "7707d6ae4e027c70eea2a935c2296f21") << "pieces of " << piece;
    }
}

TEST(MD5Test, DigestFormsBeforeAndAfterFinalize)
{
    MD5 md5;
    md5.update("abc", 3);
    EXPECT_STREQ(md5.hexdigest(), "");
    EXPECT_EQ(md5.hexdigest_w(), std::u16string());
    EXPECT_TRUE(md5.raw_digest().empty());

    md5.finalize();
    const unsigned char expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    std::string raw = md5.raw_digest();
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(std::memcmp(raw.data(), expected, 16), 0);
    EXPECT_EQ(md5.hexdigest_w(), std::u16string(u"900150983cd24fb0d6963f7d28e17f72"));
}

TEST(MD5Test, UpdateAndSecondFinalizeAfterFinalizeChangeNothing)
{
    MD5 md5;
    md5.update("abc", 3);
    md5.finalize();
    md5.update("more", 4);
    // Capture starts after the first finalize, so the text holds what the second one prints.
    testing::internal::CaptureStderr();
    md5.finalize();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(md5.hexdigest(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(err, "MD5::finalize:  Already finalized this digest!\n");
}

TEST(MD5Test, Equal16BytesComparesEveryByte)
{
    std::string a = MD5("abc", 3).raw_digest();
    std::string b = a;
    EXPECT_TRUE(Equal16Bytes(a.data(), b.data()));
    // One flipped bit in the last byte, and later one in the first, must be enough to break
    // equality.
    b[15] = char(b[15] ^ 1);
    EXPECT_FALSE(Equal16Bytes(a.data(), b.data()));
    b = a;
    b[0] = char(b[0] ^ 0x80);
    EXPECT_FALSE(Equal16Bytes(a.data(), b.data()));
}

} // namespace
