#pragma once
// What the 3D line and sprite shader states need from the deferred renderer
// to draw into its targets: binding a list of target slots together with the
// device's depth, and binding the back buffer again. The deferred renderer
// installs itself here when it is made; without one, a deferred pass draws
// into whatever is bound.
class CXGBufferBinder {
public:
    virtual ~CXGBufferBinder() = default;
    // False when a slot has no target; then nothing new is bound.
    virtual bool SetTargets(const int* slots, int count) = 0;
    virtual void ResetTargets() = 0;
};

void SetGBufferBinder(CXGBufferBinder* binder);
CXGBufferBinder* GetGBufferBinder();

// Target slots of ordinary surfaces (G-buffer kind 0), as render targets 0
// to 5: surface colour, light on the surface, material, normal, world
// position, lamp light (the point lights' light on the surface, later
// multiplied by its colour).
constexpr int kGBufferSurfaceSlots[6] = {0, 1, 8, 3, 4, 2};
