// Writes the part stores "qjstruct" and "qjtrain" of a package into a
// folder, filled with ready-made templates (straight, curved and flexible
// rails, points, turntables, structures, system parts and train cars), so
// that the program and its tests can run with parts but no outside data.
//
//   kzr_make_part_stores <folder> [part count] [train count]
//
// The stores are built in a scratch folder inside the target and moved into
// place only when complete: stores already in the folder are replaced whole,
// and a failed run leaves the folder as it was.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/command_line.h"
#include "core/store/sector_store.h"
#include "platform/encoding/utf.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] = "usage: kzr_make_part_stores <folder> [part count] [train count]\n"
                          "Writes the part stores qjstruct and qjtrain of a package into <folder>, filled with\n"
                          "ready-made part and train templates (default 100 parts, 10 trains). Stores already\n"
                          "in the folder are replaced.\n";

constexpr long kMaxParts = 1000000;
constexpr long kMaxTrains = 65535;
// Stores beyond this size are refused before anything is written.
constexpr std::uint64_t kMaxStoreBytes = std::uint64_t(2) << 30;

const char* const kStoreFiles[] = {"qjstruct.vdix", "qjstruct.vdsd", "qjtrain.vdix", "qjtrain.vdsd"};

const CommandLineSyntax kSyntax{"kzr_make_part_stores", kUsage, {}, 1, 3};

// A count: decimal digits only, at most `max`.
bool ParseCount(std::string_view text, long max, long& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

// Sector-file bytes a record of this size takes (at least one sector).
std::uint64_t RecordBytes(std::uint64_t size)
{
    const std::uint64_t sectors = size == 0 ? 1 : (size + CVDisk::kPayloadSize - 1) / CVDisk::kPayloadSize;
    return sectors * CVDisk::kSectorSize;
}

// The stores' size, or more than the limit as soon as it is passed.
std::uint64_t StoreBytes(long parts, long trains)
{
    // Every record takes a sector at least: a cheap refusal of large counts.
    if (std::uint64_t(parts + trains) * CVDisk::kSectorSize > kMaxStoreBytes)
        return kMaxStoreBytes + 1;
    std::uint64_t total = 0;
    for (long i = 0; i < parts && total <= kMaxStoreBytes; ++i)
        total += RecordBytes(kzr_fixture::SamplePart(static_cast<std::size_t>(i)).size());
    for (long i = 0; i < trains && total <= kMaxStoreBytes; ++i) {
        const auto trainId = static_cast<std::uint16_t>(i + 1);
        total += RecordBytes(kzr_fixture::FormationCar(static_cast<int>(i % 3), 1, trainId, true, true).size());
    }
    return total;
}

// Fills the stores in `scratch`; false, said on standard error, on a failure.
bool WriteStores(const fs::path& scratch, long parts, long trains)
{
    kzr_fixture::PackageStoreWriter writer(platform::Utf8ToUtf16(scratch.string()));
    for (long i = 0; i < parts; ++i) {
        const auto id = static_cast<std::uint32_t>(i + 1);
        if (!writer.AddPart(id, kzr_fixture::SamplePart(static_cast<std::size_t>(i)))) {
            std::fprintf(stderr, "kzr_make_part_stores: could not write part %u\n", id);
            return false;
        }
    }
    for (long i = 0; i < trains; ++i) {
        const auto trainId = static_cast<std::uint16_t>(i + 1);
        if (!writer.AddTrain(1, trainId, kzr_fixture::FormationCar(static_cast<int>(i % 3), 1, trainId, true, true))) {
            std::fprintf(stderr, "kzr_make_part_stores: could not write train %u\n", trainId);
            return false;
        }
    }
    if (!writer.Finish()) {
        std::fprintf(stderr, "kzr_make_part_stores: could not write the store indexes\n");
        return false;
    }
    return true;
}

// Moves the new stores over the old ones; a store file the new run did not
// make is removed, so no old part stays beside the new ones.
bool ReplaceStores(const fs::path& scratch, const fs::path& folder)
{
    std::error_code error;
    for (const char* name : kStoreFiles) {
        if (fs::exists(scratch / name, error))
            fs::rename(scratch / name, folder / name, error);
        else
            fs::remove(folder / name, error);
        if (error) {
            std::fprintf(stderr, "kzr_make_part_stores: cannot put %s in place: %s\n", name, error.message().c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, kSyntax);
    if (!line.Accepted())
        return line.exitStatus;
    const std::vector<std::string>& args = line.arguments;
    long parts = 100;
    long trains = 10;
    if (args.size() > 1 && !ParseCount(args[1], kMaxParts, parts))
        return RefuseCommandLine(kSyntax,
                                 "part count must be a number from 0 to " + std::to_string(kMaxParts) + ": " + args[1]);
    if (args.size() > 2 && !ParseCount(args[2], kMaxTrains, trains))
        return RefuseCommandLine(kSyntax, "train count must be a number from 0 to " + std::to_string(kMaxTrains) +
                                              ": " + args[2]);
    if (StoreBytes(parts, trains) > kMaxStoreBytes)
        return RefuseCommandLine(kSyntax, std::to_string(parts) + " parts and " + std::to_string(trains) +
                                              " trains would need more than 2 GB");

    const fs::path folder = args[0];
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "kzr_make_part_stores: cannot create the folder %s\n", args[0].c_str());
        return 1;
    }
    const fs::path scratch = folder / ".part-stores.tmp";
    fs::remove_all(scratch, error);
    if (!fs::create_directory(scratch, error)) {
        std::fprintf(stderr, "kzr_make_part_stores: cannot write in %s: %s\n", args[0].c_str(),
                     error.message().c_str());
        return 1;
    }
    const bool done = WriteStores(scratch, parts, trains) && ReplaceStores(scratch, folder);
    fs::remove_all(scratch, error);
    if (!done)
        return 1;
    std::printf("%ld parts, %ld trains\n", parts, trains);
    return 0;
}
