// Writes the seed corpora of the fuzz targets: small files the program
// itself writes (layouts with land, wires, labels, objects and a train, a
// formation, stores, package lists, user-made trains, a resource package)
// and older-format files from the test fixtures, one folder per target.
// Each file starts with the target's option byte (see each target's
// opening comment), so that the fuzzer starts past the header checks.
//
//   kzr_make_fuzz_seeds <corpus folder>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "core/app/app_base.h"
#include "core/base/command_line.h"
#include "core/io/disk_file.h"
#include "core/math/arith_coder.h"
#include "core/store/data_store.h"
#include "core/store/resource_package.h"
#include "core/store/sector_store.h"
#include "fuzz/square_parts.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/file/older_layout.h"
#include "layout/document/labels/label.h"
#include "layout/document/land/land.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "online/content_packages.h"
#include "online/user_trains.h"
#include "platform/encoding/utf.h"
#include "support/object_test_document.h"
#include "support/older_layout_bytes.h"
#include "support/package_server/package_server_files.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"
#include "support/user_train_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr char kUsage[] = "usage: kzr_make_fuzz_seeds <corpus folder>\n"
                          "Writes the seed files of every fuzz target into <corpus folder>/<target>/.\n";

// The layout prologue and end record the wire and label target adds itself.
constexpr std::size_t kPrologueBytes = 8;
constexpr std::size_t kEndRecordBytes = 12;

fs::path g_corpus;
fs::path g_scratch;
int g_written = 0;
bool g_failed = false;

void Fail(const std::string& what)
{
    std::fprintf(stderr, "kzr_make_fuzz_seeds: %s\n", what.c_str());
    g_failed = true;
}

void Seed(const char* target, const char* name, std::uint8_t option, const Bytes& bytes)
{
    if (bytes.empty()) {
        Fail(std::string(target) + "/" + name + ": nothing to write");
        return;
    }
    const fs::path folder = g_corpus / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(option));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        Fail(std::string(target) + "/" + name + ": cannot be written");
        return;
    }
    ++g_written;
}

// A seed without an option byte (the targets that take the bytes whole).
void RawSeed(const char* target, const char* name, const Bytes& bytes)
{
    const fs::path folder = g_corpus / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        Fail(std::string(target) + "/" + name + ": cannot be written");
    else
        ++g_written;
}

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes FromString(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t cut)
{
    if (bytes.size() < from + cut)
        return {};
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end() - static_cast<std::ptrdiff_t>(cut));
}

Bytes LayoutBytes(CKZRDocument& document)
{
    Bytes bytes;
    CDiskFile file;
    if (file.CreateMemory(bytes, CDiskFile::kModeBinary) != S_OK || WriteLayoutDocument(document, file) != S_OK ||
        file.Close() != S_OK)
        Fail("a layout could not be written");
    return bytes;
}

// [SECTION] Layouts

// The train system part and the three fixture cars: a train's part and its
// cars' parts, as the formation target's document knows them.
CKZRParts* TrainSystemPart()
{
    static std::unique_ptr<CKZRParts> part = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
    return part.get();
}

CKZRTrainParts* g_cars[3] = {};

void InstallCars()
{
    CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
    for (int i = 0; i < 3; ++i) {
        const Bytes blob = kzr_fixture::FormationCar(i);
        g_cars[i] = trains.AddTrainParts(blob.data(), blob.size());
        if (!g_cars[i])
            Fail("fixture car " + std::to_string(i) + " was not taken");
    }
}

// A train of the three cars in the document; its formation file in
// `formation` when asked.
CKZRSYSTrain* AddTrain(CKZRDocument& document, Bytes* formation)
{
    CKZRDataList* list = document.GetObjectList();
    auto* train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, list->GetFirst()->id, TrainSystemPart(), 0));
    if (!train) {
        Fail("no train object");
        return nullptr;
    }
    for (int i = 0; i < 3; ++i)
        if (g_cars[i] && !train->CreateCar(i, g_cars[i]))
            Fail("no car " + std::to_string(i));
    train->SetName(u"急行");
    train->SetTrainNumber(u"201D");
    if (formation) {
        const fs::path path = g_scratch / "train.qjtrn";
        if (train->SaveFormationFile(path.u16string()) != S_OK)
            Fail("the formation could not be written");
        else
            *formation = ReadBytes(path);
    }
    return train;
}

// A small layout with objects of parts 500 and 501, a land with heights
// and painted layers, two wires and two labels.
Bytes SmallLayout(bool withObjects, Bytes* formation = nullptr)
{
    CKZRDocument document;
    document.GetObjectList()->SetPartResolver(
        [](std::uint32_t id) -> CKZRParts* { return id == 101 ? TrainSystemPart() : fuzz_support::SquarePart(id); });
    document.NewLayout();
    document.SetLayoutSize(400, 300);
    CLand& land = document.Land();
    land.Create(&document, 400, 300);
    for (int row = 0; row < land.GetRows(); ++row)
        for (int column = 0; column < land.GetColumns(); ++column)
            land.SetSample(column, row, static_cast<float>((column * 7 + row * 3) % 11) - 5.0f);
    land.MutableLayer(1).weights[3] = 0.5f;
    land.MutableLayer(1).patterns[3] = 2;
    const Vec3d ends[2] = {{10, 60, 10}, {300, 60, 20}};
    const float offsets[2] = {10.0f, 20.0f};
    document.CreateKasen(ends, offsets, 2, offsets, 1);
    const Vec3d ends2[2] = {{10, 60, 100}, {300, 70, 120}};
    if (CKasen* wire = document.CreateKasen(ends2, nullptr, 0, nullptr, 0))
        wire->SetType(3);
    for (int i = 0; i < 2; ++i) {
        CLabel* label = document.CreateLabel();
        label->SetPosition(50.0 + 100.0 * i, 0.0, 80.0);
        label->SetText(i ? u"駅" : u"station");
    }
    if (withObjects) {
        CKZRDataList* list = document.GetObjectList();
        std::uint32_t after = 0;
        for (std::uint32_t id : {500u, 501u, 500u}) {
            CKZRData* object = list->CreateObjectInTree(after, list->GetFirst()->id, fuzz_support::SquarePart(id), 0);
            if (!object) {
                Fail("an object of part " + std::to_string(id) + " could not be made");
                break;
            }
            object->SetPosition(Vec3d{100.0 + 60.0 * static_cast<double>(after % 3), 0.0, 150.0});
            after = object->id;
        }
        AddTrain(document, formation);
    }
    return LayoutBytes(document);
}

void LayoutSeeds()
{
    // A new layout, on a small land (the default land alone is nearly 1 MB).
    CKZRDocument empty;
    empty.NewLayout();
    empty.SetLayoutSize(200, 200);
    empty.Land().Create(&empty, 200, 200);
    const Bytes emptyLayout = LayoutBytes(empty);
    InstallCars();
    Bytes formation;
    const Bytes small = SmallLayout(true, &formation);
    const Bytes wiresAndLabels = SmallLayout(false);

    Seed("layout_file", "empty.kzrqj", 0, emptyLayout);
    Seed("layout_file", "small.kzrqj", 0, small);
    Seed("layout_file", "small_sums_fixed.kzrqj", 2, small);

    // The wire and label target puts the prologue in front and the end
    // record after its bytes.
    Seed("kasen_label_records", "wires_labels", 0, Slice(wiresAndLabels, kPrologueBytes, kEndRecordBytes));
    Seed("kasen_label_records", "small", 2, Slice(small, kPrologueBytes, kEndRecordBytes));
    Seed("kasen_label_records", "older_records", 1,
         FromString(kzr_test::OldLabelBlock(2).substr(8) + kzr_test::OldWireBlock().substr(8)));

    // Chunk records as files hold them.
    Seed("chunk_record", "layout_records", 0, Slice(small, kPrologueBytes, 0));
    Seed("chunk_record", "layout_records_placed", 4, Slice(small, kPrologueBytes, 0));

    if (!formation.empty()) {
        Seed("formation_file", "train.qjtrn", 0, formation);
        // Without its prologue, which the target puts back with bit 2.
        Seed("formation_file", "train_body", 4, Slice(formation, 8, 0));
    }
}

// [SECTION] Land and objects

void LandSeeds()
{
    CKZRDocument document;
    document.NewLayout();
    CLand land;
    land.Create(&document, 400, 300);
    for (int row = 0; row < land.GetRows(); ++row)
        for (int column = 0; column < land.GetColumns(); ++column)
            land.SetSample(column, row, static_cast<float>(column - row));
    land.MutableLayer(2).weights[5] = 0.75f;
    land.MutableLayer(2).patterns[5] = 1;
    Bytes bytes;
    CDiskFile file;
    if (file.CreateMemory(bytes, CDiskFile::kModeBinary) != S_OK || land.WriteChunks(file) != S_OK ||
        file.Close() != S_OK) {
        Fail("the land could not be written");
        return;
    }
    Seed("land_section", "land", 0, bytes);
    Seed("land_section", "land_placed", 4, bytes);
    Seed("land_section", "older_land", 1, FromString(kzr_test::OldLandBlock().substr(8)));
}

void ObjectSeeds()
{
    // The object chunk target's document: part 1 with two joints, part 2.
    TestObjectDocument doc;
    auto joints = MakeSquarePart(1, 50.0f);
    joints->jointCount = 2;
    joints->joints.Edit(0) = PartJoint{-50, 0, 0, 180.0f, 0};
    joints->joints.Edit(1) = PartJoint{50, 0, 0, 0.0f, 1};
    CKZRParts* first = doc.AddPart(std::move(joints));
    CKZRParts* second = doc.AddPart(MakeSquarePart(2, 10.0f));
    Bytes bytes;
    CDiskFile file;
    if (file.CreateMemory(bytes, CDiskFile::kModeBinary) != S_OK) {
        Fail("object blocks: no memory file");
        return;
    }
    for (CKZRParts* part : {first, second, first}) {
        CKZRData* object = doc.list.CreateObject(part, 0);
        if (!object || WriteObjectBlock(file, *object) != S_OK) {
            Fail("an object block could not be written");
            return;
        }
    }
    file.Close();
    Seed("object_chunks", "objects", 0, bytes);
    Seed("object_chunks", "objects_sums_fixed", 2, bytes);
}

// [SECTION] Older files

void OlderSeeds()
{
    using namespace kzr_test;
    OlderLayoutBytes plain;
    plain.title = u"older";
    plain.author = u"fixture";
    Seed("older_layout", "empty_older.kzrqj", 0, FromString(plain.Build()));

    OlderLayoutBytes full;
    full.title = u"older layout";
    full.body = OldHead(kOlderObjects) + OldObjectHead(1, 0, 0, kOlderFolderPart) + OldHead(0x20101) +
                OldObjectHead(2, 0, 1, 500) + OldPlacement(100, 0, 100, 90) + OldObjectName(u"rail") +
                OldHead(0x20101) + OldObjectHead(3, 2, 1, 501) + OldPlacement(200, 0, 100, 0) + OldHead(0x20101) +
                OldHead(kOlderObjectsEnd) + OldLabelBlock(2) + OldWireBlock() + OldLandBlock();
    Seed("older_layout", "objects_labels_wires_land.kzrqj", 0, FromString(full.Build()));
    // Behind the header the target builds itself (bit 0).
    OlderLayoutBytes bodyOnly;
    bodyOnly.endRecord = false;
    const std::string header = bodyOnly.Build();
    const std::string whole = full.Build();
    if (whole.size() > header.size())
        Seed("older_layout", "body", 1, FromString(whole.substr(header.size())));

    // The older formation file: the version word and the records of a
    // train without cars.
    Seed("formation_file", "older.trn", 1, Bytes{0x00, 0x04, 0x01, 0x80, 0, 0, 0, 0, 0, 0});
}

// [SECTION] Stores

// The same index with only its first `slots` slots: the store writes a
// table of 200 slots at least, but reads one of any size, and a small table
// is coded and decoded in a fraction of the time.
Bytes TrimmedStoreIndex(const Bytes& index, std::uint32_t slots)
{
    constexpr std::size_t kHeader = CDataStore::kHeaderSize;
    const std::size_t tableBytes = std::size_t(slots) * sizeof(DataStoreEntry);
    CArithCoder coder;
    if (index.size() <= kHeader || coder.Decode(index.data() + kHeader, index.size() - kHeader) < tableBytes) {
        Fail("the container store's index could not be decoded");
        return {};
    }
    const Bytes table(coder.GetOutput().begin(), coder.GetOutput().begin() + std::ptrdiff_t(tableBytes));
    if (coder.Encode(table.data(), table.size()) == 0) {
        Fail("the trimmed store index could not be coded");
        return {};
    }
    // The header with its count, the coded table, and zeros up to the
    // table's own size (the reader wants a file at least that long).
    Bytes trimmed(index.begin(), index.begin() + std::ptrdiff_t(kHeader));
    for (int i = 0; i < 4; ++i)
        trimmed[std::size_t(i)] = std::uint8_t(slots >> (8 * i));
    trimmed.insert(trimmed.end(), coder.GetOutput().begin(), coder.GetOutput().end());
    if (trimmed.size() < tableBytes)
        trimmed.resize(tableBytes, 0);
    return trimmed;
}

void StoreSeeds()
{
    // The sector store: its index length, its index, its sectors.
    const fs::path base = g_scratch / "vdisk";
    {
        // A store without files yet opens empty (its index read fails).
        CVDisk disk;
        disk.Open(base.u16string(), nullptr);
        const Bytes one = kzr_fixture::SamplePart(0);
        const Bytes two(700, 0x5A);
        disk.SaveData(1, 0, one.data(), one.size(), 1, nullptr);
        disk.SaveData(2, 3, two.data(), two.size(), 2, nullptr);
        disk.Close(nullptr);
    }
    const Bytes index = ReadBytes(base.string() + ".vdix");
    const Bytes sectors = ReadBytes(base.string() + ".vdsd");
    if (index.empty() || index.size() > 0xFFFF) {
        Fail("the sector store's index is not usable as a seed");
    } else {
        Bytes seed = {static_cast<std::uint8_t>(index.size()), static_cast<std::uint8_t>(index.size() >> 8)};
        seed.insert(seed.end(), index.begin(), index.end());
        seed.insert(seed.end(), sectors.begin(), sectors.end());
        RawSeed("sector_store", "two_entries", seed);
    }

    // The compressed store of container models: its index.
    CDataStore store;
    store.Setup(u"seed", kContainerStoreKey, u"/store");
    fs::create_directories(g_scratch / "store");
    if (store.Open() != S_OK) {
        Fail("the container store could not be opened");
        return;
    }
    const Bytes model = kzr_fixture::ContainerModelBlob(kzr_fixture::PictureContainer(u"oteran", u"C20", 1));
    store.Write(u"oteran_C20", 1, model.data(), model.size());
    store.Write(u"second", 2, model.data(), 64);
    if (store.Close() != S_OK) {
        Fail("the container store could not be saved");
        return;
    }
    const Bytes index200 = ReadBytes(g_scratch / "store" / "seed.dsx");
    RawSeed("data_store_index", "two_models.dsx", index200);
    RawSeed("data_store_index", "two_models_two_slots.dsx", TrimmedStoreIndex(index200, 2));

    // The container model itself, as its data and as a ".cnt" file.
    Seed("container_model", "picture_container", 0, model);
    Seed("container_model", "picture_container.cnt", 1, kzr_fixture::ContainerFile(model, 12345));
    kzr_fixture::ContainerModelSpec plain;
    plain.comment = u"no pictures";
    Seed("container_model", "plain_container", 0, kzr_fixture::ContainerModelBlob(plain));
}

// [SECTION] Online lists and user-made trains

void OnlineSeeds()
{
    kzr_test::ServerPackageSpec package;
    package.packageId = 7;
    package.refs = {{1, 0, 1}, {2, 0, 3}};
    kzr_test::ServerPartSpec part;
    part.partId = 1;
    part.data = kzr_fixture::SamplePart(0);
    kzr_test::ServerPartSpec train;
    train.partId = 2;
    train.subId = 3;
    train.data = kzr_fixture::FormationCar(0);
    Seed("package_lists", "packlist", 0, kzr_test::PackListBytes({package}));
    Seed("package_lists", "partslist", 1, kzr_test::PartsListBytes({part, train}));
    Seed("package_lists", "packparts", 2, kzr_test::PackPartsBytes(package));

    // The stored lists as the package manager writes them.
    CKZRQJ2025Package packages;
    packages.SetPaths(g_scratch.u16string(), true, u"", u"");
    Bytes stored = {0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint32_t id : {7u, 9u}) {
        const Bytes entry = {
            0x01, 0x20, 0, 0, 20, 0, 0, 0, static_cast<std::uint8_t>(id), 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0,
            0,    0,    0, 0, 0,  0, 0, 0};
        stored.insert(stored.end(), entry.begin(), entry.end());
    }
    stored.insert(stored.end(), {0xFF, 0x2F, 0, 0});
    try {
        packages.load_installed_package(stored.data(), stored.size());
    } catch (const std::exception& e) {
        Fail(std::string("stored package list: ") + e.what());
    }
    Seed("package_lists", "installed_packages", 3, packages.BuildPackListBytes());
    Bytes parts = {0x00, 0x10, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    const Bytes entry = {0x01, 0x10, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
    parts.insert(parts.end(), entry.begin(), entry.end());
    parts.insert(parts.end(), {0xFF, 0x1F, 0, 0});
    try {
        packages.load_installed_parts(parts.data(), parts.size());
    } catch (const std::exception& e) {
        Fail(std::string("stored parts list: ") + e.what());
    }
    Seed("package_lists", "installed_parts", 4, packages.BuildPartsListBytes());

    // User-made trains: a file, its payload, the list file the program
    // writes after adding it.
    kzr_test::UserTrainSpec spec;
    const Bytes file = kzr_test::UserTrainFile(spec);
    Seed("user_train_file", "train.k5t", 0, file);
    Seed("user_train_file", "payload", 2, kzr_test::UserTrainPayload(spec));
    CUserTrainList list;
    list.SetDataFolder(g_scratch.u16string() + u"/");
    list.SetSuffix(u"F");
    list.SetMaxCount(CUserTrainList::kLoggedInMaximum);
    const fs::path trainPath = g_scratch / "seed.k5t";
    std::ofstream(trainPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!list.AddTrainFile(trainPath.u16string()))
        Fail("the user-made train was not added");
    const Bytes listFile = ReadBytes(platform::Utf16ToUtf8(list.ListPath()));
    Seed("user_train_file", "list.xml", 3, listFile);
    list.UnloadTrains();
    // The XML reader: the list file as UTF-8 (mode 1, 17 read as bytes).
    Seed("xml_reader", "user_trains.xml", 1, listFile);
    Seed("xml_reader", "user_trains_bytes.xml", 17, listFile);
}

// [SECTION] Parts, models and packages

void PartSeeds()
{
    for (std::size_t i : {0u, 5u, 8u}) {
        const Bytes blob = kzr_fixture::SamplePart(i);
        if (!blob.empty())
            Seed("part_product", ("sample_part_" + std::to_string(i)).c_str(), 0x0A, blob);
    }
    for (int i = 0; i < 3; ++i) {
        const Bytes car = kzr_fixture::FormationCar(i);
        const std::string name = "formation_car_" + std::to_string(i);
        Seed("part_product", name.c_str(), 1, car);
        RawSeed("train_data", name.c_str(), car);
        RawSeed("train_model_stream", name.c_str(), car);
    }
    RawSeed("structure_model_stream", "box", kzr_fixture::BoxModel(-10.0f, 0.0f, -10.0f, 10.0f, 20.0f, 10.0f));

    CArithCoder coder;
    const Bytes text = FromString("an arithmetic coded stream of a model: vertices, vertices, indices, indices");
    coder.Encode(text.data(), text.size());
    RawSeed("arith_decoder", "text", coder.GetOutput());

    // A resource package of two entries, and a build script line.
    CAResource package;
    const std::string shader = "void main() {}\n";
    const std::string texts = "{\"id\": 1}";
    int number = 1;
    for (const std::string* data : {&shader, &texts}) {
        ResEntry* e = package.AddEntry(number);
        const std::u16string name = number == 1 ? u"SPRITE_VSH" : u"TEXTS";
        name.copy(e->name, name.size());
        e->kind = number == 1 ? 3 : 1;
        e->size = data->size();
        e->data = std::make_unique<std::uint8_t[]>(data->size());
        std::copy(data->begin(), data->end(), e->data.get());
        ++number;
    }
    const fs::path resPath = g_scratch / "seed.res";
    if (package.WriteFile(resPath.u16string()) != S_OK)
        Fail("the resource package could not be written");
    else
        Seed("resource_package", "two_entries.res", 1, ReadBytes(resPath));
    const std::u16string script = u"TEXT  GREETING  \"hello\"\n";
    Bytes scriptBytes;
    for (char16_t unit : script) {
        scriptBytes.push_back(static_cast<std::uint8_t>(unit));
        scriptBytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    Seed("resource_package", "script", 0, scriptBytes);
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, CommandLineSyntax{"kzr_make_fuzz_seeds", kUsage, {}, 1, 1});
    if (!line.Accepted())
        return line.exitStatus;
    g_corpus = line.arguments[0];
    std::error_code error;
    g_scratch = fs::temp_directory_path() / ("kzr_fuzz_seeds_" + std::to_string(std::random_device()()));
    fs::create_directories(g_scratch, error);
    setenv("XDG_DATA_HOME", g_scratch.c_str(), 1);
    InstallCarServices();
    LayoutSeeds();
    LandSeeds();
    ObjectSeeds();
    OlderSeeds();
    StoreSeeds();
    OnlineSeeds();
    PartSeeds();
    fs::remove_all(g_scratch, error);
    std::printf("%d seed files written to %s\n", g_written, g_corpus.c_str());
    return g_failed ? 1 : 0;
}
