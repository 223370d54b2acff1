#pragma once
// The DC feeder polarity check: a graph of the layout's track paths (one
// node per rail object) and of its feeders, a walk outward from every feeder
// that records which feeder reached each path from which end, the shorts it
// finds (a reversing loop meeting its own power, two feeders on one track),
// the text report and the plan picture of the result.
//
// The result owns every node; nodes refer to each other by their index in
// the result's rail list, so a closed track is no ownership cycle.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math/geometry.h"
#include "platform/windows/win_types.h"

class CKZRData;
class CKZRDocument;
class CKZRSYSFeeder;
namespace platform {
class Bitmap;
}

struct FeederPath {
    int pathIndex = 0;
    int joint[2] = {-1, -1};
    std::uint32_t linkedId[2] = {0, 0};
    int linkedJoint[2] = {0, 0};
    Vec3d end[2];
    // The rail node beyond each end (index in the result's rails; -1 for an
    // open end), the path there and the end the walk enters it by.
    int neighbour[2] = {-1, -1};
    int neighbourPath[2] = {0, 0};
    int neighbourEnd[2] = {0, 0};
    // Per walk direction: the feeder that claimed the path (0 = none) and
    // the entering end XOR the direction.
    int owner[2] = {0, 0};
    int value[2] = {0, 0};
    // The colour of the last feeder that reached the path (RGBA).
    float colour[4] = {0, 0, 0, 0};
};

class CFeederRail {
public:
    // Rail kinds: plain track; a point whose paths share joint 0; a
    // crossing point of two paths; track that power does not pass.
    static constexpr int kPlain = 0;
    static constexpr int kCommonJointPoint = 3;
    static constexpr int kCrossingPoint = 4;
    static constexpr int kPowerBlocking = 6;

    // Kind, gap switch and paths from the object's part and joints.
    void Init(const CKZRData& object);

    int objectId = 0;
    std::u16string name;
    std::u16string partName;
    int railKind = kPlain;
    int blocking = 0;
    std::uint8_t gapSwitch = 0;
    std::vector<FeederPath> paths;
};

struct FeederWalkItem {
    int rail = -1; // index in the result's rails
    int path = 0;
    int enteringEnd = 0;
    int direction = 0;
};

class CFeederDCFeeder {
public:
    int objectId = 0;
    std::u16string name;
    std::u16string partName;
    double x = 0.0, y = 0.0, z = 0.0;
    float colour[4] = {0, 0, 0, 0};
    std::uint8_t auxiliary = 0;
    int rail = -1; // index in the result's rails; -1 when it stands on none
    int path = 0;
    std::deque<FeederWalkItem> stack;
};

struct FeederShort {
    int number = 0; // 1-based place in the list
    int suppressed = 0;
    int railId = 0;
    int pathIndex = 0;
    double x = 0.0, y = 0.0, z = 0.0;
    std::uint8_t loop = 0; // 1 loop wiring, 0 two feeders
    int feederId = 0;
    int otherFeederId = 0;
    int direction = 0;
};

class FeederCheckResult {
public:
    FeederCheckResult();
    ~FeederCheckResult();
    FeederCheckResult(const FeederCheckResult&) = delete;
    FeederCheckResult& operator=(const FeederCheckResult&) = delete;

    // Room for the nodes of that many objects.
    void Reserve(std::size_t objects);
    // Steps of the check (CKZRDocument::CheckFeederPolarity runs them).
    void AddRail(const CKZRData& object);
    void AddFeeder(const CKZRSYSFeeder& feeder);
    void LinkRails();
    void AttachFeeders();
    // The index of the rail node of the object; -1 for none.
    int FindRail(std::uint32_t objectId) const;
    void Propagate();

    // Replaces `out` with the report.
    void WriteReport(std::u16string& out) const;
    // Makes the picture for a size in pixels (the longer side); none for a
    // layout without an area.
    void DrawPicture(int size);
    // Draws the picture at its own size with its top-left at (x, y).
    void BlitPicture(platform::HDC dc, int x, int y) const;
    // Drops the nodes, the shorts and the picture.
    void Clear();

    CKZRDocument* document = nullptr; // not owned
    std::uint32_t layoutWidth = 0, layoutDepth = 0;
    std::vector<CFeederRail> rails;
    std::vector<CFeederDCFeeder> feeders;
    std::vector<FeederShort> shorts;
    std::unique_ptr<platform::Bitmap> picture;
    double scale = 1.0;

private:
    void Walk(CFeederDCFeeder& feeder);
    void AddShort(const CFeederRail& rail, int path, const Vec3d& at, bool loop, int feederId, int otherId,
                  int direction);
    void SuppressRepeatedShorts();

    std::unordered_map<std::uint32_t, int> m_railIndex;
};
