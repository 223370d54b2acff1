// SHA-256 on both engines: the standard vectors, lengths at the 64-byte
// block edges, input fed in pieces, and agreement with Qt's own hash.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/encoding/sha256.h"

using platform::Sha256;
using platform::Sha256Engine;

namespace {

// The engines this processor can run: the portable one always, the SHA
// instructions where it has them.
std::vector<Sha256Engine> Engines()
{
    // The processor engine is added only where it can run. Asking for it elsewhere yields the
    // portable one, and the tests would then check the same code twice under two names.
    std::vector<Sha256Engine> engines{Sha256Engine::kPortable};
    if (platform::ProcessorHasSha256())
        engines.push_back(Sha256Engine::kProcessor);
    return engines;
}

const char* EngineName(Sha256Engine engine)
{
    return engine == Sha256Engine::kPortable ? "portable" : "processor";
}

// Hashes everything in a single Update, as the reference for the tests below. The engine check
// matters because the constructor may fall back to the portable engine without an error.
std::string Digest(Sha256Engine engine, const std::string& bytes)
{
    Sha256 hash(engine);
    EXPECT_EQ(hash.Engine(), engine);
    hash.Update(bytes.data(), bytes.size());
    return hash.HexDigest();
}

// Since 7 is odd, any 256 bytes in a row hold every byte value once, and neighbouring 64-byte
// blocks differ: the second starts with 64 * 7 % 256 = 192. Blocks that were swapped or hashed
// twice would therefore change the digest.
std::string PatternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 256);
    return bytes;
}

} // namespace

TEST(Sha256, StandardVectorsAndBlockEdgesOnEveryEngine)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    // Padding takes at least 9 bytes, one marker and an 8-byte length. 55 + 9 fills one block
    // exactly, while 56 needs a second; 119 and 120 repeat this one block later. 4099 bytes are 64
    // blocks and 3 bytes, and a million are exactly 15625 blocks. The digests are compared as
    // text, so HexDigest has to give lower-case hex.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"The quick brown fox jumps over the lazy dog",
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
        // Where the padding fits in the last block, just does not, and
        // where the message fills whole blocks.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(57, 'a'), "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(127, 'a'), "c57e9278af78fa3cab38667bef4ce29d783787a2f731d4e12200270f0c32320a"},
        {std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
        {std::string(129, 'a'), "c12cb024a2e5551cca0e08fce8f1c5e314555cc3fef6329ee994a3db752166ae"},
        // Many blocks, every byte value.
        {PatternBytes(4099), "98cb8c1375c3931d019e477289812c1f0cf15972aa5c81469381545b9224d9ab"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (Sha256Engine engine : Engines())
        for (const Case& c : cases)
            EXPECT_EQ(Digest(engine, c.input), c.digest) << EngineName(engine) << ", " << c.input.size() << " bytes";
}

// One hash object serves all piece sizes of an engine. HexDigest must therefore leave it as good
// as new, or the second round would start from the state of the first and miss the expected
// digest.
TEST(Sha256, InputFedInPiecesHashesAsOneAndTheHashStartsOverAfterItsDigest)
{
    // 1000 bytes are 15 blocks and 40 bytes, so the digest also has to pad a part block.
    const std::string bytes = PatternBytes(1000);
    // Sizes 63, 64 and 65 lie around the block edge, and 200 brings three whole blocks and 8 bytes
    // in one call.
    const std::size_t pieceSizes[] = {1, 3, 55, 63, 64, 65, 200};
    for (Sha256Engine engine : Engines()) {
        const std::string whole = Digest(engine, bytes);
        Sha256 hash(engine);
        for (std::size_t pieceSize : pieceSizes) {
            // The last piece may be short: in steps of 3 the final call brings a single byte.
            for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
                hash.Update(bytes.data() + at, std::min(pieceSize, bytes.size() - at));
            // An empty update with a null pointer must change nothing, even with a part block
            // waiting.
            hash.Update(nullptr, 0);
            EXPECT_EQ(hash.HexDigest(), whole) << EngineName(engine) << ", pieces of " << pieceSize;
        }
    }
}

TEST(Sha256, EveryLengthUpToFiveBlocksMatchesQtsHash)
{
    // One byte past five blocks, so with the inclusive loop the lengths run from 0 to 321.
    const std::string bytes = PatternBytes(5 * 64 + 1);
    for (Sha256Engine engine : Engines())
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            const QByteArray expected = QCryptographicHash::hash(
                                            QByteArrayView(bytes.data(), static_cast<qsizetype>(size)),
                                            QCryptographicHash::Sha256)
                                            .toHex();
            // An assertion, so the first wrong length ends the test instead of adding hundreds of
            // further failures.
            ASSERT_EQ(Digest(engine, bytes.substr(0, size)), expected.toStdString())
                << EngineName(engine) << ", " << size << " bytes";
        }
}

// The default constructor picks the engine by what the processor offers. An explicit request for
// the processor engine is only a wish and falls back to portable without the instructions, whereas
// a request for portable is always met.
TEST(Sha256, TheFastestEngineIsTheProcessorsWhereItHasTheInstructions)
{
    const Sha256Engine expected = platform::ProcessorHasSha256() ? Sha256Engine::kProcessor : Sha256Engine::kPortable;
    EXPECT_EQ(Sha256().Engine(), expected);
    EXPECT_EQ(Sha256(Sha256Engine::kProcessor).Engine(), expected);
    EXPECT_EQ(Sha256(Sha256Engine::kPortable).Engine(), Sha256Engine::kPortable);
}
