#pragma once
// CXLine2D: the render layer's 2D line batch. The lines, their bounds and
// every plan test live in CLine2DMesh (core), so part templates and layout
// objects use them without a device; this class is what the render layer
// draws, a primitive with the line vertex format {position, colour} and a
// line list. Uploading and drawing the lines come with the plan drawing.
#include <memory>

#include "core/line2d_mesh.h"
#include "render/primitive.h"

class CXLine2D : public CXPrimitive, public CLine2DMesh {
public:
    CXLine2D() = default;
    // Copies the lines, counts, bounds and depth and the primitive's CPU
    // data, not its GPU buffers.
    CXLine2D(const CXLine2D& other) = default;
    ~CXLine2D() override = default;

    std::unique_ptr<CLine2DMesh> Clone() const override;

    // E_FAIL for a capacity of 0; otherwise an empty batch of `capacity`
    // lines on the device, vertex format {0x1, 0x20}, line list.
    HRESULT Create(CXDevice* device, int capacity);

    // The maker that hands part readers and objects GPU batches; the render
    // layer installs it with SetLine2DMeshFactory when its device exists.
    static std::unique_ptr<CLine2DMesh> MakeForDevice(CXDevice* device, int capacity);
};
