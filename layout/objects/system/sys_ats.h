#pragma once
// CKZRSYSATS: the automatic sensor (ATS) of a layout. It keeps the detection
// settings, the train, status and speed filters and the list of timed
// commands that the run time carries out when a formation passes.
//
// Index
//   [SECTION] Records
//   [SECTION] Undo snapshots
//   [SECTION] Object
#include <cstdint>
#include <string_view>
#include <vector>

#include "layout/objects/base/object/layout_object.h"

class CDiskFile;
class CKZRDataList;
class CKZRSYSATS;

// [SECTION] Records

// A condition (filters) or operation on a status: the same layout in memory
// and in the layout file.
struct ATSStatusRule {
    static constexpr int kNameUnits = 16;
    static constexpr int kParamUnits = 64;
    std::int32_t code; // 0 = not used
    char16_t name[kNameUnits];
    char16_t param[kParamUnits];
};
static_assert(sizeof(ATSStatusRule) == 164);

// The stored part of a command: what the file and the undo records hold.
struct ATSCommandBlock {
    static constexpr int kParamUnits = 64;
    std::int32_t targetKind;
    std::int32_t targetId;
    std::int32_t code;
    std::int32_t time; // ms after detection; ordered as unsigned
    std::int32_t directionFlag;
    char16_t param[kParamUnits];
};
static_assert(sizeof(ATSCommandBlock) == 148);

struct ATSCommandRecord {
    CKZRSYSATS* owner = nullptr;
    std::int32_t id = 0;
    ATSCommandBlock block{};
    std::int32_t ownerId = 0; // read from the file, resolved by Link

    // After load: the owner from its id, the direction flag from the catalogue.
    void Link(CKZRDataList& list);
};

// Copies the text into a fixed field of `units` code units: cut to units - 1
// (never between the two halves of a surrogate pair) and NUL-filled.
void SetATSFixedText(char16_t* out, int units, std::u16string_view text);

// Train filter values besides train object ids.
constexpr std::uint32_t kATSFilterAll = 0;
constexpr std::uint32_t kATSFilterActive = 0xF1000000;
constexpr std::uint32_t kATSFilterInactive = 0xF2000000;
constexpr std::uint32_t kATSFilterTrainClass = 0xF0000000; // + class 0..7

// [SECTION] Undo snapshots
// Names and parameters are whole fixed fields; codes follow names.

struct KZRDataUndoInfo_ATS_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00013011;
    float sensorLength;
    std::int32_t snsMode;
    std::int32_t newEngine;
    std::int32_t bothDirections;
};
struct KZRDataUndoInfo_ATS_INFO {
    static constexpr UndoTypeKey kUndoType = 0x00013012;
    std::uint32_t trainFilter;
};
struct ATSRuleNameCode {
    char16_t name[ATSStatusRule::kNameUnits];
    std::int32_t code;
};
struct ATSRuleParam {
    char16_t param[ATSStatusRule::kParamUnits];
};
struct KZRDataUndoInfo_ATS_INFOFILTER : ATSRuleNameCode {
    static constexpr UndoTypeKey kUndoType = 0x00013013;
};
struct KZRDataUndoInfo_ATS_SPEEDFILTER {
    static constexpr UndoTypeKey kUndoType = 0x00013014;
    std::int32_t on;
    float speed;
    std::int32_t condition;
};
struct KZRDataUndoInfo_ATS_INFOFLTPARAM : ATSRuleParam {
    static constexpr UndoTypeKey kUndoType = 0x00013015;
};
struct KZRDataUndoInfo_ATS_INFOEXE : ATSRuleNameCode {
    static constexpr UndoTypeKey kUndoType = 0x00013016;
};
struct KZRDataUndoInfo_ATS_INFOEXEPARAM : ATSRuleParam {
    static constexpr UndoTypeKey kUndoType = 0x00013017;
};
struct KZRDataUndoInfo_ATS_INFOTRNFLT : ATSRuleNameCode {
    static constexpr UndoTypeKey kUndoType = 0x00013018;
};
struct KZRDataUndoInfo_ATS_INFOTRNFLTPARAM : ATSRuleParam {
    static constexpr UndoTypeKey kUndoType = 0x00013019;
};
struct KZRDataUndoInfo_ATS_INFOTRNEXE : ATSRuleNameCode {
    static constexpr UndoTypeKey kUndoType = 0x0001301A;
};
struct KZRDataUndoInfo_ATS_INFOTRNEXEPARAM : ATSRuleParam {
    static constexpr UndoTypeKey kUndoType = 0x0001301B;
};
struct KZRDataUndoInfo_ATS_CMD {
    static constexpr UndoTypeKey kUndoType = 0x0001301C;
    std::int32_t id;
    std::int32_t previousId; // 0 when the command was first
    ATSCommandBlock block;
};
struct KZRDataUndoInfo_ATS_CMDCREATE {
    static constexpr UndoTypeKey kUndoType = 0x0001301D;
    std::int32_t id;
};

// The four status rules of a sensor.
enum class ATSRuleSlot { CommonFilter, CommonOperation, PartFilter, PartOperation };

// [SECTION] Object

class CKZRSYSATS : public CKZRData {
public:
    // Chunk tags of the object's own records.
    enum Tag : std::uint32_t {
        kTagSensor = 0x20300,  // float length, int32 mode
        kTagFilters = 0x20302, // reservedMode, trainFilter, four status rules
        kTagNewEngine = 0x20303,
        kTagSpeedFilter = 0x20304,
        kTagBothDirections = 0x20305,
        kTagCommandBegin = 0x20310, // int32 id
        kTagCommandOwner = 0x20311, // int32 owner object id
        kTagCommandBlock = 0x20312, // the 148-byte block
        kTagCommandEnd = 0x2031F,
    };
    // The filter record: two int32 and four 164-byte rules. Some files carry
    // 16 bytes more after the rules; they are read and ignored.
    static constexpr std::uint32_t kFilterRecordBytes = 8 + 4 * sizeof(ATSStatusRule);
    static constexpr std::int32_t kUndoGroupATS = 1015;

    CKZRSYSATS() = default;
    ~CKZRSYSATS() override;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void CopyFrom(const CKZRSYSATS& other);
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void AfterLoad() override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    bool OnCommand(int commandId) override;

    // The sensor's records of the older stream format, read from just after
    // its section head up to the section's end record: the full form, or the
    // short form of the oldest sensor part (name and length only). False when
    // the stream ends or a record's size cannot be right.
    bool LoadOldFormatATS(CDiskFile& file, bool shortForm);
    // One command slot of the older format as a command appended to the
    // list (no undo); null for a code the conversion does not know.
    ATSCommandRecord* ConvertOldCommand(std::uint32_t oldKind, std::int32_t targetId, std::uint32_t oldCode,
                                        std::int32_t parameter);

    // The command editor: asks it to open on the next frame (the panel's
    // button sorts the list first) and draws it (a modal popup; nothing while
    // it is closed). The editor view calls DrawCommandWindow every frame for
    // the single selected sensor.
    void RequestCommandEditor(bool sortFirst);
    void DrawCommandWindow();

    // Settings, each clamped to its range and undoable (group 1015).
    void SetNewEngine(int value);
    void SetSensorSettings(float length, int mode, int engine, int both);
    void SetTrainFilter(std::uint32_t value);
    void SetSpeedFilter(bool on, float speed, int condition);
    // A status rule's name and code, or its parameter; texts are cut to the
    // field (15 and 63 characters).
    ATSStatusRule& GetRule(ATSRuleSlot slot);
    void SetRuleNameCode(ATSRuleSlot slot, const char16_t* name, std::int32_t code);
    void SetRuleParam(ATSRuleSlot slot, const char16_t* param);

    // Command list.
    std::int32_t GetMaxCommandId() const;
    int FindCommandIndex(std::int32_t commandId) const;
    ATSCommandRecord* FindCommand(std::int32_t commandId);
    ATSCommandRecord* AddCommand(std::int32_t afterId);
    ATSCommandRecord* AddCommandUndoable(std::int32_t afterId);
    ATSCommandRecord* MoveCommandAfter(std::int32_t commandId, std::int32_t anchorId);
    void SortCommands();
    void PushCommandUndo(const ATSCommandRecord& command);
    // Editor row operations (move up/down also record undo).
    void MoveCommandUp(std::int32_t commandId);
    void MoveCommandDown(std::int32_t commandId);
    void DeleteCommandUndoable(std::int32_t commandId);
    // Changes a command's stored block as one undoable step.
    void SetCommandBlock(std::int32_t commandId, const ATSCommandBlock& block);

    float sensorLength = 20.0f; // mm, 1 .. 8000
    std::int32_t snsMode = 0;   // 0 first car, 1 last car, 2 both
    std::int32_t newEngine = 0;
    std::int32_t bothDirections = 0;
    // The filter block, copied as a unit.
    std::int32_t reservedMode = 0;
    std::uint32_t trainFilter = kATSFilterAll;
    ATSStatusRule commonStatusFilter{};
    ATSStatusRule commonStatusOperation{};
    ATSStatusRule partStatusFilter{};
    ATSStatusRule partStatusOperation{};
    bool speedFilterOn = false;
    float speedFilterSpeed = 60.0f; // 0 .. 1000
    std::int32_t speedFilterCondition = 0;
    std::vector<ATSCommandRecord> commands;
    bool editorOpenRequest = false;

private:
    std::int32_t TakeCommandId();
    void PushSettingsUndo();
    void PushRuleNameCodeUndo(ATSRuleSlot slot);
    void PushRuleParamUndo(ATSRuleSlot slot);
    void DrawCommandRow(int row, std::int32_t& upId, std::int32_t& downId, std::int32_t& insertId,
                        std::int32_t& deleteId);
    ATSCommandRecord loading; // the command being read from a file
};
