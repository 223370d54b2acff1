#include "render/line2d.h"

#include "render/vertex_format.h"

std::unique_ptr<CLine2DMesh> CXLine2D::Clone() const
{
    return std::make_unique<CXLine2D>(*this);
}

HRESULT CXLine2D::Create(CXDevice* device, int capacity)
{
    if (CreateLines(capacity) != S_OK)
        return E_FAIL;
    m_device = device;
    static const int kFormat[] = {VC_POSITION3, VC_COLOUR};
    SetVertexFormat(kFormat, 2);
    SetTopology(kTopologyLineList);
    return S_OK;
}

std::unique_ptr<CLine2DMesh> CXLine2D::MakeForDevice(CXDevice* device, int capacity)
{
    auto line = std::make_unique<CXLine2D>();
    if (line->Create(device, capacity) != S_OK)
        return nullptr;
    return line;
}
