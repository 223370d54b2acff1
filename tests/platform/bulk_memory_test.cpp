// Bulk memory: large blocks and the advice for the ordinary heap's growth.
#include "platform/bulk_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(BulkMemory, BlocksAreZeroedAlignedAndWritable)
{
    for (int i = 0; i < 3; ++i) {
        auto* block = static_cast<unsigned char*>(platform::AllocateBulkBlock());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % platform::kBulkBlockSize, 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[platform::kBulkBlockSize - 1], 0);
        std::memset(block, 0xA5, platform::kBulkBlockSize);
        EXPECT_EQ(block[platform::kBulkBlockSize / 2], 0xA5);
    }
}

// The memory flags ("VmFlags") of the mapping that holds `address`, empty
// when no mapping does.
std::string FlagsOfMappingAt(std::uintptr_t address)
{
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = address >= from && address < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return {};
}

TEST(BulkMemory, HeapThatGrowsAfterTheAdviceIsMarkedForHugePages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker keeps its own heap";
#endif
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "the system has no huge pages";
    platform::AdviseHeapGrowth();
    // Small blocks come from the heap's top; 64 MiB of them outgrow any step.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 16 * 1024; ++i) {
        blocks.push_back(std::make_unique<char[]>(4000));
        blocks.back()[0] = 1;
    }
    platform::AdviseHeapGrowth();
    const auto last = reinterpret_cast<std::uintptr_t>(blocks.back().get());
    const std::string flags = FlagsOfMappingAt(last);
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" hg "), std::string::npos) << "flags:" << flags;
    // Blocks made after the advice stay usable.
    blocks.push_back(std::make_unique<char[]>(1 << 20));
    std::memset(blocks.back().get(), 7, 1 << 20);
    EXPECT_EQ(blocks.back()[(1 << 20) - 1], 7);
}

} // namespace
