// Writes the part stores "qjstruct" and "qjtrain" of a package into a
// folder, filled with ready-made templates (straight, curved and flexible
// rails, points, turntables, structures, system parts and train cars), so
// that the program and its tests can run with parts but no outside data.
//
//   kzr_make_part_stores <folder> [part count] [train count]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/utf.h"
#include "support/part_fixtures/part_fixtures.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [part count] [train count]\n", argv[0]);
        return 2;
    }
    const long parts = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100;
    const long trains = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 10;
    if (parts < 0 || parts > 1000000 || trains < 0 || trains > 65535) {
        std::fprintf(stderr, "counts out of range\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    kzr_fixture::PackageStoreWriter writer(platform::Utf8ToUtf16(argv[1]));
    for (long i = 0; i < parts; ++i) {
        const std::uint32_t id = static_cast<std::uint32_t>(i + 1);
        if (!writer.AddPart(id, kzr_fixture::MixedPart(static_cast<std::size_t>(i)))) {
            std::fprintf(stderr, "could not write part %u\n", id);
            return 1;
        }
    }
    for (long i = 0; i < trains; ++i) {
        std::uint16_t trainId = static_cast<std::uint16_t>(i + 1);
        if (!writer.AddTrain(1, trainId, kzr_fixture::TrainCar(1, trainId))) {
            std::fprintf(stderr, "could not write train %u\n", trainId);
            return 1;
        }
    }
    if (!writer.Finish()) {
        std::fprintf(stderr, "could not write the store indexes\n");
        return 1;
    }
    std::printf("%ld parts, %ld trains\n", parts, trains);
    return 0;
}
