// SHA-256 of 64 MiB fed in 64 KiB blocks (as the trust digest reads a
// file): our fastest engine, our portable engine and Qt's hash against
// OpenSSL's, in interleaved rounds of one run. Prints MB/s min/median/max of
// each and the min/median/max of each one's speed as a share of OpenSSL's.
#include <openssl/evp.h>

#include <QCryptographicHash>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/fresh_process.h"
#include "platform/encoding/sha256.h"

namespace {

// Hashes one generated buffer with four implementations and compares each digest with one worked
// out before the timing, so a side that hashes wrongly ends the run with exit code 1. Every round
// runs all four sides on the same bytes, one after the other, which lets round i of one side be
// divided by round i of another. Speeds and ratios are worked out after the last round.
constexpr std::size_t kBlock = 64 * 1024;
// Must stay a whole multiple of kBlock: the hashing loops pass a full block at every step and
// never trim the last one. Here that is exactly 1024 steps.
constexpr std::size_t kBytes = 64u << 20;
constexpr int kRounds = 7;

std::vector<std::uint8_t> MakeData()
{
    std::vector<std::uint8_t> data(kBytes);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, as the low bits of this kind of generator repeat after short
        // periods. The fixed seed gives the same bytes on every run.
        b = std::uint8_t(x >> 16);
    }
    return data;
}

std::string Ours(const std::vector<std::uint8_t>& data, platform::Sha256Engine engine)
{
    platform::Sha256 hash(engine);
    for (std::size_t at = 0; at < data.size(); at += kBlock)
        hash.Update(data.data() + at, kBlock);
    return hash.HexDigest();
}

std::string QtHash(const std::vector<std::uint8_t>& data)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (std::size_t at = 0; at < data.size(); at += kBlock)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(data.data() + at), qsizetype(kBlock)));
    return hash.result().toHex().toStdString();
}

std::string OpenSsl(const std::vector<std::uint8_t>& data)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (std::size_t at = 0; at < data.size(); at += kBlock)
        EVP_DigestUpdate(ctx, data.data() + at, kBlock);
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char two[3];
        // Pads to two digits, so a byte of 10 gives "0a"; the digests are compared as text.
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

} // namespace

int main()
{
    const std::vector<std::uint8_t> data = MakeData();
    struct Side {
        const char* name;
        std::string (*run)(const std::vector<std::uint8_t>&);
        std::vector<double> seconds;
    };
    // OpenSSL must stay at index 3, where the ratios below look for their peer times.
    Side sides[] = {
        {"ours, fastest engine", [](const auto& d) { return Ours(d, platform::Sha256Engine::kFastest); }, {}},
        {"ours, portable engine", [](const auto& d) { return Ours(d, platform::Sha256Engine::kPortable); }, {}},
        {"Qt", QtHash, {}},
        {"OpenSSL", OpenSsl, {}},
    };
    const std::string expected = OpenSsl(data);
    for (int round = 0; round < kRounds; ++round)
        for (Side& side : sides) {
            const auto start = std::chrono::steady_clock::now();
            const std::string digest = side.run(data);
            side.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (digest != expected) {
                std::printf("%s: wrong digest\n", side.name);
                return 1;
            }
        }
    const std::vector<double>& peer = sides[3].seconds;
    // Decimal megabytes: 67,108,864 bytes are about 67.1 MB, so a pass of 0.05 s counts as about
    // 1342 MB/s.
    const double mb = static_cast<double>(kBytes) / 1e6;
    std::printf("SHA-256 of %.0f MB in %zu KiB blocks, %d interleaved rounds; processor has the SHA "
                "instructions: %s\n",
                mb, kBlock / 1024, kRounds, platform::ProcessorHasSha256() ? "yes" : "no");
    for (const Side& side : sides) {
        std::vector<double> speed, ratio;
        for (std::size_t i = 0; i < side.seconds.size(); ++i) {
            speed.push_back(mb / side.seconds[i]);
            // Both sides hash the same bytes, so the share of speed is the inverse share of time:
            // 0.04 s for OpenSSL against 0.05 s gives 0.80.
            ratio.push_back(peer[i] / side.seconds[i]);
        }
        const auto s = kzr_bench::SpreadOf(speed), r = kzr_bench::SpreadOf(ratio);
        std::printf("%-22s %6.0f / %6.0f / %6.0f MB/s; speed vs OpenSSL %.2f / %.2f / %.2f\n", side.name, s.min,
                    s.median, s.max, r.min, r.median, r.max);
    }
    kzr_bench::PrintLoad();
    return 0;
}
