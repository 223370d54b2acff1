#pragma once
// The environment of a program a benchmark starts in a home of its own:
// this process's variables less HOME, the XDG folders and any others named,
// then HOME and the XDG folders under `home`.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kzr_bench {

inline std::vector<std::string> HomeEnvironment(const std::filesystem::path& home,
                                                std::initializer_list<std::string_view> alsoDropped = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v = *e;
        bool drop = v.starts_with("HOME=") || v.starts_with("XDG_");
        for (std::string_view name : alsoDropped)
            drop = drop || (v.starts_with(name) && v.size() > name.size() && v[name.size()] == '=');
        if (!drop)
            env.emplace_back(v);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    return env;
}

} // namespace kzr_bench
