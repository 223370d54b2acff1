#pragma once
// The scripting subsystem's services that layout objects use: their event
// script (`CObjectScript`). Layout objects hold scripts only by pointer; the
// scripting subsystem installs its implementation at start-up. Until then
// scripts are not available: no script is made and nothing is recorded for
// one. An object's script wrapper is the running scripts' own (the script
// runtime binds one to every scripted object of a run); objects hold none.
#include <cstdint>
#include <memory>
#include <string>

#include "core/app/script_trust.h"
#include "core/base/result.h"
#include "layout/objects/base/services/object_roles.h"

class CChunkRecord;
class CDiskFile;
class CKZRData;
class CObjectDocument;
class CUndoTarget;
class CTrainCar;

class CObjectScriptServices {
public:
    virtual ~CObjectScriptServices() = default;

    // A new script with the id for the owner, holding the new-script template
    // text; null when scripts are not available.
    virtual CObjectScript* CreateScript(CObjectDocument* document, std::int32_t scriptId, CKZRData* owner);
    // A copy of the script moved to the new owner with the new id.
    virtual CObjectScript* CopyScript(const CObjectScript& source, std::int32_t scriptId, CKZRData* owner);
    virtual void DeleteScript(CObjectScript* script);
    virtual std::int32_t GetScriptId(const CObjectScript& script);
    virtual void SetScriptId(CObjectScript& script, std::int32_t scriptId);
    // Binds the script to the object (its function name follows the id).
    virtual void SetOwner(CObjectScript& script, CKZRData* owner);
    // The script's own name-and-text snapshot, keyed to its owner.
    virtual void PushUndo(CObjectScript& script);

    // Layout file: writes the script's own records after its owner's base
    // records (0 or E_FAIL); finds the script the layout reader read with that
    // id (null: none); converts text of older layouts after binding.
    virtual HRESULT SaveScript(CObjectScript& script, CDiskFile& file, std::int32_t ownerId);
    virtual CObjectScript* FindLoadedScript(CObjectDocument* document, std::int32_t scriptId);
    // The layout reader's side: a script read from a header record with the
    // stored id, kept until its owner takes it with FindLoadedScript; the
    // document's layout script given the stored id (`current`, or a new one
    // with the layout's template); one record of a script's block (false:
    // not a script body record); once the file is read, the scripts no
    // owner took are deleted. Null or false while scripts are not available
    // (the reader then keeps the records as read).
    virtual CObjectScript* CreateLoadedScript(CObjectDocument* document, std::int32_t scriptId);
    virtual CObjectScript* LoadLayoutScript(CObjectDocument* document, CObjectScript* current, std::int32_t scriptId);
    virtual bool LoadScriptChunk(CObjectScript& script, CChunkRecord& record);
    virtual void FinishScriptLoad(CObjectDocument* document);
    // The layout script's records for the layout writer (0 or E_FAIL).
    virtual HRESULT SaveLayoutScript(CObjectScript& script, CDiskFile& file);
    virtual void ConvertLegacyText(CObjectScript& script);
    // An older layout's script records (its text, held until
    // ConvertLegacyText); false when they do not fit the file or scripts are
    // not available.
    virtual bool ReadLegacyScript(CObjectScript& script, CDiskFile& file);
    // Formation files: the script's function name (narrow); the text of an
    // older formation file's script, taken as comment lines. Their script
    // records go through LoadScriptChunk.
    virtual std::string GetFunctionName(const CObjectScript& script);
    virtual void ImportLegacyText(CObjectScript& script, const std::u16string& text);
    // The text a script record carries, for a look at what a file would
    // bring without making a script: true (with the text) for the record of
    // a script's text, false for any other record.
    virtual bool TakeScriptText(CChunkRecord& record, std::string& text);
    // What applies the script's undo records (null while scripts are not
    // available).
    virtual CUndoTarget* GetUndoTarget(CObjectScript& script);
    // Where the script stands with the user and its text, for deciding
    // whether it runs and for carrying that over a save (not asked while
    // scripts are not available).
    virtual ScriptTrust GetScriptTrust(const CObjectScript& script);
    virtual void SetScriptTrust(CObjectScript& script, ScriptTrust trust);
    virtual std::string GetScriptText(const CObjectScript& script);
    // GetScriptTrust with kFromFile looked up for the file the script's
    // document was read from.
    virtual ScriptTrust ResolveScriptTrust(const CObjectScript& script);

    // Car scripts: a new script with the id, bound to the car (its function
    // named after the car's id) and holding the car template text; a copy of
    // a script with the new id bound to the car; binding a script read from
    // a layout file to the car; the script's own records after the car's
    // data block (0 or E_FAIL). Null or nothing while scripts are not
    // available.
    virtual CObjectScript* CreateCarScript(CObjectDocument* document, std::int32_t scriptId, CTrainCar& car);
    virtual CObjectScript* CopyCarScript(const CObjectScript& source, std::int32_t scriptId, CTrainCar& car);
    virtual void SetCar(CObjectScript& script, CTrainCar& car);
    virtual HRESULT SaveCarScript(CObjectScript& script, CDiskFile& file, std::int32_t trainId, std::int32_t carId);
};

// The installed services (never null; the default until one is installed).
CObjectScriptServices& ObjectScriptServices();
// Null puts the default back. The caller keeps ownership.
void SetObjectScriptServices(CObjectScriptServices* services);
