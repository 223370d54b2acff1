#pragma once
// Builds part product data, train data and package part stores from a
// compact description, so tests, benchmarks and tools make real templates
// without outside data. The records are written in the layouts the part
// readers expect (size fields equal to the layouts).
//
//   PartBlob blob;
//   blob.Header().Id(100).Kind(0x1000, 1, u"レール").Name(u"直線線路").RailKind(6)
//       .Joint(-62, 0, 0, 180).Joint(62, 0, 0, 0).StraightPath(-62, 62)
//       .OutlineRect(-62, -10, 62, 10).End();
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sector_store.h"

namespace kzr_fixture {

// A record stream: type, size, payload, little-endian.
class RecordStream {
public:
    RecordStream& Record(std::uint32_t type, const std::vector<std::uint8_t>& payload);
    // Appends raw bytes (to build damaged streams).
    RecordStream& Raw(const std::vector<std::uint8_t>& bytes);
    RecordStream& End() { return Record(1, {}); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

protected:
    std::vector<std::uint8_t> m_bytes;
};

// Little-endian payload writer.
class Payload {
public:
    Payload& U16(std::uint16_t v);
    Payload& U32(std::uint32_t v);
    Payload& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    Payload& F32(float v);
    // A fixed field of `units` UTF-16 units, zero-padded (cut to fit).
    Payload& Text(std::u16string_view text, std::size_t units);
    Payload& Bytes(std::size_t count, std::uint8_t value = 0);
    Payload& Append(const std::vector<std::uint8_t>& bytes);
    // A 32-bit length, then the bytes.
    Payload& Block(const std::vector<std::uint8_t>& bytes) { return U32(std::uint32_t(bytes.size())).Append(bytes); }
    std::vector<std::uint8_t> data;
};

// [model data] A model mesh as the render layer reads it back (32-byte
// vertices), written as a packed model blob (kind 200: position, normal,
// texture coordinate, 32-bit indices).
struct ModelVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

class ModelMesh {
public:
    // Two triangles of the corners a, b, c, d (in order round the face).
    ModelMesh& Quad(const ModelVertex& a, const ModelVertex& b, const ModelVertex& c, const ModelVertex& d);
    // The six faces of the box from (x0, y0, z0) to (x1, y1, z1), each face
    // textured 0..1.
    ModelMesh& Box(float x0, float y0, float z0, float x1, float y1, float z1);
    // The blob; the reader negates z and turns v into 1 - v, so the blob
    // holds them that way and reads back as the vertices here.
    std::vector<std::uint8_t> Packed() const;

    std::vector<ModelVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Two rails (3 mm wide, 4 mm high, 9 mm either side of z = 0) and the
// ballast bed under them along x from x0 to x1, each cut into `pieces`
// lengths so that the mesh can be bent.
ModelMesh RailMesh(float x0, float x1, int pieces = 8);
// The mesh laid along an arc of the radius that starts at the origin heading
// along x and turns towards +z: x becomes the distance along the arc.
ModelMesh ArcMesh(ModelMesh mesh, float radius);
std::vector<std::uint8_t> BoxModel(float x0, float y0, float z0, float x1, float y1, float z1);

// An image section of part data: a true-colour picture of one colour at
// (x, y) of a page (width even).
std::vector<std::uint8_t> ColourSection(int x, int y, int width, int height, std::uint8_t red, std::uint8_t green,
                                        std::uint8_t blue);
// A 24-bit BMP file of one colour (an encoded tile).
std::vector<std::uint8_t> ColourBmp(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Product data of one structure or track part.
class PartBlob : public RecordStream {
public:
    PartBlob& Header(std::uint16_t version = 1, std::uint16_t magic = 0x4852);
    // The header, names, kind and track of a straight signal rail 124 long
    // (joints at x = -62 and 62); its aspects and models follow.
    PartBlob& SignalRailHeader(std::uint32_t partId);
    PartBlob& Id(std::uint32_t partId);
    // Kind and maker numbers are the 16-bit halves of the codes.
    PartBlob& Kind(std::uint16_t kind, std::uint16_t maker, std::u16string_view productName);
    PartBlob& Name(std::u16string_view name);
    PartBlob& SecondName(std::u16string_view name);
    PartBlob& ShortName(std::u16string_view name);
    PartBlob& Model(std::uint32_t key, std::uint32_t value2 = 0, std::uint32_t value3 = 0);
    PartBlob& LevelTag(std::uint32_t value);
    PartBlob& Small();
    PartBlob& Joint(float x, float y, float z, float angle);
    PartBlob& Flexible(std::uint32_t samples, float nominal, float minLength, float maxLength);
    PartBlob& Path(const float points[17][3]);
    // A straight path along x at z = 0 from x0 to x1.
    PartBlob& StraightPath(float x0, float x1);
    // An arc path of the radius from angle 0 to `degrees`, centred at (0, radius).
    PartBlob& ArcPath(float radius, float degrees);
    PartBlob& Variable(float length, float minLength, float maxLength);
    PartBlob& Turntable(float length, float diameter, float stopAngle);
    PartBlob& TurntableShape(bool pit, float length, float stopAngle, float diameter, float division);
    PartBlob& EndStyle(std::u16string_view name, std::uint32_t modelBytes = 0);
    PartBlob& PowerSetting(std::uint32_t value);
    PartBlob& PathEnds(std::uint32_t path, float start, float end);
    PartBlob& RailKind(std::int16_t kind);
    PartBlob& StructureKind(std::int16_t kind);
    PartBlob& Catenary(float x, float y, float z, float p);
    PartBlob& ElementFrame(const std::uint32_t values[6]);
    PartBlob& Surface(std::uint32_t kind, const float values[5]);
    PartBlob& BottomSurface(float value);
    PartBlob& SteeringLimit(float value);
    PartBlob& PointLight(float x, float y, float z);
    PartBlob& ColouredLight(bool secondKind, float x, float y, float z, const float rgba[4], float range);
    PartBlob& SpotLight(std::uint32_t flag, float x, float y, float z, const float rgba[4], const float dir[4],
                        float range);
    PartBlob& UndergroundLight();
    PartBlob& PierLevel(float a, float b, std::uint32_t modelBytes = 0);
    PartBlob& PierLevelNoModel(float a, float b);
    PartBlob& CrossingElement(std::uint32_t modelBytes = 0);
    PartBlob& CrossingElementExplicit(std::uint32_t id, float a, float b, std::int32_t value, std::uint32_t timing);
    PartBlob& CrossingPart(std::uint32_t role, std::uint32_t value, std::uint32_t modelBytes = 0);
    PartBlob& SignalAspect(std::uint32_t sequence, std::uint32_t kind, std::uint32_t value,
                           std::uint32_t modelBytes = 0);
    PartBlob& RenameAspect(std::uint32_t sequence, std::u16string_view name);
    PartBlob& Rotation(float step, float angle);
    PartBlob& ProbePoint(float x, float z);
    PartBlob& CatenaryPoint(float parameter, float x, float y, float z);
    PartBlob& CatenaryValue(float value);
    PartBlob& LightMode(std::uint32_t mode);
    PartBlob& Slope(std::uint32_t mode, float origin, float length, float value);
    PartBlob& OutlineLine(float x1, float z1, float x2, float z2);
    // The four edges of a rectangle, then the build record.
    PartBlob& OutlineRect(float x0, float z0, float x1, float z1);
    PartBlob& BuildOutline();
    PartBlob& SubOutlineRect(std::uint32_t index, float x0, float z0, float x1, float z1);
    // A model data record of `bytes` filler bytes (the readers step over it).
    PartBlob& ModelData(std::uint32_t type, std::uint32_t bytes);
    // Model records: a model blob in the slot of the tag (0x1400 … 0x2009,
    // 0x140A, 0x1430 …); a pier level with its model; an end style with its
    // model; an image section (0x1501 level 0, 0x1521 level 1); a tile
    // (0x2001 level 0, 0x2002 level 1) at (x, y); a wave under a key.
    PartBlob& ModelSlot(std::uint32_t type, const std::vector<std::uint8_t>& model);
    PartBlob& PierLevelModel(float a, float b, const std::vector<std::uint8_t>& model);
    PartBlob& EndStyleModel(std::u16string_view name, const std::vector<std::uint8_t>& model);
    PartBlob& ImageSection(std::uint32_t type, const std::vector<std::uint8_t>& section);
    PartBlob& Tile(std::uint32_t type, std::uint32_t x, std::uint32_t y, const std::vector<std::uint8_t>& image);
    PartBlob& Wave(std::int32_t key, const std::vector<std::uint8_t>& wave);
    PartBlob& RecordOf(std::uint32_t type, const Payload& payload);
};

// The catalogue kind, maker code, product and part name a template is filed
// under; a zero or empty field keeps the template's own.
struct PartLabel {
    std::uint16_t kind = 0;
    std::uint16_t maker = 0;
    std::u16string_view product;
    std::u16string_view name;
    // Rails only: 0 keeps the builder's rail kind.
    std::int16_t railKind = 0;
};

// Ready-made templates of the kinds later code places. Each carries a small
// real model stream: a 64 x 64 texture page (0x1010 with the part id), a
// main model (rails, or the building's box) and, for the structure, an
// image section and a tile drawn into the page.
std::vector<std::uint8_t> StraightRail(std::uint32_t partId, float length = 124.0f, const PartLabel& label = {});
std::vector<std::uint8_t> CurvedRail(std::uint32_t partId, float radius = 541.0f, float degrees = 15.0f,
                                     const PartLabel& label = {});
std::vector<std::uint8_t> FlexibleRail(std::uint32_t partId, float nominal = 248.0f, const PartLabel& label = {});
std::vector<std::uint8_t> PointRail(std::uint32_t partId, const PartLabel& label = {});
std::vector<std::uint8_t> TurntableRail(std::uint32_t partId, const PartLabel& label = {});
std::vector<std::uint8_t> Structure(std::uint32_t partId, float width = 200.0f, float depth = 100.0f,
                                    const PartLabel& label = {});
// A system part of one of the fixed kinds (0xF132 train, 0xF133 camera,
// 0xF135 ATS, 0xF136 bell, 0xF137 emitter, 0xF201 motion path).
std::vector<std::uint8_t> SystemPart(std::uint32_t partId, std::uint16_t kind, const PartLabel& label = {});
// A feeder (structure kind 12): where power is fed into the track.
std::vector<std::uint8_t> FeederPart(std::uint32_t partId, const PartLabel& label = {});
// A catenary pole beside the track: a mast with a trolley wire joint at the
// end of its arm, 20 mm across (kind 0, messenger 8 mm above), and a power
// line joint at its top (kind 1), so that wires of both kinds can be strung.
std::vector<std::uint8_t> CatenaryPole(std::uint32_t partId, const PartLabel& label = {});
// The `index`-th template (part id index + 1) of a store of mixed kinds:
// the rail kinds, structures and system parts in turn.
std::vector<std::uint8_t> MixedPart(std::size_t index);
// The same part of the sequence under another id.
std::vector<std::uint8_t> MixedPart(std::size_t index, std::uint32_t id);
// The `index`-th part of the sample package a user starts with: the same
// kinds in turn, each filed under its own catalogue kind (straight, curved,
// flexible, point and turntable rails under the rail kinds; stations, houses
// and buildings under theirs) with a name no other part of the package has.
std::vector<std::uint8_t> SamplePart(std::size_t index);

// Train data of one car type.
class TrainBlob : public RecordStream {
public:
    TrainBlob& Header(std::uint16_t magic = 0x4843);
    TrainBlob& TrainId(std::uint16_t id);
    TrainBlob& CarType(std::uint32_t type);
    TrainBlob& Name(std::u16string_view name);
    TrainBlob& Type(std::uint16_t typeId, std::u16string_view typeName);
    TrainBlob& MaxSpeed(std::uint32_t kmh);
    TrainBlob& Couplers(float front, float rear);
    // A model data record (bodies 0x1300…, signs 0x1305…, headmark 0x1308,
    // panto 0x1330) of `bytes` filler bytes.
    TrainBlob& ModelData(std::uint32_t type, std::uint32_t bytes = 16);
    // A model record of a real model blob: n, model[n] after `prefix`.
    TrainBlob& ModelRecord(std::uint32_t type, const Payload& prefix, const std::vector<std::uint8_t>& model);
    // Truck t of the body (0x1013), its model (0x1310) and the link (0x1312).
    TrainBlob& BodyTruck(std::uint32_t t, float x, std::uint32_t value = 0);
    TrainBlob& TruckModel(std::uint32_t t, std::uint32_t bytes = 16);
    TrainBlob& LinkTruck(std::uint32_t t, std::uint32_t polygon);
    TrainBlob& TireModel(std::uint32_t w, float radius, std::uint32_t bytes = 16);
    TrainBlob& Tire(std::uint32_t t, std::uint32_t w, float x, float y);
    // A truck of truck list k (0x1603) with up to four tires {w, x, y}.
    struct TireEntry {
        std::uint32_t w;
        float x, y;
    };
    TrainBlob& TruckListEntry(std::uint32_t k, std::uint32_t polygon, float x, const std::vector<TireEntry>& tires);
    TrainBlob& RecordOf(std::uint32_t type, const Payload& payload);
};
std::vector<std::uint8_t> TrainCar(std::uint16_t typeId, std::uint16_t trainId);

// The cars of a three-car train (type id 2, train ids 1 to 3), each with a
// small real model stream (body, sign, truck, tire, lights, door,
// pantograph, headmark, option and level-of-detail models, picture A with
// an image section): a driving
// car, a motor car with a pantograph and a driving car, each with a body,
// two trucks of two tires under the body and the truck lists, lights,
// doors, a camera, an emitter, a container place, options, a headmark, a
// sign, a level of detail and a body constant. Tires stand at x = ±(truck
// x ± axle / 2).
struct FormationCarSpec {
    std::uint16_t typeId;
    std::uint16_t trainId;
    std::uint32_t carType;
    const char16_t* name;
    const char16_t* typeName;
    std::uint32_t maxSpeed;
    float frontCoupler, rearCoupler;
    float truckX; // trucks at -truckX and +truckX
    float axle;   // distance of a truck's two tires
    float tireRadius;
    bool panto;
};
extern const FormationCarSpec kFormationCars[3];
// Car `index` (0 to 2) of that train; other ids give the same car under
// another key (0 keeps the car's own). With `picture` the car carries its
// 200 x 58 list picture (record 0x1412, a BMP of a car on black); with
// `sounds` its running sounds too (low, high, idle, power, VVVF, the two rail
// joints and the first horn, each a short tone of its own pitch).
std::vector<std::uint8_t> FormationCar(int index, std::uint16_t typeId = 0, std::uint16_t trainId = 0,
                                       bool picture = false, bool sounds = false);
// A mono 16-bit RIFF/WAVE file of a sine tone.
std::vector<std::uint8_t> ToneWaveFile(double frequency, double seconds, double amplitude = 0.5);

// Writes package part stores ("qjstruct", "qjtrain") in a folder.
class PackageStoreWriter {
public:
    explicit PackageStoreWriter(std::u16string folder);
    // Entry (part id, 0) of the structure store.
    bool AddPart(std::uint32_t partId, const std::vector<std::uint8_t>& blob);
    // Entry (train id, type id) of the train store.
    bool AddTrain(std::uint16_t typeId, std::uint16_t trainId, const std::vector<std::uint8_t>& blob);
    // Writes both indexes; false when a store could not be written.
    bool Finish();

private:
    CVDisk m_structure;
    CVDisk m_train;
};

// [SECTION] Container models
// A container model's data: the records in the order the program writes
// them, each size field equal to its payload, and the end record.
struct ContainerModelSpec {
    std::u16string author = u"oteran";
    std::u16string name = u"C20";
    std::u16string comment;
    std::int64_t version = 1;
    std::int32_t type = 9;
    std::uint16_t textureWidth = 4, textureHeight = 4;
    std::vector<std::uint8_t> preview; // encoded picture; empty: none
    std::vector<std::uint8_t> texture; // encoded picture; empty: none
    std::vector<std::uint8_t> mesh;    // packed model; empty: none
};
std::vector<std::uint8_t> ContainerModelBlob(const ContainerModelSpec& spec);
// The same with a 98 x 40 preview, a 4 x 4 texture and a box mesh.
ContainerModelSpec PictureContainer(std::u16string author, std::u16string name, std::int64_t version,
                                    std::int32_t type = 9);
// A ".cnt" file of the data: magic, seed, and the data XORed with the low
// bytes of the generator's sequence for the seed.
std::vector<std::uint8_t> ContainerFile(const std::vector<std::uint8_t>& blob, std::int32_t seed);

} // namespace kzr_fixture
