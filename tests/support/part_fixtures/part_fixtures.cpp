/*
 * Builds part, train, container and package-store data in memory, field by field. Payload collects
 * the little-endian fields of one record, RecordStream puts the type and length in front of it,
 * and PartBlob and TrainBlob add a method per record type on top. The mesh, image and wave
 * functions supply the blocks that go inside records. Ready-made templates chain these calls,
 * finish with End and take the bytes, which PackageStoreWriter can save into its two stores. Calls
 * append at once, so the order of a chain is the order of the records in the data.
 */
#include "support/part_fixtures/part_fixtures.h"

#include <cmath>
#include <cstring>

#include "core/math/random.h"

namespace kzr_fixture {

// [SECTION] Streams and payloads
RecordStream& RecordStream::Record(std::uint32_t type, const std::vector<std::uint8_t>& payload)
{
    // The length counts the payload without these eight bytes. A record 0x1002 with one 32-bit
    // value is 02 10 00 00, 04 00 00 00 and the four value bytes, 12 bytes in all.
    Payload header;
    header.U32(type).U32(static_cast<std::uint32_t>(payload.size()));
    m_bytes.insert(m_bytes.end(), header.data.begin(), header.data.end());
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

// Adds no type or length, so the bytes have to bring their own framing if a reader is to find the
// record after them.
RecordStream& RecordStream::Raw(const std::vector<std::uint8_t>& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

// Low byte first whatever the host's byte order: 0x4D42 becomes 42 4D.
Payload& Payload::U16(std::uint16_t v)
{
    data.push_back(static_cast<std::uint8_t>(v));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

Payload& Payload::U32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

Payload& Payload::F32(float v)
{
    // The bit pattern is copied with memcpy, since reading a float through an integer pointer is
    // undefined, and then takes the byte order of U32: 1.0f becomes 00 00 80 3F.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
}

// Takes up exactly 2 * units bytes. Shorter text is padded with zeros, longer text is cut, and
// text that fills the field has no closing zero.
Payload& Payload::Text(std::u16string_view text, std::size_t units)
{
    for (std::size_t i = 0; i < units; ++i)
        U16(i < text.size() ? static_cast<std::uint16_t>(text[i]) : 0);
    return *this;
}

Payload& Payload::Bytes(std::size_t count, std::uint8_t value)
{
    data.insert(data.end(), count, value);
    return *this;
}

Payload& Payload::Append(const std::vector<std::uint8_t>& bytes)
{
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
}

// [SECTION] Model data

ModelMesh& ModelMesh::Quad(const ModelVertex& a, const ModelVertex& b, const ModelVertex& c, const ModelVertex& d)
{
    // Must be read before the insert, as the new corners are numbered from here. The second quad
    // of a mesh gets base 4 and the triangles 4, 5, 6 and 4, 6, 7. Quads share no vertices, so
    // neighbouring faces can differ in normal and texture position.
    const std::uint32_t base = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c, d});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    return *this;
}

// Adds 24 vertices and 36 indices. The corners are ordered so that the cross product of a face's
// first two edges points along its normal, which holds while x0 < x1, y0 < y1 and z0 < z1; swapped
// bounds would turn the faces against their normals.
ModelMesh& ModelMesh::Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    // Each face: normal and its four corners in order.
    struct Face {
        float n[3];
        float c[4][3];
    };
    const Face faces[6] = {
        {{0, 1, 0}, {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}},
        {{0, -1, 0}, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}},
        {{0, 0, 1}, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}},
        {{0, 0, -1}, {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}},
        {{1, 0, 0}, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}},
        {{-1, 0, 0}, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}},
    };
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Face& f : faces) {
        ModelVertex v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = {f.c[i][0], f.c[i][1], f.c[i][2], f.n[0], f.n[1], f.n[2], uv[i][0], uv[i][1]};
        Quad(v[0], v[1], v[2], v[3]);
    }
    return *this;
}

// Writes a 16-byte head, 48 bytes per vertex and 4 per index, so one box takes 16 + 24 * 48 + 36 *
// 4 = 1312 bytes.
std::vector<std::uint8_t> ModelMesh::Packed() const
{
    Payload out;
    out.U32(200).U32(0x2 | 0x10 | 0x100).U32(static_cast<std::uint32_t>(vertices.size()));
    out.U32(static_cast<std::uint32_t>(indices.size()));
    for (const ModelVertex& v : vertices) {
        // z, the normal's z and v are flipped only in the written form; the mesh in memory keeps
        // its own axes. Mirroring z also reverses the winding in the written data, because the
        // indices go out in unchanged order.
        out.F32(v.x).F32(v.y).F32(-v.z).F32(v.nx).F32(v.ny).F32(-v.nz).F32(v.u).F32(1.0f - v.v);
        out.Bytes(16);
    }
    for (std::uint32_t i : indices)
        out.U32(i);
    return out.data;
}

// Lays a bed 24 wide and 2 high with two rails on it, centred at z = -9 and 9, in three boxes per
// piece. The pieces matter when the mesh is bent: only vertices move, so a single piece would stay
// straight between its ends. The count must be above zero, as it divides the length.
ModelMesh RailMesh(float x0, float x1, int pieces)
{
    ModelMesh mesh;
    const float step = (x1 - x0) / static_cast<float>(pieces);
    for (int i = 0; i < pieces; ++i) {
        const float a = x0 + step * static_cast<float>(i), b = a + step;
        mesh.Box(a, 0, -12, b, 2, 12);
        for (float z : {-9.0f, 9.0f})
            mesh.Box(a, 2, z - 1.5f, b, 6, z + 1.5f);
    }
    return mesh;
}

// The mesh laid along an arc of the radius that starts at the origin heading
// along x and turns towards +z (centre (0, radius)): x becomes the distance
// along the arc, z the offset towards the centre.
ModelMesh ArcMesh(ModelMesh mesh, float radius)
{
    for (ModelVertex& v : mesh.vertices) {
        // Both values come from the old x and z, which are overwritten below. For radius 718, a
        // point at x = 188, z = 0 turns by about 15 degrees and lands near (185.9, 24.5).
        const float a = v.x / radius, r = radius - v.z;
        // Kept aside because the new nz needs the old nx after v.nx has been replaced.
        const float nx = v.nx, nz = v.nz;
        v.x = r * std::sin(a);
        v.z = radius - r * std::cos(a);
        v.nx = nx * std::cos(a) - nz * std::sin(a);
        v.nz = nx * std::sin(a) + nz * std::cos(a);
    }
    return mesh;
}

std::vector<std::uint8_t> BoxModel(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return ModelMesh().Box(x0, y0, z0, x1, y1, z1).Packed();
}

std::vector<std::uint8_t> ColourSection(int x, int y, int width, int height, std::uint8_t red, std::uint8_t green,
                                        std::uint8_t blue)
{
    Payload out;
    out.U32(0).U32(3).U32(0).U16(static_cast<std::uint16_t>(x)).U16(static_cast<std::uint16_t>(y));
    // The width is written in 16-bit units, not pixels: 32 pixels of three bytes are 96 bytes, so
    // 48. An odd width loses the half unit in the division. Rows follow each other without
    // padding, with red first, unlike the rows of ColourBmp.
    out.U16(static_cast<std::uint16_t>(width * 3 / 2)).U16(static_cast<std::uint16_t>(height));
    for (int i = 0; i < width * height; ++i)
        out.Append({red, green, blue});
    return out.data;
}

std::vector<std::uint8_t> ColourBmp(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // A BMP row is padded to a multiple of four bytes: 98 pixels take 294 bytes and are stored as
    // 296, while 32 pixels fill 96 bytes without padding.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
    Payload out;
    // The pixels begin after the 14-byte file header and the 40-byte info header, hence 54 both in
    // the file size and as the pixel offset.
    out.U16(0x4D42).U32(54 + pixelBytes).U32(0).U32(54);
    out.U32(40).I32(width).I32(height).U16(1).U16(24).U32(0).U32(pixelBytes).U32(2835).U32(2835).U32(0).U32(0);
    for (int row = 0; row < height; ++row) {
        // BMP stores blue first. The bottom-up row order needs no care here, since the whole
        // picture has one colour.
        for (int col = 0; col < width; ++col)
            out.Append({blue, green, red});
        out.Bytes(static_cast<std::size_t>(rowBytes - width * 3));
    }
    return out.data;
}

// [SECTION] Part product data
PartBlob& PartBlob::RecordOf(std::uint32_t type, const Payload& payload)
{
    // Record returns the base stream, so this returns *this as a PartBlob to keep the part methods
    // available to the rest of the chain.
    Record(type, payload.data);
    return *this;
}

// Writes only the opening records of a straight piece 124 long. It has no outline, model or end
// record, so the caller appends what it needs and finishes the stream.
PartBlob& PartBlob::SignalRailHeader(std::uint32_t partId)
{
    return Header()
        .Id(partId)
        .Kind(0x1000, 1, u"線路")
        .Name(u"信号機付き線路")
        .SecondName(u"信号")
        .RailKind(8)
        .Joint(-62, 0, 0, 180)
        .Joint(62, 0, 0, 0)
        .StraightPath(-62, 62);
}

PartBlob& PartBlob::Header(std::uint16_t version, std::uint16_t magic)
{
    // The magic is written before the version, the reverse of the parameter order.
    return RecordOf(0x1001, Payload().U16(magic).U16(version));
}

PartBlob& PartBlob::Id(std::uint32_t partId)
{
    return RecordOf(0x1002, Payload().U32(partId));
}

PartBlob& PartBlob::Kind(std::uint16_t kind, std::uint16_t maker, std::u16string_view productName)
{
    return RecordOf(0x1003, Payload().U16(kind).U16(maker).Text(productName, 48));
}

PartBlob& PartBlob::Name(std::u16string_view name)
{
    return RecordOf(0x1004, Payload().Text(name, 64));
}

PartBlob& PartBlob::SecondName(std::u16string_view name)
{
    return RecordOf(0x1005, Payload().Text(name, 32));
}

PartBlob& PartBlob::ShortName(std::u16string_view name)
{
    return RecordOf(0x1006, Payload().Text(name, 32));
}

PartBlob& PartBlob::Model(std::uint32_t key, std::uint32_t value2, std::uint32_t value3)
{
    return RecordOf(0x1010, Payload().U32(key).U32(value2).U32(value3));
}

PartBlob& PartBlob::LevelTag(std::uint32_t value)
{
    return RecordOf(0x1013, Payload().U32(value));
}

PartBlob& PartBlob::Small()
{
    return RecordOf(0x1014, Payload().U32(1));
}

// The templates give the angle in degrees, pointing out of the piece: 180 at the start of a
// straight rail and 0 at its far end.
PartBlob& PartBlob::Joint(float x, float y, float z, float angle)
{
    return RecordOf(0x1020, Payload().F32(x).F32(y).F32(z).F32(angle));
}

PartBlob& PartBlob::Flexible(std::uint32_t samples, float nominal, float minLength, float maxLength)
{
    return RecordOf(0x1030, Payload().U32(samples).F32(nominal).F32(minLength).F32(maxLength));
}

// A path record has room for exactly 17 points, which makes 16 equal steps for the builders below
// and a payload of 17 * 12 = 204 bytes.
PartBlob& PartBlob::Path(const float points[17][3])
{
    Payload payload;
    for (int i = 0; i < 17; ++i)
        payload.F32(points[i][0]).F32(points[i][1]).F32(points[i][2]);
    return RecordOf(0x1101, payload);
}

PartBlob& PartBlob::StraightPath(float x0, float x1)
{
    float points[17][3];
    for (int i = 0; i < 17; ++i) {
        // Dividing by 16 puts the last of the 17 points on x1. From -62 to 62 the step is 7.75 and
        // point 8 lies at 0.
        points[i][0] = x0 + (x1 - x0) * static_cast<float>(i) / 16.0f;
        points[i][1] = 0.0f;
        points[i][2] = 0.0f;
    }
    return Path(points);
}

// Follows the same curve as ArcMesh: from the origin along x, turning towards +z. The factor
// 0.017453292 converts degrees to radians. Radius 718 over 15 degrees ends near (185.8, 24.5),
// where a joint has to sit if the path is to meet it.
PartBlob& PartBlob::ArcPath(float radius, float degrees)
{
    float points[17][3];
    for (int i = 0; i < 17; ++i) {
        double a = degrees * 0.017453292 * i / 16.0;
        points[i][0] = static_cast<float>(radius * std::sin(a));
        points[i][1] = 0.0f;
        points[i][2] = static_cast<float>(radius - radius * std::cos(a));
    }
    return Path(points);
}

PartBlob& PartBlob::Variable(float length, float minLength, float maxLength)
{
    return RecordOf(0x1103, Payload().F32(length).F32(minLength).F32(maxLength));
}

PartBlob& PartBlob::Turntable(float length, float diameter, float stopAngle)
{
    return RecordOf(0x1104, Payload().F32(length).F32(diameter).F32(stopAngle));
}

// Takes the same measures as Turntable in another order: here the stop angle comes before the
// diameter. Since the arguments are plain floats, a mix-up compiles without a word.
PartBlob& PartBlob::TurntableShape(bool pit, float length, float stopAngle, float diameter, float division)
{
    return RecordOf(0x2020, Payload().U32(pit ? 1 : 0).F32(length).F32(stopAngle).F32(diameter).F32(division));
}

// The model is only a length and that many filler bytes, enough to test the record's framing but
// no mesh. EndStyleModel writes a real model into the same record type.
PartBlob& PartBlob::EndStyle(std::u16string_view name, std::uint32_t modelBytes)
{
    return RecordOf(0x2022, Payload().Text(name, 32).U32(modelBytes).Bytes(modelBytes, 0xAB));
}

PartBlob& PartBlob::PowerSetting(std::uint32_t value)
{
    return RecordOf(0x1105, Payload().U32(value));
}

PartBlob& PartBlob::PathEnds(std::uint32_t path, float start, float end)
{
    return RecordOf(0x1107, Payload().U32(path).F32(start).F32(end));
}

// The signed kind goes out through U16 with its bits unchanged, so -1 becomes FF FF and 256
// becomes 00 01.
PartBlob& PartBlob::RailKind(std::int16_t kind)
{
    return RecordOf(0x110F, Payload().U16(static_cast<std::uint16_t>(kind)));
}

PartBlob& PartBlob::StructureKind(std::int16_t kind)
{
    return RecordOf(0x120F, Payload().U16(static_cast<std::uint16_t>(kind)));
}

PartBlob& PartBlob::Catenary(float x, float y, float z, float p)
{
    return RecordOf(0x1211, Payload().F32(x).F32(y).F32(z).F32(p));
}

PartBlob& PartBlob::ElementFrame(const std::uint32_t values[6])
{
    Payload payload;
    for (int i = 0; i < 6; ++i)
        payload.U32(values[i]);
    return RecordOf(0x1212, payload);
}

// The record is the kind and five floats. The templates leave the first four at zero and give the
// height of their model in the last.
PartBlob& PartBlob::Surface(std::uint32_t kind, const float values[5])
{
    Payload payload;
    payload.U32(kind);
    for (int i = 0; i < 5; ++i)
        payload.F32(values[i]);
    return RecordOf(0x1220, payload);
}

PartBlob& PartBlob::BottomSurface(float value)
{
    return RecordOf(0x1221, Payload().F32(value));
}

PartBlob& PartBlob::SteeringLimit(float value)
{
    return RecordOf(0x1224, Payload().F32(value));
}

PartBlob& PartBlob::PointLight(float x, float y, float z)
{
    return RecordOf(0x1260, Payload().F32(x).F32(y).F32(z));
}

// Both kinds of light share one 32-byte payload of position, colour and range; the flag changes
// nothing but the record type.
PartBlob& PartBlob::ColouredLight(bool secondKind, float x, float y, float z, const float rgba[4], float range)
{
    Payload payload;
    payload.F32(x).F32(y).F32(z);
    for (int i = 0; i < 4; ++i)
        payload.F32(rgba[i]);
    payload.F32(range);
    return RecordOf(secondKind ? 0x2014 : 0x2010, payload);
}

// With the 12 filler bytes after the range the payload is 64 bytes long: the flag, twelve floats
// and the filler.
PartBlob& PartBlob::SpotLight(std::uint32_t flag, float x, float y, float z, const float rgba[4], const float dir[4],
                              float range)
{
    Payload payload;
    payload.U32(flag).F32(x).F32(y).F32(z);
    for (int i = 0; i < 4; ++i)
        payload.F32(rgba[i]);
    for (int i = 0; i < 4; ++i)
        payload.F32(dir[i]);
    payload.F32(range).Bytes(12);
    return RecordOf(0x201A, payload);
}

// The payload is empty, so the presence of the record is all it says.
PartBlob& PartBlob::UndergroundLight()
{
    return RecordOf(0x1261, Payload());
}

// Filler stands in the place of the model, as in EndStyle. PierLevelModel uses the same record
// type with a real one, and PierLevelNoModel a type of its own without the model fields.
PartBlob& PartBlob::PierLevel(float a, float b, std::uint32_t modelBytes)
{
    return RecordOf(0x1410, Payload().F32(a).F32(b).U32(modelBytes).Bytes(modelBytes, 0xCD));
}

PartBlob& PartBlob::PierLevelNoModel(float a, float b)
{
    return RecordOf(0x1411, Payload().F32(a).F32(b));
}

PartBlob& PartBlob::CrossingElement(std::uint32_t modelBytes)
{
    return RecordOf(0x1450, Payload().U32(modelBytes).Bytes(modelBytes, 0xEF));
}

PartBlob& PartBlob::CrossingElementExplicit(std::uint32_t id, float a, float b, std::int32_t value,
                                            std::uint32_t timing)
{
    return RecordOf(0x1452, Payload().U32(id).F32(a).F32(b).I32(value).U32(timing).U32(0));
}

PartBlob& PartBlob::CrossingPart(std::uint32_t role, std::uint32_t value, std::uint32_t modelBytes)
{
    return RecordOf(0x1451, Payload().U32(role).U32(value).U32(modelBytes).Bytes(modelBytes, 0x12));
}

PartBlob& PartBlob::SignalAspect(std::uint32_t sequence, std::uint32_t kind, std::uint32_t value,
                                 std::uint32_t modelBytes)
{
    // The three fixed floats differ from each other, so a test can tell when a reader has mixed
    // the fields up.
    return RecordOf(0x1460, Payload()
                                .U32(sequence)
                                .F32(1.0f)
                                .F32(2.0f)
                                .F32(3.0f)
                                .U32(kind)
                                .U32(value)
                                .U32(modelBytes)
                                .Bytes(modelBytes, 0x34));
}

PartBlob& PartBlob::RenameAspect(std::uint32_t sequence, std::u16string_view name)
{
    return RecordOf(0x2003, Payload().U32(sequence).Text(name, 32));
}

PartBlob& PartBlob::Rotation(float step, float angle)
{
    return RecordOf(0x2004, Payload().F32(step).F32(angle));
}

PartBlob& PartBlob::ProbePoint(float x, float z)
{
    return RecordOf(0x200A, Payload().F32(x).F32(z));
}

PartBlob& PartBlob::CatenaryPoint(float parameter, float x, float y, float z)
{
    return RecordOf(0x2011, Payload().F32(parameter).F32(x).F32(y).F32(z));
}

PartBlob& PartBlob::CatenaryValue(float value)
{
    return RecordOf(0x2012, Payload().U32(0).F32(value));
}

PartBlob& PartBlob::LightMode(std::uint32_t mode)
{
    return RecordOf(0x2015, Payload().U32(mode));
}

PartBlob& PartBlob::Slope(std::uint32_t mode, float origin, float length, float value)
{
    return RecordOf(0x1700, Payload().U32(mode).F32(origin).F32(length).F32(value));
}

PartBlob& PartBlob::OutlineLine(float x1, float z1, float x2, float z2)
{
    return RecordOf(0x1600, Payload().F32(x1).F32(z1).F32(x2).F32(z2));
}

// The four lines run round the rectangle, each starting where the one before ended, and the build
// record follows them. A template that calls this needs no BuildOutline of its own.
PartBlob& PartBlob::OutlineRect(float x0, float z0, float x1, float z1)
{
    OutlineLine(x0, z0, x1, z0).OutlineLine(x1, z0, x1, z1).OutlineLine(x1, z1, x0, z1).OutlineLine(x0, z1, x0, z0);
    return BuildOutline();
}

PartBlob& PartBlob::BuildOutline()
{
    return RecordOf(0x1601, Payload());
}

// Uses the same line records as the main outline; only the records 0x1610 and 0x1611 around them
// mark them as belonging to the sub-outline of this index. Nothing else should be put between the
// two.
PartBlob& PartBlob::SubOutlineRect(std::uint32_t index, float x0, float z0, float x1, float z1)
{
    RecordOf(0x1610, Payload().U32(index));
    OutlineLine(x0, z0, x1, z0).OutlineLine(x1, z0, x1, z1).OutlineLine(x1, z1, x0, z1).OutlineLine(x0, z1, x0, z0);
    return RecordOf(0x1611, Payload());
}

// Writes bare filler with no length in front of it, whereas ModelSlot passes a real model through
// Block.
PartBlob& PartBlob::ModelData(std::uint32_t type, std::uint32_t bytes)
{
    return RecordOf(type, Payload().Bytes(bytes, 0x5A));
}

PartBlob& PartBlob::ModelSlot(std::uint32_t type, const std::vector<std::uint8_t>& model)
{
    return RecordOf(type, Payload().Block(model));
}

PartBlob& PartBlob::PierLevelModel(float a, float b, const std::vector<std::uint8_t>& model)
{
    return RecordOf(0x1410, Payload().F32(a).F32(b).Block(model));
}

PartBlob& PartBlob::EndStyleModel(std::u16string_view name, const std::vector<std::uint8_t>& model)
{
    return RecordOf(0x2022, Payload().Text(name, 32).Block(model));
}

PartBlob& PartBlob::ImageSection(std::uint32_t type, const std::vector<std::uint8_t>& section)
{
    return RecordOf(type, Payload().Block(section));
}

// The two zeros fill the fields between the position and the image.
PartBlob& PartBlob::Tile(std::uint32_t type, std::uint32_t x, std::uint32_t y, const std::vector<std::uint8_t>& image)
{
    return RecordOf(type, Payload().U32(x).U32(y).U32(0).U32(0).Block(image));
}

PartBlob& PartBlob::Wave(std::int32_t key, const std::vector<std::uint8_t>& wave)
{
    return RecordOf(0x1303, Payload().I32(key).Block(wave));
}

// [SECTION] Ready-made templates
namespace {

// Zero in a label means "not given", here and for the maker, so a label cannot ask for kind 0. The
// templates use these helpers to let a label override their own defaults.
std::uint16_t KindOr(const PartLabel& label, std::uint16_t kind)
{
    return label.kind ? label.kind : kind;
}

std::uint16_t MakerOr(const PartLabel& label, std::uint16_t maker)
{
    return label.maker ? label.maker : maker;
}

std::u16string_view ProductOr(const PartLabel& label, std::u16string_view product)
{
    return label.product.empty() ? product : label.product;
}

// An empty name counts as not given. The result is a view into the label or the default, valid
// only while that text lives; the templates copy it into a payload within the same statement.
std::u16string_view NameOr(const PartLabel& label, std::u16string_view name)
{
    return label.name.empty() ? name : label.name;
}

std::u16string Decimal(long value)
{
    std::u16string text;
    const std::string digits = std::to_string(value);
    // Widening char by char is enough, because to_string yields only ASCII digits and a minus
    // sign.
    return text.assign(digits.begin(), digits.end());
}

} // namespace

std::vector<std::uint8_t> StraightRail(std::uint32_t partId, float length, const PartLabel& label)
{
    // The piece is centred on the origin, and joints, path, outline and mesh all take their ends
    // from h, so they cannot drift apart. A length of 124 gives -62 to 62.
    float h = length / 2.0f;
    PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(KindOr(label, 0x1000), MakerOr(label, 1), ProductOr(label, u"線路"))
        .Name(NameOr(label, u"直線線路"))
        .SecondName(u"直線")
        .ShortName(u"S")
        .Model(partId, 64, 64)
        .RailKind(label.railKind ? label.railKind : 6)
        .Joint(-h, 0, 0, 180)
        .Joint(h, 0, 0, 0)
        .StraightPath(-h, h)
        .PathEnds(0, 0.0f, 1.0f)
        .OutlineRect(-h, -12, h, 12)
        .ModelSlot(0x1400, RailMesh(-h, h).Packed())
        .End();
    return blob.Take();
}

// Starts at the origin instead of being centred like StraightRail. The second joint is computed
// with the formula of ArcPath's last point, so the path ends on it, and its angle is the angle of
// the turn.
std::vector<std::uint8_t> CurvedRail(std::uint32_t partId, float radius, float degrees, const PartLabel& label)
{
    PartBlob blob;
    double a = degrees * 0.017453292;
    float ex = static_cast<float>(radius * std::sin(a));
    float ez = static_cast<float>(radius - radius * std::cos(a));
    blob.Header()
        .Id(partId)
        .Kind(KindOr(label, 0x1000), MakerOr(label, 1), ProductOr(label, u"線路"))
        .Name(NameOr(label, u"曲線線路"))
        .SecondName(u"曲線")
        .Model(partId, 64, 64)
        .RailKind(label.railKind ? label.railKind : 6)
        .Joint(0, 0, 0, 180)
        .Joint(ex, 0, ez, degrees)
        .ArcPath(radius, degrees);
    // Draws both long edges, 12 to either side of the centre line, as eight chords each around the
    // shared centre (0, radius). The piece's eighths are equal in angle, so the outer chords are
    // longer than the inner ones.
    for (int i = 0; i < 8; ++i) {
        double a0 = a * i / 8.0, a1 = a * (i + 1) / 8.0;
        for (float r : {radius - 12.0f, radius + 12.0f}) {
            blob.OutlineLine(static_cast<float>(r * std::sin(a0)), static_cast<float>(radius - r * std::cos(a0)),
                             static_cast<float>(r * std::sin(a1)), static_cast<float>(radius - r * std::cos(a1)));
        }
    }
    // The mesh is first built straight with the length of the arc, so that ArcMesh's x / radius
    // runs from 0 to a. Radius 718 over 15 degrees gives about 188.
    const float arc = static_cast<float>(radius * a);
    blob.BuildOutline().ModelSlot(0x1400, ArcMesh(RailMesh(0, arc), radius).Packed()).End();
    return blob.Take();
}

// Joints, path and outline are centred, but the mesh is measured from 0 to nominal. It is cut into
// 16 pieces so that it has vertices along its length to follow a bend. The limits 50 and 2000 are
// fixed and do not scale with nominal.
std::vector<std::uint8_t> FlexibleRail(std::uint32_t partId, float nominal, const PartLabel& label)
{
    float h = nominal / 2.0f;
    PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(KindOr(label, 0x1000), MakerOr(label, 1), ProductOr(label, u"線路"))
        .Name(NameOr(label, u"フレキシブル線路"))
        .SecondName(u"フレキ")
        .RailKind(label.railKind ? label.railKind : 6)
        .Flexible(31, nominal, 50.0f, 2000.0f)
        .Joint(-h, 0, 0, 180)
        .Joint(h, 0, 0, 0)
        .StraightPath(-h, h)
        .OutlineRect(-h, -12, h, 12)
        .ModelSlot(0x1400, RailMesh(0, nominal, 16).Packed())
        .End();
    return blob.Take();
}

std::vector<std::uint8_t> PointRail(std::uint32_t partId, const PartLabel& label)
{
    // The branch is an arc of 718 mm over 15 degrees: joint 2 sits where it
    // ends, so a walk along the branch reaches the joint.
    constexpr float kBranchRadius = 718.0f, kBranchDegrees = 15.0f;
    // The branch joint comes out near (185.8, 24.5) and must use the same radius and angle as the
    // ArcPath call. The branch mesh further down takes its length from 0.2618, which is 15 degrees
    // in radians, so a change of kBranchDegrees has to be made there too.
    const double a = kBranchDegrees * 0.017453292;
    const float bx = static_cast<float>(kBranchRadius * std::sin(a));
    const float bz = static_cast<float>(kBranchRadius - kBranchRadius * std::cos(a));
    PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(KindOr(label, 0x1000), MakerOr(label, 1), ProductOr(label, u"線路"))
        .Name(NameOr(label, u"ポイント"))
        .SecondName(u"ポイント")
        .RailKind(3)
        .PowerSetting(1)
        .Joint(0, 0, 0, 180)
        .Joint(186, 0, 0, 0)
        .Joint(bx, 0, bz, kBranchDegrees)
        .StraightPath(0, 186)
        .ArcPath(kBranchRadius, kBranchDegrees)
        .OutlineRect(0, -12, 186, 45)
        .ModelSlot(0x1400, RailMesh(0, 186).Packed())
        .ModelSlot(0x1401, ArcMesh(RailMesh(0, kBranchRadius * 0.2618f), kBranchRadius).Packed())
        .End();
    return blob.Take();
}

// The measures are repeated across several records and must agree: the bridge of 250 gives the
// joints, path and track mesh at -125 and 125, and the diameter of 280 gives the outline and the
// pit model at -140 and 140. The sub-outline encloses the bridge alone. Slot 0x1400 holds the pit
// and 0x1401 the bridge track.
std::vector<std::uint8_t> TurntableRail(std::uint32_t partId, const PartLabel& label)
{
    PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(KindOr(label, 0x1000), MakerOr(label, 1), ProductOr(label, u"線路"))
        .Name(NameOr(label, u"ターンテーブル"))
        .SecondName(u"転車台")
        .RailKind(2)
        .Turntable(250.0f, 280.0f, 15.0f)
        .TurntableShape(true, 250.0f, 15.0f, 280.0f, 15.0f)
        .EndStyleModel(u"柵", BoxModel(-2, 0, -140, 2, 10, 140))
        .Joint(-125, 0, 0, 180)
        .Joint(125, 0, 0, 0)
        .StraightPath(-125, 125)
        .OutlineRect(-140, -140, 140, 140)
        .SubOutlineRect(0, -125, -10, 125, 10)
        .ModelSlot(0x1400, BoxModel(-140, -20, -140, 140, 0, 140))
        .ModelSlot(0x1401, RailMesh(-125, 125).Packed())
        .End();
    return blob.Take();
}

std::vector<std::uint8_t> Structure(std::uint32_t partId, float width, float depth, const PartLabel& label)
{
    // The 40 matches the height of the box model below; change both together.
    const float surface[5] = {0.0f, 0.0f, 0.0f, 0.0f, 40.0f};
    PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(KindOr(label, 0x2000), MakerOr(label, 7), ProductOr(label, u"建物"))
        .Name(NameOr(label, u"駅舎"))
        .SecondName(u"駅舎")
        .Model(partId, 64, 64)
        .Surface(1, surface)
        .BottomSurface(0.0f)
        .PointLight(0, 30, 0)
        .OutlineRect(-width / 2, -depth / 2, width / 2, depth / 2)
        .ImageSection(0x1501, ColourSection(0, 0, 32, 32, 200, 60, 40))
        .Tile(0x2001, 32, 0, ColourBmp(32, 32, 40, 60, 200))
        .ModelSlot(0x1400, BoxModel(-width / 2, 0, -depth / 2, width / 2, 40, depth / 2))
        .End();
    return blob.Take();
}

// The kind comes from the parameter, and label.kind is not looked at. The part has an outline but
// no joints, path or model.
std::vector<std::uint8_t> SystemPart(std::uint32_t partId, std::uint16_t kind, const PartLabel& label)
{
    PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(kind, MakerOr(label, 0), ProductOr(label, u""))
        .Name(NameOr(label, u"システム"))
        .SecondName(u"SYS")
        .OutlineRect(-20, -20, 20, 20)
        .End();
    return blob.Take();
}

std::vector<std::uint8_t> FeederPart(std::uint32_t partId, const PartLabel& label)
{
    PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(KindOr(label, 0xF134), MakerOr(label, 0), ProductOr(label, u""))
        .Name(NameOr(label, u"フィーダー"))
        .SecondName(u"SYS")
        .StructureKind(12)
        .OutlineRect(-10, -10, 10, 10)
        .End();
    return blob.Take();
}

std::vector<std::uint8_t> CatenaryPole(std::uint32_t partId, const PartLabel& label)
{
    // The 55 is the height of the mast's box and of the upper wire point. The outline reaches from
    // z = -3 to 23, so that it takes in the lower wire point at z = 20 as well as the mast.
    const float surface[5] = {0.0f, 0.0f, 0.0f, 0.0f, 55.0f};
    PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(KindOr(label, 0x1600), MakerOr(label, 7), ProductOr(label, u"架線柱"))
        .Name(NameOr(label, u"架線柱"))
        .SecondName(u"架線柱")
        .Model(partId, 64, 64)
        .Surface(1, surface)
        .BottomSurface(0.0f)
        .OutlineRect(-3, -3, 3, 23)
        // The trolley wire hangs over the track at the arm's end; the power
        // line runs over the mast's top.
        .Catenary(0, 35, 20, 8.0f)
        .Catenary(0, 55, 0, 0.0f)
        .ImageSection(0x1501, ColourSection(0, 0, 32, 32, 90, 90, 100))
        .Tile(0x2001, 32, 0, ColourBmp(32, 32, 90, 90, 100))
        .ModelSlot(0x1400, BoxModel(-2, 0, -2, 2, 55, 2))
        .End();
    return blob.Take();
}

std::vector<std::uint8_t> MixedPart(std::size_t index)
{
    // Ids start at 1, so index 0 does not produce a part with id 0.
    return MixedPart(index, static_cast<std::uint32_t>(index + 1));
}

// Goes round seven shapes by index, using the templates' default sizes and labels. The system
// kinds advance once per full round: index 6 gives 0xF132, 13 gives 0xF133, 41 gives 0xF201 and 48
// starts again with 0xF132.
std::vector<std::uint8_t> MixedPart(std::size_t index, std::uint32_t id)
{
    static const std::uint16_t kSystemKinds[] = {0xF132, 0xF133, 0xF135, 0xF136, 0xF137, 0xF201};
    switch (index % 7) {
    case 0:
        return StraightRail(id);
    case 1:
        return CurvedRail(id);
    case 2:
        return FlexibleRail(id);
    case 3:
        return PointRail(id);
    case 4:
        return TurntableRail(id);
    case 5:
        return Structure(id);
    default:
        return SystemPart(id, kSystemKinds[(index / 7) % 6]);
    }
}

// [SECTION] Train data
TrainBlob& TrainBlob::Header(std::uint16_t magic)
{
    Record(0x1001, Payload().U16(magic).U16(1).data);
    return *this;
}

TrainBlob& TrainBlob::TrainId(std::uint16_t id)
{
    Record(0x1002, Payload().U16(id).data);
    return *this;
}

TrainBlob& TrainBlob::CarType(std::uint32_t type)
{
    Record(0x1003, Payload().U32(type).data);
    return *this;
}

TrainBlob& TrainBlob::Name(std::u16string_view name)
{
    Record(0x1004, Payload().Text(name, 64).data);
    return *this;
}

// The name's 64 units and the 128 filler bytes make a payload of 2 + 128 + 128 = 258 bytes.
TrainBlob& TrainBlob::Type(std::uint16_t typeId, std::u16string_view typeName)
{
    Record(0x1007, Payload().U16(typeId).Text(typeName, 64).Bytes(128).data);
    return *this;
}

TrainBlob& TrainBlob::MaxSpeed(std::uint32_t kmh)
{
    Record(0x1016, Payload().U32(kmh).data);
    return *this;
}

TrainBlob& TrainBlob::Couplers(float front, float rear)
{
    Record(0x1015, Payload().F32(front).F32(rear).data);
    return *this;
}

TrainBlob& TrainBlob::ModelData(std::uint32_t type, std::uint32_t bytes)
{
    Record(type, Payload().Bytes(bytes, 0x5A).data);
    return *this;
}

TrainBlob& TrainBlob::ModelRecord(std::uint32_t type, const Payload& prefix, const std::vector<std::uint8_t>& model)
{
    // Works on a copy, so the caller's prefix is left as it was. The prefix holds the fields that
    // come before the model; with {} the payload is the model block alone.
    Payload payload = prefix;
    Record(type, payload.Block(model).data);
    return *this;
}

TrainBlob& TrainBlob::BodyTruck(std::uint32_t t, float x, std::uint32_t value)
{
    Record(0x1013, Payload().U32(t).F32(x).U32(value).data);
    return *this;
}

TrainBlob& TrainBlob::TruckModel(std::uint32_t t, std::uint32_t bytes)
{
    Record(0x1310, Payload().U32(t).U32(bytes).Bytes(bytes, 0x33).data);
    return *this;
}

// Joins truck t to a truck model by the key that model was stored under. Two trucks may name the
// same key, as they do in FormationCar.
TrainBlob& TrainBlob::LinkTruck(std::uint32_t t, std::uint32_t polygon)
{
    Record(0x1312, Payload().U32(t).U32(polygon).data);
    return *this;
}

TrainBlob& TrainBlob::TireModel(std::uint32_t w, float radius, std::uint32_t bytes)
{
    Record(0x1311, Payload().U32(w).F32(radius).U32(bytes).Bytes(bytes, 0x44).data);
    return *this;
}

TrainBlob& TrainBlob::Tire(std::uint32_t t, std::uint32_t w, float x, float y)
{
    Record(0x1313, Payload().U32(t).U32(w).F32(x).F32(y).data);
    return *this;
}

// Pass at most four tires: the count field takes the size of the whole list, but there are just
// four slots. Unused slots are written as zeros, which keeps the payload at 16 + 4 * 12 = 64
// bytes.
TrainBlob& TrainBlob::TruckListEntry(std::uint32_t k, std::uint32_t polygon, float x,
                                     const std::vector<TireEntry>& tires)
{
    Payload p;
    p.U32(k).U32(polygon).F32(x).U32(static_cast<std::uint32_t>(tires.size()));
    for (std::size_t i = 0; i < 4; ++i) {
        const TireEntry e = i < tires.size() ? tires[i] : TireEntry{0, 0.0f, 0.0f};
        p.U32(e.w).F32(e.x).F32(e.y);
    }
    Record(0x1603, p.data);
    return *this;
}

TrainBlob& TrainBlob::RecordOf(std::uint32_t type, const Payload& payload)
{
    Record(type, payload.data);
    return *this;
}

// The smallest car of these templates: names, ids and a speed, with no trucks, models or couplers.
std::vector<std::uint8_t> TrainCar(std::uint16_t typeId, std::uint16_t trainId)
{
    TrainBlob blob;
    blob.Header().TrainId(trainId).Type(typeId, u"電車").CarType(1).Name(u"クハ").MaxSpeed(120).End();
    return blob.Take();
}

// Filled by position, so the order of the values must match the struct. The end cars share their
// measures, while the middle one has its own and alone sets the last flag, which makes
// FormationCar add pantographs.
const FormationCarSpec kFormationCars[3] = {
    {2, 1, 1, u"クハ211", u"近郊形電車", 120, -70.0f, 70.0f, 45.0f, 14.0f, 3.0f, false},
    {2, 2, 2, u"モハ211", u"近郊形電車", 110, -68.0f, 68.0f, 44.0f, 15.0f, 3.5f, true},
    {2, 3, 1, u"クハ210", u"近郊形電車", 120, -70.0f, 70.0f, 45.0f, 14.0f, 3.0f, false},
};

namespace {

// A 200 x 58 32-bit BMP of a car: a body of the colour with windows, two
// trucks, on black (the list picture's black key makes it transparent).
std::vector<std::uint8_t> CarPictureBmp(std::uint32_t rgb)
{
    constexpr int kW = 200, kH = 58;
    std::vector<std::uint8_t> out;
    auto u16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Four bytes per pixel need no row padding: 200 * 58 * 4 = 46400 bytes.
    const std::uint32_t pixels = kW * kH * 4;
    u16(0x4D42);
    u32(54 + pixels);
    u32(0);
    u32(54);
    u32(40);
    u32(kW);
    u32(kH); // bottom row first
    u16(1);
    u16(32);
    u32(0);
    u32(pixels);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // row counts from the top of the picture, so it runs downwards to write the bottom row first,
    // as the positive height in the header demands.
    for (int row = kH - 1; row >= 0; --row)
        for (int x = 0; x < kW; ++x) {
            // The tests below paint in layers and the last match wins, so the windows must come
            // after the body they lie on.
            std::uint32_t c = 0;
            if (row >= 10 && row < 46 && x >= 6 && x < 194)
                c = rgb;
            // A window is 16 pixels wide and starts every 24, at x = 16, 40, 64 and so on; the
            // range up to 184 holds seven.
            if (row >= 16 && row < 26 && x >= 16 && x < 184 && (x - 16) % 24 < 16)
                c = 0xD8E8F8;
            if (row >= 46 && row < 54 && ((x >= 24 && x < 56) || (x >= 144 && x < 176)))
                c = 0x303030;
            // Blue goes first and the opaque fourth byte last, so 0xE07020 becomes 20 70 E0 FF.
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
            out.push_back(static_cast<std::uint8_t>(c >> 16));
            out.push_back(0xFF);
        }
    return out;
}

} // namespace

// Makes a 16-bit mono sine wave. The amplitude should stay between -1 and 1, because a larger
// sample no longer fits into 16 bits and wraps.
std::vector<std::uint8_t> ToneWaveFile(double frequency, double seconds, double amplitude)
{
    constexpr std::uint32_t kRate = 22050;
    // A fraction of a frame is dropped. One second gives 22050 frames, 1.5 seconds 33075.
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    Payload wave;
    // The size field leaves out the first eight bytes of the file: 36 for the rest of the headers
    // plus the samples. One second has 44100 sample bytes and so the size 44136.
    wave.U32(0x46464952).U32(36 + frames * 2).U32(0x45564157);                           // "RIFF", size, "WAVE"
    wave.U32(0x20746D66).U32(16).U16(1).U16(1).U32(kRate).U32(kRate * 2).U16(2).U16(16); // "fmt "
    wave.U32(0x61746164).U32(frames * 2);                                                // "data"
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency * f / kRate);
        wave.U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))));
    }
    return wave.data;
}

// Builds a full car from one row of kFormationCars, so index must be 0, 1 or 2. A typeId or
// trainId of 0 takes the id from the row. Models that others refer to by key are written before
// the records that use them, and the pictures, sounds and pantographs are optional.
std::vector<std::uint8_t> FormationCar(int index, std::uint16_t typeId, std::uint16_t trainId, bool picture,
                                       bool sounds)
{
    const FormationCarSpec& car = kFormationCars[index];
    const float half = car.axle / 2.0f;
    TrainBlob blob;
    blob.Header(index == 1 ? 0x4851 : 0x4843).TrainId(trainId ? trainId : car.trainId);
    blob.Type(typeId ? typeId : car.typeId, car.typeName);
    blob.CarType(car.carType).Name(car.name);
    blob.RecordOf(0x1005, Payload().Text(u"セカンド", 32));
    blob.RecordOf(0x1006, Payload().Text(u"名前3", 64).Text(u"名前4", 64));
    blob.MaxSpeed(car.maxSpeed).Couplers(car.frontCoupler, car.rearCoupler);
    blob.RecordOf(0x1018, Payload().F32(0.5f)).RecordOf(0x1022, Payload().F32(1.25f).U32(1));
    blob.RecordOf(0x1025, Payload().U32(3)).RecordOf(0x100F, Payload().U32(7).U32(0));
    // The body ends 5 short of the couplers at both ends: a coupler at 70 gives a body from -65 to
    // 65. The end models below are placed from this value as well.
    const float body = car.rearCoupler - 5.0f;
    blob.RecordOf(0x1400, Payload().Bytes(10).I32(64).I32(64)); // picture A
    blob.RecordOf(0x1401, Payload().Block(ColourSection(0, 0, 64, 64, 90, 140, 60)));
    blob.ModelRecord(0x1300, {}, BoxModel(-body, 6, -12, body, 36, 12));                          // body 1
    blob.ModelRecord(0x1305, {}, BoxModel(-4, 30, -13, 4, 34, -12));                              // sign 2
    // Stores the tire model under key 1, as the next line does with the truck model. The truck and
    // tire records that follow refer to these keys.
    blob.ModelRecord(0x1311, Payload().U32(1).F32(car.tireRadius), BoxModel(-3, 0, -8, 3, 6, 8)); // 0x4001
    blob.ModelRecord(0x1310, Payload().U32(1), BoxModel(-10, 3, -10, 10, 6, 10));                 // 0x3001
    blob.BodyTruck(0, -car.truckX, 5).BodyTruck(1, car.truckX, 6);
    blob.LinkTruck(0, 1).LinkTruck(1, 1);
    // The axles lie half the axle distance to either side of the truck's centre, 7 for the end
    // cars. The height equals the tire's radius, so a wheel of that size touches y = 0.
    blob.Tire(0, 1, -half, car.tireRadius).Tire(0, 1, half, car.tireRadius);                         // tires 3, 4
    blob.Tire(1, 1, -half, car.tireRadius).Tire(1, 1, half, car.tireRadius);                         // tires 5, 6
    // Gives the same two trucks again through the list record, with the same positions and tires
    // as the single records above.
    blob.TruckListEntry(0, 1, -car.truckX, {{1, -half, car.tireRadius}, {1, half, car.tireRadius}}); // 7, 8
    blob.TruckListEntry(1, 1, car.truckX, {{1, -half, car.tireRadius}, {1, half, car.tireRadius}});  // 9, 10
    // The head light at end -1 (the head end of a car the right way round),
    // the tail light at end +1; both stand out of the body's end faces so
    // they show from outside.
    blob.ModelRecord(0x1340, Payload().U32(0xFFFFFFFFu), BoxModel(-body - 1, 10, -4, -body + 1, 14, 4)); // headlight 1
    blob.ModelRecord(0x1341, Payload().U32(5), BoxModel(body - 1, 10, -4, body + 1, 14, 4));             // taillight 2
    blob.ModelRecord(0x133C, Payload().U32(1), BoxModel(-2, 30, 12, 2, 32, 13));                         // door light 3
    if (car.panto) {
        const auto arm = BoxModel(-10, 36, -1, 10, 40, 1);
        // Both pantographs get the same arm for their two blocks. The record after the loop then
        // addresses the second one by its zero-based index 1.
        for (int i = 0; i < 2; ++i)
            blob.RecordOf(0x1330, Payload().Block(arm).Block(arm));
        blob.RecordOf(0x1331, Payload().U32(1).U32(0)); // panto 2 lowered
    }
    blob.ModelRecord(0x1338, Payload().U32(1).U32(0), BoxModel(-6, 8, 12, 6, 30, 13));
    blob.RecordOf(0x1339, Payload().U32(1).I32(1).I32(1).I32(0).Bytes(8));
    blob.RecordOf(0x133A, Payload().U32(1).F32(10.0f).F32(2.0f).I32(1500).I32(2500));
    blob.RecordOf(0x1606, Payload().U32(3).U32(0).I32(9).F32(4.0f).F32(-6.0f).F32(1.5f).U32(800));
    blob.RecordOf(0x1017, Payload().F32(-60.0f).F32(20.0f).F32(3.0f).F32(-1.0f));
    blob.RecordOf(0x1019, Payload().U32(2).F32(10.0f).F32(25.0f).F32(-1.0f));
    blob.RecordOf(0x101B, Payload().U32(40).F32(0.0f).F32(12.0f).F32(0.0f));
    blob.ModelRecord(0x130C, Payload().U32(1).U32(0), BoxModel(-5, 36, -5, 5, 38, 5));
    blob.RecordOf(0x1600, Payload().U32(1).Text(u"幌", 48));
    blob.ModelRecord(0x1308, {}, BoxModel(-body - 1, 20, -6, -body, 28, 6));
    blob.RecordOf(0x1602, Payload().U32(1).Text(u"快速", 48));
    blob.ModelRecord(0x1320, Payload().U32(1), BoxModel(-body, 6, -10, body, 30, 10));
    blob.RecordOf(0x1360, Payload().U32(0).I32(5).F32(0.1f).F32(0.2f).F32(0.3f));
    if (sounds) {
        // Sound records: brake 0x1201, horn 1 0x1202, low 0x1204, high
        // 0x1205, joints 0x1206 and 0x1207, idle 0x1208, VVVF 0x1209,
        // power 0x1220; the key names the wave in the sound bank.
        struct Tone {
            std::uint32_t record;
            double frequency, seconds;
        };
        constexpr Tone kTones[] = {{0x1202, 440.0, 1.0},  {0x1204, 110.0, 1.0}, {0x1205, 220.0, 1.0},
                                   {0x1206, 880.0, 0.1},  {0x1207, 660.0, 0.1}, {0x1208, 55.0, 1.0},
                                   {0x1209, 1320.0, 1.5}, {0x1220, 165.0, 1.0}};
        // The key combines the car's index and the record type, so neither two sounds of a car nor
        // the same sound in two cars share one: horn 0x1202 of car 1 gets 0x5A011202.
        for (const Tone& t : kTones)
            blob.RecordOf(t.record, Payload()
                                        .I32(static_cast<std::int32_t>(0x5A000000u + (index << 16) + t.record))
                                        .Block(ToneWaveFile(t.frequency, t.seconds)));
    }
    if (picture) {
        // One body colour per car of the formation, so the three can be told apart in a list.
        constexpr std::uint32_t kBodies[3] = {0xE07020, 0x2060C0, 0x30A050};
        blob.RecordOf(0x1412, Payload().U32(0).U32(0).Block(CarPictureBmp(kBodies[index % 3])));
    }
    blob.End();
    return blob.Take();
}

// [SECTION] Package stores
PackageStoreWriter::PackageStoreWriter(std::u16string folder)
{
    // The store names are appended directly, so "out" has to become "out/" to give "out/qjstruct".
    // An empty folder stays empty, because a slash alone would lead to the root instead of the
    // working folder.
    if (!folder.empty() && folder.back() != u'/')
        folder.push_back(u'/');
    m_structure.Open(folder + u"qjstruct", nullptr);
    m_train.Open(folder + u"qjtrain", nullptr);
}

bool PackageStoreWriter::AddPart(std::uint32_t partId, const std::vector<std::uint8_t>& blob)
{
    return m_structure.SaveData(partId, 0, blob.data(), blob.size(), 1, nullptr);
}

bool PackageStoreWriter::AddTrain(std::uint16_t typeId, std::uint16_t trainId, const std::vector<std::uint8_t>& blob)
{
    // The train id goes first and the type id second, the reverse of this method's parameters.
    return m_train.SaveData(trainId, typeId, blob.data(), blob.size(), 1, nullptr);
}

bool PackageStoreWriter::Finish()
{
    // Both results are taken before they are combined, so a failure in the first store does not
    // keep the second from being closed.
    bool structure = m_structure.Close(nullptr);
    bool train = m_train.Close(nullptr);
    return structure && train;
}

// [SECTION] The sample package
std::vector<std::uint8_t> SamplePart(std::size_t index)
{
    // Catalogue kinds of the parts palette: rails by their shape, structures
    // by what they are, system parts by their own kinds.
    constexpr std::uint16_t kStraight = 0x000F, kFree = 0x000C, kPoint = 0x0004, kTurntable = 0x0007;
    constexpr std::uint16_t kCurveKinds[] = {0x0001, 0x0002, 0x0003}; // 15, 30, 45 degrees
    constexpr float kCurveDegrees[] = {15.0f, 30.0f, 45.0f};
    struct StructureKind {
        std::uint16_t kind;
        const char16_t* name;
    };
    // Catenary poles carry wire joints, so the wire tool can be tried.
    static const StructureKind kStructures[] = {
        {0x1102, u"駅舎"}, {0x1600, u"架線柱"}, {0x1000, u"住宅"}, {0x1013, u"ビル"}};
    struct SystemKind {
        std::uint16_t kind;
        const char16_t* name;
    };
    // The feeder comes second, so that a small sample package has one.
    static const SystemKind kSystems[] = {{0xF132, u"編成"},          {0xF134, u"フィーダー"}, {0xF133, u"カメラ"},
                                          {0xF135, u"センサー"},      {0xF136, u"音源"},       {0xF137, u"エミッター"},
                                          {0xF201, u"モーションパス"}};
    // The package's track carries power (rail kind 6 is track that does not).
    constexpr std::int16_t kPlainTrack = 256;
    // Ids start at 1 and follow the index, so a package filled from consecutive indices has no
    // duplicates.
    const auto id = static_cast<std::uint32_t>(index + 1);
    // Every part of one kind has its own round number, so names never repeat
    // however many parts the package holds.
    const long round = static_cast<long>(index / 7);
    const std::u16string number = u" No." + Decimal(round + 1);
    const std::u16string_view rails = u"サンプル線路";
    switch (index % 7) {
    case 0: {
        // Eight lengths from 62 to 496, then over again. Index 7 is round 1 and gives a rail of
        // 124 with "S124 No.2" in its name.
        const long length = 62 * (1 + round % 8);
        const std::u16string name = u"直線線路 S" + Decimal(length) + number;
        return StraightRail(id, static_cast<float>(length), {kStraight, 1, rails, name, kPlainTrack});
    }
    case 1: {
        // The shape changes with each round and the radius after three, so twelve rounds pass
        // before a pair comes back. Round 3 is 15 degrees again, now with 541 + 62 = 603.
        const int shape = static_cast<int>(round % 3);
        const long radius = 541 + 62 * ((round / 3) % 4);
        const std::u16string name = u"曲線線路 R" + Decimal(radius) + u"-" +
                                    Decimal(static_cast<long>(kCurveDegrees[shape])) + u"°" + number;
        return CurvedRail(id, static_cast<float>(radius), kCurveDegrees[shape],
                          {kCurveKinds[shape], 1, rails, name, kPlainTrack});
    }
    case 2: {
        // Four nominal lengths from 124 to 496, all within the fixed limits of FlexibleRail.
        const long nominal = 124 * (1 + round % 4);
        const std::u16string name = u"フレキシブル線路 " + Decimal(nominal) + number;
        return FlexibleRail(id, static_cast<float>(nominal), {kFree, 1, rails, name, kPlainTrack});
    }
    case 3:
        return PointRail(id, {kPoint, 1, rails, u"ポイント 15°" + number});
    case 4:
        return TurntableRail(id, {kTurntable, 1, rails, u"ターンテーブル" + number});
    case 5: {
        const StructureKind& kind = kStructures[round % 4];
        // Poles need their own template for the wire points. They come up in round 1 of every
        // four, first at index 12, so the widths below are 200, 300 and 350 but not 250.
        if (kind.kind == 0x1600)
            return CatenaryPole(id, {kind.kind, 7, u"サンプル架線柱", kind.name + number});
        const float width = 200.0f + 50.0f * static_cast<float>(round % 4);
        return Structure(id, width, 100.0f, {kind.kind, 7, u"サンプル建物", kind.name + number});
    }
    default: {
        const SystemKind& kind = kSystems[round % 7];
        // Feeders need a structure kind, which SystemPart does not write. The first one is at
        // index 13, so a sample of 14 parts contains it.
        if (kind.kind == 0xF134)
            return FeederPart(id, {kind.kind, 0, u"", kind.name + number});
        return SystemPart(id, kind.kind, {0, 0, u"", kind.name + number});
    }
    }
}

// [SECTION] Container models
namespace {
// Follows the cut and zero-pad rule of Payload::Text but returns the bytes as a finished payload;
// 32 units make 64 bytes.
std::vector<std::uint8_t> FixedText(const std::u16string& text, std::size_t units)
{
    Payload out;
    for (std::size_t i = 0; i < units; ++i)
        out.U16(i < text.size() ? static_cast<std::uint16_t>(text[i]) : 0);
    return out.data;
}
} // namespace

// The first seven records are written for any spec, while preview, texture and mesh are left out
// when empty, so a test can leave one out by not filling it. The empty record 0x801FFF closes the
// blob and must stay last.
std::vector<std::uint8_t> ContainerModelBlob(const ContainerModelSpec& spec)
{
    RecordStream blob;
    blob.Record(0x801001, FixedText(spec.name, 32));
    blob.Record(0x801002, Payload().I32(7).data);
    blob.Record(0x801003, Payload().F32(1.5f).data);
    // The 64-bit version goes out as two halves, the low one first. The cast to unsigned before
    // the shift keeps a negative version well defined: -1 becomes eight bytes of FF.
    blob.Record(0x801004, Payload()
                              .U32(static_cast<std::uint32_t>(spec.version))
                              .U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(spec.version) >> 32))
                              .data);
    blob.Record(0x801005, FixedText(spec.comment, 64));
    blob.Record(0x801006, FixedText(spec.author, 16));
    blob.Record(0x801007, Payload().I32(spec.type).data);
    if (!spec.preview.empty()) {
        Payload p;
        p.U32(1).U32(2).I32(static_cast<std::int32_t>(spec.preview.size())).Append(spec.preview);
        blob.Record(0x801020, p.data);
    }
    if (!spec.texture.empty()) {
        Payload p;
        p.U16(spec.textureWidth).U16(spec.textureHeight).I32(static_cast<std::int32_t>(spec.texture.size()));
        p.Append(spec.texture);
        blob.Record(0x801101, p.data);
    }
    if (!spec.mesh.empty()) {
        Payload p;
        p.I32(static_cast<std::int32_t>(spec.mesh.size())).Append(spec.mesh);
        blob.Record(0x801102, p.data);
    }
    blob.Record(0x801FFF, {});
    return blob.Take();
}

ContainerModelSpec PictureContainer(std::u16string author, std::u16string name, std::int64_t version, std::int32_t type)
{
    ContainerModelSpec spec;
    spec.author = std::move(author);
    spec.name = std::move(name);
    spec.version = version;
    spec.type = type;
    // Has to read spec.name, because the parameter name was moved from above.
    spec.comment = u"comment of " + spec.name;
    spec.preview = ColourBmp(98, 40, 200, 40, 40);
    spec.texture = ColourBmp(4, 4, 0, 0, 0);
    spec.mesh = BoxModel(-19, 0, -10, 19, 17, 10);
    return spec;
}

// Puts a 16-byte plain header before the blob and XORs the blob with the low bytes of a generator
// started from the seed in that header. A reader that starts the same generator and XORs again
// gets the blob back.
std::vector<std::uint8_t> ContainerFile(const std::vector<std::uint8_t>& blob, std::int32_t seed)
{
    Payload out;
    out.Append({'$', '%', '&', 0}).U32(0x12345678).I32(seed).U32(0x9abcdef0);
    CRandom random(seed);
    // One number is drawn per byte, in order, so a skipped or extra draw would spoil the bytes
    // after it. The length does not change, and an empty blob leaves just the header.
    for (std::uint8_t b : blob)
        out.Append({static_cast<std::uint8_t>(b ^ (random.NextInt() & 0xFF))});
    return out.data;
}

} // namespace kzr_fixture
