#pragma once
// The layout's land: a grid of height samples 20 mm apart over the layout,
// four texture layers with a pattern byte and a weight per cell, the brush
// operations that sculpt and paint it, the land fit under objects, the
// texture slots with their system resources, the compatibility texture mode
// and the land's section of the layout file.
//
// Index
//   [SECTION] Limits and tags
//   [SECTION] Services (mesh blocks, random numbers, clock)
//   [SECTION] Creation and size
//   [SECTION] Queries
//   [SECTION] Brush operations
//   [SECTION] Patterns
//   [SECTION] Mesh blocks
//   [SECTION] Land fit
//   [SECTION] Strokes (land_stroke.cpp)
//   [SECTION] Textures and compatibility mode (land_textures.cpp)
//   [SECTION] Layout file (land_file.cpp)
//
// The mesh blocks and GPU textures belong to the render side: the land keeps
// the CPU pictures of its texture slots and tells a LandMeshService which
// blocks to rebuild.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/base/zeroed_array.h"
#include "core/image/picture.h"
#include "core/io/chunk_record.h"
#include "layout/document/land/land_stroke.h"

class CChunkRecord;
class CDiskFile;
class CKZRData;
class CKZRDocument;
class CLandBrush;
struct UndoRecord;

// [SECTION] Limits and tags

enum LandFileTag : std::uint32_t {
    kLandSize = 0x30100,
    kLandThrottle = 0x30101,
    kLandBrushState = 0x30102,
    kLandBlocks = 0x30110,
    kLandHeights = 0x30111,
    kLandMapSize = 0x30113,
    kLandLayer = 0x30114,
    kLandRawPicture = 0x30120, // earlier writers only
    kLandModes = 0x30130,
    kLandEnd = 0x301FF,
};

// Records of the older layout stream.
enum LandOlderTag : std::uint32_t {
    kLandOlderEnd = 0x30102,
    kLandOlderSize = 0x30103,
    kLandOlderHeights = 0x30104,
    kLandOlderPatterns = 0x30110,
    kLandOlderPicture = 0x30111,
};

// Ids of the land's items in the system resource list (+ layer).
enum LandResourceId : std::int32_t {
    kLandRawPictureId = 300,
    kLandFileId = 1300,
};

constexpr int kLandLayerCount = 4;
constexpr int kLandSlotCount = 8;
constexpr double kLandCell = 20.0;   // mm between height samples
constexpr double kLandBlock = 200.0; // mm of one mesh block
constexpr float kLandHeightLimit = 20000.0f;
// Pattern byte bit 7: a hole in layer 0, a hard edge in layers 1-3.
constexpr std::uint8_t kLandFlagBit = 0x80;
constexpr std::uint8_t kLandHoleByte = 0xFF;
// The largest layout side a land is made for (as the layout file allows).
constexpr double kLandMaxSide = 100000.0;
constexpr std::int32_t kLandFirstTextureId = 0x10000000;

// The height limits of a stroke, from the brush settings at its start.
struct LandStrokeLimits {
    bool roughOn = false;
    float roughLevel = 0.0f;
    bool upperOn = false;
    float upper = 0.0f;
    bool lowerOn = false;
    float lower = 0.0f;
};

// One texture layer: a pattern byte and a weight per cell.
struct LandLayer {
    ZeroedArray<std::uint8_t> patterns;
    ZeroedArray<float> weights;
};

// A texture slot: the picture the render side makes its texture from, and
// the texture id it was given.
struct LandTextureSlot {
    bool present = false;
    std::int32_t textureId = 0;
    CGPicture picture;
};

// A rectangle of heights (cells), as the land fit's undo record keeps them.
struct LandHeightPatch {
    std::int32_t firstColumn = 0;
    std::int32_t firstRow = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::vector<float> heights; // columns x rows, row by row
};

// The land fit's undo record (record kind 14): the rectangle, followed by
// its heights as float32 in the record's extra bytes.
struct CLandUndoInfo_HEIGHTS {
    static constexpr std::uint32_t kUndoType = 0x000E0001;
    std::int32_t firstColumn;
    std::int32_t firstRow;
    std::int32_t columns;
    std::int32_t rows;
};

// [SECTION] Services (mesh blocks, random numbers, clock)

class CLand;

// The plan view the land draws into: the visible rectangle's left x and top
// z with its width and depth (mm), the zoom, the display's dots per inch
// (view pixels per mm are dpi / 96 x zoom) and the view's size in pixels.
struct LandPlanView {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double depth = 0.0;
    double zoom = 1.0;
    double dpi = 96.0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    // The sky's sun: the direction toward it, its light colour and the
    // ambient (the land fills them in from its document's sky). Without
    // them the shader set keeps the light it holds.
    bool hasLight = false;
    float lightDirection[3] = {0.0f, 1.0f, 0.0f};
    float lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
};

// A 3D view the land draws into: the camera's eye, look point and up vector
// relative to its target point (a block at origin o is drawn offset by
// o - target), its lens, and the view's size in pixels.
struct Land3DView {
    double targetX = 0.0;
    double targetY = 0.0;
    double targetZ = 0.0;
    float eye[3] = {0.0f, 0.0f, 0.0f};
    float look[3] = {0.0f, 0.0f, 0.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float fieldOfView = 45.0f;
    float nearZ = 0.1f;
    float farZ = 3000.0f;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

// What the land asks of its mesh: blocks made for a size, blocks rebuilt
// (inclusive block ranges), textures changed, everything released. The
// default keeps no mesh; the render side installs its own at start-up.
class LandMeshService {
public:
    virtual ~LandMeshService() = default;
    virtual void CreateBlocks(CLand& land, int blockColumns, int blockRows) {}
    virtual void RebuildBlocks(CLand& land, int firstColumn, int firstRow, int lastColumn, int lastRow) {}
    virtual void TexturesChanged(CLand& land) {}
    virtual void ReleaseLand(CLand& land) {}
    virtual void DrawPlan(CLand& land, const LandPlanView& view) {}
    virtual void Draw3D(CLand& land, const Land3DView& view) {}
};

// A null service puts the plain default back.
void SetLandMeshService(std::unique_ptr<LandMeshService> service);
LandMeshService& LandMesh();

// The random numbers and clock the land uses; tests put fixed ones in.
struct LandSources {
    // The C library's rand(): 0..32767.
    std::function<int()> rand;
    // Milliseconds of the system timer, the seed of new pattern maps.
    std::function<std::uint32_t()> timerMilliseconds;
    // Seconds since program start (stroke point times, the throttle).
    std::function<double()> seconds;
};

class CLand : public CChunkBlockPlacer {
public:
    // [SECTION] Creation and size
    CLand();
    ~CLand();
    CLand(const CLand&) = delete;
    CLand& operator=(const CLand&) = delete;

    // Binds the document, loads the base textures and those of the
    // document's system resources, makes the grid, the maps (random
    // patterns) and the blocks. A size out of the land's range makes an
    // empty land (no cells) and logs it.
    void Create(CKZRDocument* document, double width, double depth);
    // Keeps the overlapping cells; new cells are 0. Pending strokes go.
    void Resize(double width, double depth);
    // Frees grid, maps, textures and blocks; the document stays bound.
    void Release();
    bool IsCreated() const { return m_document != nullptr; }
    CKZRDocument* GetDocument() const { return m_document; }

    void SetSources(LandSources sources);
    const LandSources& GetSources() const { return m_sources; }

    // [SECTION] Queries
    double GetWidth() const { return m_width; }
    double GetDepth() const { return m_depth; }
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    int GetBlockColumns() const { return m_blockColumns; }
    int GetBlockRows() const { return m_blockRows; }
    // Bilinear between the four samples around the point; 0 outside.
    float GetHeight(double x, double z) const;
    float GetLayerWeight(int layer, double x, double z) const;
    std::uint8_t GetLayerPattern(int layer, double x, double z) const;
    // Direct cell access (no bounds beyond the asserts of the caller).
    float GetSample(int column, int row) const { return m_heights[Index(column, row)]; }
    void SetSample(int column, int row, float height) { m_heights[Index(column, row)] = height; }
    const ZeroedArray<float>& GetHeights() const { return m_heights; }
    const LandLayer& GetLayer(int layer) const { return m_layers[layer & 3]; }
    LandLayer& MutableLayer(int layer) { return m_layers[layer & 3]; }
    std::int32_t GetDivision() const { return m_division; }
    std::int32_t GetLastPattern() const { return m_lastPattern; }
    std::int32_t GetCurrentPattern() const { return m_currentPattern; }
    void SetCurrentPattern(std::int32_t pattern) { m_currentPattern = pattern; }
    bool GetUVAdjust() const { return m_uvAdjust; }
    bool GetK5Mode() const { return m_compatMode; }
    std::int32_t GetNextTextureId() const { return m_nextTextureId; }

    // [SECTION] Brush operations
    // Each centres the brush table on the cell under the position, skips
    // the part outside the grid and rebuilds the blocks it touched.
    void RaiseLower(const LandStrokeLimits& limits, const CLandBrush& brush, double x, double z, float strength);
    void Smooth(const LandStrokeLimits& limits, const CLandBrush& brush, double x, double z, float strength);
    void Flatten(const LandStrokeLimits& limits, const CLandBrush& brush, double x, double z, float strength,
                 float level);
    void PaintPattern(int layer, const CLandBrush& brush, double x, double z, float strength, int pattern,
                      int patternMode, bool multilayer);
    void PaintLayerWeight(int layer, const CLandBrush& brush, double x, double z, float strength, bool erase);
    void CutHole(const CLandBrush& brush, double x, double z);
    void SnapshotHeights();
    void SnapshotLayer(int layer);

    // [SECTION] Patterns
    void ReplacePatterns(int layer, const std::vector<int>& search, const std::vector<int>& replace);
    // 1, 2, 4 or 8 tiles per atlas side; other values are ignored.
    void SetDivision(int division);
    void RandomizePatterns(int layer);

    // [SECTION] Mesh blocks
    // Rebuilds the blocks of the rectangle (mm) with one block of margin.
    void UpdateRegion(double x, double z, double w, double d);
    void UpdateAll();
    // Draws the blocks inside the view's rectangle in the plan, lit by the
    // document's sky.
    void DrawPlan(const LandPlanView& view);
    // Draws every block in a 3D view (no culling).
    void Draw3D(const Land3DView& view);

    // [SECTION] Land fit
    void BeginFit(double margin);
    void AddFitObject(CKZRData& object);
    int GetFitObjectCount() const { return m_fitObjectCount; }
    // Applies the fit when an object was added and frees the work data.
    // `before`, when given, receives the heights of every cell the fit may
    // change, taken before it changes them.
    void EndFit(LandHeightPatch* before);
    // The land fit's undo record: puts the heights back.
    bool ApplyUndo(const UndoRecord& record);
    void ApplyHeightPatch(const LandHeightPatch& patch);

    // [SECTION] Strokes (land_stroke.cpp)
    // Land tool modes: 0 raise, 6 lower, 1 smooth, 2 flatten, 3 pattern,
    // 4 layer weight, 5 hole; continue is the Shift key.
    void BeginRaise(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke);
    void BeginLower(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke);
    void BeginSmooth(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke);
    void BeginFlatten(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke);
    void BeginPaintPattern(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke);
    void BeginPaintLayer(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke);
    void BeginCutHole(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke);
    void AddStrokePoint(double x, double z, float pressure);
    void EndStrokeAt(double x, double z, float pressure);
    // The pointer capture was lost before the release: the stroke ends
    // where it got to and is applied and dropped like a released one.
    void EndStrokeOnCaptureLost();
    bool ThrottlePoint(double x, double z);
    void ResetThrottle();
    CBrushStrokeList& Strokes() { return m_strokes; }
    // Applies the pending strokes; true when there were any.
    bool ProcessStrokes() { return m_strokes.Process(); }

    // [SECTION] Textures and compatibility mode (land_textures.cpp)
    const LandTextureSlot& GetSlot(int index) const { return m_slots[index & 7]; }
    // Changes with every change of the texture slots (panel previews follow
    // it). The numbers are never reused by another land of the process, so
    // a preview made for one land never passes for another's.
    std::uint32_t GetTextureGeneration() const { return m_textureGeneration; }
    void LoadBaseTextures();
    void LoadResourceTextures();
    HRESULT SetLayerTexture(int layer, const CGPicture* picture);
    // A file that is not a readable image changes nothing (E_FAIL).
    HRESULT LoadLayerTextureFile(int layer, const std::u16string& path);
    void LoadTextureSlot(int index, bool compatibilitySet, const CGPicture& picture);
    void ReleaseTextures();
    void ResetTextures();
    void ResetTexturesAndPaint();
    // Clears the weights and patterns of all four layers, leaves the
    // compatibility mode and rebuilds the whole land. No undo record.
    void ResetAllTextures();
    void SetUVAdjust(bool on);
    void SetK5Mode(bool on);
    void LoadK5Texture();
    void ConvertToK5();
    // The land texture panel's switch: division 8, the compatibility atlas,
    // UV adjust, texture brush strength 1, then the mode.
    void EnterK5Mode();

    // [SECTION] Layout file (land_file.cpp)
    HRESULT WriteChunks(CDiskFile& file) const;
    // True for the land's own tags (taken even when refused as damaged).
    bool ReadChunk(CChunkRecord& record);
    // Heights, layer weights and patterns read straight into the grid (set
    // as the placer of the record that reads the land's section).
    std::int64_t BlockCountOffset(std::uint32_t tag) const override;
    std::uint8_t* PlaceBlock(std::uint32_t tag, const std::uint8_t* prefix, std::size_t prefixBytes,
                             std::size_t count) override;
    void BlockPieceRead(std::uint32_t tag, const std::uint8_t* piece, std::size_t bytes) override;
    std::uint8_t* PlaceFollowingBlock(std::uint32_t tag, std::size_t count) override;
    void BlockRefused(std::uint32_t tag) override;
    bool PlacedMemoryIsFresh(std::uint32_t) const override { return true; }
    void AfterLoad();
    // The land records of the older stream, up to their end record: 0, or
    // a negative value when the stream ends first or a record is damaged.
    int ReadOlderRecords(CDiskFile& file);

private:
    std::size_t Index(int column, int row) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) + static_cast<std::size_t>(column);
    }
    struct CellRect {
        int brushColumn0, brushRow0;      // table cell of the first grid cell
        int column0, row0, column1, row1; // grid cells, column1/row1 exclusive
        bool Empty() const { return column0 >= column1 || row0 >= row1; }
    };
    CellRect PlaceBrush(const CLandBrush& brush, double x, double z) const;
    void UpdateCells(const CellRect& rect);
    float ApplyLimits(const LandStrokeLimits& limits, float strength, float value) const;
    float RoughNoise(const LandStrokeLimits& limits);
    // Grid and maps at the given size, keeping the overlap with the old.
    void AllocateGrid(int columns, int rows, bool keepOverlap);
    void AllocateMaps(bool keepOverlap, int oldColumns, int oldRows);
    void FillRandomPatterns(LandLayer& layer, class CRandom& random) const;
    void ComputeBlockCounts();
    void EnsureSnapshot();
    void ApplyFit();
    void NotifyTexturesChanged();
    void NextTextureGeneration();
    void ReplaceSlot(int index, const CGPicture& picture, std::int32_t textureId);
    void CopySlot(int target, int source);
    void ReadRawPicture(CChunkRecord& record);
    bool ReadOlderPicture(CDiskFile& file, CGPicture& picture);

    CKZRDocument* m_document = nullptr;
    double m_width = 0.0;
    double m_depth = 0.0;
    std::int32_t m_nextTextureId = kLandFirstTextureId;
    LandTextureSlot m_slots[kLandSlotCount];
    std::uint32_t m_textureGeneration = 0;
    CBrushStrokeList m_strokes;

    // The point throttle.
    std::int32_t m_stationaryRate = 8;
    std::int32_t m_movingRate = 20;
    double m_movingInterval = 1.0 / 20.0;
    double m_stationaryInterval = 1.0 / 8.0;
    double m_lastPointX = 0.0;
    double m_lastPointZ = 0.0;
    double m_lastPointTime = 0.0;

    std::int32_t m_blockColumns = 0;
    std::int32_t m_blockRows = 0;
    std::int32_t m_olderColumns = 0;
    std::int32_t m_olderRows = 0;

    // The grid and the maps are made whole at their size, as zeros already
    // in memory: a layout's reader fills them without a pass of zeros first.
    ZeroedArray<float> m_heights;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    LandLayer m_layers[kLandLayerCount];
    std::int32_t m_division = 2;
    std::int32_t m_lastPattern = 3;
    // The values a stroke starts from: zeros until the first snapshot, made
    // only when a brush needs it.
    ZeroedArray<float> m_snapshot;
    std::int32_t m_currentPattern = 0;
    bool m_uvAdjust = false;
    bool m_compatMode = false;
    // While a layout is read: 0x30113 was accepted, so 0x30114 may follow.
    bool m_mapSizeRead = false;
    int m_placedLayer = -1; // the layer whose weights a record is reading in place
    // Every value of the block read in place was in range (its pieces may be
    // checked by several threads at once).
    std::atomic<bool> m_placedInRange{false};
    // The patterns of that layer read in place: a fresh array that becomes
    // the layer's once its record is taken, so that a damaged record leaves
    // the patterns as they were.
    ZeroedArray<std::uint8_t> m_placedPatterns;

    // Land fit work data.
    std::vector<float> m_fitTargets;
    std::vector<float> m_fitWeights;
    double m_fitMargin = 0.0;
    std::int32_t m_fitBounds[4] = {};
    std::int32_t m_fitObjectCount = 0;

    LandSources m_sources;
};
