#pragma once
#include <filesystem>

namespace kzr_test {
// The private HOME of the running test: the shared test main makes fresh
// HOME/XDG folders for every test and removes them after it.
const std::filesystem::path& TestHome();
// The wave file that this test process's mixer writes while a device is
// open (the same for every test of the process).
const std::filesystem::path& MixerOutputFile();
} // namespace kzr_test
