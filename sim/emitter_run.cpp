// CEmitterRunBehaviour: emitter start, end and commands in a run.
#include "sim/emitter_run.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "layout/document/core/document.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/parts/parts_catalog.h"
#include "sim/emitter_particles.h"
#include "sim/object_run_record.h"
#include "sim/run_line_sink.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"
#include "sim/view_emitter_grid.h"

namespace {
// Starts, steers, outlines and ends emitters in a run, both those placed in the layout and the one
// that makes the weather. Both kinds go through StartRunEmitter and EndRunEmitter, which look up
// the emitter's run record and hand it to a short-lived CEmitterParticles that does the work.
// Starting and stopping the spawning only flips the record's stopped flag, while a generate
// command runs a step at once. A weather emitter is also entered in the grid's moving list by
// plain pointer, so its owner must keep it alive while the grid may follow that pointer.
constexpr std::uint32_t kEmitterPart = 55006;
constexpr std::uint32_t kWeatherEmitterId = 100;
} // namespace

void StartRunEmitter(CKZRSYSEmitter& emitter)
{
    // The drawn world chooses the picture; a run without a window has none.
    CRunWorld* world = RunWorldOf(emitter);
    // Without a world the texture is empty, yet the emitter is still prepared and its particles
    // can run unseen.
    const RunParticleTexture texture = world ? world->ParticleTexture(emitter) : RunParticleTexture{};
    EmitterRunState* run = RunRecordOf(emitter);
    if (!run)
        return;
    CEmitterParticles(emitter, *run).PrepareRun(ObjectRunTime(emitter), texture.texture, texture.width, texture.height);
    const ObjectRunState* state = FindObjectRecordOf(emitter);
    // An emitter that has no object record counts as above ground.
    run->underground = state && state->underground ? 1 : 0;
}

void EndRunEmitter(CKZRSYSEmitter& emitter)
{
    // Looks the record up without making one, so ending an emitter that was never started does
    // nothing.
    if (EmitterRunState* run = FindRunRecordOf(emitter))
        CEmitterParticles(emitter, *run).ReleaseRun();
}

std::unique_ptr<CKZRSYSEmitter> StartWeatherEmitter(CObjectDocument* document, int preset)
{
    auto emitter = std::make_unique<CKZRSYSEmitter>();
    if (CKZRParts* part = PartsCatalog().GetPartsLibrary().Find(kEmitterPart))
        emitter->InitFromPart(kWeatherEmitterId, part, nullptr);
    emitter->typeCode = kTypeSysEmitter;
    emitter->SetDocument(document);
    // The preset must be in place before the start, because PrepareRun converts the parameters as
    // they stand at that moment.
    emitter->ApplyWeatherPreset(preset);
    StartRunEmitter(*emitter);
    // The grid gets the bare pointer. Returning the unique_ptr moves ownership but not the object,
    // so the pointer stays valid for as long as the caller keeps the emitter.
    if (CRunWorld* world = RunWorldOf(*emitter))
        if (CViewEmitterGrid* grid = world->EmitterGrid())
            grid->SetMoving(emitter.get());
    return emitter;
}

void KickEmitter(CKZRSYSEmitter& emitter)
{
    EmitterRunState* run = FindRunRecordOf(emitter);
    if (!run)
        return;
    run->sequence = run->totalSpawned;
    CEmitterParticles(emitter, *run).Generate(ObjectRunTime(emitter));
}

EmitterRunState* CEmitterRunBehaviour::Record(const CKZRSYSEmitter& emitter)
{
    return RunRecordOf(emitter);
}

EmitterRunState* CEmitterRunBehaviour::FindRecord(const CKZRSYSEmitter& emitter)
{
    return FindRunRecordOf(emitter);
}

void CEmitterRunBehaviour::OnInit(CKZRSYSEmitter& emitter)
{
    CBaseRunBehaviour::ViewerInit(emitter);
    StartRunEmitter(emitter);
}

void CEmitterRunBehaviour::OnRelease(CKZRSYSEmitter& emitter)
{
    CBaseRunBehaviour::ViewerRelease(emitter);
    EndRunEmitter(emitter);
}

bool CEmitterRunBehaviour::OnCommand(CKZRSYSEmitter& emitter, const ATSRunCommand& command, std::int32_t value)
{
    const char* message = nullptr;
    switch (command.code) {
    case kStart:
        // Start and stop count as handled and are logged even when the emitter has no record; only
        // the flag change is skipped then.
        if (EmitterRunState* run = FindRecord(emitter))
            run->stopped = false;
        message = "Emitter : start";
        break;
    case kStop:
        if (EmitterRunState* run = FindRecord(emitter))
            run->stopped = true;
        message = "Emitter : stop";
        break;
    case kGenerate:
        KickEmitter(emitter);
        message = "Emitter : generate";
        break;
    default:
        // An unknown code leaves here, before the log, so message is never null when a line is
        // written.
        return false;
    }
    const CommandScope context{emitter.document, &command, &emitter};
    if (CommandLogOn(context))
        WriteCommandLog(context, message, "");
    return true;
}

// [SECTION] Outline

int CEmitterRunBehaviour::RingSegments(double a, double b)
{
    // The larger radius decides: each full 32 units add four segments to a base of 16. A radius of
    // 20 gives 16 and one of 100 gives (4 + 3) * 4 = 28; from 384 on the cap of 64 holds. An
    // infinite radius skips the floor and also ends at the cap.
    const double larger = std::max(std::fabs(a), std::fabs(b));
    const double steps = std::isfinite(larger) ? std::floor(larger / 32.0) : double(kMaxRingSegments);
    return int(std::min<double>((4.0 + steps) * 4.0, kMaxRingSegments));
}

void CEmitterRunBehaviour::DrawOutline(const CKZRSYSEmitter& emitter, CRunLineSink& lines)
{
    static constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    static constexpr float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    static constexpr float kBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const Vec3d& at = emitter.runningPosition;
    int drawn = 0;
    // Counts what is sent and drops lines past kOutlineLines. The fullest marker, three axes and
    // three rings of 16 segments, takes 51 of the 100.
    auto line = [&](const Vec3d& a, const Vec3d& b, const float* colour) {
        if (drawn >= kOutlineLines)
            return;
        lines.AddLine(Vec3f{float(a.x), float(a.y), float(a.z)}, Vec3f{float(b.x), float(b.y), float(b.z)}, colour,
                      colour);
        ++drawn;
    };
    const double half = kAxisLength / 2.0;
    line(at + Vec3d{-half, 0, 0}, at + Vec3d{half, 0, 0}, kRed);
    line(at + Vec3d{0, -half, 0}, at + Vec3d{0, half, 0}, kGreen);
    line(at + Vec3d{0, 0, -half}, at + Vec3d{0, 0, half}, kBlue);

    // A ring in the plane of two axes (0 x, 1 y, 2 z).
    auto ring = [&](int first, int second, const float* colour) {
        const int segments = RingSegments(kRingRadius, kRingRadius);
        auto point = [&](int i) {
            const double angle = 2.0 * std::numbers::pi * i / segments;
            double offset[3] = {0.0, 0.0, 0.0};
            offset[first] = kRingRadius * std::cos(angle);
            offset[second] = kRingRadius * std::sin(angle);
            return at + Vec3d{offset[0], offset[1], offset[2]};
        };
        // The last segment runs to point(segments), a full turn, which closes the ring on its
        // first point.
        for (int i = 0; i < segments; ++i)
            line(point(i), point(i + 1), colour);
    };
    const std::int32_t shape = emitter.running.basic.shape;
    switch (shape) {
    case 2:
    case 3:
    case 4: {
        // Half extents around the centre: an area 100 wide reaches from -50 to +50 in x. The
        // rectangle lies flat at the emitter's height.
        const double dx = emitter.running.basic.areaSize[0] / 2.0, dz = emitter.running.basic.areaSize[1] / 2.0;
        const Vec3d corners[4] = {at + Vec3d{-dx, 0, -dz}, at + Vec3d{dx, 0, -dz}, at + Vec3d{dx, 0, dz},
                                  at + Vec3d{-dx, 0, dz}};
        for (int i = 0; i < 4; ++i)
            line(corners[i], corners[(i + 1) % 4], kGreen);
        break;
    }
    case 7:
        ring(0, 1, kRed);
        break;
    case 8:
        ring(0, 2, kBlue);
        break;
    case 9:
        ring(1, 2, kGreen);
        break;
    case 0:
    case 1:
    case 5:
    case 6:
        ring(0, 1, kGreen);
        ring(0, 2, kGreen);
        ring(1, 2, kGreen);
        break;
    default:
        break;
    }
}

// [SECTION] The sky's weather

CRunWeatherHost::CRunWeatherHost() = default;

CRunWeatherHost::~CRunWeatherHost() = default;

bool CRunWeatherHost::Create(CKZRDocument& document)
{
    // The old emitter goes before the part is looked up, so after a false return the host is empty
    // and its other calls do nothing. Unlike StartWeatherEmitter, there is no bare emitter to fall
    // back on.
    m_emitter.reset();
    CKZRParts* part = PartsCatalog().GetPartsLibrary().Find(kEmitterPart);
    if (!part)
        return false;
    m_emitter = std::make_unique<CKZRSYSEmitter>();
    m_emitter->InitFromPart(kWeatherEmitterId, part, nullptr);
    m_emitter->SetDocument(&document);
    return true;
}

void CRunWeatherHost::ApplyWeatherPreset(std::int32_t kind)
{
    if (m_emitter)
        m_emitter->ApplyWeatherPreset(kind);
}

void CRunWeatherHost::ViewerInit()
{
    if (!m_emitter)
        return;
    // Prepares the record first, so the emitter already has its particles' parameters when the
    // grid begins to update it.
    StartRunEmitter(*m_emitter);
    if (CRunWorld* world = RunWorldOf(*m_emitter))
        if (CViewEmitterGrid* grid = world->EmitterGrid())
            grid->SetMoving(m_emitter.get());
}

void CRunWeatherHost::ViewerRelease()
{
    // Frees the run's particles but keeps the emitter itself, so ViewerInit can start it again.
    if (m_emitter)
        EndRunEmitter(*m_emitter);
}

void CRunWeatherHost::Start()
{
    // Needs both an emitter and a record made by an earlier ViewerInit; before that the call has
    // no effect and is not remembered.
    if (EmitterRunState* run = m_emitter ? FindRunRecordOf(*m_emitter) : nullptr)
        run->stopped = false;
}

void CRunWeatherHost::Stop()
{
    // Particles already alive keep moving and expire in their own time; only new ones are held
    // back.
    if (EmitterRunState* run = m_emitter ? FindRunRecordOf(*m_emitter) : nullptr)
        run->stopped = true;
}

void CRunWeatherHost::SetPosition(const Vec3d& position)
{
    if (m_emitter)
        m_emitter->SetRunPosition(position);
}

void CRunWeatherHost::Destroy()
{
    // The grid's lists may still name it until the run's release empties
    // them: they are only cleared, never followed, after this.
    if (m_emitter)
        EndRunEmitter(*m_emitter);
    // Comes after EndRunEmitter, which needs the living emitter to find its record.
    m_emitter.reset();
}
