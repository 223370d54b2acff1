#pragma once
// CEmitterParticles: an emitter's particles while the viewer runs, on the
// record the run keeps for it (EmitterRunState): the preparation from the
// saved parameters, spawning in the ten shapes, motion and expiry, the time
// animations, the sprites sorted farthest first and the emitter's lights.
// It holds nothing of its own: make one for the emitter and its record
// where the work is done.
#include <cstdint>

#include "core/base/render_handle.h"
#include "core/math/geometry.h"
#include "sim/emitter_run_state.h"

class CKZRSYSEmitter;

// The animation functions of the particles (t and the result in 0..1).
double EmitterEase(std::int32_t function, double t, double parameter);

class CEmitterParticles {
public:
    CEmitterParticles(CKZRSYSEmitter& emitter, EmitterRunState& run) : m_emitter(emitter), m_run(run) {}

    // The run's parameters from the saved ones (times in seconds, speeds x
    // 1000), the position, the texture, then InitParticles. `now` is the
    // viewer clock in seconds.
    void PrepareRun(double now, RenderTextureHandle texture, float textureWidth, float textureHeight);
    void InitParticles(double now);
    // Frees the particles and lights and forgets the texture.
    void ReleaseRun();
    // Expiry, motion and spawning.
    void UpdateParticles(double now);
    // One generation step.
    void Generate(double now);
    void SpawnParticle(double now);
    // The sprites of the live particles, sorted farthest first, for a
    // camera at `eye` looking at `target`; `origin` is taken off every
    // centre.
    void BuildSprites(double now, const Vec3d& eye, const Vec3d& target, const Vec3d& origin);
    void ClearSprites() { m_run.sprites.clear(); }
    void UpdateLights();
    // What the emitter grid calls: every shown emitter each world step
    // (its commands, particles and lights), and the ones near the camera
    // before drawing (their sprites). Both read the document's clock and do
    // nothing before the start or after the end.
    void UpdateFrame();
    void UpdateNear(const Vec3d& eye, const Vec3d& target);
    // The spawning's switch (the particles alive keep moving).
    void Start() { m_run.stopped = false; }
    void Stop() { m_run.stopped = true; }

private:
    double Now() const;

    CKZRSYSEmitter& m_emitter;
    EmitterRunState& m_run;
};
