#pragma once
// A folder of files for one fuzz process, in memory (/dev/shm) where there
// is one, removed when the process ends; one per process, so that parallel
// jobs do not share files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fuzz_support {

inline std::filesystem::path& ScratchFolderPath()
{
    static std::filesystem::path folder;
    return folder;
}

inline void RemoveScratchFolder()
{
    std::error_code error;
    std::filesystem::remove_all(ScratchFolderPath(), error);
}

// Makes the folder (its name starts with `prefix`) and returns it.
inline std::filesystem::path MakeScratchFolder(const char* prefix)
{
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base = std::filesystem::is_directory(memory, error)
                                           ? memory
                                           : std::filesystem::temp_directory_path();
    ScratchFolderPath() = base / (prefix + std::to_string(std::random_device()()));
    std::filesystem::create_directories(ScratchFolderPath());
    std::atexit(RemoveScratchFolder);
    return ScratchFolderPath();
}

// Points the user's folders (settings, data, cache) at a scratch folder in
// memory: a reader that stores a setting as it goes (the land's brush layer
// on opening a layout) writes there, never into the real home.
inline void UseScratchHome(const char* prefix)
{
    const std::filesystem::path home = MakeScratchFolder(prefix);
    for (const char* sub : {".config", ".local/share", ".cache"})
        std::filesystem::create_directories(home / sub);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
}

inline void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace fuzz_support
