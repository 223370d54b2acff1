#pragma once
// The status operators of the event commands: set, add, subtract, …,
// convert, on a status value of one of the three scopes, each code being the
// scope's base plus the operator's offset. Also the one ATS log line every
// executed command writes.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/command_params.h"

enum class StatusScope { Common, Data, Process };

constexpr std::int32_t kStatusBaseCommon = 0x19000;
constexpr std::int32_t kStatusBaseData = 0x19100;
constexpr std::int32_t kStatusBaseProcess = 0x19230;

// True for 0x19001-0x1900B, 0x19010-0x19012 and the same offsets of the
// data and process bases.
bool DecodeStatusOperator(std::int32_t code, StatusScope& scope, int& offset);
// "common status += param", "not(data status)", …
std::string StatusOperatorMessage(StatusScope scope, int offset);
// Applies the operator to the status value named by parameter 0 in the
// scope and writes the log line ("param error" when nothing could be done);
// false when nothing could be done.
bool ExecStatusOperator(const CommandScope& scope, StatusScope which, int offset);

// Whether the command's ATS log takes lines: callers build their texts only
// then, as a busy layout runs thousands of commands a second.
bool CommandLogOn(const CommandScope& scope);
// One ATS log line for the command (nothing while the log is off).
void WriteCommandLog(const CommandScope& scope, std::string_view message, std::string_view detail);
// The value's log text, or "param error" for none.
std::string DetailOf(const CVirtualData* value);

inline constexpr std::string_view kParamError = "param error";
