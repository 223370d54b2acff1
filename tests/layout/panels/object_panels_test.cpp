// The objects reach their ImGui panels through the drawers the panels
// library registers: each class's DrawPropertyPanel asks for the drawer of
// the class that defines its panel, a class without a panel of its own asks
// for its parent's, and nothing is drawn before the panels are installed.
#include <gtest/gtest.h>

#include <memory>
#include <typeindex>
#include <vector>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/structures/structure_billboard.h"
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
#include "layout/panels/object_panels.h"

namespace {

// Shared by every Record instance and kept between tests, so each test clears it before the calls
// it checks.
std::vector<std::type_index> g_drawn;

// Notes the class it was registered for, not the class of the object passed in, so the entry tells
// which drawer was asked.
template <class Object>
void Record(CKZRData&)
{
    g_drawn.push_back(typeid(Object));
}

struct Case {
    const char* name;
    // A plain function pointer lets one table hold Make instances for different classes.
    std::unique_ptr<CKZRData> (*make)();
    std::type_index panel; // the class whose drawer must be asked
};

template <class Object>
std::unique_ptr<CKZRData> Make()
{
    return std::make_unique<Object>();
}

// Besides returning the table row, this replaces the class's drawer with a recorder, so building
// the row already changes the registry.
template <class Object>
Case PanelOf(const char* name)
{
    SetPropertyPanelDrawer(typeid(Object), &Record<Object>);
    return {name, &Make<Object>, typeid(Object)};
}

class ObjectPanelsTest : public ::testing::Test {
protected:
    // Registered drawers outlast a test, so the panels are installed again after the recorders and
    // removals made here.
    void TearDown() override { InstallObjectPanels(); }
};

TEST_F(ObjectPanelsTest, EachClassAsksForTheDrawerOfItsOwnPanel)
{
    // The array is complete before the loop starts, so every recorder is in place before the first
    // object is drawn. A class asking for its parent's drawer instead would record another type or
    // nothing.
    const Case cases[] = {
        PanelOf<CKZRRailVariable>("variable rail"),
        PanelOf<CKZRRailFlexible>("flexible rail"),
        PanelOf<CKZRRailPoint>("point"),
        PanelOf<CKZRRailSignal>("signal"),
        PanelOf<CKZRRailTurntable>("turntable"),
        PanelOf<CKZRStructurePier>("pier"),
        PanelOf<CKZRStructureCrossingQJ>("crossing"),
        PanelOf<CKZRStructureCar>("road vehicle"),
        PanelOf<CKZRSYSATS>("ATS point"),
        PanelOf<CKZRSYSBell>("bell"),
        PanelOf<CKZRSYSCamera>("camera"),
        PanelOf<CKZRSYSEmitter>("emitter"),
        PanelOf<CKZRSYSFeeder>("feeder"),
        PanelOf<CKZRSYSMotionPath>("motion path"),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_drawn.clear();
        std::unique_ptr<CKZRData> object = c.make();
        object->DrawPropertyPanel();
        // Exactly one entry means the drawer was asked once; it also guards the index below.
        ASSERT_EQ(g_drawn.size(), 1u);
        EXPECT_EQ(g_drawn[0], c.panel);
    }
}

TEST_F(ObjectPanelsTest, ClassesWithoutAPanelDrawNothingAndRemovedDrawersAreNotCalled)
{
    // With recorders on both classes, a request for either would leave an entry, so an empty list
    // shows that neither was asked.
    SetPropertyPanelDrawer(typeid(CKZRRail), &Record<CKZRRail>);
    SetPropertyPanelDrawer(typeid(CKZRData), &Record<CKZRData>);
    g_drawn.clear();
    CKZRRail rail;
    CKZRStructureBillboard billboard;
    rail.DrawPropertyPanel();
    billboard.DrawPropertyPanel();
    EXPECT_TRUE(g_drawn.empty());

    CKZRSYSBell bell;
    // Registering a null pointer removes the drawer; drawing the bell afterwards must be harmless.
    SetPropertyPanelDrawer(typeid(CKZRSYSBell), nullptr);
    bell.DrawPropertyPanel();
    EXPECT_TRUE(g_drawn.empty());
    // The return value tells the caller that no drawer was found.
    EXPECT_FALSE(DrawRegisteredPropertyPanel(typeid(CKZRSYSBell), bell));

    // The common drawer is a single one set without a class, apart from the per-class registry, so
    // the bell reaches it although its own drawer was removed.
    SetCommonPanelDrawer(&Record<CKZRData>);
    bell.DrawCommonPanel();
    ASSERT_EQ(g_drawn.size(), 1u);
    SetCommonPanelDrawer(nullptr);
    bell.DrawCommonPanel();
    // The count stays at 1 from the earlier call, so the second one drew nothing.
    EXPECT_EQ(g_drawn.size(), 1u);
}

} // namespace
