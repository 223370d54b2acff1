#pragma once
// What the train object uses of its cars. The cars themselves (CKZRCar with
// its model nodes and the walk that places them) belong to the trains and
// cars subsystem, which installs their maker at start-up; until then a
// train can hold no cars and says so.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "layout/objects/base/services/object_roles.h"
#include "layout/objects/base/undo/undo_record.h"
#include "layout/objects/track/track_position.h"

class CChunkRecord;
class CDiskFile;
class CKZRData;
class CKZRSYSTrain;
class CKZRTrainParts;
struct PlanDrawContext;

// A read cursor over a file held in memory, for the older formation file
// whose records are read straight from the bytes. Every read is checked
// against the bytes there: a read past the end takes nothing, leaves the
// cursor at the end and fails.
class CLegacyCursor {
public:
    CLegacyCursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool ReadInt(std::int32_t& value);
    bool ReadFloat(float& value);
    bool ReadBytes(void* out, std::size_t count);
    bool Skip(std::size_t count);
    // A size field taken from a record: skips it when it fits.
    bool SkipSigned(std::int32_t count) { return count >= 0 && Skip(static_cast<std::size_t>(count)); }
    std::size_t GetRemaining() const { return m_size - m_pos; }
    // The bytes from the cursor on (GetRemaining of them).
    const std::uint8_t* Here() const { return m_data + m_pos; }
    bool AtEnd() const { return m_pos >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

class CTrainCar : public CUndoTarget {
public:
    CTrainCar() = default;
    CTrainCar(const CTrainCar&) = delete;
    CTrainCar& operator=(const CTrainCar&) = delete;
    virtual ~CTrainCar() = default;

    // Places the car with its front coupler at `walk` and advances `walk` to
    // its rear coupler; false only when the car has no body node. The car
    // is on the rail only when its whole body walk found track.
    virtual bool PlaceOnTrack(TrackPosition& walk) = 0;
    // The car's outline in the editor plan.
    virtual void DrawPlanView(PlanDrawContext& view) = 0;
    // Marks the container models the car carries for the layout writer.
    virtual void MarkUsedContainers() {}
    // The car's data block in a layout or formation file.
    virtual HRESULT SaveChunks(CDiskFile& file) { return S_OK; }
    // Takes one record of the car's data block; false for any other tag.
    virtual bool LoadChunk(CChunkRecord& record) { return false; }
    // The car in a formation file: its prologue (id, script) and its data
    // block; E_FAIL when a write fails.
    virtual HRESULT SaveFormationChunks(CDiskFile& file);
    // Takes one record of the car's part of a formation file; a record that
    // starts the car's script reads the script's records from the file
    // itself. False when the file was damaged on the way.
    virtual bool LoadFormationChunk(CChunkRecord& record, CDiskFile& file)
    {
        LoadChunk(record);
        return true;
    }
    // The car's records of an older formation file, up to their end record;
    // false when they run past the bytes there.
    virtual bool LoadLegacyTrnRecords(CLegacyCursor& cursor) { return false; }
    // Turned round in the formation.
    virtual bool IsReversed() const { return false; }
    virtual void SetReversed(bool reversed) {}
    // The car's own type name (UTF-8); empty when it has none.
    virtual std::string GetCustomName() const { return {}; }
    // The car's records of the older layout stream, from just after the
    // car's head up to its end record 0x20602: 0, or -1 when the stream
    // ends first or a length cannot be right. Passes over them unread here.
    virtual int LoadLegacyLayoutRecords(CDiskFile& file);
    // The car's whole snapshot (undo records keyed by its id).
    virtual void PushUndoAll() {}
    // After a layout is read: takes the script whose id the car's records
    // named.
    virtual HRESULT BindLoadedScript() { return S_OK; }
    // The car's event script (null for none).
    virtual CObjectScript* GetScript() const { return nullptr; }
    bool ApplyUndo(const UndoRecord& record) override { return false; }
    // A run in the viewer: the car's start and end, the signed distance its
    // train moved (its wheels turn by it), the train's speed factor, its
    // per-frame update, and whether it is ready to be driven. Cars without
    // run-time parts do nothing and are always ready.
    virtual void RunStart() {}
    virtual void RunRelease() {}
    virtual void RunDistance(double signedDistance) {}
    virtual void RunSpeed(double factor, int flag) {}
    virtual void RunFrame() {}
    virtual bool IsRunReady() const { return true; }
    // The key of the car's train part in the train parts library; 0 without
    // a part.
    std::uint32_t GetPartKey() const;

    std::int32_t id = 0;
    CKZRTrainParts* part = nullptr; // not owned; one use while bound
    CKZRSYSTrain* train = nullptr;  // the owner
    std::uint8_t onRail = 0;
    CKZRData* turntable = nullptr; // under a tire at the last placement
    CKZRData* point = nullptr;
    TrackPosition couplerPositions[2]; // front, rear
    TrackPosition tirePositions[2];    // first and last tire of the body walk
    // Records of the car's block in a layout file that the car does not
    // take, as they stood (head and payload): written back after its own.
    std::vector<std::uint8_t> keptChunks;
};

struct TrainCarServices {
    // A car of the train built from the part, with the given id.
    std::shared_ptr<CTrainCar> (*build)(CKZRSYSTrain& train, std::int32_t id, CKZRTrainParts* part) = nullptr;
    // A copy of `source` for the train, with the given id.
    std::shared_ptr<CTrainCar> (*copy)(const CTrainCar& source, CKZRSYSTrain& train, std::int32_t id) = nullptr;
};
void SetTrainCarServices(const TrainCarServices& services);
const TrainCarServices& GetTrainCarServices();
