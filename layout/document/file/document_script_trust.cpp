// The trust of a layout's scripts as the document holds them, and carried
// over a save.
#include "layout/document/file/document_script_trust.h"

#include <memory>
#include <optional>

#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_car.h"

namespace {

ScriptRunGate g_runGate;

// Every script the document holds, with its owner.
template <class Visit>
void ForEachScript(CKZRDocument& document, Visit visit)
{
    if (CObjectScript* script = document.GetLayoutScript())
        visit(*script, nullptr, nullptr);
    CKZRDataList* list = document.GetObjectList();
    for (CKZRData* object = list ? list->GetFirst() : nullptr; object;
         object = static_cast<CKZRData*>(object->GetNext())) {
        if (CObjectScript* script = object->GetScript())
            visit(*script, object, nullptr);
        if (object->typeCode != kTypeSysTrain)
            continue;
        for (const std::shared_ptr<CTrainCar>& car : static_cast<CKZRSYSTrain*>(object)->cars)
            if (CObjectScript* script = car ? car->GetScript() : nullptr)
                visit(*script, nullptr, car.get());
    }
}

} // namespace

std::vector<DocumentScript> DocumentScripts(CKZRDocument& document, const CScriptTrustStore& store)
{
    CObjectScriptServices& services = ObjectScriptServices();
    std::vector<DocumentScript> scripts;
    std::optional<CFileScriptTrust> fromFile;
    ForEachScript(document, [&](CObjectScript& script, CKZRData* owner, CTrainCar* car) {
        DocumentScript entry;
        entry.text = services.GetScriptText(script);
        if (entry.text.empty())
            return;
        entry.script = &script;
        entry.owner = owner;
        entry.car = car;
        entry.textDigest = ScriptTextDigest(entry.text);
        entry.held = services.GetScriptTrust(script);
        if (entry.held == ScriptTrust::kFromFile) {
            // The store is read once, for the first script that needs it.
            if (!fromFile)
                fromFile = store.ReadFile(document.GetFileDigest());
            entry.state = fromFile->Of(entry.textDigest);
        } else {
            entry.state.trust = entry.held;
        }
        scripts.push_back(std::move(entry));
    });
    return scripts;
}

ScriptTrust ResolveScriptTrust(const CKZRDocument& document, const CObjectScript& script)
{
    CObjectScriptServices& services = ObjectScriptServices();
    const ScriptTrust held = services.GetScriptTrust(script);
    if (held != ScriptTrust::kFromFile)
        return held;
    return CScriptTrustStore()
        .ReadFile(document.GetFileDigest())
        .Of(ScriptTextDigest(services.GetScriptText(script)))
        .trust;
}

namespace {

// "name.kzrqj" of a path; empty when it has none.
std::u16string FileNameOf(const std::u16string& path)
{
    char16_t name[kMaxPathChars] = {};
    return !path.empty() && GetFileName(name, kMaxPathChars, path.c_str()) ? std::u16string(name) : std::u16string();
}

std::vector<ScriptTrustEntry> EntriesOf(const std::vector<DocumentScript>& scripts)
{
    std::vector<ScriptTrustEntry> entries;
    entries.reserve(scripts.size());
    for (const DocumentScript& script : scripts)
        entries.push_back({script.textDigest, script.state.trust, script.state.date});
    return entries;
}

} // namespace

std::u16string DocumentFileName(const CKZRDocument& document)
{
    std::u16string name = FileNameOf(std::u16string(document.GetLayoutPath()));
    if (!name.empty())
        return name;
    return document.GetBaseName().empty() ? document.GetTitle() : document.GetBaseName();
}

HRESULT SaveLayoutFileCarryingTrust(CKZRDocument& document, const std::u16string& path)
{
    CScriptTrustStore store;
    // Each script's state under the bytes being replaced, taken before the
    // save makes the document's digest that of the new bytes.
    const std::string before = document.GetFileDigest();
    const std::u16string oldPath(document.GetLayoutPath());
    const std::vector<DocumentScript> scripts = DocumentScripts(document, store);
    if (SaveLayoutFile(document, path) != S_OK)
        return E_FAIL;
    const bool sameFile = !oldPath.empty() && oldPath == path;
    CObjectScriptServices& services = ObjectScriptServices();
    if (!store.RecordFile(document.GetFileDigest(), DocumentFileName(document), EntriesOf(scripts),
                          sameFile ? before : "")) {
        // The states stay with the scripts for as long as the layout is
        // open; read again, the file's scripts are asked about.
        BootLog().Print("scripts: the states of the saved layout's scripts were not remembered");
        for (const DocumentScript& script : scripts)
            services.SetScriptTrust(*script.script, script.state.trust);
        return S_OK;
    }
    for (const DocumentScript& script : scripts)
        services.SetScriptTrust(*script.script, ScriptTrust::kFromFile);
    return S_OK;
}

HRESULT SaveLayoutCopyCarryingTrust(CKZRDocument& document, const std::u16string& path)
{
    CScriptTrustStore store;
    const std::vector<DocumentScript> scripts = DocumentScripts(document, store);
    std::string digest;
    if (SaveLayoutCopy(document, path, &digest) != S_OK)
        return E_FAIL;
    // A refused script is asked about again in the copy: the copy is opened
    // after the program ended unasked, and the user answers for it anew;
    // nothing runs without an answer. Allowed and own scripts stay so.
    std::vector<ScriptTrustEntry> entries = EntriesOf(scripts);
    for (ScriptTrustEntry& entry : entries)
        if (entry.trust == ScriptTrust::kRefused)
            entry.trust = ScriptTrust::kNotAsked;
    // Not remembered, the copy's scripts are asked about when it is opened.
    if (!store.RecordFile(digest, FileNameOf(path), entries))
        BootLog().Print("scripts: the states of the copy's scripts were not remembered");
    return S_OK;
}

void SetScriptRunGate(ScriptRunGate gate)
{
    g_runGate = std::move(gate);
}

bool ScriptsLetRunStart(CKZRDocument& document)
{
    return !g_runGate || g_runGate(document);
}
