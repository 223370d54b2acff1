#pragma once
// One undo entry and the interface of everything that applies entries.
// Layout objects push and apply them; the document's history keeps them.
//
// A record carries a plain snapshot structure as bytes. The structure is
// named by its type key, an explicit number chosen once and never changed, so
// a key means the same structure in every build. Each snapshot structure
// declares its own key as `static constexpr UndoTypeKey kUndoType`; the high
// half of a key is the record kind that applies it, so two components can
// never pick the same key:
//   0x0001xxxx layout objects     0x0002xxxx the document   0x0003xxxx tree nodes
//   0x0004xxxx the layer tree     0x0005xxxx scripts        0x0007xxxx overhead wires
//   0x0008xxxx labels             0x000Axxxx cars           0x000Bxxxx the sky
//   0x000Exxxx the land
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using UndoTypeKey = std::uint32_t;

// Who applies a record (CKZRDocument::ApplyUndo routes by it).
enum UndoRecordKind : std::int32_t {
    kUndoKindObject = 1,        // the layout object with the record's id
    kUndoKindDocument = 2,      // the document itself
    kUndoKindTreeNode = 3,      // the tree node of the object with that id
    kUndoKindTree = 4,          // the layer tree
    kUndoKindLayoutScript = 5,  // the layout's own script
    kUndoKindWire = 7,          // the overhead wire with that id
    kUndoKindLabel = 8,         // the label with that id
    kUndoKindCar = 10,          // the car with that car id
    kUndoKindSky = 11,          // the sky
    kUndoKindCarScript = 12,    // the script of the car with that car id
    kUndoKindObjectScript = 13, // the script of the object with that id
    kUndoKindLand = 14          // the land
};

// The snapshot key of a script's name and text, for kinds 5, 12 and 13.
constexpr UndoTypeKey kScriptUndoType = 0x00050001;

struct UndoRecord {
    std::int32_t kind = 0;
    std::int32_t objectId = 0;
    UndoTypeKey typeKey = 0;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> extraBytes;
    std::u16string wideText;
    std::string narrowText;

    // True when the record holds a `T` (right key and exactly its size).
    template <typename T>
    bool Holds() const
    {
        return typeKey == T::kUndoType && payload.size() == sizeof(T);
    }
    // Copies the payload into `out` when the record holds a `T`.
    template <typename T>
    bool Get(T& out) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!Holds<T>())
            return false;
        std::memcpy(&out, payload.data(), sizeof(T));
        return true;
    }
};

// Anything that applies its own records: layout objects, cars, scripts,
// labels, wires, the sky, tree nodes. True when the record was one of its own
// and was applied; a record of another type or length is ignored.
class CUndoTarget {
public:
    virtual bool ApplyUndo(const UndoRecord& record) = 0;

protected:
    ~CUndoTarget() = default;
};
