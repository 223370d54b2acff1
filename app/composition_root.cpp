// Every service slot of the program and what fills it. The slots come in
// the forms their subsystems chose (an object handed to the application
// object, a function handed to a subsystem, a table of functions); here each
// is one row of one table: its name, its owner, the step that fills it and
// the test that says whether it is filled.
//
// Index
//   [SECTION] Services made here from lower subsystems
//   [SECTION] The slot table
#include "app/composition_root.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "content/cars/car.h"
#include "content/cars/container.h"
#include "content/ui/car_draw.h"
#include "content/ui/dlg_container_manager.h"
#include "content/ui/train_panel.h"
#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/image/bitmap_utils.h"
#include "core/image/line2d_mesh.h"
#include "core/text/language_template.h"
#include "editor/auto_fit.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/file/older_layout.h"
#include "layout/document/scene/sky_dome.h"
#include "layout/panels/object_panels.h"
#include "layout/parts/package_part_stores.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/train_parts.h"
#include "online/cloud_account.h"
#include "online/online_settings.h"
#include "online/package_manager_service.h"
#include "online/qj_update.h"
#include "online/server_url.h"
#include "platform/windows/file_dialog.h"
#include "render/emitter_textures.h"
#include "render/line2d.h"
#include "render/shader_source.h"
#include "render/train_textures.h"
#include "scripting/script_services.h"
#include "shell/container_dialogs.h"
#include "shell/dlg_feeder.h"
#include "shell/dlg_replace.h"
#include "shell/dlg_script_trust.h"
#include "shell/document_window.h"
#include "shell/imgui_texture.h"
#include "shell/imgui_widgets.h"
#include "shell/land_render.h"
#include "shell/main_win.h"
#include "shell/package_list_opener.h"
#include "shell/part_models.h"
#include "shell/program_entry.h"
#include "shell/small_dialogs.h"
#include "shell/update_check.h"
#include "shell/window.h"
#include "sim/run_install.h"
#include "sim/viewer_sound.h"
#include "viewer/input_device.h"
#include "viewer/view_host.h"
#include "viewer/view_sky.h"

namespace {

// [SECTION] Services made here from lower subsystems

// The file dialogs of the window layer for the application object.
class ShellDialogs : public AppDialogService {
public:
    // Copies the request field by field into the window layer's own structure, so the application
    // object needs no platform types. The save flag is left at its default here, while the
    // language template row below sets it for its save dialog. The path and the result come
    // straight from platform::ChooseFile.
    bool ChooseOpenFile(const OpenFileDialogRequest& request, std::u16string& path) override
    {
        platform::FileDialogRequest r;
        // The request carries the owner window in a neutral type, and the cast turns it back into
        // the platform's handle.
        r.owner = static_cast<platform::HWND>(request.owner);
        r.filterName = request.filterName;
        r.filterPattern = request.filterPattern;
        r.title = request.title;
        r.initialFolder = request.initialFolder;
        r.fileMustExist = request.fileMustExist;
        return platform::ChooseFile(r, path);
    }
    bool RunHistoryDialog(const CLayoutHistory& history, std::u16string& path) override
    {
        // The main window is looked up on each call and not kept, because this object is made by
        // InstallServices and the window may not exist at that point. Without one, the dialog gets
        // a null instance and a null parent.
        CMainWin* main = GetMainWin(*CAppBase::Get());
        CDlgHistory dialog(main ? main->GetInstance() : nullptr);
        return dialog.Run(main ? main->GetHandle() : nullptr, history, path);
    }
};

// The tab marks of a document reach the main window.
class MainWindowDocumentShell : public DocumentShellService {
public:
    // The tab is addressed by document id, not by document object. With no main window the mark is
    // dropped and nothing is queued for later.
    void SetTabModified(int documentId, bool modified) override
    {
        if (CMainWin* main = GetMainWin(*CAppBase::Get()))
            main->SetTabModified(documentId, modified);
    }
    void SetTabUndoIcon(int documentId, bool canUndo) override
    {
        if (CMainWin* main = GetMainWin(*CAppBase::Get()))
            main->SetTabUndoIcon(documentId, canUndo);
    }
    void ScrollViewToObject(CKZRDocument& document, CKZRData& object) override
    {
        // Does nothing unless both the main window and its document window exist; DocumentWindow()
        // folds the two checks into one null result.
        if (CKZRWindowDoc* window = DocumentWindow())
            window->ScrollViewToObject(document, object);
    }
    bool GetViewCentre(CKZRDocument& document, double& x, double& z, double& zoom) override
    {
        CKZRWindowDoc* window = DocumentWindow();
        // The && stops before the call when there is no document window, so the result is false
        // and x, z and zoom keep the caller's values.
        return window && window->GetViewCentre(document, x, z, zoom);
    }
    void CentreViewOn(CKZRDocument& document, double x, double z) override
    {
        if (CKZRWindowDoc* window = DocumentWindow())
            window->CentreViewOn(document, x, z);
    }
    bool ConfirmMissingParts(CKZRDocument& document) override
    {
        CMainWin* main = GetMainWin(*CAppBase::Get());
        CDlgLack dialog(main ? main->GetInstance() : nullptr);
        return dialog.Run(main ? main->GetHandle() : nullptr, document);
    }
    // The dialog works on the patterns alone, which is why the document parameter is unnamed. The
    // patterns go in by reference, so the caller reads the choice from the same object it passed.
    bool ChooseReplacePatterns(CKZRDocument&, CReplacePatterns& patterns) override
    {
        CMainWin* main = GetMainWin(*CAppBase::Get());
        CDlgReplace dialog(main ? main->GetInstance() : nullptr);
        return dialog.Run(main ? main->GetHandle() : nullptr, patterns);
    }
    void ShowReport(const char16_t* caption, const std::u16string& log) override
    {
        CMainWin* main = GetMainWin(*CAppBase::Get());
        CDlgReport dialog(main ? main->GetInstance() : nullptr);
        // The log is handed over by address, so the caller's string has to outlive the call to
        // Run.
        dialog.Run(main ? main->GetHandle() : nullptr, caption, &log);
    }
    void ShowFeederCheck(CKZRDocument& document) override
    {
        CMainWin* main = GetMainWin(*CAppBase::Get());
        CDlgFeeder dialog(main ? main->GetInstance() : nullptr);
        dialog.Run(main ? main->GetHandle() : nullptr, document);
    }
    // The name parameter works both ways: it supplies the text the dialog starts with and receives
    // the new text, but only when the dialog was accepted.
    bool AskObjectName(CKZRDocument&, CKZRData&, std::u16string& name) override
    {
        CMainWin* main = GetMainWin(*CAppBase::Get());
        // The zero fill supplies the terminator, because the copy below writes only the characters
        // of the name and no closing zero.
        char16_t buffer[CDlgRename::kNameUnits] = {};
        // One unit is held back for the terminator: a buffer of kNameUnits takes at most
        // kNameUnits - 1 units of text. The std::copy that follows has no bound of its own, so
        // this cut is what keeps it inside the buffer.
        const std::u16string current = CutOnCharacter(name, CDlgRename::kNameUnits - 1);
        std::copy(current.begin(), current.end(), buffer);
        CDlgRename dialog(main ? main->GetInstance() : nullptr);
        if (!dialog.Run(main ? main->GetHandle() : nullptr, buffer, CDlgRename::kNameUnits))
            return false;
        // Reads the buffer up to its first zero unit. This is reached only after the dialog
        // returned true, so a cancelled rename leaves the caller's name as it was.
        name = buffer;
        return true;
    }
    // The document is not passed on: the main window's call takes no argument and finds out for
    // itself which title to show.
    void UpdateTabTitle(CKZRDocument&) override
    {
        if (CMainWin* main = GetMainWin(*CAppBase::Get()))
            main->UpdateTabTitle();
    }
    bool RunSvgOptions(int layoutWidth, int layoutDepth) override
    {
        CMainWin* main = GetMainWin(*CAppBase::Get());
        CDlgSVG dialog(main ? main->GetInstance() : nullptr);
        return dialog.Run(main ? main->GetHandle() : nullptr, layoutWidth, layoutDepth);
    }

private:
    // Returns null in two cases, with no main window or with a main window that has no document
    // window, so callers need a single check. The pointer is meant for immediate use; each caller
    // asks again instead of storing it.
    static CKZRWindowDoc* DocumentWindow()
    {
        CMainWin* main = GetMainWin(*CAppBase::Get());
        return main ? main->GetDocWindow() : nullptr;
    }
};

// The sky panel's pictures as GUI textures.
class GuiSkyPictures : public SkyPictureService {
public:
    // The picture leaves as an untyped pointer, and the other methods cast it back with
    // static_cast, which checks nothing at run time. Only pointers obtained from this method may
    // therefore be passed to them.
    void* CreatePicture() override { return CIMGUITexture::Create(); }
    void SetPixels(void* picture, const void* pixels, std::size_t byteCount, int bitsPerPixel, int width, int height,
                   bool alpha, int displayWidth, int displayHeight) override
    {
        CIMGUITexture::SetPixels(static_cast<CIMGUITexture*>(picture), pixels, byteCount, bitsPerPixel, width, height,
                                 alpha, displayWidth, displayHeight);
    }
    void LoadImage(void* picture, const void* bytes, std::size_t length, int displayWidth, int displayHeight) override
    {
        CIMGUITexture::LoadImage(static_cast<CIMGUITexture*>(picture), bytes, length, displayWidth, displayHeight);
    }
    // A null result stands both for a null picture and for a picture without a texture id. In
    // either case width and height are not written, so the caller must test the result before
    // reading them.
    void* GetTextureId(void* picture, int& width, int& height) override
    {
        auto* texture = static_cast<CIMGUITexture*>(picture);
        ImTextureID id = texture ? CIMGUITexture::GetTextureId(texture) : nullptr;
        if (!id)
            return nullptr;
        // These are the dimensions of the uploaded texture, not the display size that was passed
        // to SetPixels or LoadImage.
        width = texture->GetUploadedWidth();
        height = texture->GetUploadedHeight();
        return id;
    }
    void Draw(void* picture) override
    {
        if (picture)
            CIMGUITexture::DrawImage(static_cast<CIMGUITexture*>(picture));
    }
};

// The main window's start-up update check, on the online services' checker.
class OnlineUpdateCheck : public UpdateCheckService {
public:
    bool CheckForUpdate() override { return m_update.send_getinfo(); }
    // The wake callback is moved into the checker, so the caller's function object should not be
    // used again after this call.
    bool BeginCheck(std::function<void()> wake, bool& newer) override
    {
        return m_update.BeginGetInfo(std::move(wake), newer);
    }
    bool FinishCheck() override { return m_update.FinishGetInfo(); }
    void CancelCheck() override { m_update.CancelGetInfo(); }
    std::uint64_t GetCheckBytes() const override { return m_update.GetInfoBytes(); }
    bool AskUser(void* window) override { return m_update.AskUser(window); }
    void ResetProgress() override { m_update.ResetProgress(); }
    bool Step(UpdateCheckProgress& progress) override
    {
        // The checker reports in its own structure, which is translated here so that the main
        // window does not depend on the online layer's type.
        UpdateProgress p;
        const bool done = m_update.Step(p);
        // The values are matched by position, so their order must follow the member order of
        // UpdateCheckProgress. The assignment also happens on the last step, so the caller sees
        // the final figures together with the true result.
        progress = {p.count, p.index, p.fileName, p.size, p.received, p.fraction};
        return done;
    }
    bool AllVerified() const override { return m_update.AllVerified(); }
    bool HandOver() override { return m_update.HandOver(kInstanceName); }

private:
    // One checker serves the whole sequence of check, question, download steps, verification and
    // hand-over. Whatever one stage leaves in it is there for the next, so a sequence has to stay
    // on the same service object.
    CQJUpdate m_update;
};

// Registered as a maker function in the slot table, so the settings are read when a check is
// wanted and not when the services are installed. A null result means that no update address is
// configured, and the caller has to accept that.
std::unique_ptr<UpdateCheckService> MakeOnlineUpdateCheck()
{
    if (ReadOnlineSettings().updateBaseUrl.empty())
        return nullptr;
    return std::make_unique<OnlineUpdateCheck>();
}

// Shared by the shader and image lookups. When the resource is not found it returns false and
// leaves bytes untouched; a resource that is found with size 0 gives true and an empty vector.
bool ResourceBytes(const std::u16string& name, std::vector<unsigned char>& bytes)
{
    std::uint64_t size = 0;
    const std::uint8_t* data = CAppBase::Get()->GetResource()->GetData(name.c_str(), &size);
    if (!data)
        return false;
    // Replaces the previous contents with a copy, so the caller's bytes do not depend on the
    // resource object's memory.
    bytes.assign(data, data + size);
    return true;
}

// GPU line batches once a device exists; CPU batches before (part readers
// build plan symbols without a device).
std::unique_ptr<CLine2DMesh> MakeLine2DMesh(RenderDeviceHandle device, int capacity)
{
    // The choice is made once per mesh: a batch made without a device stays a CPU batch, even if a
    // device is created later.
    if (device)
        return CXLine2D::MakeForDevice(device, capacity);
    auto mesh = std::make_unique<CLine2DMesh>();
    // On failure the unique_ptr releases the unusable mesh and the caller gets null, so the result
    // needs a check before use.
    if (mesh->CreateLines(capacity) != S_OK)
        return nullptr;
    return mesh;
}

// Adds to the list without clearing it, so names the caller already collected stay in front.
// Structure parts come first, then train parts, each in library order, and repeated names are
// kept.
void AppendPartNames(std::vector<std::u16string>& names)
{
    CPartsCatalog& catalog = PartsCatalog();
    // The library is a linked list of base nodes. The static_cast relies on this list holding only
    // CKZRParts and the one below only CKZRTrainParts; a node of another type would be read
    // wrongly without any error.
    for (CLinkTree* p = catalog.GetPartsLibrary().GetHead(); p; p = p->GetNext())
        names.push_back(static_cast<CKZRParts*>(p)->name.GetSource());
    for (CLinkTree* p = catalog.GetTrainPartsLibrary().GetHead(); p; p = p->GetNext())
        names.push_back(static_cast<CKZRTrainParts*>(p)->name.GetSource());
}

// [SECTION] The slot table

struct ServiceSlot {
    // Name and owner point to string literals, which live as long as the program. ServiceSlots
    // copies them into strings for its callers.
    const char16_t* name;
    const char16_t* owner;
    // Null while the owner is not built.
    std::function<void()> install;
    // True once the slot holds the owner's service.
    std::function<bool()> filled;
};

// Matched to Slots() by index alone. It is empty until InstallServices runs, which is why readers
// compare the index with its size first.
std::vector<bool> g_installed; // one per slot, once InstallServices ran

const std::vector<ServiceSlot>& Slots()
{
    // Built once on the first call and never changed afterwards, so row numbers stay valid as
    // indices into g_installed. Steps run from top to bottom, so a step that needs another service
    // belongs below it. Several tests use dynamic_cast because the accessor returns a reference
    // even for a default object; only the concrete type shows that the real service is in place. A
    // row without a test counts as filled once its step has run.
    static const std::vector<ServiceSlot> slots = {
        {u"document factory", u"layout document", [] { CKZRDocument::RegisterWithApp(); }, nullptr},
        {u"older layout reader", u"layout document", [] { InstallOlderLayoutReader(); }, nullptr},
        {u"parts catalogue", u"layout objects",
         [] { CAppBase::Get()->SetPartsLibraries(std::make_unique<CPartsCatalog>()); },
         [] { return dynamic_cast<CPartsCatalog*>(&CAppBase::Get()->PartsLibraries()) != nullptr; }},
        {u"shader sources", u"resource package",
         [] {
             // Only the lookup is stored here; the resource is read each time a shader source is
             // asked for. A missing resource gives false and leaves text unchanged.
             SetShaderSourceLookup([](const std::u16string& name, std::string& text) {
                 std::vector<unsigned char> bytes;
                 if (!ResourceBytes(name, bytes))
                     return false;
                 text.assign(bytes.begin(), bytes.end());
                 return true;
             });
         },
         nullptr},
        {u"image resources", u"resource package",
         [] {
             // The second string of the lookup is ignored: images are found by resource name
             // alone.
             SetImageResourceLookup([](const std::u16string& name, const std::u16string&,
                                       std::vector<unsigned char>& bytes) { return ResourceBytes(name, bytes); });
         },
         nullptr},
        {u"2D line batches", u"render layer", [] { SetLine2DMeshFactory(&MakeLine2DMesh); }, nullptr},
        {u"structure part models", u"render layer", [] { InstallPartModelBuilder(); }, nullptr},
        {u"car models", u"render layer", [] { InstallTrainModelMaker(); }, nullptr},
        {u"train textures", u"render layer",
         [] {
             // The table pairs creation with deletion, so a texture made by the first function is
             // released by the matching one. The handles are opaque to the lower layer, and the
             // casts restore the render layer's types. The row's test looks at the create entry
             // only.
             SetTrainTextureServices(
                 {[](RenderDeviceHandle device, int id, const CGPicture& picture) -> RenderTextureHandle {
                      return CreateTrainTexture(static_cast<CXDevice*>(device), id, picture);
                  },
                  [](RenderTextureHandle texture) { DeleteTrainTexture(static_cast<CXTexture*>(texture)); }});
         },
         [] { return GetTrainTextureServices().create != nullptr; }},
        {u"language template", u"window layer and parts libraries",
         [] {
             LanguageTemplateServices services;
             services.chooseSaveFile = [](const SaveFileDialogRequest& request, std::u16string& path) {
                 platform::FileDialogRequest r;
                 r.owner = static_cast<platform::HWND>(request.owner);
                 r.filterName = request.filterName;
                 r.filterPattern = request.filterPattern;
                 r.title = request.title;
                 r.initialFolder = request.initialFolder;
                 r.initialFileName = request.initialFileName;
                 r.defaultExtension = request.defaultExtension;
                 // Switches the shared file dialog from opening to saving; the initial file name,
                 // default extension and overwrite question are set only for this use.
                 r.save = true;
                 r.confirmOverwrite = request.confirmOverwrite;
                 return platform::ChooseFile(r, path);
             };
             // Asks the application object at each call, so the dialog starts from the folder that
             // is current then and not from the one at installation.
             services.lastFolder = [] { return CAppBase::Get()->GetLastFolder(); };
             services.waitCursor = [](bool on) { SetWaitCursor(on); };
             services.partNameSources = &AppendPartNames;
             SetLanguageTemplateServices(std::move(services));
         },
         nullptr},
        {u"file dialogs", u"window layer", [] { CAppBase::Get()->SetDialogs(std::make_unique<ShellDialogs>()); },
         [] { return dynamic_cast<ShellDialogs*>(&CAppBase::Get()->Dialogs()) != nullptr; }},
        {u"document tabs", u"main window", [] { SetDocumentShellService(std::make_unique<MainWindowDocumentShell>()); },
         nullptr},
        {u"sky pictures", u"GUI textures", [] { SetSkyPictureService(std::make_unique<GuiSkyPictures>()); }, nullptr},
        {u"package manager", u"online services",
         [] {
             // One step fills two places, the package manager and the function that opens the
             // package list. The row's test examines the manager only.
             CAppBase::Get()->SetPackageManager(std::make_unique<CContentPackageService>());
             SetPackageListOpener(&OpenPackageListDialog);
         },
         [] { return dynamic_cast<CContentPackageService*>(&CAppBase::Get()->PackageManager()) != nullptr; }},
        {u"object panels", u"layout panels", [] { InstallObjectPanels(); }, nullptr},
        {u"object panel commands and dialogs", u"window framework", [] { InstallObjectUiServices(); }, nullptr},
        {u"editor view and fit", u"editor", [] { InstallEditorServices(); }, nullptr},
        {u"main window", u"window framework", nullptr,
         [] { return CAppBase::Get()->GetMainWindowService() != nullptr; }},
        {u"land mesh", u"render layer", [] { SetLandMeshService(std::make_unique<LandRenderService>()); },
         [] { return GetLandRenderService() != nullptr; }},
        {u"emitter textures", u"render layer",
         [] { CAppBase::Get()->SetEmitterTextures(std::make_unique<CEmitterTextureMaker>()); },
         [] { return dynamic_cast<CEmitterTextureMaker*>(&CAppBase::Get()->EmitterTextures()) != nullptr; }},
        {u"viewer", u"viewer host",
         [] {
             InstallViewerService();
             // The plan lights the land with the run's sunlight colours.
             SetSkySunColoursLookup([](std::int32_t type, float light[4], float ambient[4]) {
                 // The presets are numbered 0 to 6. Type 6 passes, while 7 or -1 returns false
                 // before SunTypePreset is called, leaving both output arrays as the caller had
                 // them.
                 if (type < 0 || type > 6)
                     return false;
                 const SkySunPreset preset = SunTypePreset(type);
                 // Entry 0 of the preset is the direct light and entry 1 the ambient light. Only
                 // r, g and b are taken from them; the fourth component is set to 1 for both.
                 const SkyColour& l = preset.colours[0];
                 const SkyColour& a = preset.colours[1];
                 const float lit[4] = {l.r, l.g, l.b, 1.0f}, shade[4] = {a.r, a.g, a.b, 1.0f};
                 std::copy(lit, lit + 4, light);
                 std::copy(shade, shade + 4, ambient);
                 return true;
             });
         },
         nullptr},
        {u"wave bank", u"viewer host",
         [] {
             // Part models and train models share one sink, so the waves of both end up in the
             // same viewer bank.
             SetPartModelWaveSink(&AddWaveToViewerBank);
             SetTrainWaveSink(&AddWaveToViewerBank);
         },
         nullptr},
        {u"input devices", u"viewer host", [] { InstallInputDeviceService(); }, nullptr},
        {u"train cars", u"trains, cars and containers", [] { InstallCarServices(); },
         [] { return GetTrainCarServices().build != nullptr; }},
        {u"car drawing", u"trains, cars and containers", [] { InstallCarDrawing(); }, nullptr},
        {u"train panel", u"trains, cars and containers", [] { InstallTrainPanel(); }, nullptr},
        {u"container models", u"trains, cars and containers",
         [] {
             // As with the package manager, the list and the function that opens its dialog are
             // set together, and the test covers the list only.
             CAppBase::Get()->SetContainers(std::make_unique<CContainerList>());
             SetContainerManagerOpener(&OpenContainerManager);
         },
         [] { return dynamic_cast<CContainerList*>(&CAppBase::Get()->Containers()) != nullptr; }},
        {u"server list", u"online services",
         [] { CAppBase::Get()->SetServerList(std::make_unique<CQJ2024ServerURL>()); },
         [] { return dynamic_cast<CQJ2024ServerURL*>(&CAppBase::Get()->ServerList()) != nullptr; }},
        {u"update check", u"online services", [] { SetUpdateCheckMaker(&MakeOnlineUpdateCheck); }, nullptr},
        {u"cloud session", u"online services",
         [] {
             auto account = std::make_unique<CCloudAccount>();
             // The reference has to be taken before the move below, because account is null
             // afterwards. Moving the unique_ptr passes on ownership without relocating the
             // object, so the reference stays valid while the application object keeps the
             // account.
             CUserTrainList& trains = account->Trains();
             CAppBase::Get()->SetCloudSession(std::move(account));
             // This also fills the "user-made trains" slot, since its service is built on the
             // account's train list. That is why the row further down has a test but no step of
             // its own.
             CAppBase::Get()->SetUserTrains(std::make_unique<CUserTrainService>(trains));
         },
         [] { return dynamic_cast<CCloudAccount*>(&CAppBase::Get()->CloudSession()) != nullptr; }},
        {u"user-made trains", u"online services", nullptr,
         [] { return dynamic_cast<CUserTrainService*>(&CAppBase::Get()->UserTrains()) != nullptr; }},
        {u"object scripts", u"Python scripting", [] { InstallScripting(); }, nullptr},
        {u"the question before scripts from elsewhere run", u"window framework", [] { InstallScriptQuestion(); },
         nullptr},
        {u"object behaviours and layout commands", u"simulation runtime", [] { InstallSimRuntime(); }, nullptr},
    };
    return slots;
}

} // namespace

// Runs the steps in table order. A repeated call runs each of them again, so the steps that create
// a service hand over a fresh object each time.
void InstallServices()
{
    const std::vector<ServiceSlot>& slots = Slots();
    // Clears the marks of an earlier run and fits the list to the table, so that the indexing
    // below stays in range.
    g_installed.assign(slots.size(), false);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // The main window and the user-made trains have no step here. Their marks stay false,
        // which does no harm because both rows bring a test that is used instead.
        if (!slots[i].install)
            continue;
        slots[i].install();
        // Set only after the step has returned, so a step that throws leaves its slot marked as
        // not installed.
        g_installed[i] = true;
    }
}

// Takes a snapshot: the tests run during the call, so a slot filled later, such as the main
// window, shows up only when the function is called again.
std::vector<ServiceSlotState> ServiceSlots()
{
    std::vector<ServiceSlotState> states;
    const std::vector<ServiceSlot>& slots = Slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const ServiceSlot& slot = slots[i];
        // A row's own test takes precedence, because it looks at the slot as it is now. Otherwise
        // the mark decides, and the size check makes the answer false before the first
        // InstallServices: with an empty g_installed, even i = 0 fails 0 < 0.
        const bool filled = slot.filled ? slot.filled() : i < g_installed.size() && g_installed[i];
        states.push_back({slot.name, slot.owner, filled});
    }
    return states;
}

// Called from the start-up complete hook in main, not directly after InstallServices, because the
// main window's slot is filled by the window framework and would be reported as empty too early.
// The result is 0 when every slot is filled.
int LogEmptyServiceSlots()
{
    int empty = 0;
    for (const ServiceSlotState& s : ServiceSlots()) {
        if (s.filled)
            continue;
        BootLog().PrintW(u"service slot empty: %s (%s)", s.name.c_str(), s.owner.c_str());
        ++empty;
    }
    return empty;
}
