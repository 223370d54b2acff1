#include "layout/parts/parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/base/app_log.h"
#include "layout/parts/part_records.h"
#include "layout/parts/parts_product.h"

// Index
//   [SECTION] Helpers
//   [SECTION] Record reader
//   [SECTION] Post-processing
//   [SECTION] Plan view

// [SECTION] Helpers
namespace {

const Line2DColour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// Parts that older packages filed under another kind; they are shown and
// placed as kind 0x1110.
struct IdRange {
    std::uint32_t first, last;
};
constexpr IdRange kReclassifiedParts[] = {
    {3551, 3552},   {4034, 4037},   {5345, 5345}, {5377, 5378}, {5575, 5576}, {7006, 7008}, {7172, 7174}, {7190, 7206},
    {7208, 7215},   {7218, 7218},   {7290, 7303}, {7675, 7676}, {8057, 8061}, {8223, 8223}, {8252, 8264}, {8752, 8752},
    {8756, 8757},   {8777, 8777},   {8835, 8836}, {9518, 9525}, {9527, 9527}, {9698, 9705}, {9709, 9710}, {9979, 9996},
    {10007, 10007}, {10119, 10119}, {7643, 7645}, {7656, 7657}, {7660, 7664}, {9085, 9099},
};

bool InRanges(std::uint32_t id, const IdRange* ranges, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (id >= ranges[i].first && id <= ranges[i].last)
            return true;
    }
    return false;
}

template <std::size_t N>
bool InRanges(std::uint32_t id, const IdRange (&ranges)[N])
{
    return InRanges(id, ranges, N);
}

bool IsReclassified(std::uint32_t partId)
{
    return InRanges(partId, kReclassifiedParts);
}

// Aspect names by sequence number 1..6.
const char16_t* const kAspectNames[] = {u"停止", u"警戒", u"注意", u"減速", u"抑速", u"進行"};

double Length3(const Vec3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A zero vector stays zero.
Vec3d Unit(const Vec3d& v)
{
    double length = Length3(v);
    if (length == 0.0)
        return {};
    return {v.x / length, v.y / length, v.z / length};
}

// The points of one control segment between its two ends, from handles
// h1 and h2; the ends themselves are already in place.
void FillSegment(std::vector<Vec3d>& out, int startIndex, int b, const Vec3d& from, const Vec3d& h1, const Vec3d& h2,
                 const Vec3d& to)
{
    for (int k = 1; k < b; ++k) {
        double t = static_cast<double>(k) / b;
        Vec3d& p = out[static_cast<std::size_t>(startIndex + k)];
        p.x = CubicBezier(from.x, h1.x, h2.x, to.x, t);
        p.z = CubicBezier(from.z, h1.z, h2.z, to.z, t);
        p.y = from.y;
    }
}

// Paths of real parts are a few metres long (b in the tens); a lying blob
// must not make one path allocate without limit.
constexpr int kMaxPathSubdivision = 256;

} // namespace

std::u16string PartText(const std::uint8_t* p, std::size_t units, std::size_t maxChars)
{
    std::u16string text;
    std::size_t limit = std::min(units, maxChars);
    for (std::size_t i = 0; i < limit; ++i) {
        char16_t c = static_cast<char16_t>(PartU16(p + 2 * i));
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

// [SECTION] Record reader
class CKZRParts::Reader {
public:
    Reader(CKZRParts& part, RenderDeviceHandle device, const PartReadOptions& options)
        : m_part(part),
          m_device(device),
          m_options(options),
          m_lines(options.outlineLines ? *options.outlineLines : m_ownLines)
    {
        m_lines.clear();
        // Room for the outline of most parts at once, instead of growing
        // step by step for each of the thousands of parts of a library.
        m_lines.reserve(64);
    }

    // 0, or E_FAIL with the reason in `m_error`.
    HRESULT Read(const std::uint8_t* blob, std::size_t size);

    const char* m_error = nullptr;
    std::size_t m_errorOffset = 0;
    int m_skipped = 0;

private:
    // A record's fixed layout: `fixed` bytes and, when `countAt` is not -1, a
    // trailing block whose byte count (a uint32 at `countAt`) must fit after
    // them; then its reader (null: the layout is only checked).
    struct RecordReader {
        std::uint32_t tag;
        std::uint32_t fixed;
        std::int32_t countAt;
        void (Reader::*read)(const std::uint8_t* p, std::uint32_t tag);
    };
    template <std::size_t N>
    static constexpr bool SortedByTag(const RecordReader (&readers)[N])
    {
        for (std::size_t i = 1; i < N; ++i) {
            if (readers[i - 1].tag >= readers[i].tag)
                return false;
        }
        return true;
    }

    // False: the record is shorter than its layout.
    bool Take(const PartRecord& record);
    // One reader per record tag (the table in Take); the table has checked the
    // payload against the record's fixed layout first.
    void ReadPartId(const std::uint8_t* p, std::uint32_t tag);
    void ReadKindAndMaker(const std::uint8_t* p, std::uint32_t tag);
    void ReadName(const std::uint8_t* p, std::uint32_t tag);
    void ReadSecondName(const std::uint8_t* p, std::uint32_t tag);
    void ReadShortName(const std::uint8_t* p, std::uint32_t tag);
    void ReadModelKey(const std::uint8_t* p, std::uint32_t tag);
    void ReadValue1012(const std::uint8_t* p, std::uint32_t tag);
    void ReadLevelTag(const std::uint8_t* p, std::uint32_t tag);
    void ReadSmallFlag(const std::uint8_t* p, std::uint32_t tag);
    void ReadJoint(const std::uint8_t* p, std::uint32_t tag);
    void ReadFlexibleLengths(const std::uint8_t* p, std::uint32_t tag);
    void ReadPath(const std::uint8_t* p, std::uint32_t tag);
    void ReadVariableLength(const std::uint8_t* p, std::uint32_t tag);
    void ReadTurntable(const std::uint8_t* p, std::uint32_t tag);
    void ReadPowerSetting(const std::uint8_t* p, std::uint32_t tag);
    void ReadPathEnd(const std::uint8_t* p, std::uint32_t tag);
    void ReadRailKind(const std::uint8_t* p, std::uint32_t tag);
    void ReadStructureKind(const std::uint8_t* p, std::uint32_t tag);
    void ReadCatenary(const std::uint8_t* p, std::uint32_t tag);
    void ReadCatenaryNegatedZ(const std::uint8_t* p, std::uint32_t tag);
    void ReadElementFrame(const std::uint8_t* p, std::uint32_t tag);
    void ReadSurface(const std::uint8_t* p, std::uint32_t tag);
    void ReadBottomSurface(const std::uint8_t* p, std::uint32_t tag);
    void ReadSteeringLimit(const std::uint8_t* p, std::uint32_t tag);
    void ReadPlainPointLight(const std::uint8_t* p, std::uint32_t tag);
    void ReadUndergroundLightDefault(const std::uint8_t* p, std::uint32_t tag);
    void ReadFlag1404(const std::uint8_t* p, std::uint32_t tag);
    void ReadPierLevel(const std::uint8_t* p, std::uint32_t tag);
    void ReadCrossingElement(const std::uint8_t* p, std::uint32_t tag);
    void ReadTimedCrossingElement(const std::uint8_t* p, std::uint32_t tag);
    void ReadCrossingPart(const std::uint8_t* p, std::uint32_t tag);
    void ReadSignalAspect(const std::uint8_t* p, std::uint32_t tag);
    void ReadOutlineLine(const std::uint8_t* p, std::uint32_t tag);
    void ReadOutlineEnd(const std::uint8_t* p, std::uint32_t tag);
    void ReadSubOutlineStart(const std::uint8_t* p, std::uint32_t tag);
    void ReadSubOutlineEnd(const std::uint8_t* p, std::uint32_t tag);
    void ReadSlope(const std::uint8_t* p, std::uint32_t tag);
    void ReadAspectName(const std::uint8_t* p, std::uint32_t tag);
    void ReadRotationStep(const std::uint8_t* p, std::uint32_t tag);
    void ReadProbePoint(const std::uint8_t* p, std::uint32_t tag);
    void ReadLight(const std::uint8_t* p, std::uint32_t tag);
    void ReadCatenaryPoint(const std::uint8_t* p, std::uint32_t tag);
    void ReadCatenaryValue(const std::uint8_t* p, std::uint32_t tag);
    void ReadLightMode(const std::uint8_t* p, std::uint32_t tag);
    void ReadSpotLight(const std::uint8_t* p, std::uint32_t tag);
    void ReadTurntablePit(const std::uint8_t* p, std::uint32_t tag);
    void ReadEndStyle(const std::uint8_t* p, std::uint32_t tag);
    void BuildOutline();
    void BuildSubOutline();
    // Adds the four sides of the rectangle a-b to the collected lines, each
    // edge along x in `n` equal pieces (n > 1).
    void CollectRect(Line2DPoint a, Line2DPoint b, int n);
    void AddCatenary(const std::uint8_t* p, bool negateZ);
    void AddPointLight(const std::uint8_t* p, std::uint8_t kindFlag);

    CKZRParts& m_part;
    RenderDeviceHandle m_device;
    const PartReadOptions& m_options;
    std::vector<float> m_ownLines;
    std::vector<float>& m_lines; // x1, z1, x2, z2 per collected line
    bool m_collectingSub = false;
    std::uint32_t m_subIndex = 0;
    std::uint32_t m_elementRecords = 0;
    std::uint32_t m_crossingPartRecords = 0;
    std::uint32_t m_aspectRecords = 0;
};

HRESULT CKZRParts::Reader::Read(const std::uint8_t* blob, std::size_t size)
{
    PartRecordWalk walk(blob, size);
    PartRecord record;
    while (walk.Next(record)) {
        if (record.type == kPartRecordEnd)
            return S_OK;
        if (record.type == 0x1001) {
            if (record.size < 4) {
                m_error = "short header record";
                m_errorOffset = record.offset;
                return E_FAIL;
            }
            if (PartU16(record.payload) != kHeaderMagic) {
                m_error = "wrong header magic";
                m_errorOffset = record.offset;
                return E_FAIL;
            }
            m_part.formatVersion = PartU16(record.payload + 2);
            continue;
        }
        if (!Take(record)) {
            m_error = "record shorter than its layout";
            m_errorOffset = record.offset;
            return E_FAIL;
        }
    }
    m_error = walk.IsDamaged() ? "record runs past the end of the data" : "no end record";
    m_errorOffset = walk.GetOffset();
    return E_FAIL;
}

bool CKZRParts::Reader::Take(const PartRecord& record)
{
    // Sorted by tag. A tag that is not here (model data, records without
    // effect on the template) is skipped.
    static constexpr RecordReader kReaders[] = {
        {0x1002, 4, -1, &Reader::ReadPartId},
        {0x1003, 100, -1, &Reader::ReadKindAndMaker},
        {0x1004, 128, -1, &Reader::ReadName},
        {0x1005, 64, -1, &Reader::ReadSecondName},
        {0x1006, 64, -1, &Reader::ReadShortName},
        {0x1010, 12, -1, &Reader::ReadModelKey},
        {0x1012, 4, -1, &Reader::ReadValue1012},
        {0x1013, 4, -1, &Reader::ReadLevelTag},
        {0x1014, 4, -1, &Reader::ReadSmallFlag},
        {0x1020, 16, -1, &Reader::ReadJoint},
        {0x1030, 16, -1, &Reader::ReadFlexibleLengths},
        {0x1101, 204, -1, &Reader::ReadPath},
        {0x1103, 12, -1, &Reader::ReadVariableLength},
        {0x1104, 12, -1, &Reader::ReadTurntable},
        {0x1105, 4, -1, &Reader::ReadPowerSetting},
        {0x1106, 4, -1, nullptr},
        {0x1107, 12, -1, &Reader::ReadPathEnd},
        {0x1108, 4, -1, nullptr},
        {0x110F, 2, -1, &Reader::ReadRailKind},
        {0x120F, 2, -1, &Reader::ReadStructureKind},
        {0x1211, 16, -1, &Reader::ReadCatenary},
        {0x1212, 24, -1, &Reader::ReadElementFrame},
        {0x1220, 24, -1, &Reader::ReadSurface},
        {0x1221, 4, -1, &Reader::ReadBottomSurface},
        {0x1223, 4, -1, nullptr},
        {0x1224, 4, -1, &Reader::ReadSteeringLimit},
        {0x1260, 12, -1, &Reader::ReadPlainPointLight},
        {0x1261, 0, -1, &Reader::ReadUndergroundLightDefault},
        {0x1404, 0, -1, &Reader::ReadFlag1404},
        {0x1410, 12, 8, &Reader::ReadPierLevel},
        {0x1411, 8, -1, &Reader::ReadPierLevel},
        {0x1450, 4, 0, &Reader::ReadCrossingElement},
        {0x1451, 12, 8, &Reader::ReadCrossingPart},
        {0x1452, 24, 20, &Reader::ReadTimedCrossingElement},
        {0x1460, 28, 24, &Reader::ReadSignalAspect},
        {0x1600, 16, -1, &Reader::ReadOutlineLine},
        {0x1601, 0, -1, &Reader::ReadOutlineEnd},
        {0x1610, 4, -1, &Reader::ReadSubOutlineStart},
        {0x1611, 0, -1, &Reader::ReadSubOutlineEnd},
        {0x1700, 16, -1, &Reader::ReadSlope},
        {0x2003, 68, -1, &Reader::ReadAspectName},
        {0x2004, 8, -1, &Reader::ReadRotationStep},
        {0x2005, 4, -1, nullptr},
        {0x2006, 16, -1, &Reader::ReadCatenaryNegatedZ},
        {0x200A, 8, -1, &Reader::ReadProbePoint},
        {0x2010, 32, -1, &Reader::ReadLight},
        {0x2011, 16, -1, &Reader::ReadCatenaryPoint},
        {0x2012, 8, -1, &Reader::ReadCatenaryValue},
        {0x2014, 32, -1, &Reader::ReadLight},
        {0x2015, 4, -1, &Reader::ReadLightMode},
        {0x201A, 64, -1, &Reader::ReadSpotLight},
        {0x2020, 20, -1, &Reader::ReadTurntablePit},
        {0x2022, 68, 64, &Reader::ReadEndStyle},
    };
    static_assert(SortedByTag(kReaders));

    const auto* end = std::end(kReaders);
    const auto* reader = std::lower_bound(std::begin(kReaders), end, record.type,
                                          [](const RecordReader& r, std::uint32_t tag) { return r.tag < tag; });
    if (reader == end || reader->tag != record.type)
        return true;
    const std::uint32_t n = record.size;
    if (n < reader->fixed)
        return false;
    if (reader->countAt >= 0 && PartU32(record.payload + reader->countAt) > n - reader->fixed)
        return false;
    if (reader->read)
        (this->*reader->read)(record.payload, record.type);
    return true;
}

void CKZRParts::Reader::ReadPartId(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.partId = PartU32(p);
}

void CKZRParts::Reader::ReadKindAndMaker(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    std::uint16_t kind = PartU16(p), maker = PartU16(p + 2);
    part.kindCode = 0xF1000000u + kind;
    if (IsReclassified(part.partId))
        part.kindCode = 0xF1001110u;
    if (part.kindCode == 0xF1000011u || part.kindCode == 0xF1000012u)
        part.kindCode = 0xF1000010u;
    part.makerCode = 0xF0000000u + maker;
    if (m_options.products) {
        std::u16string productName = maker == 0 ? std::u16string(u"SYSTEM") : PartText(p + 4, 48, 47);
        part.product = m_options.products->FindOrAdd(part.kindCode, part.makerCode, productName);
    }
    if (part.kindCode == 0xF1001400u)
        part.steeringLimit = 45.0f;
}

void CKZRParts::Reader::ReadName(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.name.SetText(PartText(p, 64, 63));
}

void CKZRParts::Reader::ReadSecondName(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.secondName.SetText(PartText(p, 32, 31));
}

void CKZRParts::Reader::ReadShortName(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.shortName = PartText(p, 32, 31);
}

void CKZRParts::Reader::ReadModelKey(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.modelKey = PartU32(p);
    part.modelValue2 = PartU32(p + 4);
    part.modelValue3 = PartU32(p + 8);
}

void CKZRParts::Reader::ReadValue1012(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.value1012 = PartU32(p);
}

void CKZRParts::Reader::ReadLevelTag(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    std::uint32_t v = PartU32(p);
    part.levelTag = static_cast<std::uint16_t>(v & 0xFFFFu);
    part.levelFlags = v & 0xFFFF0000u;
}

void CKZRParts::Reader::ReadSmallFlag(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    if (PartU32(p) != 0)
        part.smallFlag = 1;
}

void CKZRParts::Reader::ReadJoint(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    if (part.jointCount >= kMaxJoints) {
        ++m_skipped;
        return;
    }
    part.joints.Edit(part.jointCount++) = {PartF32(p), PartF32(p + 4), PartF32(p + 8), PartF32(p + 12), 0};
}

void CKZRParts::Reader::ReadFlexibleLengths(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.flexibleMarker = static_cast<std::int32_t>(PartU32(p) + 1u);
    part.nominalLength = PartF32(p + 4);
    part.minLength = PartF32(p + 8);
    part.maxLength = PartF32(p + 12);
}

void CKZRParts::Reader::ReadPath(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    if (part.paths.size() >= kMaxPaths) {
        ++m_skipped;
        return;
    }
    PartPath& path = part.paths.emplace_back();
    for (int i = 0; i < 17; ++i) {
        for (int k = 0; k < 3; ++k)
            path.read[i][k] = PartF32(p + 12 * i + 4 * k);
    }
}

void CKZRParts::Reader::ReadVariableLength(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.variableLength = PartF32(p);
    part.variableMin = PartF32(p + 4);
    part.variableMax = PartF32(p + 8);
}

void CKZRParts::Reader::ReadTurntable(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.turntableLength = PartF32(p);
    part.turntableDiameter = PartF32(p + 4);
    part.stopAngle = PartF32(p + 8);
    part.divisionAngle = 45.0f;
    part.endStyles.clear();
    part.endStyles.resize(3);
    part.endStyles[0].name.SetText(u"フラット");
    part.endStyles[1].name.SetText(u"線路");
    part.endStyles[2].name.SetText(u"車止め");
    part.endStyleCount = 3;
}

void CKZRParts::Reader::ReadPowerSetting(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.powerSetting = PartU32(p);
}

void CKZRParts::Reader::ReadPathEnd(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    std::uint32_t index = PartU32(p);
    if (index >= kMaxPaths) {
        ++m_skipped;
        return;
    }
    part.pathEnds.Edit(index) = {PartF32(p + 4), PartF32(p + 8)};
}

void CKZRParts::Reader::ReadRailKind(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.railKind = PartI16(p);
}

void CKZRParts::Reader::ReadStructureKind(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.structureKind = PartI16(p);
}

void CKZRParts::Reader::ReadCatenary(const std::uint8_t* p, std::uint32_t tag)
{
    AddCatenary(p, false);
}

void CKZRParts::Reader::ReadCatenaryNegatedZ(const std::uint8_t* p, std::uint32_t tag)
{
    AddCatenary(p, true);
}

void CKZRParts::Reader::ReadElementFrame(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    if (part.elementFrameCount >= kMaxElementFrames) {
        ++m_skipped;
        return;
    }
    PartElementFrame& frame = part.elementFrames.Edit(part.elementFrameCount++);
    for (int i = 0; i < 6; ++i)
        frame.values[i] = PartU32(p + 4 * i);
}

void CKZRParts::Reader::ReadSurface(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    if (part.surfaceCount >= kMaxSurfaces) {
        ++m_skipped;
        return;
    }
    PartSurface& surface = part.surfaces.Edit(part.surfaceCount++);
    surface.kind = PartI32(p);
    for (int i = 0; i < 5; ++i)
        surface.values[i] = PartF32(p + 4 + 4 * i);
}

void CKZRParts::Reader::ReadBottomSurface(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.bottomSurface = PartF32(p);
}

void CKZRParts::Reader::ReadSteeringLimit(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.steeringLimit = PartF32(p);
}

void CKZRParts::Reader::ReadPlainPointLight(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    PartPointLight& light = part.pointLights.emplace_back();
    light.x = PartF32(p);
    light.y = PartF32(p + 4);
    light.z = PartF32(p + 8);
    light.range = 80.0f;
    light.colour[0] = light.colour[1] = light.colour[2] = 0.8f;
    light.colour[3] = 1.0f;
}

void CKZRParts::Reader::ReadUndergroundLightDefault(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.defaultUndergroundLight = 1;
}

void CKZRParts::Reader::ReadFlag1404(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.flag1404 = 1;
}

void CKZRParts::Reader::ReadPierLevel(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    if (part.pierLevelCount >= kMaxPierLevels) {
        ++m_skipped;
        return;
    }
    part.pierLevels.Edit(part.pierLevelCount++) = {PartF32(p), PartF32(p + 4)};
}

void CKZRParts::Reader::ReadCrossingElement(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    ++m_elementRecords;
    // The element takes the frame of the same number; a frame the part
    // never sent reads as zeros.
    PartElementFrame frame;
    if (m_elementRecords - 1 < static_cast<std::uint32_t>(part.elementFrameCount))
        frame = part.elementFrames[m_elementRecords - 1];
    PartCrossingElement element;
    element.recordNumber = m_elementRecords;
    element.elementId = frame.values[0];
    element.pair[0] = frame.values[1];
    element.pair[1] = frame.values[2];
    element.value = static_cast<std::int32_t>(frame.values[3]);
    element.secondValue = static_cast<std::int32_t>(frame.values[5]);
    element.timing = 5;
    element.pairCopy[0] = element.pair[0];
    element.pairCopy[1] = element.pair[1];
    element.valueCopy = element.value;
    part.crossingElements.insert(part.crossingElements.begin(), element);
}

void CKZRParts::Reader::ReadTimedCrossingElement(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    ++m_elementRecords;
    PartCrossingElement element;
    element.recordNumber = m_elementRecords;
    element.elementId = PartU32(p) + 1000u;
    element.pair[0] = PartU32(p + 4);
    element.pair[1] = PartU32(p + 8);
    element.value = PartI32(p + 12);
    element.secondValue = 0;
    element.timing = PartU32(p + 16) / 1000u;
    element.pairCopy[0] = element.pair[0];
    element.pairCopy[1] = element.pair[1];
    element.valueCopy = element.value;
    part.crossingElements.insert(part.crossingElements.begin(), element);
}

void CKZRParts::Reader::ReadCrossingPart(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    ++m_crossingPartRecords;
    PartCrossingPart crossingPart{m_crossingPartRecords, PartU32(p), PartU32(p + 4), nullptr};
    if (crossingPart.role >= 1 && crossingPart.role <= 4)
        part.crossingRoleParts[crossingPart.role - 1] = m_crossingPartRecords;
    part.crossingParts.insert(part.crossingParts.begin(), crossingPart);
}

void CKZRParts::Reader::ReadSignalAspect(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    ++m_aspectRecords;
    auto aspect = std::make_unique<PartSignalAspect>();
    aspect->recordNumber = m_aspectRecords;
    aspect->sequence = PartU32(p);
    for (int i = 0; i < 3; ++i)
        aspect->values[i] = PartF32(p + 4 + 4 * i);
    aspect->kind = PartU32(p + 16);
    aspect->value = PartU32(p + 20);
    if (aspect->sequence >= 1 && aspect->sequence <= 6)
        aspect->name.SetText(kAspectNames[aspect->sequence - 1]);
    part.signalAspects.insert(part.signalAspects.begin(), std::move(aspect));
}

void CKZRParts::Reader::ReadOutlineLine(const std::uint8_t* p, std::uint32_t tag)
{
    if (m_lines.size() / 2 >= kMaxOutlinePoints)
        return;
    for (int i = 0; i < 4; ++i)
        m_lines.push_back(PartF32(p + 4 * i));
}

void CKZRParts::Reader::ReadOutlineEnd(const std::uint8_t* p, std::uint32_t tag)
{
    if (!m_collectingSub && !m_lines.empty())
        BuildOutline();
}

void CKZRParts::Reader::ReadSubOutlineStart(const std::uint8_t* p, std::uint32_t tag)
{
    m_subIndex = PartU32(p);
    m_collectingSub = true;
    m_lines.clear();
}

void CKZRParts::Reader::ReadSubOutlineEnd(const std::uint8_t* p, std::uint32_t tag)
{
    if (m_collectingSub) {
        BuildSubOutline();
        m_collectingSub = false;
        // Lines after a sub-outline start a new collection rather than
        // joining the main outline.
        m_lines.clear();
    }
}

void CKZRParts::Reader::ReadSlope(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.slopeMode = PartU32(p);
    part.slopeOrigin = PartF32(p + 4);
    part.slopeLength = PartF32(p + 8);
    part.slopeValue = PartF32(p + 12);
    part.slopedFlag = 1;
}

void CKZRParts::Reader::ReadAspectName(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    std::uint32_t sequence = PartU32(p);
    for (auto& aspect : part.signalAspects) {
        if (aspect->sequence == sequence) {
            aspect->name.SetText(PartText(p + 4, 32, 31));
            break;
        }
    }
}

void CKZRParts::Reader::ReadRotationStep(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.menuRotationStep = PartF32(p);
    part.rotationAngle = PartF32(p + 4);
}

void CKZRParts::Reader::ReadProbePoint(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.probePoints.push_back({PartF32(p), PartF32(p + 4)});
}

void CKZRParts::Reader::ReadLight(const std::uint8_t* p, std::uint32_t tag)
{
    AddPointLight(p, tag == 0x2014 ? 1 : 0);
}

void CKZRParts::Reader::ReadCatenaryPoint(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    PartCatenaryPoint& point = part.catenaryPoints.emplace_back();
    point.kind = 2;
    point.parameter = PartF32(p);
    point.x = PartF32(p + 4);
    point.y = PartF32(p + 8);
    point.z = -static_cast<double>(PartF32(p + 12));
}

void CKZRParts::Reader::ReadCatenaryValue(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    if (part.catenaryPoints.empty()) {
        ++m_skipped;
        return;
    }
    part.catenaryPoints.back().values.push_back(PartF32(p + 4));
}

void CKZRParts::Reader::ReadLightMode(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.lightMode = PartI32(p);
}

void CKZRParts::Reader::ReadSpotLight(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    PartSpotLight& light = part.spotLights.emplace_back();
    light.flag = PartU32(p) != 0 ? 1 : 0;
    light.x = PartF32(p + 4);
    light.y = PartF32(p + 8);
    light.z = PartF32(p + 12);
    for (int i = 0; i < 4; ++i) {
        light.colour[i] = PartF32(p + 16 + 4 * i);
        light.direction[i] = PartF32(p + 32 + 4 * i);
    }
    light.range = PartF32(p + 48);
}

void CKZRParts::Reader::ReadTurntablePit(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    part.turntablePit = PartU32(p) != 0 ? 1 : 0;
    part.turntableLength = PartF32(p + 4);
    part.stopAngle = PartF32(p + 8);
    part.turntableDiameter = PartF32(p + 12);
    part.divisionAngle = PartF32(p + 16);
}

void CKZRParts::Reader::ReadEndStyle(const std::uint8_t* p, std::uint32_t tag)
{
    CKZRParts& part = m_part;
    if (part.endStyleCount >= kMaxEndStyles) {
        ++m_skipped;
        return;
    }
    part.endStyles.resize(std::size_t(part.endStyleCount) + 1);
    PartEndStyle& style = part.endStyles[std::size_t(part.endStyleCount++)];
    style.model = nullptr;
    style.name.SetText(PartText(p, 32, 31));
}

void CKZRParts::Reader::AddCatenary(const std::uint8_t* p, bool negateZ)
{
    PartCatenaryPoint& point = m_part.catenaryPoints.emplace_back();
    float parameter = PartF32(p + 12);
    point.kind = parameter == 0.0f ? 1 : 0;
    point.x = PartF32(p);
    point.y = PartF32(p + 4);
    point.z = negateZ ? -static_cast<double>(PartF32(p + 8)) : PartF32(p + 8);
    point.values.push_back(parameter);
}

void CKZRParts::Reader::AddPointLight(const std::uint8_t* p, std::uint8_t kindFlag)
{
    PartPointLight& light = m_part.pointLights.emplace_back();
    light.kindFlag = kindFlag;
    light.x = PartF32(p);
    light.y = PartF32(p + 4);
    light.z = PartF32(p + 8);
    for (int i = 0; i < 4; ++i)
        light.colour[i] = PartF32(p + 12 + 4 * i);
    float range = PartF32(p + 28);
    light.range = range < 5.0f ? 80.0f : range;
}

namespace {

// The box of the lines as a batch holding them has it: each line's own box
// joined to the ones before, in order.
Line2DRect BoundsOfLines(const float* ends, std::size_t count)
{
    Line2DRect bounds;
    for (std::size_t i = 0; i < count; ++i) {
        const float* e = ends + 4 * i;
        const Line2DRect box = Line2DRect::OfLine(e[0], e[1], e[2], e[3]);
        if (i == 0)
            bounds = box;
        else
            bounds.Join(box);
    }
    return bounds;
}

} // namespace

void CKZRParts::Reader::CollectRect(Line2DPoint a, Line2DPoint b, int n)
{
    // The lines and their order of a batch's segmented rectangle (a plain
    // one when n is 1).
    auto add = [this](Line2DPoint p, Line2DPoint q) { m_lines.insert(m_lines.end(), {p.x, p.y, q.x, q.y}); };
    if (n == 1) {
        add(a, {b.x, a.y});
        add(a, {a.x, b.y});
        add({b.x, a.y}, b);
        add({a.x, b.y}, b);
        return;
    }
    const float step = (b.x - a.x) / static_cast<float>(n);
    for (float y : {a.y, b.y}) {
        for (int i = 0; i < n; ++i) {
            const float x0 = a.x + step * static_cast<float>(i);
            const float x1 = i + 1 == n ? b.x : a.x + step * static_cast<float>(i + 1);
            add({x0, y}, {x1, y});
        }
    }
    add(a, {a.x, b.y});
    add({b.x, a.y}, b);
}

void CKZRParts::Reader::BuildOutline()
{
    CKZRParts& part = m_part;
    const int lineCount = static_cast<int>(m_lines.size() / 4);
    const bool flexible = part.flexibleMarker != 0;
    const int capacity = lineCount + 32 - (flexible ? 0 : 12);
    const Line2DRect box = BoundsOfLines(m_lines.data(), std::size_t(lineCount));
    part.outlineBox = box;
    const float v = m_options.miniBoxSize;
    const float width = box.maxX - box.minX;
    const float depth = box.maxY - box.minY;
    if (width < v || depth < v || part.smallFlag) {
        // Few parts get the box: 4 lines, or 10 when flexible.
        CollectRect({box.minX - v, box.minY - v}, {box.maxX + v, box.maxY + v}, flexible ? 4 : 1);
        if (!part.smallFlag) {
            if (width < v && depth < v) {
                part.smallFlag = 1;
                part.thinFlag = 0;
            } else {
                part.thinFlag = 1;
            }
        }
    }
    const int count = std::min(static_cast<int>(m_lines.size() / 4), capacity);
    part.bounds = BoundsOfLines(m_lines.data(), std::size_t(count));
    part.outline.SetLines(m_device, capacity, m_lines.data(), count);
    // The box is the outline's, not a line read: lines read after this end
    // join the ones before it.
    m_lines.resize(std::size_t(lineCount) * 4);
}

void CKZRParts::Reader::BuildSubOutline()
{
    if (m_lines.empty())
        return;
    if (m_subIndex >= kMaxSubOutlines) {
        ++m_skipped;
        return;
    }
    const int count = static_cast<int>(m_lines.size() / 4);
    m_part.subOutlines.Edit(m_subIndex).SetLines(m_device, count, m_lines.data(), count);
}

HRESULT CKZRParts::ReadProduct(RenderDeviceHandle device, const std::uint8_t* blob, std::size_t size,
                               const PartReadOptions& options)
{
    Reader reader(*this, device, options);
    HRESULT result = reader.Read(blob, size);
    if (result != S_OK) {
        BootLog().Print("part %u: product data refused at offset %zu: %s", partId, reader.m_errorOffset,
                        reader.m_error);
        return E_FAIL;
    }
    if (reader.m_skipped > 0) {
        BootLog().Print("part %u: %d records skipped (table full or index out of range)", partId, reader.m_skipped);
    }
    PostProcess();
    return S_OK;
}

// [SECTION] Post-processing
namespace {

struct KindCategory {
    std::uint32_t first, last;
    std::int32_t category;
};
constexpr KindCategory kKindCategories[] = {
    {0x000009, 0x000009, 524}, {0x001050, 0x001050, 779}, {0x001051, 0x001051, 780}, {0x001100, 0x001100, 781},
    {0x001101, 0x001101, 782}, {0x001102, 0x001102, 790}, {0x001104, 0x001104, 784}, {0x001105, 0x001105, 789},
    {0x001110, 0x001110, 785}, {0x001200, 0x001200, 786}, {0x001201, 0x001201, 787}, {0x001300, 0x001300, 778},
    {0x0013E0, 0x0013E2, 791}, {0x0013F0, 0x0013F0, 792}, {0x001400, 0x001400, 788}, {0x001500, 0x001500, 800},
    {0x001501, 0x001501, 801}, {0x001503, 0x001503, 802}, {0x001590, 0x001590, 803}, {0x001600, 0x001601, 777},
    {0x001690, 0x001690, 769}, {0x001703, 0x001704, 769}, {0x001700, 0x001700, 816}, {0x001701, 0x001701, 817},
    {0x002000, 0x002002, 776}, {0x002101, 0x002101, 773}, {0x002200, 0x002201, 774}, {0x002204, 0x002205, 818},
    {0x00F132, 0x00F132, 260}, {0x00F133, 0x00F133, 259}, {0x00F136, 0x00F136, 261}, {0x00F137, 0x00F137, 263},
    {0x00F138, 0x00F138, 264}, {0x00F200, 0x00F200, 256}, {0x00F201, 0x00F201, 257},
};

struct RailCategory {
    std::int16_t railKind;
    std::int32_t category;
};
constexpr RailCategory kRailCategories[] = {
    {1, 513}, {2, 515}, {3, 516}, {4, 517},  {10, 517}, {5, 518},
    {6, 514}, {8, 522}, {9, 523}, {16, 519}, {17, 520}, {18, 521},
};

struct StructureCategory {
    std::int16_t structureKind;
    std::int32_t category;
};
constexpr StructureCategory kStructureCategories[] = {
    {1, 769}, {10, 769}, {4, 768}, {11, 772}, {13, 775}, {14, 770},
};

struct LevelOfCategory {
    std::int32_t first, last;
    std::uint16_t levelTag;
};
constexpr LevelOfCategory kCategoryLevels[] = {
    {257, 257, 0x700}, {770, 770, 0x700}, {784, 785, 0x700}, {258, 258, 0x600}, {260, 263, 0x600}, {769, 769, 0x600},
    {777, 777, 0x600}, {781, 782, 0x600}, {790, 790, 0x600}, {259, 259, 0xE00}, {264, 264, 0xE00}, {779, 780, 0xE00},
    {786, 788, 0xE00}, {791, 791, 0xE00}, {817, 817, 0xE00}, {512, 523, 0x500}, {771, 771, 0x500}, {816, 816, 0x500},
    {819, 819, 0x500}, {524, 524, 0x400}, {774, 774, 0x400}, {792, 792, 0x400}, {768, 768, 0x200}, {772, 773, 0x200},
    {818, 818, 0x200}, {800, 803, 0x100}, {775, 776, 0x300}, {778, 778, 0x300}, {789, 789, 0x300},
};

constexpr IdRange kBottomSurfaceParts[] = {{80, 80}, {82, 82}, {5038, 5043}, {5051, 5051}, {7114, 7118}};
constexpr IdRange kRaisedPierParts[] = {{932, 942}, {5507, 5508}, {5511, 5511}};
constexpr IdRange kRotate10Parts[] = {{7742, 7742}, {8858, 8858}, {10154, 10154}, {10240, 10243}};
constexpr IdRange kRotate60Parts[] = {{7748, 7748}, {7750, 7750}, {7752, 7752}, {8065, 8065}, {8071, 8071},
                                      {8073, 8073}, {9286, 9286}, {9288, 9288}, {9290, 9290}};
constexpr IdRange kRotate7_6Parts[] = {{10425, 10425}, {10430, 10431}, {10489, 10490}, {12657, 12658},
                                       {12678, 12678}, {12681, 12681}, {12685, 12685}};
constexpr IdRange kCategory785Parts[] = {{7857, 7858}, {7860, 7860}, {9723, 9726}, {7868, 7870}, {7876, 7879}};

} // namespace

void CKZRParts::PostProcess()
{
    ApplyPartCorrections();
    AssignCategory();

    // Bounds (of the outline's lines, set when it was read) and pick
    // rectangle.
    if (bounds.maxX - bounds.minX >= 480.0f || bounds.maxY - bounds.minY >= 480.0f)
        largeFlag = 1;
    if (thinFlag) {
        pickRect = bounds;
        if (smallFlag) {
            pickRect = {bounds.minX - 10.0f, bounds.minY - 10.0f, bounds.minX + 10.0f, bounds.minY + 10.0f};
        } else {
            if (pickRect.maxX - pickRect.minX < 10.0f) {
                float centre = (pickRect.minX + pickRect.maxX) * 0.5f;
                pickRect.minX = centre - 10.0f;
                pickRect.maxX = centre + 10.0f;
            }
            if (pickRect.maxY - pickRect.minY < 10.0f) {
                float centre = (pickRect.minY + pickRect.maxY) * 0.5f;
                pickRect.minY = centre - 10.0f;
                pickRect.maxY = centre + 10.0f;
            }
        }
        bounds.Join(pickRect);
    }

    switch (railKind) {
    case 3:
    case 5:
    case 10:
        pointBranchListSize = 2;
        break;
    case 4:
    case 17:
        pointBranchListSize = 4;
        break;
    case 16:
        pointBranchListSize = 3;
        break;
    case 18:
        pointBranchListSize = 5;
        break;
    case 19:
        pointBranchListSize = 6;
        break;
    default:
        break;
    }

    if (jointCount <= 1)
        slopedFlag = 0;
    if (jointCount >= 2) {
        double sum = 0.0;
        for (int i = 0; i < jointCount; ++i)
            sum += joints[i].x;
        double mean = sum / jointCount;
        for (int i = 0; i < jointCount; ++i)
            joints.Edit(i).endFlag = joints[i].x >= mean ? 1 : 0;
    }

    switch (railKind) {
    case 3:
    case 4:
    case 5:
    case 10:
        pointHighestBranch = 1;
        break;
    case 16:
        pointHighestBranch = 2;
        break;
    case 17:
        pointHighestBranch = 3;
        break;
    case 18:
        pointHighestBranch = 4;
        break;
    case 19:
        pointHighestBranch = 5;
        break;
    case 20:
        pointHighestBranch = 6;
        break;
    default:
        break;
    }

    if (surfaceCount > 0)
        topSurface = surfaces[surfaceCount - 1].values[4];
}

void CKZRParts::ApplyPartCorrections()
{
    if (InRanges(partId, kBottomSurfaceParts))
        bottomSurface = -4.5f;
    if (InRanges(partId, kRaisedPierParts) && pierLevelCount > 0)
        pierLevels.Edit(0).first += 1.0f;
    if ((partId == 8082 || partId == 8083) && surfaceCount < kMaxSurfaces) {
        PartSurface& surface = surfaces.Edit(surfaceCount++);
        surface = {1, {0.0f, 0.0f, 0.0f, 0.0f, 2.0f}};
    }
    for (int i = 0; i < pierLevelCount; ++i) {
        if (pierLevels[i].first == pierLevels[i].second + 4.5f)
            pierLevels.Edit(i).first = pierLevels[i].second;
    }
    if (kindCode == 0xF1001104u)
        kindCode = 0xF1001102u;
    if (kindCode == 0xF1000010u) {
        float step = 0.0f;
        if (InRanges(partId, kRotate10Parts))
            step = 10.0f;
        else if (InRanges(partId, kRotate60Parts))
            step = 60.0f;
        else if (InRanges(partId, kRotate7_6Parts))
            step = 7.6f;
        if (step != 0.0f) {
            menuRotationStep = step;
            rotationAngle = step;
        }
    }
}

void CKZRParts::AssignCategory()
{
    std::int32_t category = 0;
    std::uint32_t kind = kindCode & 0xFFFFFFu;
    if (kind == 0x00F135) {
        category = partId == 55005 ? 262 : 258;
    } else {
        for (const KindCategory& entry : kKindCategories) {
            if (kind >= entry.first && kind <= entry.last) {
                category = entry.category;
                break;
            }
        }
    }
    for (const RailCategory& entry : kRailCategories) {
        if (railKind == entry.railKind) {
            category = entry.category;
            break;
        }
    }
    if (railKind == 256 && category == 0)
        category = 512;
    for (const StructureCategory& entry : kStructureCategories) {
        if (structureKind == entry.structureKind) {
            category = entry.category;
            break;
        }
    }
    if (!catenaryPoints.empty())
        category = 777;
    if (surfaceCount > 0 && surfaces[0].kind == 2)
        category = 774;
    if (partId == 7853 || partId == 5265)
        category = 800;
    if (partId == 8082 || partId == 8083)
        category = 782;
    if (InRanges(partId, kCategory785Parts))
        category = 785;
    categoryCode = category;

    if (levelTag != 0)
        return;
    for (const LevelOfCategory& entry : kCategoryLevels) {
        if (category >= entry.first && category <= entry.last) {
            levelTag = entry.levelTag;
            return;
        }
    }
    levelTag = 0x300;
    levelFlags = 0x10000;
}

const std::vector<PartPathPolyline>& CKZRParts::GetPathPolylines() const
{
    if (m_pathPolylines.size() != paths.size())
        BuildPathPolylines();
    return m_pathPolylines;
}

void CKZRParts::BuildPathPolylines() const
{
    m_pathPolylines.assign(paths.size(), PartPathPolyline{});
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Vec3d P[17];
        for (int k = 0; k < 17; ++k)
            P[k] = paths[i].Point(k);
        PartPathPolyline& line = m_pathPolylines[i];
        double total = 0.0;
        for (int k = 0; k < 16; ++k)
            total += Length3(P[k + 1] - P[k]);
        int b = 1;
        if (std::isfinite(total) && total >= 0.0)
            b = static_cast<int>(std::min(std::trunc(total), 1.0e9)) / 256 + 1;
        b = std::clamp(b, 1, kMaxPathSubdivision);
        line.subdivision = b;
        line.points.assign(static_cast<std::size_t>(16 * b + 1), Vec3d{});
        for (int k = 0; k <= 16; ++k)
            line.points[static_cast<std::size_t>(k * b)] = P[k];
        if (b == 1)
            continue;
        for (int j = 1; j <= 14; ++j) {
            double d = 0.25 * Length3(P[j + 1] - P[j]);
            Vec3d d1 = Unit(P[j] - P[j - 1]);
            Vec3d d2 = Unit(P[j + 2] - P[j + 1]);
            Vec3d h1{P[j].x + d1.x * d, 0.0, P[j].z + d1.z * d};
            Vec3d h2{P[j + 1].x - d2.x * d, 0.0, P[j + 1].z - d2.z * d};
            FillSegment(line.points, j * b, b, P[j], h1, h2, P[j + 1]);
        }
        {
            Vec3d v = P[1] - P[0], r = P[3] - P[2];
            Vec3d u = RotateY(v, -AngleBetweenXZ(v, r));
            double d = 0.25 * Length3(v);
            Vec3d uu = Unit(u), ur = Unit(r);
            Vec3d h1{P[0].x + uu.x * d, 0.0, P[0].z + uu.z * d};
            Vec3d h2{P[1].x - ur.x * d, 0.0, P[1].z - ur.z * d};
            FillSegment(line.points, 0, b, P[0], h1, h2, P[1]);
        }
        {
            Vec3d v = P[16] - P[15], r = P[15] - P[14];
            Vec3d u = RotateY(v, -AngleBetweenXZ(v, r));
            double d = 0.25 * Length3(v);
            Vec3d uu = Unit(u), ur = Unit(r);
            Vec3d h1{P[15].x + ur.x * d, 0.0, P[15].z + ur.z * d};
            Vec3d h2{P[16].x - uu.x * d, 0.0, P[16].z - uu.z * d};
            FillSegment(line.points, 15 * b, b, P[15], h1, h2, P[16]);
        }
    }
}

// [SECTION] Plan symbols
struct PartOutline::Lines {
    RenderDeviceHandle device;
    std::int32_t capacity;
    std::int32_t count;
    // count x (x1, y1, x2, y2) follow the header.
    float* Ends() { return reinterpret_cast<float*>(this + 1); }
};

void PartOutline::FreeLines::operator()(Lines* lines) const noexcept
{
    ::operator delete(lines);
}

PartOutline::~PartOutline() = default;

void PartOutline::SetLines(RenderDeviceHandle device, int capacity, const float* ends, int count)
{
    m_mesh.reset();
    m_lines.reset();
    count = std::max(count, 0);
    const std::size_t floats = std::size_t(count) * 4;
    void* block = ::operator new(sizeof(Lines) + floats * sizeof(float));
    m_lines.reset(new (block) Lines{device, capacity, count});
    if (floats > 0)
        std::memcpy(m_lines->Ends(), ends, floats * sizeof(float));
}

PartOutline& PartOutline::operator=(std::unique_ptr<CLine2DMesh> mesh)
{
    m_lines.reset();
    m_mesh = std::move(mesh);
    return *this;
}

CLine2DMesh* PartOutline::get() const
{
    if (m_lines) {
        // Made once, the same batch the lines would have been added to when
        // read: every line white, storage for exactly these lines.
        const std::unique_ptr<Lines, FreeLines> lines = std::move(m_lines);
        m_mesh = CreateLine2DMesh(lines->device, lines->capacity);
        if (m_mesh) {
            m_mesh->ReserveLines(lines->count);
            const float* e = lines->Ends();
            for (int i = 0; i < lines->count; ++i, e += 4)
                m_mesh->AddLine({e[0], e[1]}, {e[2], e[3]}, kWhite, kWhite);
        }
    }
    return m_mesh.get();
}

// [SECTION] Plan view
CKZRParts::CKZRParts() = default;

CKZRParts::~CKZRParts()
{
    DeleteModels();
}

// [SECTION] Run-time models
namespace {
PartModelBuilder g_partModelBuilder = nullptr;
} // namespace

void SetPartModelBuilder(PartModelBuilder builder)
{
    g_partModelBuilder = builder;
}

HRESULT CKZRParts::BuildModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t size)
{
    if (m_modelBuilt)
        return S_OK;
    m_modelBuilt = true;
    if (!g_partModelBuilder)
        return S_OK;
    m_models = g_partModelBuilder(*this, device, data, size);
    return m_models ? S_OK : E_FAIL;
}

void CKZRParts::InitModels()
{
    DeleteModels();
    m_modelBuilt = false;
}

void CKZRParts::ReleaseModelBuffers()
{
    if (m_models)
        m_models->ReleaseBuffers();
}

void CKZRParts::DetachNodeModels()
{
    for (PartEndStyle& style : endStyles)
        style.model = nullptr;
    for (auto& aspect : signalAspects)
        aspect->model = nullptr;
    for (PartCrossingElement& element : crossingElements)
        element.model = nullptr;
    for (PartCrossingPart& crossingPart : crossingParts)
        crossingPart.model = nullptr;
}

void CKZRParts::DeleteModels()
{
    DetachNodeModels();
    m_models.reset();
}

void CKZRParts::DrawOutline()
{
    if (outline) {
        outline->Commit();
        outline->DrawLines();
    }
}

void CKZRParts::DrawSubOutline(int index)
{
    if (index >= 0 && index < kMaxSubOutlines && subOutlines[index]) {
        subOutlines[index]->Commit();
        subOutlines[index]->DrawLines();
    }
}

bool CKZRParts::HitTestPoint(Line2DPoint point, float angle, float xScale) const
{
    if (thinFlag) {
        float c = std::cos(angle), s = std::sin(angle);
        const Line2DPoint corners[4] = {{pickRect.minX, pickRect.minY},
                                        {pickRect.maxX, pickRect.minY},
                                        {pickRect.maxX, pickRect.maxY},
                                        {pickRect.minX, pickRect.maxY}};
        Line2DPoint moved[4];
        for (int i = 0; i < 4; ++i) {
            moved[i] = {corners[i].x * xScale * c - corners[i].y * s - point.x,
                        corners[i].x * xScale * s + corners[i].y * c - point.y};
        }
        unsigned bits = 0;
        for (int i = 0; i < 4; ++i) {
            const Line2DPoint& a = moved[i];
            const Line2DPoint& b = moved[(i + 1) % 4];
            if (a.y != b.y && std::min(a.y, b.y) <= 0.0f && 0.0f <= std::max(a.y, b.y)) {
                float x = a.x + (b.x - a.x) * (0.0f - a.y) / (b.y - a.y);
                bits |= x < 0.0f ? 1u : 2u;
            }
            if (a.x != b.x && std::min(a.x, b.x) <= 0.0f && 0.0f <= std::max(a.x, b.x)) {
                float y = a.y + (b.y - a.y) * (0.0f - a.x) / (b.x - a.x);
                bits |= y < 0.0f ? 4u : 8u;
            }
            if (bits == 15u)
                return true;
        }
        return false;
    }
    return outline && outline->ContainsPoint(point, angle, xScale);
}

bool CKZRParts::HitTestRect(const Line2DRect& rect, float angle, float xScale) const
{
    return outline && outline->IntersectsRect(rect, angle, xScale);
}

Line2DRect CKZRParts::GetRotatedBounds(float angleDegrees, float xScale) const
{
    if (!outline)
        return pickRect;
    float radians = angleDegrees * kDegreesToRadians;
    float s = std::sin(radians), c = std::cos(radians);
    Line2DRect result{99999.0f, 99999.0f, -99999.0f, -99999.0f};
    const Line2DVertex* v = outline->GetVertices();
    for (int i = 0; i < outline->GetLineCount() * 2; ++i) {
        float x = v[i].x * xScale * c - v[i].y * s;
        float z = v[i].x * xScale * s + v[i].y * c;
        result.minX = std::min(result.minX, x);
        result.minY = std::min(result.minY, z);
        result.maxX = std::max(result.maxX, x);
        result.maxY = std::max(result.maxY, z);
    }
    return result;
}

std::optional<std::uint32_t> PeekPartId(const std::uint8_t* blob, std::size_t size)
{
    PartRecordWalk walk(blob, size);
    PartRecord record;
    while (walk.Next(record)) {
        if (record.type == kPartRecordEnd)
            break;
        if (record.type == 0x1002 && record.size >= 4)
            return PartU32(record.payload);
    }
    return std::nullopt;
}
