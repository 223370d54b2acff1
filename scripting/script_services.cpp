// The scripting subsystem's services for layout objects, cars and the
// viewer run.
#include "scripting/script_services.h"

#include "scripting/script_editor.h"

#include <optional>
#include <unordered_set>

#include "content/cars/car.h"
#include "core/base/app_log.h"
#include "layout/document/core/document.h"
#include "layout/document/file/document_script_trust.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/utf.h"
#include "platform/system/termination.h"
#include "scripting/script.h"
#include "scripting/script_log.h"
#include "scripting/script_runtime.h"
#include "shell/held_ui_thread.h"

namespace {

// The one instance InstallScripting hands to the object side. Between reading a layout and
// FinishScriptLoad it holds that document's loaded scripts in m_loaded, so the calls of one load
// must all reach this same object.
CScriptServices g_services;

CKZRData* NextObject(CKZRData* object)
{
    return static_cast<CKZRData*>(object->GetNext());
}

// The cars of a train object, in order; nothing for other objects.
template <class Visit>
void ForEachCar(CKZRData& object, Visit visit)
{
    // The type code is compared first, so the dynamic_cast is made for train objects alone; a null
    // result ends the walk without a visit.
    auto* train = object.typeCode == kTypeSysTrain ? dynamic_cast<CKZRSYSTrain*>(&object) : nullptr;
    if (!train)
        return;
    for (const std::shared_ptr<CTrainCar>& car : train->cars)
        if (auto* built = dynamic_cast<CKZRCar*>(car.get()))
            visit(*built);
}

// Keeps m_answeredFor from PrepareRun to Start, which is why the run gate and the viewer host
// installed below must be this same instance.
CScriptViewHost g_viewHost;
// Zero means that no listener is registered; InstallScripting tests it so that a second call does
// not register another.
int g_terminationListener = 0;

// The UI thread stays for good only inside a script: held there, it lets
// the desktop's end write the recovery copies from another thread.
class CHeldInScript : public CHeldUiThread {
public:
    bool RunWhileHeld(const std::function<void()>& work, std::chrono::milliseconds since) override
    {
        return CScriptWatchdog::RunWhileCallHeld(work, since);
    }
};
CHeldInScript g_heldInScript;

} // namespace

// [SECTION] Object and car scripts

CScript* CScriptServices::CreateScript(CObjectDocument* document, std::int32_t scriptId, CKZRData* owner)
{
    // The script is handed out as a plain pointer that the caller must store or pass to
    // DeleteScript. With a null owner it is still tied to the document through Init, and SetOwner
    // can bind it later.
    auto* script = new CScript;
    script->Init(scriptId, document);
    if (owner)
        script->SetOwner(owner);
    script->MakeTemplate();
    return script;
}

namespace {

// A copy's text is rewritten for its new owner, so the copy cannot be
// looked up by its text under the file the source came from: it takes the
// source's state itself.
void KeepSourceTrust(CScript& copy, const CScript& source)
{
    // The state is resolved, not copied raw: a source marked kFromFile is looked up through its
    // own document. If that is not a CKZRDocument, the copy gets kNotAsked and is asked about
    // before a run.
    copy.trust = g_services.ResolveScriptTrust(source);
}

} // namespace

CScript* CScriptServices::CopyScript(const CObjectScript& source, std::int32_t scriptId, CKZRData* owner)
{
    auto* script = new CScript(AsScript(source));
    KeepSourceTrust(*script, AsScript(source));
    // The copy belongs to the new owner's document, which may differ from the source's. Without an
    // owner it stays null until SetOwner fills it in.
    script->document = owner ? owner->GetObjectDocument() : nullptr;
    script->id = scriptId;
    if (owner)
        script->Rebind(owner, nullptr);
    return script;
}

void CScriptServices::DeleteScript(CObjectScript* script)
{
    // Pointers that an object, a car or the document still has to this script are not cleared
    // here; the caller must drop them.
    delete AsScript(script);
}

std::int32_t CScriptServices::GetScriptId(const CObjectScript& script)
{
    return AsScript(script).id;
}

void CScriptServices::SetScriptId(CObjectScript& script, std::int32_t scriptId)
{
    AsScript(script).id = scriptId;
}

void CScriptServices::SetOwner(CObjectScript& script, CKZRData* owner)
{
    // Fills in a missing document, as a copy made without an owner has; a document already set is
    // kept even when the owner's differs. A null owner skips this and is passed on to the script.
    if (owner && !AsScript(script).document)
        AsScript(script).document = owner->GetObjectDocument();
    AsScript(script).SetOwner(owner);
}

void CScriptServices::PushUndo(CObjectScript& script)
{
    AsScript(script).PushUndo();
}

// The last argument is ignored; the script's own Save decides what is written.
HRESULT CScriptServices::SaveScript(CObjectScript& script, CDiskFile& file, std::int32_t)
{
    return AsScript(script).Save(file);
}

bool CScriptServices::ReadLegacyScript(CObjectScript& script, CDiskFile& file)
{
    return AsScript(script).ReadLegacyStream(file);
}

void CScriptServices::ConvertLegacyText(CObjectScript& script)
{
    AsScript(script).ConvertLegacyText();
}

CScript* CScriptServices::CreateCarScript(CObjectDocument* document, std::int32_t scriptId, CTrainCar& car)
{
    auto* script = new CScript;
    script->Init(scriptId, document);
    script->SetCar(&car);
    script->MakeTemplate();
    return script;
}

CScript* CScriptServices::CopyCarScript(const CObjectScript& source, std::int32_t scriptId, CTrainCar& car)
{
    auto* script = new CScript(AsScript(source));
    KeepSourceTrust(*script, AsScript(source));
    // The car is not asked for a document here, so the copy stays with the source's, unlike
    // CopyScript, which takes the new owner's.
    script->document = AsScript(source).document;
    script->id = scriptId;
    script->Rebind(nullptr, &car);
    return script;
}

void CScriptServices::SetCar(CObjectScript& script, CTrainCar& car)
{
    AsScript(script).SetCar(&car);
}

HRESULT CScriptServices::SaveCarScript(CObjectScript& script, CDiskFile& file, std::int32_t, std::int32_t)
{
    return AsScript(script).Save(file);
}

CUndoTarget* CScriptServices::GetUndoTarget(CObjectScript& script)
{
    // The undo target is the script itself, so the pointer is good for as long as the script
    // lives.
    return &AsScript(script);
}

ScriptTrust CScriptServices::GetScriptTrust(const CObjectScript& script)
{
    // The raw state, which can be kFromFile; ResolveScriptTrust turns that into the answer that
    // applies.
    return AsScript(script).trust;
}

void CScriptServices::SetScriptTrust(CObjectScript& script, ScriptTrust trust)
{
    AsScript(script).trust = trust;
}

std::string CScriptServices::GetScriptText(const CObjectScript& script)
{
    return AsScript(script).text;
}

ScriptTrust CScriptServices::ResolveScriptTrust(const CObjectScript& script)
{
    const CScript& held = AsScript(script);
    // Any state but kFromFile is held by the script itself and is final here. kFromFile means that
    // the answer must be looked up through the document; without a CKZRDocument to look in, the
    // script counts as not asked.
    if (held.trust != ScriptTrust::kFromFile)
        return held.trust;
    const auto* document = dynamic_cast<const CKZRDocument*>(held.document);
    return document ? ::ResolveScriptTrust(*document, script) : ScriptTrust::kNotAsked;
}

// [SECTION] Layout files

CScript* CScriptServices::FindLoadedScript(CObjectDocument* document, std::int32_t scriptId)
{
    // Every owner that names the id gets the script (the one read last of
    // that id); once the file is read, CheckScriptReferences leaves it with
    // one of them.
    auto found = m_loaded.find(document);
    if (found == m_loaded.end())
        return nullptr;
    // Searched from the back so that the latest script of an id wins: with ids 3, 7, 3 in the
    // list, a search for 3 returns the third entry, not the first.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
        if ((*it)->id == scriptId)
            return *it;
    return nullptr;
}

CScript* CScriptServices::CreateLoadedScript(CObjectDocument* document, std::int32_t scriptId)
{
    auto* script = new CScript;
    script->Init(scriptId, document);
    script->trust = ScriptTrust::kFromFile;
    // Until FinishScriptLoad this list answers for the script: one that no object, car or layout
    // has taken by then is deleted there.
    m_loaded[document].push_back(script);
    return script;
}

CScript* CScriptServices::LoadLayoutScript(CObjectDocument* document, CObjectScript* current, std::int32_t scriptId)
{
    // The file's records give the text: a layout script saved with an empty
    // text reads back empty (not as a fresh template), so that a layout
    // saved again is the same file.
    CScript* script = current ? AsScript(current) : new CScript;
    // An existing layout script is reused in place, so the pointer its holder has stays valid. The
    // script is not put in m_loaded, so FinishScriptLoad does not delete it; when current was
    // null, the caller must keep the returned pointer.
    script->Init(scriptId, document);
    script->trust = ScriptTrust::kFromFile;
    return script;
}

bool CScriptServices::LoadScriptChunk(CObjectScript& script, CChunkRecord& record)
{
    return AsScript(script).LoadChunk(record);
}

bool CScriptServices::TakeScriptText(CChunkRecord& record, std::string& text)
{
    // A record of another tag is refused with text left as it was, so the caller can try it as
    // something else.
    if (record.GetTag() != kScriptText)
        return false;
    // The string must be read before IsReadPastEnd is asked, since this read is what may run past
    // the end.
    const char* value = record.GetCString();
    // A missing or cut-off string gives an empty text, not a partial one, and the record still
    // counts as taken.
    text = value && !record.IsReadPastEnd() ? value : "";
    return true;
}

void CScriptServices::FinishScriptLoad(CObjectDocument* document)
{
    auto found = m_loaded.find(document);
    std::vector<CScript*> loaded;
    if (found != m_loaded.end()) {
        // The list is moved out and its entry erased before anything is deleted, so
        // FindLoadedScript cannot return a deleted script afterwards and a later load of this
        // document starts with an empty list.
        loaded.swap(found->second);
        m_loaded.erase(found);
    }
    auto* layout = dynamic_cast<CKZRDocument*>(document);
    // With no document or no list the walk below finds no owners, and every loaded script is
    // deleted.
    CKZRDataList* list = document ? document->GetObjectList() : nullptr;
    // Scripts that no object, car or the layout took are not kept.
    std::unordered_set<const CScript*> held;
    if (layout && layout->GetLayoutScript())
        held.insert(AsScript(layout->GetLayoutScript()));
    for (CKZRData* object = list ? list->GetFirst() : nullptr; object; object = NextObject(object)) {
        if (object->GetScript())
            held.insert(AsScript(object->GetScript()));
        ForEachCar(*object, [&held](CKZRCar& car) {
            if (car.GetScript())
                held.insert(AsScript(car.GetScript()));
        });
    }
    // Must come after the whole walk: several owners may name one script, and a single one is
    // enough to keep it.
    for (CScript* script : loaded)
        if (!held.count(script))
            delete script;
    // Runs last, when the scripts without a holder are gone, and settles which of several holders
    // keeps a shared script.
    if (list)
        CheckScriptReferences(*list, layout ? AsScript(layout->GetLayoutScript()) : nullptr);
}

void CScriptServices::CheckScriptReferences(CKZRDataList& list, const CScript* layoutScript)
{
    // Each script keeps exactly one owner, the first in list order (a car
    // after its train), and names it in its text.
    std::unordered_set<const CScript*> claimed;
    // The layout's claim comes first, so an object or a car that names the same script loses it.
    if (layoutScript)
        claimed.insert(layoutScript);
    for (CKZRData* object = list.GetFirst(); object; object = NextObject(object)) {
        if (CScript* script = AsScript(object->script)) {
            const std::int32_t id = object->GetObjectId();
            // An earlier owner in the list has the script already; this object only drops its
            // pointer, and the script is not deleted.
            if (claimed.count(script)) {
                object->script = nullptr;
                BootLog().Print("スクリプトの重複参照エラー：スクリプトクリア 部品ID[%d]", id);
            } else if (script->object != object && script->GetObjectIdFromText() != id) {
                object->script = nullptr;
                BootLog().Print("スクリプトの参照エラー：スクリプトクリア 部品ID[%d]", id);
            } else {
                // Two cases get here. If the script is bound to another object but its text names
                // this id, it is bound back to this one. If it is bound to this object but its
                // text names another id, say 15 on object 12, the text is rewritten for 12.
                if (script->object != object)
                    script->SetOwner(object);
                if (script->GetObjectIdFromText() != id) {
                    script->Rebind(object, nullptr);
                    BootLog().Print("スクリプトのイベント関数名変更 部品ID[%d]", id);
                }
                claimed.insert(script);
            }
        }
        ForEachCar(*object, [&claimed](CKZRCar& car) {
            CScript* script = AsScript(car.script);
            if (!script)
                return;
            // Stricter than for objects: the script must already be bound to this very car, and an
            // id in the text does not win it back.
            if (claimed.count(script) || script->car != &car) {
                car.script = nullptr;
                return;
            }
            // The binding is right but the text names another car, as after a change of the car's
            // id, so the text is made to follow.
            if (script->GetCarIdFromText() != car.id)
                script->Rebind(nullptr, &car);
            claimed.insert(script);
        });
    }
}

HRESULT CScriptServices::SaveLayoutScript(CObjectScript& script, CDiskFile& file)
{
    return AsScript(script).Save(file);
}

// [SECTION] Viewer run

namespace {

// The kind of owner as the question words it. Types missing from the table show their class name,
// or "CKZRData" when they have none.
std::u16string OwnerKindOf(const CKZRData& object)
{
    struct Row {
        std::int32_t type;
        const char16_t* kind;
    };
    static constexpr Row kKinds[] = {
        {kTypeRailPoint, u"ポイント"},
        {kTypeRailSignal, u"信号機"},
        {kTypeRailTurntable, u"ターンテーブル"},
        {kTypeStructureCar, u"自動車"},
        {kTypeStructureCrossing, u"踏切"},
        {kTypeSysATS, u"自動センサー"},
        {kTypeSysBell, u"音源"},
        {kTypeSysCamera, u"カメラ"},
        {kTypeSysEmitter, u"エミッター"},
        {kTypeSysMotionPath, u"モーションパス"},
        {kTypeSysTrain, u"編成"},
    };
    for (const Row& row : kKinds)
        if (row.type == object.typeCode)
            return row.kind;
    return platform::Utf8ToUtf16(object.className ? object.className : "CKZRData");
}

// What the question shows of a script of the document.
ScriptSummary SummaryOf(const CKZRDocument& document, const DocumentScript& script)
{
    // The car is tested before the owner, and a script with neither is the layout's, shown with id
    // 0 and the document's title. A car without a part is shown with an empty name.
    if (script.car) {
        auto* car = dynamic_cast<CKZRCar*>(script.car);
        CKZRTrainParts* part = car ? car->part : nullptr;
        return {u"車両", script.car->id, part ? platform::Utf8ToUtf16(part->name.GetUtf8()) : u"", script.text};
    }
    if (script.owner)
        return {OwnerKindOf(*script.owner), script.owner->GetObjectId(), script.owner->name, script.text};
    return {u"レイアウト", 0, document.GetTitle(), script.text};
}

// Asks one question for all scripts still at kNotAsked and writes the answer into the caller's
// list, so that Start can count it without collecting again. Returns nothing when no question was
// needed; kCancel leaves every state as it was.
std::optional<ScriptAnswer> AskAboutDocumentScripts(CKZRDocument& document, std::vector<DocumentScript>& scripts)
{
    ScriptQuestion question;
    question.fileName = DocumentFileName(document);
    question.fileKind = u"レイアウト";
    std::vector<std::string> fromFile;
    for (const DocumentScript& script : scripts)
        if (script.state.trust == ScriptTrust::kNotAsked) {
            question.scripts.push_back(SummaryOf(document, script));
            // Only scripts that hold kFromFile are answered for by digest in the store; the rest
            // have no digest put in this list.
            if (script.held == ScriptTrust::kFromFile)
                fromFile.push_back(script.textDigest);
        }
    // When scripts always run, the states stay at kNotAsked; Start lets them run through
    // alwaysTrust instead.
    if (question.scripts.empty() || ScriptsAlwaysTrusted())
        return std::nullopt;
    const ScriptAnswer answer = AskScriptQuestion(question);
    if (answer == ScriptAnswer::kCancel)
        return answer;
    const bool run = answer == ScriptAnswer::kRun;
    const ScriptTrust trust = run ? ScriptTrust::kAllowed : ScriptTrust::kRefused;
    // Scripts read from the file are answered for in the store, under the
    // file's bytes, where the layout tools window can forget the answer;
    // the others (and all of them when the store cannot take it) hold it
    // themselves.
    const bool remembered = fromFile.empty() || CScriptTrustStore().RecordAnswer(document.GetFileDigest(),
                                                                                 question.fileName, fromFile, run);
    for (DocumentScript& script : scripts)
        if (script.state.trust == ScriptTrust::kNotAsked) {
            // With one script from the file and one made otherwise, a stored answer is set on the
            // second alone; if the store failed, it is set on both. Leaving kFromFile in place
            // lets the first go on following the store.
            if (script.held != ScriptTrust::kFromFile || !remembered)
                ObjectScriptServices().SetScriptTrust(*script.script, trust);
            script.state.trust = trust;
        }
    return answer;
}

} // namespace

std::vector<ScriptSummary> CollectRunScripts(CKZRDocument& document)
{
    std::vector<ScriptSummary> summaries;
    // Takes every script whatever its state, and neither asks nor changes anything.
    for (const DocumentScript& script : DocumentScripts(document, CScriptTrustStore()))
        summaries.push_back(SummaryOf(document, script));
    return summaries;
}

bool CScriptViewHost::PrepareRun(CKZRDocument& document)
{
    std::vector<DocumentScript> scripts = DocumentScripts(document, CScriptTrustStore());
    const std::optional<ScriptAnswer> answer = AskAboutDocumentScripts(document, scripts);
    // Esc: the run does not start and nothing is remembered.
    if (answer == ScriptAnswer::kCancel)
        return false;
    // Set only when a question was really answered; otherwise it is cleared, so an answer for an
    // earlier document is not carried over. The pointer is compared, not followed.
    m_answeredFor = answer ? &document : nullptr;
    return true;
}

void CScriptViewHost::Start(CKZRDocument& document)
{
    CScriptRuntime& runtime = CScriptRuntime::Of(document);
    // Scripts run with the program's rights: those of a file from
    // elsewhere run only when the user lets them.
    std::vector<DocumentScript> scripts = DocumentScripts(document, CScriptTrustStore());
    ScriptTrustCount count;
    count.alwaysTrust = ScriptsAlwaysTrusted();
    count.readFromFile = !document.GetFileDigest().empty();
    // Answered just before the run (PrepareRun), or asked now when the run
    // was started without that.
    count.askedNow = m_answeredFor == &document;
    // Cleared at once so that the answer is credited to this run alone.
    m_answeredFor = nullptr;
    // Asks about scripts still unanswered. Unlike in PrepareRun, a cancel here does not stop the
    // run: those scripts stay at kNotAsked.
    if (const std::optional<ScriptAnswer> answer = AskAboutDocumentScripts(document, scripts))
        count.askedNow = count.askedNow || *answer != ScriptAnswer::kCancel;
    int running = 0;
    for (const DocumentScript& script : scripts) {
        const ScriptTrust trust = script.state.trust;
        // Each comparison adds 0 or 1, so a script raises at most one of these four counts.
        count.own += trust == ScriptTrust::kOwn;
        count.allowed += trust == ScriptTrust::kAllowed;
        count.refused += trust == ScriptTrust::kRefused;
        count.notAsked += trust == ScriptTrust::kNotAsked;
        const bool runs = count.alwaysTrust || ScriptTrustRuns(trust);
        // Written for every script at each start, before the runtime starts, so a permission from
        // an earlier run does not linger.
        AsScript(script.script)->mayRun = runs;
        running += runs;
    }
    const std::string trustLine = scripts.empty() ? "the layout has no scripts" : DescribeScriptTrust(count);
    // Holds only when there are scripts and none may run. With one of three allowed the
    // interpreter starts, and a layout without any scripts starts it too.
    if (!scripts.empty() && running == 0) {
        runtime.StartWithoutScripts(document, trustLine);
        return;
    }
    if (runtime.Start(document) != S_OK) {
        BootLog().Print("scripts: the run goes on without scripts");
        return;
    }
    // Written after Start because the log of the last run is kept only until then. The order below
    // matters as well: the script texts must run first, as they define the handlers that "init" is
    // sent to.
    runtime.AppendLog("VIEWER", 0, trustLine);
    runtime.RunScripts();
    runtime.SendInitEvents();
}

void CScriptViewHost::Stop(CKZRDocument& document)
{
    // Uses the runtime the document already has and does not make one, so stopping a document that
    // never had a runtime does nothing.
    if (auto* runtime = dynamic_cast<CScriptRuntime*>(document.GetScriptRuntime()))
        runtime->Stop();
}

void CScriptViewHost::Tick(CKZRDocument& document, double time)
{
    if (auto* runtime = dynamic_cast<CScriptRuntime*>(document.GetScriptRuntime()))
        runtime->Tick(time);
}

void CScriptViewHost::DrawLogWindow(CKZRDocument& document)
{
    if (auto* runtime = dynamic_cast<CScriptRuntime*>(document.GetScriptRuntime()))
        DrawScriptLogWindow(runtime->Log());
}

void CScriptViewHost::DrawPanel(CKZRDocument&)
{
    DrawScriptLogPanel();
}

void CScriptViewHost::ReportRunProblem(CKZRDocument& document, std::int32_t id, std::string_view message)
{
    // Of makes the runtime if there is none yet, so a problem can be logged even before the
    // document's first start.
    CScriptRuntime::Of(document).AppendLog("VIEWER", id, message);
    ShowScriptLog();
}

void InstallScripting()
{
    SetObjectScriptServices(&g_services);
    SetViewScriptHost(&g_viewHost);
    // The gate runs before the viewer run starts; false from PrepareRun means that the user
    // cancelled.
    SetScriptRunGate([](CKZRDocument& document) { return g_viewHost.PrepareRun(document); });
    InstallScriptEditor();
    // Asked to end, the program must get its UI thread back from a handler
    // that does not return.
    if (g_terminationListener == 0)
        g_terminationListener = platform::AddTerminationSignalListener(&CScriptWatchdog::InterruptForTermination);
    SetHeldUiThread(&g_heldInScript);
}

void RemoveScripting()
{
    // Undoes InstallScripting by setting each hook to null; the static instances themselves stay.
    SetObjectScriptServices(nullptr);
    SetViewScriptHost(nullptr);
    SetScriptRunGate(nullptr);
    SetScriptEditorService(nullptr);
    platform::RemoveTerminationSignalListener(g_terminationListener);
    // Back to zero so that a later InstallScripting registers the listener again.
    g_terminationListener = 0;
    SetHeldUiThread(nullptr);
}
