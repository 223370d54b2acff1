// One viewer frame of the free camera: CViewCameraControl::UpdateCamera
// (history keys, the global camera's reset check and its update with a
// look drag running and numeric pad 8 and 9 held) and UpdateRenderCamera
// (the host camera and the caption), for 200,000 frames at 60 frames/s.
// The peer, timed in the same rounds, interleaved (each side first in every
// other round), does the same vector maths on plain arrays: the two speed
// ramps, the drag's pitch and yaw, the turn, the move, the frame rebuild and
// the look-at basis. Timed: the CPU time of the thread. Prints
// min/median/max of the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/document/scene/view_camera.h"
#include "platform/system/thread_cpu_time.h"
#include "sim/view_camera_control.h"

namespace {
constexpr int kFrames = 200000;
constexpr int kRounds = 9;

class HeldKeys final : public CCameraInputSource {
public:
    bool IsKeyDown(int virtualKey) const override { return virtualKey == 104 || virtualKey == 105; }
};

// CPU time of this thread: on a machine shared with other work, time spent
// waiting for a core does not count against either side.
struct Stopwatch {
    std::int64_t start = platform::ThreadCpuNanoseconds();
    double Seconds() const { return double(platform::ThreadCpuNanoseconds() - start) * 1e-9; }
};

CameraFrameInput FrameAt(int frame)
{
    CameraFrameInput in;
    in.time = 1.0 + frame / 60.0;
    in.leftDown = true;
    in.cursorX = 100.0 + (frame % 600);
    in.cursorY = 300.0 + (frame % 50);
    return in;
}

double RunOurs(CViewCameraControl& control, CViewCamera& camera)
{
    const Stopwatch watch;
    for (int frame = 0; frame < kFrames; ++frame) {
        SetCameraFrameInput(FrameAt(frame));
        control.UpdateCamera();
        control.UpdateRenderCamera(camera);
    }
    const double t = watch.Seconds();
    benchmark::DoNotOptimize(camera.m_eye[0]);
    return t;
}

void Normalise(double v[3])
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l != 0.0)
        v[0] /= l, v[1] /= l, v[2] /= l;
}

void Rotate(double v[3], const double k[3], double a)
{
    const double c = std::cos(a), s = std::sin(a), d = (1 - c) * (k[0] * v[0] + k[1] * v[1] + k[2] * v[2]);
    const double r[3] = {v[0] * c + (k[1] * v[2] - k[2] * v[1]) * s + k[0] * d,
                         v[1] * c + (k[2] * v[0] - k[0] * v[2]) * s + k[1] * d,
                         v[2] * c + (k[0] * v[1] - k[1] * v[0]) * s + k[2] * d};
    v[0] = r[0], v[1] = r[1], v[2] = r[2];
}

double RunPeer(double& sink)
{
    double eye[3] = {0, 0, 0}, dir[3] = {0, -0.066, -0.998}, up[3], side[3], lastX = 100.0, lastY = 300.0;
    double speed[2] = {}, value[2] = {}, time = 1.0;
    Normalise(dir);
    float basis[9];
    const Stopwatch watch;
    for (int frame = 0; frame < kFrames; ++frame) {
        const CameraFrameInput in = FrameAt(frame);
        const double dt = in.time - time;
        time = in.time;
        double change[2];
        for (int i = 0; i < 2; ++i) {
            const double s0 = speed[i];
            speed[i] += 8.0 * dt;
            change[i] = dt * 60.0 * (s0 + speed[i]) * 0.5 + (speed[i] - s0) * 0.5;
            value[i] += change[i];
        }
        benchmark::DoNotOptimize(std::pow(0.95, dt * 60.0));
        up[0] = -dir[0] * dir[1], up[1] = dir[0] * dir[0] + dir[2] * dir[2], up[2] = -dir[1] * dir[2];
        Normalise(up);
        side[0] = dir[1] * up[2] - dir[2] * up[1], side[1] = dir[2] * up[0] - dir[0] * up[2];
        side[2] = dir[0] * up[1] - dir[1] * up[0];
        Normalise(side);
        double pitched[3] = {dir[0], dir[1], dir[2]};
        Rotate(pitched, side, (in.cursorY - lastY) / 1000.0);
        Normalise(pitched);
        if (pitched[0] * pitched[0] + pitched[2] * pitched[2] > 0.1)
            dir[0] = pitched[0], dir[1] = pitched[1], dir[2] = pitched[2];
        Rotate(dir, up, (in.cursorX - lastX) / 1000.0);
        lastX = in.cursorX;
        lastY = in.cursorY;
        Normalise(dir);
        for (int k = 0; k < 3; ++k)
            eye[k] += dir[k] * change[0] * 1.5;
        Rotate(dir, up, -change[1] / 1000.0);
        Normalise(dir);
        double target[3] = {eye[0] + dir[0] * 300, eye[1] + dir[1] * 300, eye[2] + dir[2] * 300};
        const double from[3] = {eye[0], eye[1], eye[2]};
        float n[3] = {float(from[0] - target[0]), float(from[1] - target[1]), float(from[2] - target[2])};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n)
            c /= l;
        // The host camera's basis: forward, side = up x forward, up.
        basis[0] = n[0], basis[1] = n[1], basis[2] = n[2];
        float sx = float(up[1] * n[2] - up[2] * n[1]), sy = float(up[2] * n[0] - up[0] * n[2]);
        float sz = float(up[0] * n[1] - up[1] * n[0]);
        const float sl = std::sqrt(sx * sx + sy * sy + sz * sz);
        sx /= sl, sy /= sl, sz /= sl;
        basis[3] = sx, basis[4] = sy, basis[5] = sz;
        basis[6] = n[1] * sz - n[2] * sy, basis[7] = n[2] * sx - n[0] * sz, basis[8] = n[0] * sy - n[1] * sx;
        benchmark::DoNotOptimize(basis);
    }
    const double t = watch.Seconds();
    sink += eye[0] + basis[4];
    benchmark::DoNotOptimize(sink);
    return t;
}

void BM_FreeCameraFrame(benchmark::State& state)
{
    CKZRDocument document;
    HeldKeys keys;
    CViewCamera camera;
    for (auto _ : state) {
        std::vector<double> ours, ratios;
        double sink = 0.0;
        for (int round = 0; round < kRounds; ++round) {
            CViewCameraControl control;
            control.Init(&document, &keys);
            double peer = 0.0;
            if (round % 2 == 0) {
                peer = RunPeer(sink);
                ours.push_back(RunOurs(control, camera));
            } else {
                ours.push_back(RunOurs(control, camera));
                peer = RunPeer(sink);
            }
            ratios.push_back(ours.back() / peer);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(ours.begin(), ours.end());
        std::printf("200,000 free-camera frames: %.1f ns/frame median; ratio to plain-array maths min %.2f median "
                    "%.2f max %.2f\n",
                    1e9 * ours[ours.size() / 2] / kFrames, ratios.front(), ratios[ratios.size() / 2], ratios.back());
        state.SetIterationTime(ours[ours.size() / 2]);
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
    }
}
BENCHMARK(BM_FreeCameraFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
