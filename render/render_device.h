#pragma once
// The application object's render device as the render layer's device, for
// the floors above the render layer that draw with it. Null before the
// viewer made its device. The layout below holds it as the opaque handle.
#include "core/app/app_base.h"

class CXDevice;

inline CXDevice* GetRenderDevice(const CAppBase& app)
{
    return static_cast<CXDevice*>(app.GetRenderDevice());
}
