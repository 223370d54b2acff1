#pragma once
// Reading the parameters of an event command: status values named by a
// parameter in the three scopes (common: the layout's table; data: an
// object's table; process: the table of the ATS program run the command
// belongs to) and the parameter as a number or a text. An index beyond the
// parameters gives null, 0, or false.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CKZRData;
class CObjectRunHost;
class CVirtualData;
struct ATSParamToken;
struct ATSRunCommand;

// What the executors read through: the host's common table, the command's
// process, and the object (null for the layout).
struct CommandScope {
    CObjectRunHost* host = nullptr;
    const ATSRunCommand* command = nullptr;
    CKZRData* object = nullptr;
};

// The key a get-or-create lookup uses: an integer in decimal, a text or
// status name as it is; none for other kinds.
std::optional<std::string> StatusKeyForGet(const ATSParamToken& param);
// The key a plain lookup uses: as above for texts, the low 32 bits of an
// integer in signed decimal, a real truncated to 32 bits.
std::optional<std::string> StatusKeyForFind(const ATSParamToken& param);

CVirtualData* GetCommonStatusParam(const CommandScope& scope, std::size_t index);
CVirtualData* GetDataStatusParam(const CommandScope& scope, std::size_t index);
CVirtualData* GetProcessStatusParam(const CommandScope& scope, std::size_t index);
// Process table when the command has a process, else the object's, else
// the common table; got or created.
CVirtualData* GetAnyStatusParam(const CommandScope& scope, std::size_t index);
// An existing value: the process table, the object's (when given), the
// common table.
CVirtualData* FindStatusParam(const CommandScope& scope, std::size_t index);
// An existing value in the process table, then the common table (the
// operand of the status operators).
CVirtualData* FindProcessOrCommonParam(const CommandScope& scope, std::size_t index);

double GetParamDouble(const CommandScope& scope, std::size_t index);
std::int64_t GetParamInt(const CommandScope& scope, std::size_t index);
bool GetParamValue(const CommandScope& scope, std::size_t index, ATSParamToken& out);
bool GetParamText(const CommandScope& scope, std::size_t index, std::string& out);

// A double truncated toward zero into the range of the integer type
// (NaN gives 0).
std::int64_t TruncateToInt64(double value);
std::int32_t TruncateToInt32(double value);
