#pragma once
// The trust of a layout's scripts (core/app/script_trust.h) as a document
// holds them: each script's state, looked up in the store under the bytes
// the document was read from when the script holds kFromFile, and carried
// over to the bytes a save writes.
#include <functional>
#include <string>
#include <vector>

#include "core/app/script_trust.h"
#include "core/base/result.h"

class CKZRData;
class CKZRDocument;
class CObjectScript;
class CTrainCar;

// A script of the document that has a text, and where it stands.
struct DocumentScript {
    CObjectScript* script = nullptr;
    CKZRData* owner = nullptr; // the object; null for the layout's script and a car's
    CTrainCar* car = nullptr;  // the car; null otherwise
    std::string text;
    std::string textDigest;
    // As the script holds it; kFromFile when `state` came from the store.
    ScriptTrust held = ScriptTrust::kOwn;
    CFileScriptTrust::State state; // never kFromFile
};

// Every script of the document with a text: the layout's, then the
// objects' in list order, each train's cars after the train. A script
// without a text runs nothing and is left out.
std::vector<DocumentScript> DocumentScripts(CKZRDocument& document, const CScriptTrustStore& store);
// The state of one script of the document (never kFromFile).
ScriptTrust ResolveScriptTrust(const CKZRDocument& document, const CObjectScript& script);

// The name of the document's file as the question and the store give it
// ("name.kzrqj"), or its title when it has no file.
std::u16string DocumentFileName(const CKZRDocument& document);

// SaveLayoutFile, and every script's state carried over to the bytes
// written: the program's own saves (the user's and the recovery copies)
// write through it, so that a save never trusts what the user refused nor
// forgets what was allowed. After it the scripts hold kFromFile again.
HRESULT SaveLayoutFileCarryingTrust(CKZRDocument& document, const std::u16string& path);
// SaveLayoutCopy, and every script's state recorded for the copy's bytes;
// the document, its digest and its scripts are left as they are. The
// recovery copies of a program that must end are written through it, from
// another thread while a script holds the window's.
HRESULT SaveLayoutCopyCarryingTrust(CKZRDocument& document, const std::u16string& path);

// Asked before a run of the document starts, while nothing of the run
// exists yet: false when the user cancelled the question about its scripts,
// and the run does not start. The scripting subsystem installs it; without
// it every run starts. Null removes it.
using ScriptRunGate = std::function<bool(CKZRDocument& document)>;
void SetScriptRunGate(ScriptRunGate gate);
bool ScriptsLetRunStart(CKZRDocument& document);
