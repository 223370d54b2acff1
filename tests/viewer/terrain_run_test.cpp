// The layout's ground texture commands in a run reach the run's terrain,
// with the layer clamped, and the next run starts from the layout's own.
#include <gtest/gtest.h>

#include "core/image/picture.h"
#include "layout/objects/base/models/layout_resources.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "viewer/view_terrain.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

// Sends ground texture commands to a running document and reads the result from the run's terrain
// slots. The fixture installs the sim runtime before a run can start and releases an open run
// before removing it. The test opens two runs to show that slot changes end with the first.
class TerrainRun : public ViewerDocumentTest {
protected:
    TerrainRun() { InstallSimRuntime(); }
    ~TerrainRun() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }
};

TEST_F(TerrainRun, LayoutCommandsReplaceTheRunsGroundUntilTheNextRun)
{
    CGPicture grass;
    ASSERT_EQ(grass.Create(2, 2, 32), S_OK);
    ASSERT_EQ(document->LayoutResources().AddNew()->CreateFromPicture(7, u"grass", grass), S_OK);
    Start();
    ASSERT_TRUE(world->Terrain());
    const CViewTerrain& terrain = *world->Terrain();
    // The first token is the layer and the second the resource id: 9 is clamped to 3, and 7 names
    // the grass picture added above.
    document->ExecCommand(Command(0x9500, {IntToken(9), IntToken(7)}), 1); // layer 3
    document->ExecCommand(Command(0x9500, {IntToken(1), IntToken(7)}), 1);
    document->ExecCommand(Command(0x9500, {IntToken(2), IntToken(8)}), 1); // no such resource
    ASSERT_NE(terrain.GetSlot(3).texture, nullptr);
    EXPECT_EQ(terrain.GetSlot(1).texture, terrain.GetSlot(3).texture);
    EXPECT_EQ(terrain.GetSlot(2).landSlot, 2);
    document->ExecCommand(Command(0x9501, {IntToken(-2)}), 1); // layer 0
    document->ExecCommand(Command(0x9501, {IntToken(3)}), 1);
    EXPECT_EQ(terrain.GetSlot(3).texture, nullptr);
    EXPECT_EQ(terrain.GetSlot(3).landSlot, 3);
    EXPECT_NE(terrain.GetSlot(1).texture, nullptr);

    world->ViewerRelease();
    Start();
    // The terrain is read from the world again, not through the reference taken in the first run.
    ASSERT_TRUE(world->Terrain());
    EXPECT_EQ(world->Terrain()->GetSlot(1).texture, nullptr);
    EXPECT_EQ(world->Terrain()->GetSlot(1).landSlot, 1);
}

} // namespace
} // namespace kzr_test
