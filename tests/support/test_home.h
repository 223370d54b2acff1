#pragma once
#include <filesystem>

namespace kzr_test {
// The private HOME of this test process, made by the shared test main.
const std::filesystem::path& TestHome();
} // namespace kzr_test
