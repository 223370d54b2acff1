#pragma once
// CKZRParts: one structure or track part template, read from the part's
// product data blob (a record stream), with the plan-view geometry every
// layout object made from it copies: joints, track paths and their dense
// polylines, outline, surfaces, lights and the lists points, signals,
// turntables and level crossings need.
//
// Index
//   [SECTION] Record entries
//   [SECTION] Template
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/link_tree.h"
#include "core/base/render_handle.h"
#include "core/base/result.h"
#include "core/base/slot_pool.h"
#include "core/image/line2d_mesh.h"
#include "core/math/geometry.h"
#include "core/text/local_text.h"
#include "layout/parts/part_model_handle.h"

class CPartsProduct;
class CPartsProductRegistry;

// [SECTION] Record entries

struct PartJoint {
    double x = 0.0, y = 0.0, z = 0.0;
    float angle = 0.0f;
    std::int32_t endFlag = 0;
};

// A track path's 17 control points, kept as read (single precision).
struct PartPath {
    float read[17][3];
    // Point i of the path: the record's y is 6 below the path's.
    Vec3d Point(int i) const { return {read[i][0], read[i][1] + 6.0, read[i][2]}; }
};

// The dense polyline through a path's 17 control points.
struct PartPathPolyline {
    std::int32_t subdivision = 0; // points per control segment
    std::vector<Vec3d> points;
};

struct PartPathEnds {
    float start = 0.0f, end = 0.0f;
};

struct PartCatenaryPoint {
    std::int32_t kind = 0;
    float parameter = 0.0f;
    double x = 0.0, y = 0.0, z = 0.0;
    std::vector<float> values;
};

struct PartElementFrame {
    std::uint32_t values[6] = {};
};

struct PartPierLevel {
    float first = 0.0f, second = 0.0f;
};

struct PartSurface {
    std::int32_t kind = 0;
    float values[5] = {};
};

struct PartEndStyle {
    void* model = nullptr; // attached by the render layer
    CLocalText name;
};

struct PartProbePoint {
    float x = 0.0f, z = 0.0f;
};

// Field order as the viewer's light set-up reads them.
struct PartPointLight {
    std::int32_t reserved = 0;
    std::uint8_t kindFlag = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t reserved2[3] = {};
    float range = 0.0f;
    float colour[4] = {};
};

struct PartSpotLight {
    std::int32_t reserved = 0;
    std::uint8_t flag = 0;
    float range = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float colour[4] = {};
    float direction[4] = {};
};

struct PartSignalAspect {
    std::uint32_t recordNumber = 0;
    std::uint32_t sequence = 0;
    float values[3] = {};
    std::uint32_t kind = 0;
    std::uint32_t value = 0;
    void* model = nullptr;
    CLocalText name;
};

struct PartCrossingElement {
    std::uint32_t recordNumber = 0;
    std::uint32_t elementId = 0;
    std::uint32_t pair[2] = {}; // raw 4-byte words (floats in explicit records)
    std::int32_t value = 0;
    std::uint32_t pairCopy[2] = {};
    std::int32_t valueCopy = 0;
    std::int32_t secondValue = 0;
    std::uint32_t timing = 0;
    void* model = nullptr;
};

struct PartCrossingPart {
    std::uint32_t recordNumber = 0;
    std::uint32_t role = 0;
    std::uint32_t value = 0;
    void* model = nullptr;
};

// The run-time models of a part, made from its model data by the render
// layer's model builder and owned by the part. The builder attaches the
// models of the node lists and end styles to their `model` pointers.
class CPartModels {
public:
    virtual ~CPartModels() = default;
    virtual void ReleaseBuffers() = 0;
    // The model the part keeps under a slot tag (0x1400 …); null for none.
    virtual PartModelHandle GetSlotModel(std::uint32_t) const { return nullptr; }
};

class CKZRParts;
// Builds a part's models from its product data; null when nothing could be
// built (the builder logs why). Installed at start-up; without one no
// models are built.
using PartModelBuilder = std::unique_ptr<CPartModels> (*)(CKZRParts& part, RenderDeviceHandle device,
                                                          const std::uint8_t* data, std::size_t size);
void SetPartModelBuilder(PartModelBuilder builder);

// What the reader takes from the application: where products are filed
// and the tiny-part box size ("miniboxsize").
struct PartReadOptions {
    CPartsProductRegistry* products = nullptr;
    float miniBoxSize = 10.0f;
    // Room for the outline lines while a blob is read, kept by a caller that
    // reads template after template (a library load) so that its storage is
    // made once; what it held before is dropped. Null: the read has its own.
    std::vector<float>* outlineLines = nullptr;
};

// A table of up to N entries of a template that most templates fill little
// or not at all (a library holds tens of thousands of them): the first
// Inline entries live in the template, the rest in a block made when one of
// them is first written. An entry never written reads as a default entry.
template <typename T, std::size_t N, std::size_t Inline>
class PartTable {
public:
    static_assert(Inline <= N);

    const T& operator[](std::size_t i) const
    {
        if constexpr (Inline > 0) {
            if (i < Inline)
                return m_inline[i];
        }
        if (m_rest && i < N)
            return m_rest[i - Inline];
        static const T kUnwritten{};
        return kUnwritten;
    }
    // The entry to write; i must be below N.
    T& Edit(std::size_t i)
    {
        if constexpr (Inline > 0) {
            if (i < Inline)
                return m_inline[i];
        }
        if (!m_rest)
            m_rest = std::make_unique<T[]>(N - Inline);
        return m_rest[i - Inline];
    }

private:
    struct NoInlineEntries {};
    // Takes no room when no entry is inline.
    [[no_unique_address]] std::conditional_t<(Inline > 0), std::array<T, Inline>, NoInlineEntries> m_inline{};
    std::unique_ptr<T[]> m_rest;
};

// A list of a template that most templates leave empty (lights, signal
// aspects, crossing parts, end styles, catenary and probe points): the list
// itself is made with its first entry, so an empty one takes 8 bytes of the
// template instead of a vector's 24. Reads like the vector it holds.
template <typename T>
class PartList {
public:
    PartList() = default;
    PartList(const PartList&) = delete;
    PartList& operator=(const PartList&) = delete;

    std::size_t size() const { return m_list ? m_list->size() : 0; }
    bool empty() const { return size() == 0; }
    T* begin() { return m_list ? m_list->data() : nullptr; }
    T* end() { return begin() + size(); }
    const T* begin() const { return m_list ? m_list->data() : nullptr; }
    const T* end() const { return begin() + size(); }
    T& operator[](std::size_t i) { return (*m_list)[i]; }
    const T& operator[](std::size_t i) const { return (*m_list)[i]; }
    T& front() { return m_list->front(); }
    const T& front() const { return m_list->front(); }
    T& back() { return m_list->back(); }
    const T& back() const { return m_list->back(); }

    void push_back(T value) { List().push_back(std::move(value)); }
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        return List().emplace_back(std::forward<Args>(args)...);
    }
    // `at` is a position of this list (begin() to end()).
    T* insert(const T* at, T value)
    {
        const std::size_t offset = m_list ? static_cast<std::size_t>(at - m_list->data()) : 0;
        std::vector<T>& list = List();
        return &*list.insert(list.begin() + static_cast<std::ptrdiff_t>(offset), std::move(value));
    }
    void resize(std::size_t count)
    {
        if (count == 0)
            clear();
        else
            List().resize(count);
    }
    void clear() { m_list.reset(); }

private:
    std::vector<T>& List()
    {
        if (!m_list)
            m_list = std::make_unique<std::vector<T>>();
        return *m_list;
    }
    std::unique_ptr<std::vector<T>> m_list;
};

// A plan symbol of a template: white lines kept as their ends (16 bytes a
// line) until the symbol is first asked for, then the batch made from them
// (28 bytes a vertex, two a line), which stays. A library holds tens of
// thousands of symbols and draws the few that are placed. Reads like the
// batch's owning pointer; a batch set directly (tools, tests) is used as it
// is.
class PartOutline {
public:
    PartOutline() = default;
    PartOutline(const PartOutline&) = delete;
    PartOutline& operator=(const PartOutline&) = delete;
    ~PartOutline();

    // Keeps `count` lines (x1, y1, x2, y2 each) for a batch of `capacity`
    // lines made with `device`; drops any batch made before.
    void SetLines(RenderDeviceHandle device, int capacity, const float* ends, int count);
    PartOutline& operator=(std::unique_ptr<CLine2DMesh> mesh);

    // The batch, made on the first call; null for none.
    CLine2DMesh* get() const;
    CLine2DMesh* operator->() const { return get(); }
    CLine2DMesh& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

private:
    struct Lines;
    struct FreeLines {
        void operator()(Lines* lines) const noexcept;
    };
    mutable std::unique_ptr<CLine2DMesh> m_mesh;
    mutable std::unique_ptr<Lines, FreeLines> m_lines;
};

// [SECTION] Template
class CKZRParts : public CLinkTree {
public:
    // Made by the ten thousand when a library or layout is read: memory
    // from the slot pool.
    static void* operator new(std::size_t size) { return PoolAllocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { PoolFree(p, size); }

    static constexpr int kMaxJoints = 24;
    static constexpr int kMaxPaths = 24;
    static constexpr int kMaxElementFrames = 8;
    static constexpr int kMaxPierLevels = 32;
    static constexpr int kMaxSurfaces = 8;
    static constexpr int kMaxEndStyles = 8;
    static constexpr int kMaxSubOutlines = 8;
    static constexpr int kMaxOutlinePoints = 6000;
    static constexpr std::uint16_t kHeaderMagic = 0x4852;

    CKZRParts();
    ~CKZRParts() override;
    CKZRParts(const CKZRParts&) = delete;
    CKZRParts& operator=(const CKZRParts&) = delete;

    // Fills a freshly constructed template from its product data. E_FAIL for
    // a wrong header magic, and for a blob that ends before its end record
    // or holds a record that does not fit it; records that would overflow a
    // fixed table are skipped. Each refusal writes one line to the boot log.
    HRESULT ReadProduct(RenderDeviceHandle device, const std::uint8_t* blob, std::size_t size,
                        const PartReadOptions& options);

    // Run-time models, built once per run from the same product data: 0, or
    // E_FAIL when the builder refused the data (the part still counts as
    // built, so a damaged part is not read again every run).
    HRESULT BuildModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t size);
    void InitModels();
    void ReleaseModelBuffers();
    void DeleteModels();
    bool IsModelBuilt() const { return m_modelBuilt; }
    CPartModels* GetModels() const { return m_models.get(); }

    // Plan view (x, z of the part; angles in radians).
    void DrawOutline();
    void DrawSubOutline(int index);
    bool HitTestPoint(Line2DPoint point, float angle, float xScale) const;
    bool HitTestRect(const Line2DRect& rect, float angle, float xScale) const;
    // Angle in degrees.
    Line2DRect GetRotatedBounds(float angleDegrees, float xScale) const;

    // The fields are ordered to leave no padding between them: a library
    // holds tens of thousands of templates, made in one go when it is read.

    // Identity and names
    std::uint32_t partId = 0;
    std::int32_t useCount = 0;
    std::uint32_t kindCode = 0;
    std::uint32_t makerCode = 0;
    CPartsProduct* product = nullptr;
    CLocalText name;
    CLocalText secondName;
    std::u16string shortName;
    std::uint32_t modelKey = 0, modelValue2 = 0, modelValue3 = 0;
    float menuRotationStep = 0.0f, rotationAngle = 0.0f;
    std::uint16_t formatVersion = 0;
    std::uint8_t defaultUndergroundLight = 0;
    std::uint32_t value1012 = 0;
    std::int32_t lightMode = 0;

    // Joints and paths
    // Most parts have a few joints; a turntable has many.
    PartTable<PartJoint, kMaxJoints, 4> joints;
    int jointCount = 0;
    std::int16_t railKind = 0;
    // At most kMaxPaths; kept outside the template's fixed block because
    // most parts have none and a library holds tens of thousands of parts.
    std::vector<PartPath> paths;
    PartTable<PartPathEnds, kMaxPaths, 2> pathEnds;
    // One per path, made from the paths when first asked for: most templates
    // of a library are never placed, and the paths do not change once read.
    const std::vector<PartPathPolyline>& GetPathPolylines() const;

    // Flexible, variable and turntable rails
    std::int32_t flexibleMarker = 0;
    float nominalLength = 0.0f, minLength = 0.0f, maxLength = 0.0f;
    float variableLength = 0.0f, variableMin = 0.0f, variableMax = 0.0f;
    float turntableLength = 0.0f, turntableDiameter = 0.0f, stopAngle = 0.0f, divisionAngle = 0.0f;
    std::uint8_t turntablePit = 1;
    // Turntables only: as many as endStyleCount (at most kMaxEndStyles).
    // Held apart so that the thousands of other templates do not carry room
    // for sixteen.
    PartList<PartEndStyle> endStyles;
    int endStyleCount = 0;

    // Structures
    PartList<PartCatenaryPoint> catenaryPoints;
    PartList<PartProbePoint> probePoints;
    PartTable<PartElementFrame, kMaxElementFrames, 0> elementFrames;
    PartTable<PartPierLevel, kMaxPierLevels, 0> pierLevels;
    PartTable<PartSurface, kMaxSurfaces, 0> surfaces;
    int elementFrameCount = 0;
    int pierLevelCount = 0;
    int surfaceCount = 0;
    float bottomSurface = 0.0f;
    float topSurface = 0.0f;
    float steeringLimit = 0.0f;
    std::int16_t structureKind = 0;
    std::uint16_t levelTag = 0;
    std::uint32_t levelFlags = 0;
    std::int32_t categoryCode = 0;
    std::uint8_t smallFlag = 0, thinFlag = 0, largeFlag = 0;
    std::uint8_t slopedFlag = 0;
    Line2DRect outlineBox;
    Line2DRect bounds;
    Line2DRect pickRect;
    std::uint32_t powerSetting = 0;
    std::uint32_t slopeMode = 0;
    float slopeOrigin = 0.0f, slopeLength = 0.0f, slopeValue = 0.0f;
    std::int32_t pointBranchListSize = 0;
    std::int32_t pointHighestBranch = 0;

    // Plan symbols
    PartOutline outline;
    // Turntables only (one per end style).
    PartTable<PartOutline, kMaxSubOutlines, 0> subOutlines;

    // Lights, signals and crossings; the node lists keep the newest first.
    PartList<PartPointLight> pointLights;
    PartList<PartSpotLight> spotLights;
    PartList<std::unique_ptr<PartSignalAspect>> signalAspects;
    PartList<PartCrossingElement> crossingElements;
    PartList<PartCrossingPart> crossingParts;
    std::uint32_t crossingRoleParts[4] = {};
    std::uint8_t flag1404 = 0;
    // Each object of the part holds its own copies of models 0x1400, 0x1401,
    // 0x1403 and 0x2009 (made when the viewer starts); the part's other
    // slot models are then not drawn for its objects.
    std::uint8_t perObjectModels = 0;

private:
    class Reader;
    friend class Reader;
    void DetachNodeModels();

    bool m_modelBuilt = false;
    std::unique_ptr<CPartModels> m_models;
    void PostProcess();
    void ApplyPartCorrections();
    void AssignCategory();
    void BuildPathPolylines() const;
    mutable std::vector<PartPathPolyline> m_pathPolylines;
};

// The part id of a product blob (its 0x1002 record), scanning up to the end
// record or up to a record that does not fit; none without one.
std::optional<std::uint32_t> PeekPartId(const std::uint8_t* blob, std::size_t size);
