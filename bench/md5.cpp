// MD5 over 16 KiB blocks, ours against OpenSSL's on the same data in the same run.
#include "core/math/md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

// Both benchmarks build identical input before their timed loops, hash the whole block once per
// iteration and report bytes per second from the iteration count.
constexpr std::size_t kBlockSize = 16 * 1024;

std::vector<std::uint8_t> MakeBlock()
{
    std::vector<std::uint8_t> block(kBlockSize);
    std::uint32_t x = 12345;
    for (auto& b : block) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are kept because the low bits of this generator repeat quickly; the lowest
        // merely alternates. The first step gives x = 3554416254, so the first byte is 220.
        b = std::uint8_t(x >> 16);
    }
    return block;
}

void BM_Md5Ours(benchmark::State& state)
{
    const std::vector<std::uint8_t> block = MakeBlock();
    for (auto _ : state) {
        MD5 md5(block.data(), block.size());
        benchmark::DoNotOptimize(md5.hexdigest());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kBlockSize);
}

void BM_Md5OpenSSL(benchmark::State& state)
{
    const std::vector<std::uint8_t> block = MakeBlock();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* md = EVP_md5();
    unsigned char digest[16];
    unsigned int length = 0;
    for (auto _ : state) {
        // Finalising ends a digest, so the context must be initialised again each pass; reusing it
        // keeps its allocation outside the timing.
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, block.data(), block.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kBlockSize);
}

} // namespace

BENCHMARK(BM_Md5Ours);
BENCHMARK(BM_Md5OpenSSL);
