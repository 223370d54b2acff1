#pragma once
// A land brush: a table of weights 0..1 on the land's 20 mm grid, built from
// a shape (circle, square, scattered random walks or a grey picture). The
// application keeps the user's presets in a list of these and stores them
// in the brush presets file; a stroke paints with a private copy.
#include <cstdint>
#include <vector>

#include "core/base/link_tree.h"
#include "core/base/result.h"

class CDiskFile;
class CGPicture;

class CLandBrush : public CLinkTree {
public:
    enum Shape : std::int32_t {
        kShapeCircle = 0,
        kShapeSquare = 1,
        kShapeFractal = 2, // scattered random walks
        kShapePicture = 3,
    };

    // Records of one brush in a chunk-record file, in the order written.
    enum RecordTag : std::uint32_t {
        kTagGeometry = 0x1201, // id, width, height
        kTagShape = 0x1200,    // walk count, strength, size, inner size, shape
        kTagWeights = 0x1210,  // count, 4 x count, counted block of float32
        kTagEnd = 0x1fff,
    };

    // Size limits in mm of shapes 0-2, and of a picture in pixels.
    static constexpr float kMinSize = 10.0f;
    static constexpr float kMaxSize = 300.0f;
    static constexpr int kMaxWalkCount = 32;
    static constexpr int kMaxPictureSide = 300;
    // One table cell is 20 mm of land.
    static constexpr float kCellSize = 20.0f;

    CLandBrush() = default;
    // Copies the brush (id, shape, sizes, strength, walk count and table)
    // into a node of no list.
    CLandBrush(const CLandBrush& other);
    CLandBrush& operator=(const CLandBrush&) = delete;
    ~CLandBrush() override = default;

    // Each builder replaces the table. Size is clamped to 10..300 mm,
    // strength to 0..1, inner size to 0..size, walk count to 1..32.
    void MakeCircle(float size, float strength, float inner);
    void MakeSquare(float size, float strength, float inner);
    void MakeFractal(float size, float strength, int walkCount);
    // Weights 1 - v/255 from the first byte v of each pixel (white 0, black
    // 1), size 10 mm per pixel of width. Without a picture: an empty 40 x 40
    // table of 400 mm. E_FAIL, leaving the brush unchanged, for a picture
    // over 300 pixels either way or one without pixels.
    HRESULT MakeFromPicture(const CGPicture* picture);

    void SetId(int id) { m_id = id; }
    int GetId() const { return m_id; }
    int GetShape() const { return m_shape; }
    float GetSize() const { return m_size; }
    float GetInnerSize() const { return m_innerSize; }
    float GetStrength() const { return m_strength; }
    int GetWalkCount() const { return m_walkCount; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // width x height weights, row by row.
    const std::vector<float>& GetWeights() const { return m_weights; }
    // The weight of a cell; 0 outside the table.
    float GetWeight(int row, int column) const;

    // The brush's preview: a 32 x 32 picture of 32 bits per pixel, white
    // where the brush does not reach and darker with the weight (full weight
    // black). A table 32 or more cells wide is sampled every width/32 cells;
    // a narrower one is copied cell for cell into the middle.
    static constexpr int kPreviewSize = 32;
    // The render texture the preview is shown with.
    static constexpr int kPreviewTextureId = 200;
    CGPicture BuildPreview() const;

    // Writes the brush's records (geometry, shape, weights, end). E_FAIL when
    // the file did not take them all.
    HRESULT Save(CDiskFile& file) const;
    // Reads the brush's records up to its end record, the first three in any
    // order. A damaged or unknown record, or sizes no brush can have, give
    // E_FAIL.
    HRESULT Load(CDiskFile& file);

private:
    // Shapes 0 and 1: weights fall off from the inner size to the size.
    void MakeFalloff(Shape shape, float size, float strength, float inner);
    // An empty square table for a brush of this size; its half-width.
    int ResetTable(float size);

    int m_id = 0;
    std::vector<float> m_weights;
    std::int32_t m_shape = kShapeCircle;
    float m_size = 0.0f;
    float m_innerSize = 0.0f;
    float m_strength = 0.0f;
    std::int32_t m_walkCount = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};
