#pragma once
// CVirtualData: a named, typed status value of a running layout (64-bit
// integer, double or text), and CVirtualDataTable, the set of such values
// kept sorted by name. The command executors combine values with the
// operators below; scripts read and write them by name. Matrix4Multiply is
// the 4 x 4 product of the wire builder, kept with these value types.
//
// Index
//   [SECTION] Value
//   [SECTION] Table
//   [SECTION] Matrices
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// [SECTION] Value
class CVirtualData {
public:
    enum Type : std::int32_t {
        kTypeNone = 0,
        kTypeInt64 = 16,
        kTypeFloat = 20,
        kTypeText = 32,
    };

    CVirtualData();
    explicit CVirtualData(std::string_view name);
    CVirtualData(const CVirtualData& other);
    CVirtualData& operator=(const CVirtualData& other);

    std::int32_t GetSerial() const { return m_serial; }
    std::int32_t GetType() const { return m_type; }
    const std::string& GetName() const { return m_name; }

    // The object (id, 0 for none) or the command process (an opaque tag,
    // null for none) whose table holds the value.
    std::int32_t GetOwnerObjectId() const { return m_ownerObjectId; }
    void SetOwnerObjectId(std::int32_t id) { m_ownerObjectId = id; }
    const void* GetOwnerProcess() const { return m_ownerProcess; }
    void SetOwnerProcess(const void* process) { m_ownerProcess = process; }

    // Reading
    std::int64_t GetInt64() const;
    double GetDouble() const;
    bool TryGetInt64(std::int64_t& out) const;
    bool TryGetFloat(double& out) const;
    bool TryGetText(std::string& out) const;
    std::string ToString() const;
    // Replaces `out` with the typed log text; nothing when not enabled.
    void GetLogText(std::string& out, bool enabled = true) const;
    const std::string& GetTextSlot() const { return m_text; }

    // Writing
    void SetInt64(std::int64_t value);
    void SetFloat(double value);
    void SetText(std::string_view text);
    void ToInt64();
    void ToFloat();
    void ToText();
    // Takes the other value's type and contents; keeps this value's name,
    // serial and owner, so a table's order and stamps stay as they are.
    void CopyValueFrom(const CVirtualData& other);

    // Arithmetic in place, chosen by this value's type.
    CVirtualData& operator+=(const CVirtualData& other);
    CVirtualData& operator-=(const CVirtualData& other);
    CVirtualData& operator*=(const CVirtualData& other);
    CVirtualData& operator/=(const CVirtualData& other);
    CVirtualData& operator%=(const CVirtualData& other);
    CVirtualData& operator&=(const CVirtualData& other);
    CVirtualData& operator|=(const CVirtualData& other);
    CVirtualData& operator^=(const CVirtualData& other);
    void Invert();

    // Comparisons, chosen by this value's type (not symmetric: see the
    // source).
    bool operator==(const CVirtualData& other) const;
    bool operator!=(const CVirtualData& other) const;
    bool operator<(const CVirtualData& other) const;
    bool operator<=(const CVirtualData& other) const;
    bool operator>(const CVirtualData& other) const;
    bool operator>=(const CVirtualData& other) const;

    // Text to number as the values read it: a 32-bit decimal integer
    // (leading blanks, sign, digits; saturated at the 32-bit limits; 0 when
    // none) and the longest leading decimal floating number (0.0 when none).
    static std::int32_t ParseInt32(std::string_view text);
    static double ParseDouble(const std::string& text);

private:
    void ClearForStore();

    std::int32_t m_serial = 0;
    std::int32_t m_type = kTypeNone;
    std::int32_t m_ownerObjectId = 0;
    const void* m_ownerProcess = nullptr;
    std::int64_t m_int64 = 0;
    double m_double = 0.0;
    std::string m_text;
    std::string m_name;
};

// [SECTION] Table
class CVirtualDataTable {
public:
    // The value of that name, made empty (type 0) when missing.
    CVirtualData* Get(std::string_view name);
    // The value of that name, or null.
    CVirtualData* Find(std::string_view name) const;
    void Clear() { m_values.clear(); }
    std::size_t Size() const { return m_values.size(); }
    bool Empty() const { return m_values.empty(); }
    // In name order.
    const std::vector<std::shared_ptr<CVirtualData>>& Values() const { return m_values; }
    // Names compare byte by byte as unsigned bytes; a prefix comes first.
    static bool NameLess(std::string_view a, std::string_view b);

private:
    std::vector<std::shared_ptr<CVirtualData>>::const_iterator LowerBound(std::string_view name) const;
    std::vector<std::shared_ptr<CVirtualData>> m_values;
};

// [SECTION] Matrices
// out = a * b for 4 x 4 matrices stored row by row; out may alias a or b.
void Matrix4Multiply(const double a[16], const double b[16], double out[16]);
