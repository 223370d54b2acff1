// Emitters that name a picture of the layout's resources draw their
// particles with it in a drawn run (headless EGL pixels); one that names a
// picture the layout lacks falls back to its built-in texture and says so
// once in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "core/app/app_base.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/system/sys_emitter.h"
#include "platform/encoding/utf.h"
#include "platform/paint/bitmap.h"
#include "render/emitter_textures.h"
#include "sim/run_install.h"
#include "sim/run_states.h"
#include "sim/sim_view_runtime.h"
#include "support/test_home.h"
#include "viewer/scene_render_test.h"
#include "viewer/view_host.h"
#include "viewer/view_res_texture.h"
#include "viewer/view_scene.h"

namespace kzr_test {
namespace {

// A 2 x 2 PNG of one colour.
std::vector<std::uint8_t> PlainPng(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // The picture takes the way of a real PNG: it is drawn into a bitmap, saved as a file and read
    // back as raw bytes, the form in which a layout resource takes its data.
    platform::Bitmap bitmap(2, 2);
    for (int y = 0; y < 2; ++y) {
        // Rows are found by the bitmap's stride rather than by width times four, so padding at the
        // end of a row does no harm.
        std::uint8_t* row = bitmap.Bits() + y * bitmap.Stride();
        for (int x = 0; x < 2; ++x) {
            // Bytes go blue, green, red, alpha: the colour 230, 20, 20 is stored as 20, 20, 230,
            // 255 and is red.
            row[x * 4 + 0] = b;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = r;
            row[x * 4 + 3] = 255;
        }
    }
    const auto path = TestHome() / "plain.png";
    EXPECT_EQ(bitmap.SavePng(platform::Utf8ToUtf16(path.string())), 0);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a document with emitters in a real scene and reads back the drawn pixels. SetUp opens the
// device, installs the run and hands the document to the host; a test then places its emitters,
// starts the run and calls Frame.
class EmitterTextureRun : public SceneRenderTest {
protected:
    void SetUp() override
    {
        OpenDevice();
        // A fatal assertion in a called function only leaves that function, so SetUp has to look
        // for one before it uses the device.
        if (HasFatalFailure())
            return;
        InstallSimRuntime();
        SetViewRuntime(&simRuntime);
        host.InitShaders(nullptr, device.get());
        ASSERT_TRUE(host.GetScene()->IsReady());
        // ownedParts keeps the part alive, while extraParts holds a bare pointer to the same part,
        // from which Emitter places its objects.
        ownedParts.push_back(ReadFixturePart(kzr_fixture::SystemPart(106, 0xF137)));
        extraParts = {ownedParts.back().get()};
        host.SetDocument(document.get());
        // The test run's markers would cross the particles.
        CAppBase::Get()->MutableSettings().testMarker = false;
    }
    void TearDown() override
    {
        // The setting belongs to the whole program and would carry over into later tests. TearDown
        // also runs after a fatal failure in SetUp.
        CAppBase::Get()->MutableSettings().testMarker = true;
        CloseWorld();
        CloseDevice();
        RemoveSimRuntime();
    }

    // An opaque emitter of 20 white particles that stay where they are
    // sent out, with the layout picture `custom` (0: none).
    CKZRSYSEmitter* Emitter(const Vec3d& at, std::int32_t custom)
    {
        // The cast gives null if the placed object is not an emitter. A function that returns a
        // value cannot use ASSERT, so the failure is noted here and the tests stop on the null.
        auto* emitter = dynamic_cast<CKZRSYSEmitter*>(At(extraParts[0], at));
        EXPECT_NE(emitter, nullptr);
        if (!emitter)
            return nullptr;
        EmitterParams& p = emitter->params;
        p.basic.particleCount = 20;
        p.basic.customTextureId = custom;
        // The built-in texture to fall back to; the missing-picture test asks for the same number
        // 3 when it compares.
        p.basic.systemTexture = 3;
        p.speed.lifetime = 60000;
        p.particle.size[0] = p.particle.size[1] = 60;
        p.particle.displayMode = 1;
        p.time.blendMode = 0;
        // With fade, scale and colour changes off, the colour on the screen comes from the texture
        // and not from the particle's age.
        p.animation.fade.on = p.animation.scale.on = p.animation.colour.on = 0;
        return emitter;
    }
    // All resources get the same name, so the tests refer to them by id. The kind is stored beside
    // the bytes and is what sets a picture apart from a sound.
    COptionResource* Resource(std::int32_t kind, const std::vector<std::uint8_t>& bytes)
    {
        COptionResource* item = document->LayoutResources().AddNew();
        item->SetName(u"spark");
        item->SetData(kind, bytes.data(), bytes.size());
        return item;
    }
    // Reads the whole log anew at each call and counts lines, not hits: a line with the text twice
    // counts once. A log that cannot be opened gives 0.
    int LogLinesWith(const std::string& text)
    {
        std::ifstream in(logPath);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // The clock moves before the host's frame, so each call is 16 ms of run time; three calls make
    // 48 ms.
    void Frame()
    {
        clock.AdvanceMs(16);
        host.Frame();
        Draw();
    }
    struct Pixel {
        int r, g, b;
    };
    // Repeats the camera's view and projection on the CPU to find the pixel where a world point
    // lands, so it must be called after the frame whose camera it uses. The point has to lie in
    // front of the camera, or the division by w gives no useful place.
    Pixel PixelAt(const Vec3d& point)
    {
        const CViewCamera& camera = host.Camera();
        const Vec3f eye{float(camera.m_eye[0]), float(camera.m_eye[1]), float(camera.m_eye[2])};
        const Vec3f target{float(camera.m_target[0]), float(camera.m_target[1]), float(camera.m_target[2])};
        const Matrix4f view = MatrixLookAtRHf(eye, target, {0, 1, 0});
        const Matrix4f projection = MatrixPerspectiveFovRHf(camera.m_fieldOfView * kDegreesToRadians,
                                                            float(kWidth) / kHeight, camera.m_near, camera.m_far);
        const Vec4f v = TransformPointf({float(point.x), float(point.y), float(point.z)}, view);
        Vec4f clip;
        TransformVector4f(&clip, v, projection);
        // Maps -1..1 to pixels: 0 lands on column kWidth / 2. The y axis is turned over because
        // rows count from the top. The clamp makes a point outside the picture read an edge pixel
        // instead of one out of range.
        const int x = std::clamp(int(std::floor((clip.x / clip.w * 0.5f + 0.5f) * kWidth)), 0, kWidth - 1);
        const int y = std::clamp(int(std::floor((0.5f - clip.y / clip.w * 0.5f) * kHeight)), 0, kHeight - 1);
        const auto p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
        return {p[0], p[1], p[2]};
    }

    CSimViewRuntime simRuntime;
};

TEST_F(EmitterTextureRun, ParticlesDrawWithTheLayoutsPictureTheEmitterNames)
{
    const COptionResource* picture = Resource(kResourcePng, PlainPng(230, 20, 20));
    const Vec3d at{1000, 30, 1000};
    CKZRSYSEmitter* emitter = Emitter(at, picture->id);
    ASSERT_NE(emitter, nullptr);
    host.Start(true);
    host.StartAtPlanPoint(1100, 1050);
    const EmitterRunState* run = FindRunRecordOf(*emitter);
    ASSERT_NE(run, nullptr) << "the run keeps the emitter's particles";
    ASSERT_NE(run->texture, nullptr);
    // The same object, not just an equal picture: the run takes its texture from the host's layout
    // textures.
    EXPECT_EQ(run->texture, host.LayoutTextures().FindTexture(picture->id));
    // The width of the 2 x 2 picture from PlainPng.
    EXPECT_EQ(run->textureSize[0], 2.0f);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_GT(host.GetScene()->GetDrawnParticleCount(), 0);
    const Pixel p = PixelAt(at);
    // The picture's red is 210 above its green and blue; a margin of 60 leaves room for blending,
    // while a white or grey particle would fail.
    EXPECT_GT(p.r, p.g + 60) << p.r << "," << p.g << "," << p.b;
    EXPECT_GT(p.r, p.b + 60) << p.r << "," << p.g << "," << p.b;
    EXPECT_EQ(LogLinesWith("in the layout's resources"), 0);
}

// A missing picture and a resource that holds no picture: each emitter
// takes its built-in texture and the log says so once, however many
// frames the run draws.
TEST_F(EmitterTextureRun, AMissingPictureFallsBackToTheBuiltInTextureWithOneLogLine)
{
    // This id exists but its kind is a sound, so the lookup by id succeeds in the document and
    // still yields no picture.
    const COptionResource* sound = Resource(kResourceWave, {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    CKZRSYSEmitter* missing = Emitter({1000, 30, 1000}, 999);
    CKZRSYSEmitter* notAPicture = Emitter({1200, 30, 1000}, sound->id);
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(notAPicture, nullptr);
    host.Start(true);
    host.StartAtPlanPoint(1100, 1050);
    // Several frames, so that a message written once per frame would show up as a count above 1.
    for (int i = 0; i < 3; ++i)
        Frame();
    const CXTexture* builtIn = GetEmitterTexture(*CAppBase::Get(), 3);
    for (const CKZRSYSEmitter* emitter : {missing, notAPicture}) {
        const EmitterRunState* run = FindRunRecordOf(*emitter);
        ASSERT_NE(run, nullptr) << "the run keeps the emitter's particles";
        EXPECT_EQ(run->texture, builtIn);
    }
    // The id is part of the searched text, which keeps the two emitters' messages apart.
    EXPECT_EQ(LogLinesWith("no picture 999 in the layout's resources"), 1);
    EXPECT_EQ(LogLinesWith("no picture " + std::to_string(sound->id) + " in the layout's resources"), 1);
}

} // namespace
} // namespace kzr_test
