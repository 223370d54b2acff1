// The DC feeder polarity check and its report and picture.
//
// Index
//   [SECTION] Nodes
//   [SECTION] The check
//   [SECTION] Walking the track
//   [SECTION] Report and picture
#include "layout/document/feeder_check.h"

#include <algorithm>
#include <unordered_set>

#include "core/base/text.h"
#include "layout/document/document.h"
#include "layout/document/document_shell.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_grid.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/system/sys_feeder.h"
#include "layout/objects/track/rail_point.h"
#include "layout/parts/parts.h"
#include "platform/paint/bitmap.h"
#include "platform/paint/window_paint.h"

namespace {

// Feeders never attach to this product (it is fed by its own wiring).
constexpr std::uint32_t kUnfedProduct = 0xF1000008u;
// A feeder attaches to track whose height lies within this of its own.
constexpr double kAttachHeight = 15.0;
// Each rail a feeder stands on raises it by this much.
constexpr double kAttachRaise = 6.0;
// Search distance handed to FindNearestPath when a feeder looks for the path it stands on.
constexpr double kAttachPathDistance = 4.5;

// Separator line of the report. It is passed as the format string itself, so it must not contain a
// percent sign.
const char16_t kDots[] = u". . . . . . . . . . . . . . . . . . ";

// Rail categories whose points have paths that all start at joint 0. Init and LinkRails number
// joints differently for these.
bool IsCommonJointCategory(int category)
{
    return category == 3 || category == 5 || category == 16 || category == 17 || category == 18;
}

std::u16string PartName(const CKZRData& object)
{
    return object.part ? object.part->name.GetWide() : std::u16string();
}

// Scales each channel to 0..255, cutting off the fraction, and clamps it. The fourth component is
// ignored and alpha is full: {1.0, 0.5, 0.0} gives 0xFFFF7F00.
std::uint32_t OpaqueArgb(const float colour[4])
{
    auto channel = [](float c) { return static_cast<std::uint32_t>(std::clamp(static_cast<int>(c * 255.0f), 0, 255)); };
    return 0xFF000000u | channel(colour[0]) << 16 | channel(colour[1]) << 8 | channel(colour[2]);
}

} // namespace

// [SECTION] Nodes

void CFeederRail::Init(const CKZRData& object)
{
    objectId = static_cast<int>(object.id);
    name = object.name;
    partName = PartName(object);
    const int category = object.GetRailKind();
    railKind = kPlain;
    // The two point kinds need both the rail point type and a matching category, while category 6
    // blocks power whatever the type code is.
    if (object.typeCode == kTypeRailPoint && IsCommonJointCategory(category))
        railKind = kCommonJointPoint;
    else if (object.typeCode == kTypeRailPoint && (category == 4 || category == 10))
        railKind = kCrossingPoint;
    else if (category == 6)
        railKind = kPowerBlocking;
    blocking = railKind == kPowerBlocking ? 1 : 0;
    gapSwitch = 0;
    if (const auto* point = dynamic_cast<const CKZRRailPoint*>(&object))
        gapSwitch = point->gapSwitch;

    // A crossing point gets two paths whatever its path count says. For the rest a negative count
    // becomes 0, since it would turn into a huge size in the assign below.
    const int pathTotal = railKind == kCrossingPoint ? 2 : std::max(object.pathCount, 0);
    paths.assign(static_cast<std::size_t>(pathTotal), FeederPath{});
    for (int i = 0; i < pathTotal; ++i) {
        FeederPath& path = paths[static_cast<std::size_t>(i)];
        path.pathIndex = i;
        // A common joint point runs path i from joint 0 to joint i + 1, so path 1 joins 0 and 2.
        // Elsewhere the joints go in pairs, so path 1 joins 2 and 3. LinkRails reverses this
        // numbering and must change along with it.
        if (railKind == kCommonJointPoint) {
            path.joint[0] = 0;
            path.joint[1] = i + 1;
        } else if (railKind == kCrossingPoint) {
            path.joint[0] = i * 2;
            path.joint[1] = i * 2 + 1;
        } else {
            path.joint[0] = i * 2;
            path.joint[1] = i * 2 + 1;
        }
        for (int e = 0; e < 2; ++e) {
            const int j = path.joint[e];
            // A part with fewer joints than its paths need leaves that end
            // open where it has no joint.
            if (j < 0 || j >= object.jointCount || !object.joints)
                continue;
            // Links are copied as raw object ids and joint numbers here. LinkRails turns them into
            // indexes once the other rails have been added.
            const JointRecord& joint = object.joints[j];
            path.end[e] = joint.position;
            path.linkedId[e] = static_cast<std::uint32_t>(joint.linkedId);
            path.linkedJoint[e] = joint.linkedJoint;
        }
    }
}

FeederCheckResult::FeederCheckResult() = default;
FeederCheckResult::~FeederCheckResult() = default;

// The object count is an upper limit for the rails, so adding them needs no reallocation.
void FeederCheckResult::Reserve(std::size_t objects)
{
    rails.reserve(objects);
    m_railIndex.reserve(objects);
}

void FeederCheckResult::AddRail(const CKZRData& object)
{
    CFeederRail rail;
    rail.Init(object);
    // The first node of an id is the one links find.
    m_railIndex.emplace(object.id, static_cast<int>(rails.size()));
    rails.push_back(std::move(rail));
}

// Copies what the check needs. AttachFeeders later raises the height in this copy, and the layout
// object stays where it is.
void FeederCheckResult::AddFeeder(const CKZRSYSFeeder& object)
{
    CFeederDCFeeder feeder;
    feeder.objectId = static_cast<int>(object.id);
    feeder.name = object.name;
    feeder.partName = PartName(object);
    feeder.x = object.position.x;
    feeder.y = object.position.y;
    feeder.z = object.position.z;
    std::copy(object.feederColour, object.feederColour + 4, feeder.colour);
    feeders.push_back(std::move(feeder));
}

// Gives -1 for an id that was not added as a rail, such as a turntable's.
int FeederCheckResult::FindRail(std::uint32_t objectId) const
{
    const auto found = m_railIndex.find(objectId);
    return found == m_railIndex.end() ? -1 : found->second;
}

void FeederCheckResult::Clear()
{
    rails.clear();
    feeders.clear();
    shorts.clear();
    m_railIndex.clear();
    picture.reset();
    scale = 1.0;
}

// [SECTION] The check

void CKZRDocument::CheckFeederPolarity(FeederCheckResult& result)
{
    // Starts from an empty result, so the same object can be used for repeated checks.
    result.Clear();
    result.document = this;
    result.layoutWidth = GetWidth();
    result.layoutDepth = GetDepth();
    result.Reserve(m_objects.GetCount());
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        // An object with paths counts as a rail, and the feeder test is reached only without them.
        // Turntables are left out, so a link to one becomes an open end.
        if (object->pathCount > 0) {
            if (object->typeCode != kTypeRailTurntable)
                result.AddRail(*object);
        } else if (object->typeCode == kTypeSysFeeder) {
            const auto& feeder = static_cast<const CKZRSYSFeeder&>(*object);
            if (!feeder.auxiliary)
                result.AddFeeder(feeder);
        }
    }
    // The order matters. Linking needs every rail in the index, and the walk needs both the
    // neighbours and the feeders' starting paths.
    result.LinkRails();
    result.AttachFeeders();
    result.Propagate();
}

// Turns the stored links into indexes into rails, which hold only while that vector is unchanged.
// An end with no link, or with a link to an object outside the check, keeps -1 and stops the walk
// there.
void FeederCheckResult::LinkRails()
{
    for (CFeederRail& rail : rails) {
        for (FeederPath& path : rail.paths) {
            for (int e = 0; e < 2; ++e) {
                path.neighbour[e] = -1;
                if (path.linkedId[e] == 0)
                    continue;
                const int n = FindRail(path.linkedId[e]);
                if (n < 0)
                    continue;
                const CFeederRail& other = rails[static_cast<std::size_t>(n)];
                const int f = path.linkedJoint[e];
                int otherPath = 0, otherEnd = 0;
                // Works back from a joint number to a path and an end. On a common joint point
                // joint 0 is path 0 end 0 and joint 2 is path 1 end 1; elsewhere joint 3 is path 1
                // end 1.
                if (other.railKind == CFeederRail::kCommonJointPoint) {
                    otherPath = f > 0 ? f - 1 : 0;
                    otherEnd = f > 0 ? 1 : 0;
                } else {
                    otherPath = f / 2;
                    otherEnd = f % 2;
                }
                // A stored joint index the neighbour has no path for is an
                // open end, not a link into nothing.
                if (f < 0 || otherPath >= static_cast<int>(other.paths.size()))
                    continue;
                path.neighbour[e] = n;
                path.neighbourPath[e] = otherPath;
                path.neighbourEnd[e] = otherEnd;
            }
        }
    }
}

// Looks up the objects at each feeder's position and ties the feeder to a path of a rail there.
// Without a document or grid the feeders stay unattached. If several hits qualify, the last one
// found in rails wins.
void FeederCheckResult::AttachFeeders()
{
    CObjectGrid* grid = document ? document->GetObjectGrid() : nullptr;
    if (!grid)
        return;
    ObjectHitList hits;
    for (CFeederDCFeeder& feeder : feeders) {
        hits.Clear();
        grid->CollectAtPoint(Vec3d{feeder.x, feeder.y, feeder.z}, hits);
        for (std::size_t i = 0; i < hits.GetCount(); ++i) {
            const CKZRData* object = hits.GetObject(i);
            if (!object || object->pathCount <= 0 || !object->part)
                continue;
            // Relies on the order of the type codes: the whole range between these two, ends
            // included, takes no feeder.
            if (object->typeCode >= kTypeRailPoint && object->typeCode <= kTypeRailVariable)
                continue;
            if (object->part->kindCode == kUnfedProduct)
                continue;
            const double height = object->position.y;
            // Both limits are exclusive. A feeder at height 0 accepts track above -15 and below
            // 15.
            if (!(height > feeder.y - kAttachHeight && height < feeder.y + kAttachHeight))
                continue;
            // The raise applies at once, so later hits are measured from the new height. After one
            // rail a feeder from height 0 stands at 6 and accepts heights between -9 and 21.
            feeder.y += kAttachRaise;
            // When no path lies within the distance, the first path is used.
            int path = object->FindNearestPath(Vec3d{feeder.x, feeder.y, feeder.z}, kAttachPathDistance);
            if (path < 0)
                path = 0;
            const int rail = FindRail(object->id);
            if (rail >= 0 && path < static_cast<int>(rails[static_cast<std::size_t>(rail)].paths.size())) {
                feeder.rail = rail;
                feeder.path = path;
            }
        }
    }
}

// [SECTION] Walking the track

void FeederCheckResult::AddShort(const CFeederRail& rail, int path, const Vec3d& at, bool loop, int feederId,
                                 int otherId, int direction)
{
    FeederShort s;
    // Numbers start at 1 and are given before repeats are suppressed, so the numbers in the report
    // can have gaps.
    s.number = static_cast<int>(shorts.size()) + 1;
    s.railId = rail.objectId;
    s.pathIndex = path;
    s.x = at.x;
    s.y = at.y;
    s.z = at.z;
    s.loop = loop ? 1 : 0;
    s.feederId = feederId;
    s.otherFeederId = otherId;
    s.direction = direction;
    shorts.push_back(s);
}

// Walks the feeders one after the other, each to its end, so a later feeder finds the claims of
// the earlier ones. That is how two feeders on the same track are noticed.
void FeederCheckResult::Propagate()
{
    for (CFeederDCFeeder& feeder : feeders) {
        if (feeder.rail >= 0) {
            const FeederPath& start =
                rails[static_cast<std::size_t>(feeder.rail)].paths[static_cast<std::size_t>(feeder.path)];
            // Direction 1 runs out through end 0 of the feeder's path, so it begins on the
            // neighbour there. An open end 0 leaves nothing to walk that way.
            if (start.owner[1] == 0 && start.neighbour[0] >= 0)
                feeder.stack.push_back({start.neighbour[0], start.neighbourPath[0], start.neighbourEnd[0], 1});
            // Direction 0 begins on the feeder's own path, entering at end 0. It is pushed last
            // and therefore walked first.
            feeder.stack.push_back({feeder.rail, feeder.path, 0, 0});
        }
        // An unattached feeder has nothing on its stack, so the walk returns at once.
        Walk(feeder);
    }
    SuppressRepeatedShorts();
}

// Follows the track from each stacked start, marking paths with the feeder's id, polarity and
// colour for the current direction. It stops at an open end, a power blocking rail, a gap branch
// or a path already claimed. An owner of 0 means unclaimed, so feeder ids must not be 0.
void FeederCheckResult::Walk(CFeederDCFeeder& feeder)
{
    const int self = feeder.objectId;
    while (!feeder.stack.empty()) {
        FeederWalkItem item = feeder.stack.back();
        feeder.stack.pop_back();
        const int t = item.direction;
        // Each pass follows the track until something stops it; every path
        // is claimed at most once per direction, so the walk ends.
        while (true) {
            CFeederRail& h = rails[static_cast<std::size_t>(item.rail)];
            // Tested before the claim, so a blocking rail gets neither owner nor colour.
            if (h.railKind == CFeederRail::kPowerBlocking)
                break;
            const int m = item.path;
            const int o = item.enteringEnd;
            FeederPath& p = h.paths[static_cast<std::size_t>(m)];
            // A branch other than path 0 of a common joint point whose gap switch is set.
            const bool gapBranch = h.railKind == CFeederRail::kCommonJointPoint && h.gapSwitch && m >= 1;
            if (p.owner[t] != 0) {
                if (p.owner[t] == self) {
                    // Back on its own track, the feeder has a short only if the polarity differs.
                    // In direction 0 a path first entered at end 0 holds 0: coming round an oval
                    // to end 0 again gives 0 and is fine, while a reversing loop arrives at end 1,
                    // gives 1 and is a short.
                    if (p.value[t] != (o ^ t))
                        AddShort(h, m, p.end[o], true, self, 0, t);
                } else if (!gapBranch && !(h.railKind == CFeederRail::kCrossingPoint && m > 1)) {
                    AddShort(h, m, p.end[o], false, self, p.owner[t], t);
                }
                break;
            }
            p.owner[t] = self;
            // Records the end that lies toward the start of direction 0. Direction 0 enters there
            // and direction 1 leaves there, so entering at end 0 in direction 0 and at end 1 in
            // direction 1 both give 0.
            p.value[t] = o ^ t;
            std::copy(feeder.colour, feeder.colour + 4, p.colour);
            // The gap branch itself is claimed and coloured, but the feed does not go beyond it.
            if (gapBranch)
                break;
            // A link to the shared joint always arrives as path 0, end 0, so this is where the
            // walk spreads to the other branches. They are stacked for later while this pass
            // carries on along path 0.
            if (h.railKind == CFeederRail::kCommonJointPoint && m == 0 && o == 0) {
                for (int i = 1; i < static_cast<int>(h.paths.size()); ++i) {
                    const FeederPath& q = h.paths[static_cast<std::size_t>(i)];
                    // Entering a branch from the shared joint would give it the value t. A stored
                    // 1 - t means it was already walked from its far end, so the polarities clash.
                    // With the gap switch set, only this feeder's own claims count.
                    const bool conflict = q.owner[t] != 0 && q.value[t] == 1 - t &&
                                          (!h.gapSwitch || q.owner[t] == self);
                    if (conflict) {
                        AddShort(h, i, q.end[1], true, self, 0, t);
                        // Leaves the branch loop alone; the branches after this one are not
                        // stacked, but path 0 is still followed.
                        break;
                    }
                    feeder.stack.push_back({item.rail, i, 0, t});
                }
            }
            const int leave = 1 - o;
            if (p.neighbour[leave] < 0)
                break;
            // Steps onto the neighbour at the end it is linked by, keeping the direction.
            item = {p.neighbour[leave], p.neighbourPath[leave], p.neighbourEnd[leave], t};
        }
    }
}

// Later shorts on the same rail and path stay in the list but are flagged, so the report and the
// picture pass over them.
void FeederCheckResult::SuppressRepeatedShorts()
{
    // The first short of each path is the one reported.
    std::unordered_set<std::uint64_t> seen;
    for (FeederShort& s : shorts) {
        // The rail id fills the upper half and the path the lower: rail 5, path 1 gives
        // 0x0000000500000001. Going through 32 bits unsigned keeps a negative value from spilling
        // into the other half. The direction is not part of the key, so both directions count as
        // one place.
        const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.railId)) << 32 |
                                  static_cast<std::uint32_t>(s.pathIndex);
        if (!seen.insert(key).second)
            s.suppressed = 1;
    }
}

// [SECTION] Report and picture

void FeederCheckResult::WriteReport(std::u16string& out) const
{
    out.clear();
    AppendWTextLine(out, u"DCフィーダー極性検査 =======================\r\n\r\n");
    AppendWTextLine(out, u"レイアウトサイズ : %d x %d", static_cast<int>(layoutWidth), static_cast<int>(layoutDepth));
    AppendWTextLine(out, u"検査レール本数 : %d", static_cast<int>(rails.size()));
    AppendWTextLine(out, u"検査フィーダー数 : %d", static_cast<int>(feeders.size()));
    AppendWTextLine(out, u"\r\n\r\n■注意事項");
    static const char16_t* const kNotes[] = {
        u"▶表示された結果は、レイアウト制作時の参考資料です。\r\n安全性を保証するものではありません。\r\n必ず、電気的に"
        u"安全か実際の配線をご確認ください。",
        u"▶リバース配線は、ユニバーサルスイッチにフィーダーを接続します。",
        u"▶クロッシングポイントの分岐側はチェック対象外です。",
        u"▶ポイントの通電設定はチェック対象外です。",
        u"▶補助フィーダーはチェック対象外です。",
        u"▶異なるセクション間を移動するときは極性を一致してください。",
    };
    // Printed through %s, so the text of a note is never read as a format.
    for (const char16_t* note : kNotes)
        AppendWTextLine(out, u"%s", note);
    AppendWTextLine(out, u"\r\n");
    AppendWTextLine(out, u"\r\n\r\n■フィーダー");
    for (const CFeederDCFeeder& f : feeders) {
        // Coordinates are rounded to float precision before printing. The colour is shown as three
        // values scaled to 255, without the fourth component.
        AppendWTextLine(out, u"[%d] \r\n%s \r\n%s \r\nPOS(%f,%f,%f) \r\nCOLOR(R:%d G:%d B:%d)", f.objectId,
                        f.name.c_str(), f.partName.c_str(), static_cast<double>(static_cast<float>(f.x)),
                        static_cast<double>(static_cast<float>(f.y)), static_cast<double>(static_cast<float>(f.z)),
                        static_cast<int>(f.colour[0] * 255.0f), static_cast<int>(f.colour[1] * 255.0f),
                        static_cast<int>(f.colour[2] * 255.0f));
        AppendWTextLine(out, kDots);
    }
    AppendWTextLine(out, u"\r\n\r\n■ショート");
    for (const FeederShort& s : shorts) {
        if (s.suppressed)
            continue;
        AppendWTextLine(out, u"[%d] RAIL ID[%d] \r\nPOS(%f,%f,%f)", s.number, s.railId,
                        static_cast<double>(static_cast<float>(s.x)), static_cast<double>(static_cast<float>(s.y)),
                        static_cast<double>(static_cast<float>(s.z)));
        // A loop involves one feeder, while an overlap names both the feeder that arrived and the
        // one that had claimed the path.
        if (s.loop)
            AppendWTextLine(out, u"ループ配線 FEEDER ID[%d]", s.feederId);
        else
            AppendWTextLine(out, u"フィーダー重複 [%d] [%d]", s.feederId, s.otherFeederId);
        AppendWTextLine(out, kDots);
    }
}

// Draws the result into a new bitmap whose longer side is size pixels. The old picture is dropped
// first, so any early return leaves none.
void FeederCheckResult::DrawPicture(int size)
{
    picture.reset();
    const std::uint64_t w = layoutWidth, d = layoutDepth;
    // A layout without an area has no picture (and no scale to divide by).
    if (w == 0 || d == 0 || size <= 0)
        return;
    const std::uint64_t s = static_cast<std::uint64_t>(size);
    std::uint64_t pw = 0, ph = 0;
    // The longer side sets the scale. A 2000 by 1000 layout at size 500 gets scale 0.25 and a
    // bitmap of 500 by 250.
    if (w < d) {
        scale = static_cast<double>(size) / static_cast<double>(d);
        pw = w * s / d;
        ph = s;
    } else {
        scale = static_cast<double>(size) / static_cast<double>(w);
        pw = s;
        ph = d * s / w;
    }
    // Whole-number division can bring the short side of a very narrow layout to 0: 3000 by 2 at
    // size 500 gives a height of 0.
    if (pw == 0 || ph == 0)
        return;
    picture = std::make_unique<platform::Bitmap>(static_cast<int>(pw), static_cast<int>(ph));
    if (picture->IsNull()) {
        picture.reset();
        return;
    }
    platform::Graphics g(*picture);
    g.Clear(0x00000000u);
    // One pixel less than the scaled size, so that the right and bottom edges of the frame drawn
    // at the end fall inside the bitmap.
    const float areaW = static_cast<float>(static_cast<int>(static_cast<double>(w) * scale) - 1);
    const float areaH = static_cast<float>(static_cast<int>(static_cast<double>(d) * scale) - 1);
    g.FillRectangle(0x20181818u, 0.0f, 0.0f, areaW, areaH);
    const auto px = [this](double v) { return static_cast<float>(scale * v); };
    // Rails go first, then feeders, then shorts, so the markers lie on top of the track.
    for (const CFeederRail& rail : rails) {
        for (const FeederPath& path : rail.paths) {
            const int i = path.pathIndex;
            const bool thin = (rail.railKind == CFeederRail::kCommonJointPoint && rail.gapSwitch && i >= 1) ||
                              (rail.blocking && i > 1) || (rail.railKind == CFeederRail::kCrossingPoint && i >= 2);
            // A path is drawn as a straight line between its two ends, even where the track
            // curves. Layout x and z become picture x and y; height plays no part.
            g.DrawLine(OpaqueArgb(path.colour), thin ? 1.0f : 3.0f, px(path.end[0].x), px(path.end[0].z),
                       px(path.end[1].x), px(path.end[1].z));
        }
    }
    for (const CFeederDCFeeder& f : feeders) {
        // Half of the 8 pixel square is taken off, which centres it on the feeder. A white frame
        // marks an attached feeder, a black one a feeder that found no rail.
        const float x = px(f.x) - 4.0f, y = px(f.z) - 4.0f;
        g.FillRectangle(OpaqueArgb(f.colour), x, y, 8.0f, 8.0f);
        g.DrawRectangle(f.rail >= 0 ? 0xFFFFFFFFu : 0xFF000000u, 1.0f, x, y, 8.0f, 8.0f);
    }
    for (const FeederShort& s : shorts) {
        if (s.suppressed)
            continue;
        // Red crosses mark loops and orange ones overlapping feeders.
        const std::uint32_t argb = s.loop ? 0xFFFF0000u : 0xFFFF8000u;
        const float x = px(s.x), y = px(s.z);
        g.DrawLine(argb, 2.0f, x - 6.0f, y - 6.0f, x + 6.0f, y + 6.0f);
        g.DrawLine(argb, 2.0f, x - 6.0f, y + 6.0f, x + 6.0f, y - 6.0f);
    }
    g.DrawRectangle(0xFF404040u, 1.0f, 0.0f, 0.0f, areaW, areaH);
    g.Flush();
}

// Does nothing when there is no picture, either because none was drawn yet or because DrawPicture
// gave up.
void FeederCheckResult::BlitPicture(platform::HDC dc, int x, int y) const
{
    if (picture)
        platform::DrawBitmapOnDc(dc, *picture, x, y);
}

void CKZRDocument::CheckFeeders()
{
    DocumentShell().ShowFeederCheck(*this);
}
