// The script runtime's start and stop: collecting the scripts, the
// embedded interpreter with its search path, running the texts, the
// wrappers' dicts and the "init" events; the log and the lookups.
#include "scripting/script_runtime.h"

#include <pybind11/embed.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "content/cars/car.h"
#include "core/app/app_base.h"
#include "core/app/user_settings_file.h"
#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "scripting/kzrapi_module.h"
#include "scripting/script.h"
#include "scripting/script_imgui.h"
#include "scripting/script_log.h"
#include "scripting/script_source.h"
#include "viewer/view_host.h"

namespace py = pybind11;

namespace {

// Counts the tries to start the interpreter in this process, raised before Python is initialized
// and so counting a failed try too. While it is 0, kzrapi has not been put in Python's table of
// built-in modules.
int g_startCount = 0;
// The runtime whose interpreter is up, or null. Start sets it once Python has started and Stop
// clears it last, so LogScriptMethod still finds its log while the interpreter is being torn down.
CScriptRuntime* g_running = nullptr;

// The cast is unchecked: `o` must sit in a list whose nodes really are of type T.
template <class T>
T* Next(T* o)
{
    return static_cast<T*>(o->GetNext());
}

// Null for an empty pointer and for a train car that is not a CKZRCar; such cars take no part in
// the run, so callers test the result.
CKZRCar* AsCar(const std::shared_ptr<CTrainCar>& car)
{
    return dynamic_cast<CKZRCar*>(car.get());
}

// The handle has to be made before the return line, because the move there empties `wrapper`.
template <class W>
std::pair<std::shared_ptr<pyKZRData>, py::object> Wrap()
{
    auto wrapper = std::make_shared<W>();
    // Cast as its own class, so that Python holds the wrapper's own holder.
    py::object handle = py::cast(wrapper);
    return {std::move(wrapper), std::move(handle)};
}

// A new wrapper of the object type and its Python object; none for types
// without scripts. Needs the module imported.
std::pair<std::shared_ptr<pyKZRData>, py::object> MakeObjectWrapper(std::int32_t typeCode)
{
    // SendInitEvents asks WrapperTypeOfObjectType, not this switch, whether an object gets its
    // "init" event, so a type added here has to be known there as well.
    switch (typeCode) {
    case kTypeRailPoint:
        return Wrap<pyKZRPoint>();
    case kTypeRailSignal:
        return Wrap<pyKZRSignal>();
    case kTypeRailTurntable:
        return Wrap<pyKZRTurntable>();
    case kTypeStructureCar:
        return Wrap<pyKZRVehicle>();
    case kTypeStructureCrossing:
        return Wrap<pyKZRCrossing>();
    case kTypeSysATS:
        return Wrap<pyKZRATS>();
    case kTypeSysBell:
        return Wrap<pyKZRBell>();
    case kTypeSysCamera:
        return Wrap<pyKZRCamera>();
    case kTypeSysEmitter:
        return Wrap<pyKZREmitter>();
    case kTypeSysMotionPath:
        return Wrap<pyKZRMotionPath>();
    case kTypeSysTrain:
        return Wrap<pyKZRTrain>();
    default:
        return {};
    }
}

// Used for the log line only; Python gets the entries one by one. The entries "a" and "b" give
// "a;b".
std::string JoinPath(const std::vector<std::string>& path)
{
    std::string joined;
    for (const std::string& entry : path) {
        if (!joined.empty())
            joined += ';';
        joined += entry;
    }
    return joined;
}

} // namespace

// [SECTION] Records

void CEventInfo::Set(std::string_view eventName, CKZRData* targetObject, CKZRCar* targetCar, py::object params,
                     std::int32_t user)
{
    name = eventName;
    object = targetObject;
    car = targetCar;
    parameters = std::move(params);
    userValue = user;
    struct KindRow {
        std::string_view name;
        std::int32_t kind;
        bool oneShot;
    };
    static constexpr KindRow kKinds[] = {
        {"time", kEventTime, true},    {"timer", kEventTimer, false},     {"after", kEventAfter, true},
        {"frame", kEventFrame, false}, {"keydown", kEventKeyDown, false}, {"keyup", kEventKeyUp, false},
    };
    // The values for a name not in the table: "init", for example, ends as kEventNone and
    // one-shot, while "timer" gets kEventTimer and repeats. Names must match exactly, including
    // case.
    kind = kEventNone;
    oneShot = true;
    for (const KindRow& row : kKinds)
        if (row.name == name) {
            kind = row.kind;
            oneShot = row.oneShot;
        }
}

// [SECTION] Runtime: start and stop

CScriptRuntime::CScriptRuntime() = default;

CScriptRuntime::~CScriptRuntime()
{
    // A document that goes while its run is still going (never in the
    // program, which stops the run first) ends the interpreter first, so no
    // Python reference outlives it. Its objects may be gone already: a
    // script held back from one stays with the owner that kept it.
    m_heldBack.clear();
    // Stop begins with GiveBackHeldScripts, which finds the list emptied above and therefore
    // writes to no object or car.
    if (m_running)
        Stop();
}

// Makes the runtime at the first request, and also when the document holds one of another class.
// The document owns it, so the reference is taken before the move leaves the local pointer empty.
CScriptRuntime& CScriptRuntime::Of(CKZRDocument& document)
{
    if (auto* runtime = dynamic_cast<CScriptRuntime*>(document.GetScriptRuntime()))
        return *runtime;
    auto runtime = std::make_unique<CScriptRuntime>();
    CScriptRuntime& made = *runtime;
    document.AdoptScriptRuntime(std::move(runtime));
    return made;
}

CScriptRuntime* CScriptRuntime::Running()
{
    return g_running;
}

int CScriptRuntime::StartCount()
{
    return g_startCount;
}

// `script` must not be null. `duplicate` is set only for a script already in the run: one that may
// not run is never added, so a second owner of it is not reported as a duplicate. The active flag
// set here is provisional; SendInitEvents works it out again once the texts have run.
void CScriptRuntime::CollectScript(CScript* script, bool& duplicate)
{
    duplicate = std::find(m_scripts.begin(), m_scripts.end(), script) != m_scripts.end();
    // A script this run may not run (refused, or never answered for) stays
    // with its owner, out of the run.
    if (duplicate || !script->mayRun)
        return;
    m_scripts.push_back(script);
    script->active = true;
}

// Prepares a run but runs no script text. RunScripts has to follow, and then SendInitEvents, which
// looks for the handler functions the texts have defined. On failure no interpreter is left
// running and the scripts held back are with their owners again.
HRESULT CScriptRuntime::Start(CKZRDocument& document)
{
    // Tested before any member changes, so a refused start leaves this runtime's log and script
    // list as they were.
    if (g_running) {
        BootLog().Print("scripts: another layout's scripts are running; this run has none");
        return E_FAIL;
    }
    m_document = &document;
    m_scripts.clear();
    m_modules.clear();
    HideScriptLog();

    // The layout's script is kept out of m_scripts: RunScripts runs it ahead of the others, and
    // the loop in SendInitEvents that recomputes the active flags does not touch it.
    m_layoutScript = AsScript(document.GetLayoutScript());
    if (m_layoutScript && !m_layoutScript->mayRun)
        m_layoutScript = nullptr;
    if (m_layoutScript)
        m_layoutScript->active = true;
    // A script held by two owners stays with the first; the second runs
    // without it. Only for the run: the layout is handed back as it was, so
    // a run changes nothing a save would write.
    for (CKZRData* object = document.GetObjectList()->GetFirst(); object; object = Next(object)) {
        // Scripts are collected in list order, a train's own before those of its cars. This order
        // decides who keeps a shared script and, reversed, the order in which RunScripts runs the
        // texts.
        if (CScript* script = AsScript(object->GetScript())) {
            bool duplicate = false;
            CollectScript(script, duplicate);
            if (duplicate) {
                // If objects 5 and 9 share a script and 5 comes first, 5 keeps it and 9 is noted
                // here by its id. An id, unlike a pointer, can still be looked up at the end if
                // the object was deleted during the run.
                m_heldBack.push_back(HeldBackScript{false, object->GetObjectId(), {}, object->script});
                object->script = nullptr;
                BootLog().Print("scripts: object %d shares script %d; it runs without it", object->GetObjectId(),
                                script->id);
            }
        }
        if (object->typeCode == kTypeSysTrain)
            for (const std::shared_ptr<CTrainCar>& car : static_cast<CKZRSYSTrain*>(object)->cars)
                if (CKZRCar* scripted = AsCar(car); scripted && scripted->GetScript()) {
                    bool duplicate = false;
                    CollectScript(AsScript(scripted->GetScript()), duplicate);
                    if (duplicate) {
                        // The car is noted before its script pointer is cleared, which is why the
                        // message below reads the script's id back from the note.
                        m_heldBack.push_back(HeldBackScript{true, 0, car, scripted->script});
                        scripted->script = nullptr;
                        BootLog().Print("scripts: car %d shares script %d; it runs without it", scripted->id,
                                        AsScript(m_heldBack.back().script)->id);
                    }
                }
    }

    // Whatever the collecting above had to say went to the boot log, since the script log is
    // emptied only here.
    m_log.clear();
    AppendLog("VIEWER", 0, "### Startup ###");

    // Python takes the first match along the path, so the order matters: the standard library
    // comes first and the layout's own folder last, where its files cannot take the place of a
    // standard module of the same name.
    m_searchPath = StandardLibraryPath();
    if (const CAppBase* app = CAppBase::Get()) {
        if (!app->GetPythonLibFolder().empty())
            m_searchPath.push_back(platform::Utf16ToUtf8(app->GetPythonLibFolder()));
        if (!app->GetPythonSitePackagesFolder().empty())
            m_searchPath.push_back(platform::Utf16ToUtf8(app->GetPythonSitePackagesFolder()));
    }
    const std::u16string layoutPath(document.GetLayoutPath());
    if (!layoutPath.empty()) {
        const std::u16string folder = GetFileFolder(layoutPath.c_str());
        if (!folder.empty() && FolderExists(folder.c_str()))
            m_searchPath.push_back(platform::Utf16ToUtf8(folder));
    }
    AppendLog("Module", 0, JoinPath(m_searchPath));

    // m_running is still false at this point, so there is nothing for Stop to take down; only the
    // collecting has to be undone.
    if (StartInterpreter() != S_OK) {
        m_scripts.clear();
        GiveBackHeldScripts();
        return E_FAIL;
    }
    // Both are set before the try block, because Stop returns early unless m_running is set and
    // the catch below relies on it to end the interpreter.
    g_running = this;
    m_running = true;
    m_stopped.clear();
    m_leavePosted = false;
    m_uncompiled.clear();
    try {
        // This one dict is the global namespace of every script text. A function defined by one
        // script is visible to the others, and HasGlobalKey looks for handlers here.
        m_main = py::module_::import("__main__").attr("__dict__");
        // The import registers the wrapper classes with pybind11; the casts in BindWrappers would
        // throw without it.
        py::module_::import("kzrapi");
        BindWrappers();
        m_sys = py::module_::import("sys");
        py::object stringIO = py::module_::import("io").attr("StringIO");
        // The two buffers live for the whole run and their methods are looked up once. Each of
        // these members is a Python reference and has to be released in Stop.
        m_out = stringIO();
        m_err = stringIO();
        m_outTell = m_out.attr("tell");
        m_errTell = m_err.attr("tell");
        m_outTruncate = m_out.attr("truncate");
        m_errTruncate = m_err.attr("truncate");
        m_outGetValue = m_out.attr("getvalue");
        m_errGetValue = m_err.attr("getvalue");
        // The call returns a new reference, hence the steal. On failure it returns null with a
        // Python error pending, which the throw hands to the catch below.
        for (auto [key, text] : {std::pair{&m_keyEventId, "eventid"}, std::pair{&m_keyEventTime, "eventtime"},
                                 std::pair{&m_keyEventUID, "eventUID"}}) {
            *key = py::reinterpret_steal<py::object>(PyUnicode_InternFromString(text));
            if (!*key)
                throw py::error_already_set();
        }
    } catch (const py::error_already_set& e) {
        AppendLog("VIEWER", 0, e.what());
        Stop();
        return E_FAIL;
    }
    // Started last, so the imports and the binding above run under no time limit.
    m_watchdog.Start(TimeLimitSetting());
    return S_OK;
}

// An empty setting gives the default without a word. Otherwise the whole text must be a finite
// number above zero: "12.5" is taken, while "10s" is refused because strtod stops at the "s", and
// "inf" because it is not finite.
double CScriptRuntime::TimeLimitSetting()
{
    const std::string text = platform::Utf16ToUtf8(ReadUserSettingText(u"ScriptTimeLimit"));
    if (text.empty())
        return CScriptWatchdog::kDefaultLimitSeconds;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0) {
        BootLog().Print("scripts: ScriptTimeLimit \"%s\" is not a number of seconds; %g s is used", text.c_str(),
                        CScriptWatchdog::kDefaultLimitSeconds);
        return CScriptWatchdog::kDefaultLimitSeconds;
    }
    // A valid number outside the range is moved to the nearer bound without a log line.
    return std::clamp(seconds, CScriptWatchdog::kMinLimitSeconds, CScriptWatchdog::kMaxLimitSeconds);
}

// Gives the document a log that states the reason, but no interpreter. It does not set m_running,
// without which RunScripts, SendInitEvents and AddScript return at once.
void CScriptRuntime::StartWithoutScripts(CKZRDocument& document, std::string_view reason)
{
    m_document = &document;
    m_scripts.clear();
    m_modules.clear();
    HideScriptLog();
    m_log.clear();
    AppendLog("VIEWER", 0, "### Startup ###");
    AppendLog("VIEWER", 0, reason);
}

HRESULT CScriptRuntime::StartInterpreter()
{
    if (Py_IsInitialized()) {
        AppendLog("VIEWER", 0, "The interpreter is already running");
        return E_FAIL;
    }
    // The table of built-in modules has to be extended before Python is initialized, and it
    // outlives the interpreter. The entry is therefore added only on the first try of the process;
    // later runs find it there.
    if (g_startCount++ == 0)
        PyImport_AppendInittab("kzrapi", &PyInit_kzrapi);

    // Not cleared in this function: pybind11's initialize_interpreter clears the config it is
    // given, whether it succeeds or throws.
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.parse_argv = 0;
    // The program owns SIGINT, SIGTERM and SIGHUP.
    config.install_signal_handlers = 0;
    // Never the current folder (a layout opened from a download folder
    // would import whatever lies there).
    config.safe_path = 1;
    // Tells Python to use the list as given and compute no path of its own. The standard library
    // must therefore be in m_searchPath, or the interpreter cannot start.
    config.module_search_paths_set = 1;
    for (const std::string& entry : m_searchPath) {
        const std::wstring wide = WidePath(entry);
        PyWideStringList_Append(&config.module_search_paths, wide.c_str());
    }
    try {
        // No program file: nothing is put in front of sys.path.
        py::initialize_interpreter(&config, 0, nullptr, false);
    } catch (const std::exception& e) {
        AppendLog("VIEWER", 0, e.what());
        BootLog().Print("scripts: Python did not start: %s", e.what());
        return E_FAIL;
    }
    return S_OK;
}

// Gives the layout, each scriptable object and each CKZRCar of a train one wrapper with a fresh
// dict of its own. Needs m_document set and kzrapi imported.
void CScriptRuntime::BindWrappers()
{
    m_layoutWrapper = std::make_shared<pyKZRLayout>();
    m_layoutWrapper->Bind(m_document, py::dict());
    m_layoutHandle = py::cast(m_layoutWrapper);
    for (CKZRData* object = m_document->GetObjectList()->GetFirst(); object; object = Next(object)) {
        auto [wrapper, handle] = MakeObjectWrapper(object->typeCode);
        if (!wrapper)
            continue;
        wrapper->Bind(object, py::dict());
        // The map is keyed by the object's address and keeps both the C++ wrapper and its Python
        // handle, so every lookup during the run returns the same Python object.
        m_objectWrappers[object] = ObjectWrapper{wrapper, handle};
        if (object->typeCode != kTypeSysTrain)
            continue;
        for (const std::shared_ptr<CTrainCar>& car : static_cast<CKZRSYSTrain*>(object)->cars)
            if (CKZRCar* scripted = AsCar(car)) {
                auto carWrapper = std::make_shared<pyKZRCar>();
                carWrapper->Bind(scripted, py::dict());
                m_carWrappers[scripted] = CarWrapper{carWrapper, py::cast(carWrapper)};
            }
    }
}

// A car wins over an object, and a script with neither belongs to the layout. The first value is
// the key under which m_stopped remembers the owner; for the layout it is this runtime's address.
// The car is converted to CTrainCar first, as a base and a derived pointer to one object may
// differ, so a key built elsewhere needs the same conversion.
CScriptRuntime::HandlerOwner CScriptRuntime::OwnerOf(const CScript& script) const
{
    CScript* self = const_cast<CScript*>(&script);
    if (script.car)
        return {static_cast<const CTrainCar*>(script.car), "CAR", script.car->id, script.functionName, self};
    if (script.object)
        return {script.object, script.object->className ? script.object->className : "CKZRData",
                script.object->GetObjectId(), script.functionName, self};
    return {this, "LAYOUT", 0, script.functionName, self, true};
}

std::string CScriptRuntime::HandlerOwner::FileName() const
{
    // The names ScriptFileName gives the owners' scripts.
    if (layout)
        return "<LAYOUT>";
    // A car with id 12 gives "<CAR 12>". The 14 extra bytes cover the two brackets and the space
    // plus the 11 characters of the longest 32-bit number, "-2147483648".
    std::string name;
    name.reserve(source.size() + 14);
    name.append("<").append(source).append(" ").append(std::to_string(id)).append(">");
    return name;
}

// Compiles and runs one text in the shared __main__ dict, which is how its functions become
// handlers. Python errors end up in the log, not with the caller. S_OK means that the text ran to
// its end without being interrupted.
HRESULT CScriptRuntime::ExecScript(const CScript& script)
{
    const HandlerOwner owner = OwnerOf(script);
    const std::string fileName = ScriptFileName(script);
    try {
        // Declared inside the try block, so every way out, an exception included, closes the ImGui
        // scopes the text left open before the catch below runs.
        ScriptImGuiGuard imgui;
        RegisterScriptSource(fileName, script.text);
        ScriptSyntaxError syntax;
        const py::object code = CompileScriptText(script.text, fileName, syntax);
        if (!code) {
            // Said once: the script gets no events, so no missing handler
            // is reported after it.
            m_uncompiled.insert(&script);
            AppendLog(owner.source, owner.id, "the script could not be compiled:\n" + syntax.formatted);
            return E_FAIL;
        }
        // Comparing the count before and after shows an interruption even when the script caught
        // the exception itself and finished normally. With 3 before and 4 after, the owner is
        // stopped although there is a result.
        const std::uint64_t raised = m_watchdog.InterruptsRaised();
        m_watchdog.Begin();
        PyObject* result = PyEval_EvalCode(code.ptr(), m_main.ptr(), m_main.ptr());
        m_watchdog.End();
        const bool interrupted = m_watchdog.InterruptsRaised() != raised;
        if (result) {
            Py_DECREF(result);
            if (interrupted)
                StopInterruptedOwner(owner, {}, 0, {}, {});
            return interrupted ? E_FAIL : S_OK;
        }
        // Takes over the pending Python error. This has to come before further Python calls, which
        // must not be made with an error still set.
        py::error_already_set error;
        if (interrupted) {
            std::string frameFile;
            const int line = ErrorLineIn(error, fileName, &frameFile);
            StopInterruptedOwner(owner, {}, line, frameFile, FormatPythonError(error));
        } else {
            AppendLog(owner.source, owner.id, FormatPythonError(error));
        }
        return E_FAIL;
    } catch (py::error_already_set& e) {
        AppendLog(owner.source, owner.id, FormatPythonError(e));
        return E_FAIL;
    }
}

// Takes an interrupted owner out of the run and logs why. An empty `event` means the script text
// itself was interrupted, and a `line` of 0 leaves the place out of the message.
void CScriptRuntime::StopInterruptedOwner(const HandlerOwner& owner, std::string_view event, int line,
                                          const std::string& frameFile, const std::string& error)
{
    // This entry is what lasts: SendInitEvents and AddScript recompute the active flag and would
    // switch the script on again without it. For the layout script it is the only mark made here.
    m_stopped.insert(owner.key);
    if (owner.script && owner.script != m_layoutScript)
        AsScript(owner.script)->active = false;
    std::string what = event.empty() ? "the script text"
                                     : "the handler " + owner.function + " (event \"" + std::string(event) + "\")";
    const std::string fileName = owner.FileName();
    std::string message = fileName + " stopped: " + what;
    if (CScriptWatchdog::IsTerminating())
        message += " was interrupted as the program is asked to end";
    else if (const char* leavingFor = m_watchdog.LeavingFor())
        message += std::string(" was interrupted as ") + leavingFor;
    else
        message += fmt::format(" ran longer than {:g} s", m_watchdog.LimitSeconds());
    if (line > 0)
        message += fmt::format(" (interrupted at line {}{})", line,
                               frameFile.empty() || frameFile == fileName ? "" : " of " + frameFile);
    message += "; its handler is not called again in this run";
    if (!error.empty())
        message += "\n" + error;
    AppendLog(owner.source, owner.id, message);
    // Esc or the close reached the watchdog, not the window: the window is
    // told once the handler gave the UI thread back.
    if (m_watchdog.IsLeaving() && !m_leavePosted) {
        // Start resets this flag, so the window is told once per run however many handlers are
        // interrupted on the way out.
        m_leavePosted = true;
        GetViewHost().PostExitOnKey(true);
    }
}

// The layout's text runs first, then the others in reverse order of collection: A, B, C run as C,
// B, A. As they share one namespace, a function defined by both A and C ends up as A's. A text
// that fails does not keep the rest from running.
void CScriptRuntime::RunScripts()
{
    if (!m_running)
        return;
    if (m_layoutScript)
        ExecScript(*m_layoutScript);
    for (auto it = m_scripts.rbegin(); it != m_scripts.rend(); ++it) {
        CScript& script = **it;
        if (!script.car && script.object && script.object->typeCode == kTypeSysTrain &&
            static_cast<CKZRSYSTrain*>(script.object)->cars.empty())
            continue; // a train without cars does not run its script
        ExecScript(script);
    }
}

void CScriptRuntime::SendInitEvents()
{
    if (!m_running)
        return;
    // A script stays active only if it compiled, was not interrupted and its handler now exists as
    // a global that is not None. All flags are settled before the first event goes out.
    for (CScript* script : m_scripts)
        script->active = !m_uncompiled.count(script) && !IsStopped(OwnerOf(*script).key) &&
                         HasGlobalKey(script->functionName);
    // Standard output and error go to the buffers from here on; what the script texts printed in
    // RunScripts went to Python's own streams.
    CaptureStreams(true);
    if (m_layoutScript)
        SendEvent("init", nullptr, static_cast<CKZRCar*>(nullptr), py::dict(), 0);
    for (CKZRData* object = m_document->GetObjectList()->GetFirst(); object; object = Next(object)) {
        if (WrapperTypeOfObjectType(object->typeCode) < 0)
            continue;
        SendEvent("init", object, static_cast<CKZRCar*>(nullptr), py::dict(), 0);
        if (object->typeCode == kTypeSysTrain)
            for (const std::shared_ptr<CTrainCar>& car : static_cast<CKZRSYSTrain*>(object)->cars)
                if (CKZRCar* scripted = AsCar(car))
                    SendEvent("init", nullptr, scripted, py::dict(), 0);
    }
}

// Does for one object during a run what the start did for all: wrapper, script text, then the
// active flag. The script joins m_scripts at most once, so Stop resets its flag too. No "init"
// event is sent from here.
void CScriptRuntime::AddScript(CKZRData& object, CObjectScript& role)
{
    CScript& script = AsScript(role);
    if (!m_running || !script.mayRun)
        return;
    if (std::find(m_scripts.begin(), m_scripts.end(), &script) == m_scripts.end())
        m_scripts.push_back(&script);
    // The wrapper must exist before the text runs, so that the text can already reach its own
    // object.
    WrapObject(object);
    // Top-level output of a script text goes where it would at the start.
    CaptureStreams(false);
    ExecScript(script);
    CaptureStreams(true);
    script.active = !m_uncompiled.count(&script) && !IsStopped(OwnerOf(script).key) &&
                    HasGlobalKey(script.functionName);
}

void CScriptRuntime::CaptureStreams(bool on)
{
    // Switching on twice would save the buffers as the original streams and lose the real ones, so
    // a repeated call does nothing. m_sys is still empty when Start fails before importing sys.
    if (on == m_capturing || !m_sys)
        return;
    try {
        if (on) {
            m_savedOut = m_sys.attr("stdout");
            m_savedErr = m_sys.attr("stderr");
            m_sys.attr("stdout") = m_out;
            m_sys.attr("stderr") = m_err;
        } else {
            m_sys.attr("stdout") = m_savedOut;
            m_sys.attr("stderr") = m_savedErr;
            m_savedOut = py::object();
            m_savedErr = py::object();
        }
        // Changed only after every assignment went through; if one throws, the old state still
        // stands.
        m_capturing = on;
    } catch (py::error_already_set& e) {
        AppendLog("VIEWER", 0, e.what());
    }
}

// Returns each script noted by Start, unless the owner is gone or has been given another script
// meanwhile. The list is emptied afterwards, so a second call changes nothing.
void CScriptRuntime::GiveBackHeldScripts()
{
    CKZRDataList* list = m_document ? m_document->GetObjectList() : nullptr;
    for (const HeldBackScript& held : m_heldBack) {
        if (!held.isCar) {
            CKZRData* object = list ? list->FindById(static_cast<std::uint32_t>(held.objectId)) : nullptr;
            if (object && !object->script)
                object->script = held.script;
        } else if (const std::shared_ptr<CTrainCar> car = held.car.lock(); AsCar(car) && !AsCar(car)->script) {
            AsCar(car)->script = held.script;
        }
    }
    m_heldBack.clear();
}

void CScriptRuntime::Stop()
{
    // Comes before the m_running test, so scripts still held back are returned even when no
    // interpreter is up.
    GiveBackHeldScripts();
    if (!m_running)
        return;
    // Cleared first, so that GetModule, HasGlobalKey and WrapObject refuse requests while the
    // references below are released.
    m_running = false;
    // Nothing may be queued into the interpreter once it ends.
    m_watchdog.Stop();
    // Every Python reference goes before the interpreter ends.
    CaptureStreams(false);
    // Only the Python side is released here. The map entries stay until the interpreter has ended,
    // as they keep the C++ wrappers alive while Python frees its own objects.
    for (auto& [object, entry] : m_objectWrappers) {
        entry.wrapper->Unbind();
        entry.handle = py::object();
    }
    for (auto& [car, entry] : m_carWrappers) {
        entry.wrapper->Unbind();
        entry.handle = py::object();
    }
    if (m_layoutWrapper)
        m_layoutWrapper->Unbind();
    m_layoutHandle = py::object();
    m_events.clear();
    m_modules.clear();
    m_main = py::object();
    // A new py::object member has to be added to this list: one still set after
    // finalize_interpreter would release its reference into an interpreter that no longer exists.
    for (py::object* held : {&m_out, &m_err, &m_sys, &m_outTell, &m_errTell, &m_outTruncate, &m_errTruncate,
                             &m_outGetValue, &m_errGetValue, &m_keyEventId, &m_keyEventTime, &m_keyEventUID})
        *held = py::object();
    py::finalize_interpreter();
    // Python may still hold wrappers (a dict kept a wrapper); they stay
    // unbound and are freed with their last holder.
    m_objectWrappers.clear();
    m_carWrappers.clear();
    m_layoutWrapper.reset();
    // The scripts belong to the layout and outlive the run, so their flags must not carry over
    // into the next one.
    for (CScript* script : m_scripts)
        script->active = false;
    m_scripts.clear();
    if (g_running == this)
        g_running = nullptr;
}

// Returns the cached entry or imports the module, which runs its top-level code the first time.
// Null means no run or a failed import. Use the pointer at once: it leads into m_modules, which
// later imports extend and Start and Stop clear.
ModuleEntry* CScriptRuntime::GetModule(std::string_view name)
{
    for (ModuleEntry& entry : m_modules)
        if (entry.name == name)
            return &entry;
    if (!m_running)
        return nullptr;
    try {
        py::object module = py::module_::import(std::string(name).c_str());
        py::object dict = module.attr("__dict__");
        if (!py::isinstance<py::dict>(dict))
            dict = py::dict(dict);
        // When __dict__ is not a plain dict, this stores a copy, which does not follow later
        // changes to the module.
        m_modules.push_back(ModuleEntry{std::string(name), dict});
        return &m_modules.back();
    } catch (py::error_already_set&) {
        return nullptr; // tried again at the next request
    }
}

bool CScriptRuntime::HasGlobalKey(std::string_view name) const
{
    if (!m_running || !m_main)
        return false;
    // The reference is borrowed and must not be released. A name set to None counts as missing, so
    // a script can switch its handler off that way.
    PyObject* value = PyDict_GetItemString(m_main.ptr(), std::string(name).c_str());
    return value && value != Py_None;
}

// [SECTION] Log and lookups

void CScriptRuntime::AppendLog(std::string_view source, std::int32_t id, std::string_view message)
{
    AppendScriptLog(m_log, source, id, message);
}

void CScriptRuntime::WriteScriptLog(std::string_view line)
{
    AppendLog("SYSTEM", 0, line);
}

void LogScriptMethod(std::string_view source, std::int32_t id, std::string_view method, std::string_view message)
{
    // With no run going there is no log to write to, and the message is dropped.
    if (CScriptRuntime* runtime = CScriptRuntime::Running()) {
        std::string line(method);
        line.append(" : ").append(message);
        runtime->AppendLog(source, id, line);
    }
}

bool CScriptRuntime::HasModule(std::string_view module)
{
    return GetModule(module) != nullptr;
}

bool CScriptRuntime::ModuleHasKey(std::string_view module, std::string_view key)
{
    // Asking for a key can import the module as a side effect. As in HasGlobalKey, a value of None
    // counts as missing.
    ModuleEntry* entry = GetModule(module);
    if (!entry)
        return false;
    PyObject* value = PyDict_GetItemString(entry->dict.ptr(), std::string(key).c_str());
    return value && value != Py_None;
}

double CScriptRuntime::Now() const
{
    return m_document ? m_document->GetRunTime() : 0.0;
}

// Gives Python's None when there is no layout wrapper, unlike WrapperOf, whose empty result is a
// null handle that has to be tested before use.
py::object CScriptRuntime::LayoutWrapper() const
{
    return m_layoutHandle ? m_layoutHandle : py::none();
}

py::object CScriptRuntime::WrapperOf(CKZRData* object) const
{
    auto found = m_objectWrappers.find(object);
    return found == m_objectWrappers.end() ? py::object() : found->second.handle;
}

pyKZRData* CScriptRuntime::DataWrapperOf(CKZRData* object) const
{
    auto found = m_objectWrappers.find(object);
    return found == m_objectWrappers.end() ? nullptr : found->second.wrapper.get();
}

// Car wrappers are made in BindWrappers; WrapObject adds none, not even for the cars of a train it
// wraps.
py::object CScriptRuntime::WrapperOf(CKZRCar* car) const
{
    auto found = m_carWrappers.find(car);
    return found == m_carWrappers.end() ? py::object() : found->second.handle;
}

// Looks for an existing wrapper first, so an object keeps one wrapper and one dict, with whatever
// scripts stored in it. The result is a null handle when no run is going or the type has no
// scripts.
py::object CScriptRuntime::WrapObject(CKZRData& object)
{
    if (!m_running)
        return py::object();
    auto found = m_objectWrappers.find(&object);
    if (found != m_objectWrappers.end())
        return found->second.handle;
    auto [wrapper, handle] = MakeObjectWrapper(object.typeCode);
    if (!wrapper)
        return py::object();
    wrapper->Bind(&object, py::dict());
    m_objectWrappers[&object] = ObjectWrapper{wrapper, handle};
    return handle;
}
