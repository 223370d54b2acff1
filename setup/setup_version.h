#pragma once
// The setup launcher's version rules: the version the medium requires
// (from "inst.json" beside the launcher) and whether the installed program
// is at least that version, read from the program file's version block
// (nothing is run).
#include <cstdint>
#include <string>

#include "core/base/result.h"

class CAppLog;

inline constexpr const char16_t* kDefaultRequiredVersion = u"6.1.0.500";

// Four numbers from "6.1.0.500" (points) or "6,1,0,500" (commas, when the
// text holds no point), each read as a signed decimal and kept as its
// unsigned 32-bit value; the first part that does not read ends the
// reading, and the parts not read stay 0.
struct SetupVersion {
    std::uint32_t part[4] = {};
};
SetupVersion ParseSetupVersion(const std::u16string& text);

// The required version: the JSON string in "<folder>inst.json", else the
// default. A file that is not JSON, or whose root is not a string, keeps the
// default with a line in the log (may be null).
std::u16string ReadRequiredVersion(const std::u16string& folder, CAppLog* log);

// 0 when the program file is older than the required version (also when it
// has no version block or cannot be read), E_FAIL when it is the same or
// newer. Compared part by part as unsigned numbers.
HRESULT CheckInstalledVersion(const std::u16string& programFile, const std::u16string& required);
