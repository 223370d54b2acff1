// Registration of the objects' property panels.
#include "layout/panels/object_panels.h"

#include <typeindex>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/structures/structure_car.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/structures/structure_pier.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_feeder.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/rail.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"

namespace {

// Connects each listed object class with the code that draws its property panel.
// InstallObjectPanels stores one common drawer and then one drawer per class, keyed by the class's
// type, so that panel code can be called through a plain CKZRData reference.
template <class Object>
void Register()
{
    // The cast is unchecked, so the drawer must only be called with an object of the type it was
    // registered under. The lambda captures nothing and needs no state kept alive.
    SetPropertyPanelDrawer(typeid(Object), [](CKZRData& object) { static_cast<Object&>(object).DrawPanelWidgets(); });
}

} // namespace

void InstallObjectPanels()
{
    // Not tied to a type: it calls the base class's own widgets.
    SetCommonPanelDrawer([](CKZRData& object) { object.DrawCommonPanelWidgets(); });
    Register<CKZRRailVariable>();
    Register<CKZRRailFlexible>();
    Register<CKZRRailPoint>();
    Register<CKZRRailSignal>();
    Register<CKZRRailTurntable>();
    Register<CKZRStructurePier>();
    Register<CKZRStructureCrossingQJ>();
    Register<CKZRStructureCar>();
    Register<CKZRSYSATS>();
    Register<CKZRSYSBell>();
    Register<CKZRSYSCamera>();
    Register<CKZRSYSEmitter>();
    Register<CKZRSYSFeeder>();
    Register<CKZRSYSMotionPath>();
}
