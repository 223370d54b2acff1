// CEmitterRunBehaviour: emitter start, end and commands in a run.
#include "sim/emitter_run.h"

#include "core/app/app_base.h"
#include "layout/document/document.h"
#include "layout/objects/base/object_document.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/parts/parts_catalog.h"
#include "render/texture.h"
#include "sim/sim_view_runtime.h"
#include "sim/status_operators.h"
#include "viewer/view_emitter_grid.h"
#include "viewer/viewer_world.h"

namespace {
constexpr std::uint32_t kEmitterPart = 55006;
constexpr std::uint32_t kWeatherEmitterId = 100;
} // namespace

void StartRunEmitter(CKZRSYSEmitter& emitter)
{
    // The layout's own pictures are not served to the run yet: an emitter
    // with a custom texture simulates but draws nothing.
    CXTexture* texture = nullptr;
    if (emitter.params.basic.customTextureId == 0) {
        const std::int32_t index = emitter.params.basic.systemTexture;
        if (index >= 0 && index < CAppBase::kEmitterTextureCount)
            texture = CAppBase::Get()->GetEmitterTexture(index);
    }
    const float w = texture ? float(texture->GetWidth()) : 128.0f;
    const float h = texture ? float(texture->GetHeight()) : 128.0f;
    emitter.PrepareRun(ObjectRunTime(emitter), texture, w, h);
    const ObjectRunState* state = emitter.FindRunState();
    emitter.particleRun.underground = state && state->underground ? 1 : 0;
}

void EndRunEmitter(CKZRSYSEmitter& emitter)
{
    emitter.ReleaseRun();
}

std::unique_ptr<CKZRSYSEmitter> StartWeatherEmitter(CObjectDocument* document, int preset)
{
    auto emitter = std::make_unique<CKZRSYSEmitter>();
    if (CKZRParts* part = PartsCatalog().GetPartsLibrary().Find(kEmitterPart))
        emitter->InitFromPart(kWeatherEmitterId, part, nullptr);
    emitter->typeCode = kTypeSysEmitter;
    emitter->SetDocument(document);
    emitter->ApplyWeatherPreset(preset);
    StartRunEmitter(*emitter);
    if (CViewerWorld* world = SimRunWorld())
        if (CViewEmitterGrid* grid = world->EmitterGrid())
            grid->SetMoving(emitter.get());
    return emitter;
}

void KickEmitter(CKZRSYSEmitter& emitter)
{
    emitter.particleRun.sequence = emitter.particleRun.totalSpawned;
    emitter.Generate(ObjectRunTime(emitter));
}

void CEmitterRunBehaviour::ViewerInit(CKZRData& object)
{
    CBaseRunBehaviour::ViewerInit(object);
    if (auto* emitter = dynamic_cast<CKZRSYSEmitter*>(&object))
        StartRunEmitter(*emitter);
}

void CEmitterRunBehaviour::ViewerRelease(CKZRData& object)
{
    CBaseRunBehaviour::ViewerRelease(object);
    if (auto* emitter = dynamic_cast<CKZRSYSEmitter*>(&object))
        EndRunEmitter(*emitter);
}

bool CEmitterRunBehaviour::ExecCommand(CKZRData& object, const ATSRunCommand& command, std::int32_t value)
{
    if (ExecBaseCommand(object, command, value))
        return true;
    auto* emitter = dynamic_cast<CKZRSYSEmitter*>(&object);
    if (!emitter)
        return false;
    const char* message = nullptr;
    switch (command.code) {
    case kStart:
        emitter->Start();
        message = "Emitter : start";
        break;
    case kStop:
        emitter->Stop();
        message = "Emitter : stop";
        break;
    case kGenerate:
        KickEmitter(*emitter);
        message = "Emitter : generate";
        break;
    default:
        return false;
    }
    const CommandScope context{object.document, &command, &object};
    if (CommandLogOn(context))
        WriteCommandLog(context, message, "");
    return true;
}

// [SECTION] The sky's weather

CRunWeatherHost::CRunWeatherHost() = default;

CRunWeatherHost::~CRunWeatherHost() = default;

bool CRunWeatherHost::Create(CKZRDocument& document)
{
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
    StartRunEmitter(*m_emitter);
    if (CViewerWorld* world = SimRunWorld())
        if (CViewEmitterGrid* grid = world->EmitterGrid())
            grid->SetMoving(m_emitter.get());
}

void CRunWeatherHost::ViewerRelease()
{
    if (m_emitter)
        EndRunEmitter(*m_emitter);
}

void CRunWeatherHost::Start()
{
    if (m_emitter)
        m_emitter->Start();
}

void CRunWeatherHost::Stop()
{
    if (m_emitter)
        m_emitter->Stop();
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
        m_emitter->ReleaseRun();
    m_emitter.reset();
}
