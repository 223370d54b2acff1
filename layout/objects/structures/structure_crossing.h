#pragma once
// CKZRStructureCrossingQJ: a level crossing. Its part lists the moving
// elements; the object keeps a group tag (crossings with the same tag are
// worked together), the radius within which the warning sound is heard and
// an optional sound of the layout's resources. Moving the elements,
// blinking and sounding belong to the viewer and the runtime.
//
// CrossingGroupRegistry: the program's count, per group tag, of the requests
// that hold the group's crossings closed while the layout runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/objects/base/object/layout_object.h"

class COptionResource;
class CKZRStructureCrossingQJ;
struct PartCrossingElement;

constexpr int kCrossingTagUnits = 48; // the field, with its NUL
constexpr int kCrossingElementSlots = 48;

struct KZRDataUndoInfo_POINTQJ_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00012031;
    std::int32_t soundResourceId;
    char16_t groupTag[kCrossingTagUnits];
    double soundRadius;
};

class CKZRStructureCrossingQJ : public CKZRData {
public:
    static constexpr std::uint32_t kChunkSoundAndTag = 0x20150;
    static constexpr std::uint32_t kChunkRadius = 0x20151;
    static constexpr std::int32_t kUndoGroupCrossing = 1014;
    static constexpr double kMinRadius = 1.0;
    static constexpr double kMaxRadius = 10000.0;
    // Parts of this structure kind make crossings that start closed.
    static constexpr std::int16_t kStructureKindStartsClosed = 14;
    // Element kinds that move: turned about a pivot, or slid.
    static constexpr std::uint32_t kElementSwing = 1;
    static constexpr std::uint32_t kElementSlide = 1000;

    CKZRStructureCrossingQJ();
    ~CKZRStructureCrossingQJ() override;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void OnObjectRemoved(CKZRData* removed) override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;

    // The crossing's own records of the older stream format, read from just
    // after its section head up to the section's end record. False when the
    // stream ends or a record's size cannot be right.
    bool LoadOldFormatCrossing(CDiskFile& file);

    // The group tag as text (up to the NUL).
    std::u16string GetGroupTag() const;
    // Sets the tag without undo, cut to 47 units on a character boundary.
    void SetGroupTag(const std::u16string& tag);
    // Undoable edits (one group each); the radius is kept within 1..10000.
    void EditGroupTag(const std::u16string& tag);
    void EditRadius(double radius);
    void PushUndoCrossingParam();

    // The crossing parts (record numbers, 1..) to draw over the crossing at
    // `now` while the layout runs: the lit one of the two lamps and the
    // direction indicators, only while it is closed. The indicators follow
    // the direction counters when either is above 0, else the direction
    // display.
    std::vector<std::uint32_t> GetShownLampParts(double now) const;
    // Where a moving element stands at its position p (1 open, 0 closed):
    // a swinging element (kind 1) turns by p x its largest angle about its
    // own axis and then moves to its pivot; a sliding element (kind 1000)
    // moves by p x its slide. False for other kinds.
    struct ElementPlacement {
        float angleDegrees = 0.0f; // about the element's axis (swinging)
        Vec3f pivot;               // swinging: after the turn
        Vec3f slide;               // sliding: in layout axes
    };
    static bool PlaceElement(const PartCrossingElement& element, double p, ElementPlacement& out);
    // The run-time status (0 to 2); other values are ignored. While the
    // simulation runs the layout it moves the gates (SetCrossingStatusHandler).
    void SetStatus(std::int32_t newStatus);

    std::int32_t soundResourceId = 0;
    char16_t groupTag[kCrossingTagUnits] = {};
    double soundRadius = 400.0; // mm
    // Run-time state of the viewer and the runtime.
    std::int32_t status = 0;
    double elementTimes[kCrossingElementSlots] = {};       // per element, its timing / 1000
    double elementChangeTimes[kCrossingElementSlots] = {}; // per element, when it last changed
    double blinkInterval = 0.45;                           // seconds
    double statusChangeTime = 0.0;
    std::int32_t motionState = 0;     // 0 to 3
    std::uint32_t nextCrossingId = 0; // run-time chain of crossings (by id, 0: none)
    // The run's further state: the element positions of the last step (1
    // open, 0 closed), the direction indicators (bit 0 direction 0, bit 1
    // direction 1) and the two counters that show them by themselves, and
    // the alarm sound.
    double elementPositions[kCrossingElementSlots] = {};
    std::int32_t directionDisplay = 0;
    double directionChangeTime = 0.0;
    std::int32_t directionCounters[2] = {};
    std::int32_t soundId = 0;
    std::u16string soundName;
    // The alarm's wave-bank entry, found through the layout's sound index
    // (opaque here); none: the part's own alarm.
    const void* wave = nullptr;
    bool waveLookedUp = false;
    double soundRange = 0.0;
    bool soundActive = false;
    std::int32_t soundHandle = -1;
    std::int32_t playCount = 0;

private:
};

// What setting a crossing's status does while the layout runs (the gates
// start to move, the lamps blink), installed by the simulation runtime. Null
// puts the default back, which only stores the status.
using CrossingStatusHandler = void (*)(CKZRStructureCrossingQJ& crossing, std::int32_t status);
void SetCrossingStatusHandler(CrossingStatusHandler handler);

// One per program. Entries are found by exact comparison of the tag (cut to
// the 47 units a crossing can hold).
class CrossingGroupRegistry {
public:
    // Forgets every entry and remembers the document whose crossings it
    // drives (the viewer's start).
    static void Reset(CObjectDocument* document);
    // Forgets every entry and the document (the viewer's end).
    static void Clear();
    // One more request holds the group closed; the first closes its
    // crossings (status 2).
    static void Up(const std::u16string& tag);
    // One request fewer; the last one gone opens the crossings (status 1).
    // A group with no request stays at 0.
    static void Down(const std::u16string& tag);
    // The group's count; 0 for a tag never seen.
    static std::int32_t GetCount(const std::u16string& tag);
};
