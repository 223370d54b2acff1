#pragma once
// Counts the fsync calls and the opens of settings files made anywhere in the
// program that links this counter (tests and benchmarks that check how often
// the settings store touches the disk). Linking it replaces fsync and open
// for the whole executable; every call still does its work.
namespace kzr_test {

// fsync calls so far.
long FsyncCalls();
// Opens so far of files whose name ends in ".settings".
long SettingsFileOpens();

} // namespace kzr_test
