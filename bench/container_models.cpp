// Loading 500 container models from the container store (CContainerList::
// LoadAll with the program's car model and texture makers, no render device:
// nothing goes to a GPU) against the store's own reads of the same entries
// plus decoding each model's preview picture and texture picture.
// BM_LoadAllVsStoreReads alternates the two in every round and reports our
// time / peer time (min, median, max over the rounds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/cars/container.h"
#include "core/image/bitmap_utils.h"
#include "core/image/picture.h"
#include "core/store/data_store.h"
#include "layout/parts/train_parts.h"
#include "platform/paint/bitmap.h"
#include "render/texture.h"
#include "render/train_textures.h"
#include "shell/part_models.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kModels = 500;
constexpr const char16_t* kFolder = u"/oteran/kzrqj";

struct Fixture {
    fs::path home;
    std::vector<std::u16string> keys;
    std::vector<std::uint8_t> preview;
    std::vector<std::uint8_t> texture;
};

Fixture& TheFixture()
{
    static Fixture f = [] {
        Fixture made;
        made.home = fs::temp_directory_path() / "kzr_bench_containers";
        fs::remove_all(made.home);
        fs::create_directories(made.home / "oteran/kzrqj");
        setenv("XDG_DATA_HOME", made.home.c_str(), 1);
        // The makers the program installs: each model's mesh is built and its
        // texture made (on no device), as at the program's start.
        InstallTrainModelMaker();
        SetTrainTextureServices(
            {[](RenderDeviceHandle device, int id, const CGPicture& picture) -> RenderTextureHandle {
                 return CreateTrainTexture(static_cast<CXDevice*>(device), id, picture);
             },
             [](RenderTextureHandle texture) { DeleteTrainTexture(static_cast<CXTexture*>(texture)); }});
        CContainerList list;
        list.SetFolder(kFolder);
        for (int i = 0; i < kModels; ++i) {
            const std::string name = "box" + std::to_string(i);
            kzr_fixture::ContainerModelSpec spec = kzr_fixture::PictureContainer(
                u"bench", std::u16string(name.begin(), name.end()), 1, 9 + i % 4);
            spec.texture = kzr_fixture::ColourBmp(64, 64, std::uint8_t(i), 20, 0);
            made.preview = spec.preview;
            made.texture = spec.texture;
            const std::vector<std::uint8_t> blob = kzr_fixture::ContainerModelBlob(spec);
            if (list.Import(blob.data(), blob.size()) != S_OK)
                std::abort();
            made.keys.push_back(u"bench" + std::u16string(name.begin(), name.end()));
        }
        return made;
    }();
    return f;
}

void LoadAll()
{
    CContainerList list;
    list.SetFolder(kFolder);
    list.LoadAll();
    if (list.GetCount() != kModels)
        std::abort();
    benchmark::DoNotOptimize(list.GetFirst());
}

// The peer: every entry read from the store, and both pictures of each
// model decoded as the model does (the texture made see-through where black).
void StoreReadsAndDecodes(const Fixture& f)
{
    CDataStore store;
    store.Setup(CContainerList::kStoreName, kContainerStoreKey, kFolder);
    if (store.Open() != S_OK)
        std::abort();
    std::vector<std::uint8_t> data;
    for (const std::u16string& key : f.keys) {
        if (store.Read(store.Find(key.c_str()), data) != S_OK || data.empty())
            std::abort();
        std::unique_ptr<platform::Bitmap> preview = CreateBitmapFromMemory(f.preview.data(), f.preview.size());
        CGPicture texture;
        texture.LoadFromMemory(f.texture.data(), f.texture.size());
        texture.BlackToTransparent();
        benchmark::DoNotOptimize(preview.get());
        benchmark::DoNotOptimize(texture.GetPixels());
    }
    store.Close();
}

void BM_LoadAll(benchmark::State& state)
{
    TheFixture();
    for (auto _ : state)
        LoadAll();
}

void BM_LoadAllVsStoreReads(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const Fixture& f = TheFixture();
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double oursTime = 0.0, peerTime = 0.0;
        for (int side = 0; side < 2; ++side) {
            const bool runOurs = (side == 0) == oursFirst;
            const auto start = Clock::now();
            if (runOurs)
                LoadAll();
            else
                StoreReadsAndDecodes(f);
            (runOurs ? oursTime : peerTime) = std::chrono::duration<double>(Clock::now() - start).count();
        }
        oursFirst = !oursFirst;
        ratios.push_back(oursTime / peerTime);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}

BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAllVsStoreReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / "kzr_bench_containers", ec);
    }
} g_cleanup;

} // namespace
