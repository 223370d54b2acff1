#pragma once
// CEmitterRunBehaviour: an emitter object while the viewer runs. Its start
// converts the parameters, chooses the texture and prepares the particles
// in the emitter's run record (EmitterRunState, held by the run); its end
// frees them; its commands start (0x8100) and stop (0x8101) the spawning or
// run one generation step (0x8102).
//
// Emitters that are no objects of the layout (a car's, the sky's weather)
// start and end through StartRunEmitter and EndRunEmitter, and are put in
// the emitter grid's moving list by whoever carries them.
#include <cstdint>
#include <memory>

#include "layout/objects/system/sys_emitter.h"
#include "sim/base_behaviour.h"
#include "sim/emitter_run_state.h"
#include "sim/run_sky.h"
#include "sim/typed_behaviour.h"

class CObjectDocument;
class CRunLineSink;

class CEmitterRunBehaviour : public CTypedRunBehaviour<CKZRSYSEmitter> {
public:
    static constexpr std::int32_t kStart = 0x8100;
    static constexpr std::int32_t kStop = 0x8101;
    static constexpr std::int32_t kGenerate = 0x8102;

    static constexpr int kOutlineLines = 100;
    static constexpr double kAxisLength = 60.0;
    static constexpr double kRingRadius = 20.0;
    static constexpr int kMaxRingSegments = 64;

    // The emitter's record in the run of its layout: Record makes it on
    // first ask, FindRecord only finds one the run made; both null when the
    // layout is not running.
    static EmitterRunState* Record(const CKZRSYSEmitter& emitter);
    static EmitterRunState* FindRecord(const CKZRSYSEmitter& emitter);

    void OnInit(CKZRSYSEmitter& emitter) override;
    void OnRelease(CKZRSYSEmitter& emitter) override;
    bool OnCommand(CKZRSYSEmitter& emitter, const ATSRunCommand& command, std::int32_t value) override;

    // The marker of a running emitter (at most 100 lines): the x, y and z
    // axes through its place (red, green, blue), and where it sends its
    // particles from: the emission rectangle of the plane shapes (green),
    // the ring of a ring shape (XY red, XZ blue, YZ green) or, for the
    // shapes that send from a point, the three rings in green.
    static void DrawOutline(const CKZRSYSEmitter& emitter, CRunLineSink& lines);
    // Segments of a ring whose radii are a and b.
    static int RingSegments(double a, double b);
};

// The emitter's run-time start (the base preparation included) and end. An
// emitter of a document that is not running has no record: nothing starts.
void StartRunEmitter(CKZRSYSEmitter& emitter);
void EndRunEmitter(CKZRSYSEmitter& emitter);
// The sky's weather emitter for a run: made from structure part 55006 (a
// bare emitter when the parts library lacks it), given the weather preset
// (0 rain, 1 snow), started, and put into the running world's moving list
// so it is updated and drawn wherever it is. Move it with SetRunPosition.
// The caller owns it, keeps it until the run's release and then ends it
// with EndRunEmitter before letting it go.
std::unique_ptr<CKZRSYSEmitter> StartWeatherEmitter(CObjectDocument* document, int preset);
// The script's Kick and the command 0x8102: the spawn sequence restarts at
// the count spawned so far, then one generation step (nothing when the run
// has not started the emitter).
void KickEmitter(CKZRSYSEmitter& emitter);

// The sky's weather emitter in a run (installed with the simulation).
class CRunWeatherHost : public CSkyWeatherHost {
public:
    CRunWeatherHost();
    ~CRunWeatherHost() override;
    // False when the parts library has no weather part (55006).
    bool Create(CKZRDocument& document) override;
    void ApplyWeatherPreset(std::int32_t kind) override;
    // Starts the emitter and puts it into the emitter grid's moving list.
    void ViewerInit() override;
    void ViewerRelease() override;
    void Start() override;
    void Stop() override;
    void SetPosition(const Vec3d& position) override;
    void Destroy() override;
    CKZRSYSEmitter* GetEmitter() const { return m_emitter.get(); }

private:
    std::unique_ptr<CKZRSYSEmitter> m_emitter;
};
