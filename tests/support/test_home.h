#pragma once
#include <filesystem>

namespace kzr_test {
// The private HOME of the running test: the shared test main makes fresh
// HOME/XDG folders for every test and removes them after it.
const std::filesystem::path& TestHome();
} // namespace kzr_test
