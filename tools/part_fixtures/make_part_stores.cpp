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
    static const std::uint16_t kSystemKinds[] = {0xF132, 0xF133, 0xF135, 0xF136, 0xF137, 0xF201};
    for (long i = 0; i < parts; ++i) {
        std::uint32_t id = static_cast<std::uint32_t>(i + 1);
        std::vector<std::uint8_t> blob;
        switch (i % 7) {
        case 0: blob = kzr_fixture::StraightRail(id); break;
        case 1: blob = kzr_fixture::CurvedRail(id); break;
        case 2: blob = kzr_fixture::FlexibleRail(id); break;
        case 3: blob = kzr_fixture::PointRail(id); break;
        case 4: blob = kzr_fixture::TurntableRail(id); break;
        case 5: blob = kzr_fixture::Structure(id); break;
        default: blob = kzr_fixture::SystemPart(id, kSystemKinds[(i / 7) % 6]); break;
        }
        if (!writer.AddPart(id, blob)) {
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
