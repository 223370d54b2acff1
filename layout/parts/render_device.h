#pragma once
// The application object's render device as the render layer's device, for
// the part templates and everything above them that builds models. Null
// before the viewer made its device.
#include "core/app/app_base.h"

class CXDevice;

inline CXDevice* GetRenderDevice(const CAppBase& app)
{
    return static_cast<CXDevice*>(app.GetRenderDevice());
}
