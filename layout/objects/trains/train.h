#pragma once
// CKZRSYSTrain: a train on the layout. It owns its cars in formation order,
// stands on a track path of a rail object, lays its cars out along the track
// from there, and keeps the formation settings the train editor edits and
// the acceleration curve.
//
// Index
//   [SECTION] Object operations
//   [SECTION] Car list
//   [SECTION] Placement
//   [SECTION] Settings
//   [SECTION] Records (train_records.cpp)
//   [SECTION] Undo (train_records.cpp)
//   [SECTION] Formation files (formation_file.cpp)
//   [SECTION] Edit commands (train_edit.cpp)
//   [SECTION] Fields
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/track/track_position.h"
#include "layout/objects/trains/formation_file.h"
#include "layout/objects/trains/train_car.h"
#include "platform/windows/win_types.h"

// A user-made train a formation's cars use: its id text and the car's key.
struct FormationUserTrainRef {
    char16_t idText[256] = {};
    std::uint32_t key = 0;
};

class CKZRSYSTrain : public CKZRData {
public:
    static constexpr int kTrainNumberUnits = 24; // 23 characters and a terminator
    static constexpr int kMemoUnits = 256;
    static constexpr int kListLabelBytes = 64;
    static constexpr int kCurveEntries = 101;
    static constexpr float kDefaultMaxSpeed = 120.0f;
    // The maximum speed of a formation without cars.
    static constexpr float kNoCarMaxSpeed = 99999.0f;

    CKZRSYSTrain() = default;
    ~CKZRSYSTrain() override;

    // [SECTION] Object operations
    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    // Copies of trains copy the formation settings and the cars (see
    // CopyFrom); other sources only the base fields.
    void CopyData(const CKZRData& source) override;
    void CopyFrom(const CKZRSYSTrain& other);
    void DrawPlanView(PlanDrawContext& view) override;
    void OnObjectsRemoved(const RemovedObjects& removed) override;
    // The train editor panel, drawn by the drawer the trains and cars
    // subsystem registers (content/train_panel.cpp defines the two below).
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    void DrawAccelCurve();

    // [SECTION] Car list
    int GetCarCount() const { return static_cast<int>(cars.size()); }
    CTrainCar* GetCar(int index) const;
    int FindCarIndex(std::int32_t carId) const;
    CTrainCar* FindCar(std::int32_t carId) const;
    // -1 without cars; 1 when the first car has the id, else 2 when the last
    // has it, else 0.
    int GetCarEndKind(std::int32_t carId) const;
    // A new car from the part with the document's next car id: at the front
    // for a negative index, before the car at `index` inside the list, else
    // at the end. Null when no car maker is installed or without a part.
    CTrainCar* CreateCar(int index, CKZRTrainParts* carPart);
    void RemoveCarAt(int index);
    void RemoveCarById(std::int32_t carId);
    void MoveCar(int from, int to);
    void ClearCars();
    // After any change of the car list: the maximum speed from the cars, then
    // the cars laid out again on the same rail and path.
    void UpdateFormation();
    void CollectUsedContainers();

    // [SECTION] Placement
    bool PutOnRail(CKZRData* newRail, int pathIndex);
    bool PlaceCars();
    // Where the train is: the point of its head on the track while it
    // stands on it, else its own position.
    Vec3d GetHeadPoint()
    {
        if (placed && headPosition.object)
            return headPosition.point;
        const Vec3d* own = GetPosition();
        return own ? *own : Vec3d{};
    }
    void DetachFromRail();
    bool IsOnTurntable(const CKZRData* turntable) const;
    bool IsOnPoint(const CKZRData* pointObject) const;

    // [SECTION] Settings
    void SetTrainNumber(const char16_t* text);
    void SetMemo(const char16_t* text);
    float GetEffectiveMaxSpeed() const { return maxSpeedOverride != 0.0f ? maxSpeedOverride : maxSpeed; }
    void BuildAccelerationCurve();
    bool IsDirectionKeyDisabled() const { return (optionFlags & 1) != 0; }
    bool IsCouplingForbidden() const { return (optionFlags & 2) != 0; }
    void ResetTrainData();
    void UpdateListLabel();
    std::u16string GetTrainNumber() const { return trainNumber; }

    // [SECTION] Records (train_records.cpp)
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    // Links the rail and the track positions' objects read as ids.
    void AfterLoad() override;
    // Once every object of a layout is read and joined: the train stands on
    // its rail again and its cars are laid out from the saved head.
    void FinishLoadPlacement();
    HRESULT WriteTrainChunks(CDiskFile& file);
    bool ReadTrainChunk(CChunkRecord& record);
    // Every car framed by its index record and its end record; E_FAIL when
    // a write fails.
    HRESULT WriteCarChunks(CDiskFile& file);
    // A car of the part at `index` (as CreateCar places it) with a given id:
    // for a car read from a file or brought back by undo. Nothing recorded.
    CTrainCar* InsertCarWithId(int index, CKZRTrainParts* carPart, std::int32_t carId);
    // The train's class block of the older layout stream, from just after
    // its head up to its end record 0x20502 (train_old_records.cpp). 0, or
    // -1 (one log line) when the stream ends first or a length cannot be
    // right.
    int ReadOldLayoutRecords(CDiskFile& file);

    // [SECTION] Undo (train_records.cpp)
    void PushUndoNumber();
    void PushUndoMemo();
    void PushUndoTrainCode();
    void PushUndoParam();
    void PushUndoSpeed();
    void PushUndoGraph();
    void PushUndoCarList();
    void PushUndoCarCreate(std::int32_t carId);
    // The car's own snapshot, then the record that makes it again.
    void PushUndoCarDelete(CTrainCar& car);
    void PushUndoFormation();
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;

    // [SECTION] Formation files (formation_file.cpp)
    // Loads a formation file into the train, replacing its cars and
    // settings; with takeName the train also takes the object name stored
    // in the file (an empty one keeps its own). A file that cannot be opened
    // or whose header is not a formation header leaves the train unchanged;
    // a damage later keeps what was read so far (the calling command's undo
    // takes it back). 0 or E_FAIL.
    HRESULT LoadFormationFile(const std::u16string& path, bool takeName);
    // The same from an open file, on the disk or in memory.
    HRESULT LoadFormationFile(CDiskFile& file, bool takeName);
    // One record of the body; false when the file was damaged inside it.
    bool ReadFormationChunk(CChunkRecord& record, CDiskFile& file);
    // The older formation file (version word 1024 only).
    HRESULT LoadOldFormationFile(const std::u16string& path);
    // The same over the file's `size` bytes at `data`.
    HRESULT LoadOldFormationBytes(const std::uint8_t* data, std::size_t size);
    HRESULT ReadOldFormationRecords(CLegacyCursor& cursor);
    // Writes the train as a formation file. The file appears only when
    // every byte was written: a failed write keeps an older file as it was.
    // A train without cars writes nothing and fails.
    // `digest`, when given, gets the SHA-256 of the bytes written.
    HRESULT SaveFormationFile(const std::u16string& path, std::string* digest = nullptr);
    HRESULT WriteFormationHeader(CDiskFile& file);
    HRESULT WriteFormationBody(CDiskFile& file);

    // [SECTION] Edit commands (train_edit.cpp)
    // Settings, each one undo group (2000 number, 2002 memo, 2010 type
    // code, 2020/2021 sound and options, 2030 speed and start, 2040 curve).
    // A value outside its range, or one that changes nothing where the
    // setting says so, opens no group and changes nothing.
    void EditSetTrainNumber(const std::u16string& text);
    void EditSetMemo(const std::u16string& text);
    void EditSetTrainCode(std::int32_t code);
    void EditSetNoTurnKey(bool on);
    void EditSetNoCoupling(bool on);
    void EditSetDummy(bool on);
    void EditSetUndergroundLightOff(bool on);
    void EditSetGauge(std::uint32_t gauge);
    void EditSetSoundMode(std::uint32_t mode);
    void EditSetSoundRadius(double radius);
    void EditSetMaxSpeed(float speed);
    void EditSetAccelFactor(float factor);
    void EditSetDecelFactor(float factor);
    void EditSetFactorOnVoltage(bool on);
    void EditSetReverseFormation(bool on);
    void EditSetReverseDirection(bool on);
    void EditSetAutoStart(bool on);
    void EditSetStartTime(std::uint32_t ms);
    void EditSetTargetSpeed(std::uint32_t speed);
    void EditSetTargetDistance(std::uint32_t distance);
    void EditSetStandardCurve();
    // The car list and formation files (kinds 2050, 2051, 2052, 2060).
    void EditMoveCar(int from, int to);
    void EditDeleteCar(int index);
    void EditClearCars();
    // A car of the part at the index (negative: the front; past the end:
    // appended); null when none could be made.
    CTrainCar* EditInsertCar(int index, CKZRTrainParts* carPart);
    // Turns the car at the index round, one undo group with the car's
    // snapshot; nothing without a car there.
    void EditTurnCar(int index);
    // The file's scripts (its cars' and the train's) come with it, each in
    // the state `scriptTrust` gives its text (null: not asked).
    HRESULT EditLoadFormation(const std::u16string& path, bool takeName, const CFileScriptTrust* scriptTrust = nullptr);
    HRESULT EditLoadOldFormation(const std::u16string& path);
    // The same from a file open on the disk or in memory, and over an older
    // file's bytes.
    HRESULT EditLoadFormation(CDiskFile& file, bool takeName, const CFileScriptTrust* scriptTrust = nullptr);
    HRESULT EditLoadOldFormation(const std::uint8_t* data, std::size_t size);
    HRESULT SaveFormation(const std::u16string& path);
    // Reads the file's header and asks the user to confirm the load; false
    // (no dialog) for a header that cannot be read or when cancelled.
    bool CheckFormationFile(platform::HWND owner, const std::u16string& path, bool& takeName);
    // The open and save dialogs of formation files and what follows them.
    HRESULT OpenFormationDialog(platform::HWND owner);
    // Where the scripts a formation file brings stand, for the file's bytes
    // (read once: listed, judged and loaded from the same bytes); the user
    // is asked about those nobody answered for. False when the user
    // cancelled the question: nothing is loaded.
    static bool JudgeFormationScripts(const std::u16string& path, const std::vector<std::uint8_t>& bytes,
                                      CFileScriptTrust& trust);
    HRESULT SaveFormationDialog(platform::HWND owner);
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    bool OnCommand(int commandId) override;

    // [SECTION] Fields
    std::vector<std::shared_ptr<CTrainCar>> cars; // front car first
    CKZRData* rail = nullptr;                     // not owned; the rail keeps the train too
    std::int32_t railPath = 0;
    char16_t trainNumber[kTrainNumberUnits] = u"0000N";
    char16_t memo[kMemoUnits] = {};
    std::int32_t trainClass = 0; // 0 to 7
    std::int32_t wheelGauge = 0; // 0 nine-millimetre, 1 seven-millimetre
    char listLabel[kListLabelBytes] = {};
    float soundRadius = 400.0f; // mm
    std::int32_t soundMode = 2; // 0 silent, 1 running sound only, 2 normal
    std::int32_t optionFlags = 0;
    std::int32_t reservedSetting = 0;
    float accelerationCurve[kCurveEntries] = {};
    float maxSpeed = kDefaultMaxSpeed; // km/h
    float maxSpeedOverride = 0.0f;     // 0 = none
    std::uint8_t reverseLayout = 0;
    std::uint8_t reverseDirection = 0;
    float accelerationFactor = 1.0f;
    float decelerationFactor = 1.0f;
    std::uint8_t voltageControl = 0;
    std::uint8_t autoDeparture = 0;
    std::int32_t departureTime = 0;  // ms after the viewer starts
    std::int32_t targetSpeed = 0;    // km/h
    std::int32_t targetDistance = 0; // mm
    std::uint8_t dummy = 0;
    std::uint8_t placed = 0;
    TrackPosition headPosition;
    TrackPosition tailPosition;
    TrackPosition endPositions[4]; // first car's couplers, last car's couplers
    std::int32_t selectedCar = 0;
    std::uint8_t undergroundLightOff = 0;
    std::uint8_t onTurntable = 0;
    std::uint8_t onPoint = 0;
    std::uint8_t layoutDirection = 1; // tail = the head turned round
    // The train's own pictures and sounds, read and written with it.
    COptionResourceList resources;
    // The sounds of `resources` with the run's wave-bank entries (built at
    // the start of a run, emptied at its end).
    ResourceIndex soundIndex;

    // While a layout is read: ids linked by AfterLoad.
    std::int32_t pendingRailId = 0;
    std::int32_t pendingHeadObjectId = 0;
    std::int32_t pendingHeadNextId = 0;
    std::int32_t pendingTailObjectId = 0;
    std::int32_t pendingTailNextId = 0;
    std::uint8_t inResourceList = 0;

    // While a formation file is read.
    FormationPreview preview;
    std::int32_t savedObjectId = 0;
    char scriptFunctionName[260] = {};
    std::int32_t declaredCarCount = 0;
    std::int32_t loadCarIndex = 0;
    std::vector<FormationUserTrainRef> userTrainRefs;
    // While a formation file is read: the states its scripts take (null: not
    // asked).
    const CFileScriptTrust* loadFormationTrust = nullptr;
    std::u16string pendingName;
    // The user-made trains an older formation file or layout names (at most 40).
    static constexpr std::size_t kMaxOldUserTrains = 40;
    std::vector<FormationUserTrainRef> oldUserTrains;

private:
    // Steps 4 to 6 of putting the train on a rail.
    bool TakeRail(CKZRData* newRail, int pathIndex);
};
