// Structure objects in the three scene passes: which models each pass
// draws for each light mode and lighting flag, with which light.
#include "render/structure_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/structure_model_stream.h"
#include "render/structure_shader.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

// Fills every model slot, so which models a pass draws depends on the object and the scene and not
// on gaps in the part. The tests hand a recording hook to the passes and compare what it saw. The
// one shader carries its light and material from draw to draw, as it does across a scene.
class StructureSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto box = kzr_fixture::BoxModel(0, 0, 0, 1, 1, 1);
        for (auto& slot : models.slots) {
            slot = std::make_unique<CPRMStructure>();
            ASSERT_EQ(slot->Build(nullptr, box.data(), box.size()), S_OK);
        }
        object.typeCode = kStructureObjectType;
        object.hasPart = true;
        object.models = &models;
        // The ambient and lit-object values differ from each other, so the numbers a model was
        // drawn with tell which light was in force.
        scene.normal.ambient[0] = 0.25f;
        scene.alternate.ambient[0] = 0.5f;
        scene.alternate.direction = {1, 0, 0};
        scene.litObjectColour[0] = 0.9f;
        // The viewer loads the scene's light before the objects draw.
        shader.SetLight(scene.normal.direction, scene.normal.colour, scene.normal.secondColour);
        shader.SetAmbient(scene.normal.ambient);
    }

    // What a pass drew: the slot tag of each model with the ambient red,
    // the light's red and the material's first value it was drawn with.
    struct Drawn {
        std::uint32_t tag;
        float ambient, light, material;
        // Exact float comparison is enough, because the values are expected to reach the constants
        // unchanged.
        bool operator==(const Drawn& o) const
        {
            return tag == o.tag && ambient == o.ambient && light == o.light && material == o.material;
        }
    };
    // The hook reads the shader's constants at the moment of each draw, since the pass changes
    // them between models. It keeps a reference to out, which therefore has to outlive it.
    StructureDrawHook Recorder(std::vector<Drawn>& out)
    {
        return [this, &out](CXPrimitive& model) {
            // Models are recognised by address; one that sits in no slot is recorded with tag 0.
            std::uint32_t tag = 0;
            for (std::uint32_t t : kStructureSlotTags)
                if (models.GetSlot(t) == &model)
                    tag = t;
            // Ten rows of four floats. Index 16 is the first value of row 4, 20 of row 5 and 28 of
            // row 7.
            float rows[40];
            shader.BuildPixelConstants(rows);
            out.push_back({tag, rows[20], rows[28], rows[16]});
        };
    }
    std::vector<std::uint32_t> Tags(const std::vector<Drawn>& drawn)
    {
        std::vector<std::uint32_t> tags;
        for (const Drawn& d : drawn)
            tags.push_back(d.tag);
        return tags;
    }

    // Declared before the object, which holds a plain pointer to it, so the set is destroyed after
    // the object.
    CStructureModelSet models;
    StructureObject object;
    StructureScene scene;
    CPRMStructShader shader;
};

// In light mode 0 the lighting flag swaps 0x1406 for 0x1407. In mode 1 with the flag set, both of
// these and 0x2008 are left out. The vectors are compared in order, so the drawing order is fixed
// as well.
TEST_F(StructureSceneTest, MainPassModelsByLightModeAndLightingFlag)
{
    struct Case {
        int lightMode;
        bool lighting;
        std::vector<std::uint32_t> tags;
    };
    const Case cases[] = {
        {0, false, {0x1400, 0x1403, 0x2009, 0x1406, 0x2008}},
        {0, true, {0x1400, 0x1403, 0x2009, 0x1407, 0x2008}},
        {1, false, {0x1400, 0x1403, 0x2009, 0x1406, 0x2008}},
        {1, true, {0x1400, 0x1403, 0x2009}},
    };
    for (const Case& c : cases) {
        object.lightMode = c.lightMode;
        scene.lightingFlag = c.lighting;
        std::vector<Drawn> drawn;
        DrawStructurePassMain(shader, object, scene, false, Recorder(drawn));
        EXPECT_EQ(Tags(drawn), c.tags) << c.lightMode << " " << c.lighting;
    }
}

TEST_F(StructureSceneTest, MainPassLightsEachModel)
{
    std::vector<Drawn> drawn;
    DrawStructurePassMain(shader, object, scene, false, Recorder(drawn));
    // The checks below index the list, so a short one has to stop the test here.
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[0], (Drawn{0x1400, 0.25f, 1.0f, 0.0f}));
    EXPECT_EQ(drawn[1], (Drawn{0x1403, 0.25f, 1.0f, 0.6f})); // glowing material
    EXPECT_EQ(drawn[2], (Drawn{0x2009, 1.0f, 1.0f, 0.0f}));  // full ambient
    EXPECT_EQ(drawn[3], (Drawn{0x1406, 0.8f, 0.9f, 0.0f}));  // lit-object light
    // Read after the pass and outside the hook: the light and material must be put back, or the
    // next object would be drawn with those of the last model.
    float rows[40];
    shader.BuildPixelConstants(rows);
    EXPECT_EQ(rows[20], 0.25f); // the scene's light again after the pass
    EXPECT_EQ(rows[16], 0.0f);

    drawn.clear();
    object.lightMode = 1;
    DrawStructurePassMain(shader, object, scene, false, Recorder(drawn));
    EXPECT_EQ(drawn[0].ambient, 0.5f); // the alternate set
    drawn.clear();
    object.lightMode = 0;
    // The fourth argument overrides the object's light mode: it is 0 here, yet the first model
    // gets the 0.8 and 0.9 seen above on 0x1406.
    DrawStructurePassMain(shader, object, scene, true, Recorder(drawn));
    EXPECT_EQ(drawn[0], (Drawn{0x1400, 0.8f, 0.9f, 0.0f})); // the caller's alternate light
}

TEST_F(StructureSceneTest, OnlyVisibleStructuresWithAPartDraw)
{
    struct Case {
        const char* name;
        std::uint32_t type;
        bool hasPart, visible;
    };
    // Each case breaks one condition and keeps the other two, so each is shown to stop all three
    // passes by itself. The object is reused, which is why all three fields are set every time.
    for (const Case& c : {Case{"rail", 0x1000, true, true}, Case{"no part", kStructureObjectType, false, true},
                          Case{"hidden", kStructureObjectType, true, false}, Case{"other", 0x2001, true, true}}) {
        object.typeCode = c.type;
        object.hasPart = c.hasPart;
        object.visible = c.visible;
        std::vector<Drawn> drawn;
        DrawStructurePassMain(shader, object, scene, false, Recorder(drawn));
        DrawStructurePassSecond(shader, object, scene, Recorder(drawn));
        DrawStructurePassBlend(shader, object, scene, Recorder(drawn));
        EXPECT_TRUE(drawn.empty()) << c.name;
    }
}

// The list is not cleared between the four passes, so it holds one tag for each in turn: the
// second pass draws 0x140C, then 0x140B with the flag in mode 0, and 0x140C again in mode 1; the
// blend pass adds 0x1404.
TEST_F(StructureSceneTest, SecondAndBlendPassesAndPerObjectCopies)
{
    std::vector<Drawn> drawn;
    DrawStructurePassSecond(shader, object, scene, Recorder(drawn));
    scene.lightingFlag = true;
    DrawStructurePassSecond(shader, object, scene, Recorder(drawn));
    object.lightMode = 1;
    DrawStructurePassSecond(shader, object, scene, Recorder(drawn));
    DrawStructurePassBlend(shader, object, scene, Recorder(drawn));
    EXPECT_EQ(Tags(drawn), (std::vector<std::uint32_t>{0x140C, 0x140B, 0x140C, 0x1404}));
    EXPECT_EQ(drawn[2].ambient, 0.7f);

    // The object's own copies instead of the part's models.
    CPRMStructure own;
    object.perObjectModels = true;
    object.lightMode = 0;
    // Just one copy is supplied. The part's own models stay out although their slots are filled,
    // and the copy is handed to the hook even though nothing was built into it.
    object.own1403 = &own;
    std::vector<CXPrimitive*> seen;
    DrawStructurePassMain(shader, object, scene, false, [&](CXPrimitive& m) { seen.push_back(&m); });
    EXPECT_EQ(seen, (std::vector<CXPrimitive*>{&own}));
}

TEST_F(StructureSceneTest, TransformFollowsTheObject)
{
    object.position = {1100, 50, 2000};
    // The object is placed relative to this origin: 1100 - 1000 gives 100 in x, and z comes to 0.
    scene.renderOrigin = {1000, 0, 2000};
    object.yawDegrees = 90;
    object.xScale = 2;
    object.clip[0] = 1, object.clip[1] = 2, object.clip[2] = 3;
    // The hook does nothing; the pass is run so that it loads the object's transform and clip
    // values into the shader.
    DrawStructurePassBlend(shader, object, scene, [](CXPrimitive&) {});
    Matrix4f world, rotation;
    shader.BuildWorld(world, rotation);
    const Vec4f p = TransformPointf({1, 0, 0}, world);
    EXPECT_NEAR(p.x, 100.0f, 1e-4); // (2, 0, 0) turned a quarter about y, then moved
    EXPECT_NEAR(p.y, 50.0f, 1e-4);
    EXPECT_NEAR(p.z, 2.0f, 1e-4);
    float vertex[68];
    shader.BuildVertexConstants(vertex);
    // The last of 17 rows of four. The three clip values are not stored side by side: a 0 stands
    // in third place and the third value moves to the fourth.
    EXPECT_EQ((std::vector<float>(vertex + 64, vertex + 68)), (std::vector<float>{1, 2, 0, 3}));
}

} // namespace
