/*
 * Holds the single application object and the state the subsystems share through it. The
 * constructor fills every service slot with a plain default, and later setters swap in real ones,
 * so the accessors can dereference without a check. Documents come from a registered factory and
 * go into one owning list, while the current document is a plain pointer into that list and the
 * clipboard document is owned apart from it. Most setting changes go by a name or a group to the
 * settings code, which works on the shared m_settings. Emitter textures are made and deleted
 * through the texture service, so they must be released while the service that made them is
 * installed.
 */
#include "core/app/app_base.h"

#include <algorithm>
#include <cstdarg>

#include "core/base/slot_pool_blocks.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "platform/files/paths.h"
#include "platform/system/bulk_memory.h"
#include "platform/system/clock.h"
#include "platform/windows/message_box.h"

// [SECTION] Instance
namespace {

// The static is made at the first call, so no code depends on the order in which globals are
// built. It returns the owning pointer by reference because Get fills the slot and DestroyInstance
// empties it.
std::unique_ptr<CAppBase>& InstanceSlot()
{
    static std::unique_ptr<CAppBase> instance;
    return instance;
}

// Keeps the rule that a service slot is never null: a null argument is replaced with a new plain
// T. The assignment destroys the service held before, so a reference taken from an accessor must
// not be kept across a swap.
template <typename T>
void SetOrDefault(std::unique_ptr<T>& slot, std::unique_ptr<T> service)
{
    slot = service ? std::move(service) : std::make_unique<T>();
}

} // namespace

// The slot is filled only after the constructor returns, so nothing the constructor runs may call
// Get, or it would start building another object. After DestroyInstance the next call makes a
// fresh one.
CAppBase* CAppBase::Get()
{
    std::unique_ptr<CAppBase>& slot = InstanceSlot();
    if (!slot)
        slot = std::make_unique<CAppBase>();
    return slot.get();
}

// The slot is already empty when the destructor runs, so code reached from there must not expect
// Get to return the object being destroyed.
void CAppBase::DestroyInstance()
{
    InstanceSlot().reset();
}

CAppBase::CAppBase()
    : m_cloudSession(std::make_unique<CloudSessionService>()),
      m_userTrains(std::make_unique<UserTrainListService>()),
      m_containers(std::make_unique<ContainerListService>()),
      m_dialogs(std::make_unique<AppDialogService>()),
      m_textureService(std::make_unique<EmitterTextureService>()),
      m_inputDevices(std::make_unique<InputDeviceService>()),
      m_partsLibraries(std::make_unique<PartsLibraryService>()),
      m_packageManager(std::make_unique<PackageManagerService>()),
      m_serverList(std::make_unique<ServerListService>())
{
    RestartCounter();
    m_started = 1;
    // The path comes from the platform's folder and not from m_appDataFolder, which is still empty
    // at this point.
    m_history.Load(HistoryFilePath());
    m_history.SetFilePath(HistoryFilePath());
}

CAppBase::~CAppBase()
{
    // Documents are deleted by the shutdown, which runs before this; what is
    // still open here goes with the object so nothing leaks.
    DeleteAllDocuments();
    DeleteClipDocument();
    DeleteAllBrushes();
    // Members outlive the destructor's body, so the texture service is still there to take back
    // its textures.
    ReleaseViewerObjects();
    m_inputDevices->Release();
}

// [SECTION] Clock
void CAppBase::RestartCounter()
{
    m_counterFrequency = platform::PerformanceFrequency();
    // GetElapsedTime divides by this value, so it must stay above zero.
    if (m_counterFrequency <= 0)
        m_counterFrequency = 1;
    m_counterStart = platform::PerformanceCounter();
}

// Ticks since the counter start over ticks per second: 25,000,000 ticks at a frequency of
// 10,000,000 give 2.5 seconds.
double CAppBase::GetElapsedTime() const
{
    return static_cast<double>(platform::PerformanceCounter() - m_counterStart) /
           static_cast<double>(m_counterFrequency);
}

// Zero of the viewer clock is the elapsed time at this moment. RestartCounter sets the elapsed
// time back but leaves m_clockStart alone, so a viewer clock must be reset after it.
void CAppBase::ResetClock()
{
    m_clockStart = GetElapsedTime();
    m_clockTime = 0.0;
    m_clockPrevious = 0.0;
}

// The longest step of the viewer clock, in seconds. A frame that comes
// later than that after the last one (the program stalled: a first frame's
// shader builds, a busy machine, a held window) moves the clock on by this
// much only, so no train jumps past the sensors and points of a whole
// stretch of track in one step; the time of the stall is not run time.
constexpr double kLongestClockStep = 0.5;

void CAppBase::StepClock()
{
    if (m_clockPaused)
        return;
    m_clockPrevious = m_clockTime;
    m_clockTime = GetElapsedTime() - m_clockStart;
    // Example: the clock stands at 4.0 and the next step reads 14.0. The step of 10 is too long,
    // so the start moves on by 9.5 and the clock becomes 4.5. A frame 0.02 s later then reads
    // 4.52, because the lost time is now part of the start. A long pause is swallowed the same
    // way.
    if (m_clockTime - m_clockPrevious > kLongestClockStep) {
        // This must come before the next line, which overwrites the raw m_clockTime it uses.
        m_clockStart += m_clockTime - m_clockPrevious - kLongestClockStep;
        m_clockTime = m_clockPrevious + kLongestClockStep;
    }
    m_clockDelta = m_clockTime - m_clockPrevious;
}

// [SECTION] Documents
void CAppBase::SetDocumentFactory(DocumentFactory factory)
{
    m_documentFactory = std::move(factory);
}

// Shared by NewDocument and AddDocument. The cap counts the list only, so the clipboard document
// takes no place in it. The list owns the result, and callers must not delete the pointer they
// get.
CAppDocument* CAppBase::InsertNewDocument(bool newLayout)
{
    if (CountDocuments() >= kMaxDocuments || !m_documentFactory)
        return nullptr;
    CAppDocument* document = m_documentFactory();
    if (!document)
        return nullptr;
    // The document joins the list before NewLayout runs, so it can already be found there during
    // the preparation.
    document->InsertHead(&m_documents);
    if (newLayout)
        document->NewLayout();
    return document;
}

CAppDocument* CAppBase::NewDocument()
{
    return InsertNewDocument(true);
}

CAppDocument* CAppBase::AddDocument()
{
    return InsertNewDocument(false);
}

// The new document is made before the old one is deleted, so a missing or failing factory leaves
// the earlier clipboard in place.
void CAppBase::CreateClipDocument()
{
    if (!m_documentFactory)
        return;
    CAppDocument* document = m_documentFactory();
    if (!document)
        return;
    delete m_clipDocument;
    m_clipDocument = document;
    m_clipDocument->InitClipboard();
}

void CAppBase::DeleteClipDocument()
{
    delete m_clipDocument;
    m_clipDocument = nullptr;
}

CAppDocument* CAppBase::GetClipDocument() const
{
    return m_clipDocument;
}

CAppDocument* CAppBase::GetCurrentDocument() const
{
    return m_currentDocument;
}

CAppDocument* CAppBase::GetDocumentList() const
{
    return static_cast<CAppDocument*>(m_documents);
}

int CAppBase::CountDocuments() const
{
    return CLinkTree::CountChain(m_documents);
}

// Walks from the newest document and returns the first with the number, or null when there is
// none.
CAppDocument* CAppBase::FindAppDocument(int documentNumber) const
{
    for (CLinkTree* node = m_documents; node; node = node->GetNext()) {
        auto* document = static_cast<CAppDocument*>(node);
        if (document->GetDocumentNumber() == documentNumber)
            return document;
    }
    return nullptr;
}

CAppDocument* CAppBase::FindDocument(int documentNumber) const
{
    return FindAppDocument(documentNumber);
}

// A number that no open document has clears the selection.
void CAppBase::SelectDocument(int documentNumber)
{
    m_currentDocument = FindAppDocument(documentNumber);
}

void CAppBase::DeleteDocument(int documentNumber)
{
    CAppDocument* document = FindAppDocument(documentNumber);
    if (!document)
        return;
    // Cleared before the delete, so GetCurrentDocument never hands out a pointer to a deleted
    // document.
    if (document == m_currentDocument)
        m_currentDocument = nullptr;
    // Nothing here takes the node out of m_documents, so the list relies on the document's
    // destructor for that.
    delete document;
    // A closed layout's memory goes back to the system: the pool's blocks
    // only its objects used, and the heap's free pages.
    PoolGiveBackFreeBlocks();
    platform::GiveBackFreeHeap();
}

// The clipboard document is not part of the chain and stays; DeleteClipDocument ends it.
void CAppBase::DeleteAllDocuments()
{
    CLinkTree::DeleteChain(m_documents);
    m_documents = nullptr;
    m_currentDocument = nullptr;
}

// The comparison is plain text, so the same file written with other separators counts as another
// path, and an empty path matches a document whose own path is empty.
bool CAppBase::IsLayoutOpen(std::u16string_view path) const
{
    for (CLinkTree* node = m_documents; node; node = node->GetNext()) {
        if (static_cast<CAppDocument*>(node)->GetLayoutPath() == path)
            return true;
    }
    return false;
}

// [SECTION] Windows, folders and resources
void* CAppBase::MainWindowHandle()
{
    const CAppBase* app = Get();
    MainWindowService* main = app ? app->GetMainWindowService() : nullptr;
    return main ? main->GetWindowHandle() : nullptr;
}

void* CAppBase::GetInstance() const
{
    return m_mainWindow ? m_mainWindow->GetInstanceHandle() : nullptr;
}

void CAppBase::EnableMainWin(bool enable)
{
    if (m_mainWindow)
        m_mainWindow->EnableToolWindows(enable);
}

// Other modes leave the request as it is, and so does every mode while the setting is off.
void CAppBase::AutoShowToolWindow(int mode)
{
    if (!m_settings.toolsAuto)
        return;
    if (mode == 1)
        m_toolWindowRequest = false;
    else if (mode == 2 || mode == 3)
        m_toolWindowRequest = true;
}

int CAppBase::ConfirmBox(const char16_t* caption, const char16_t* format, ...)
{
    char16_t text[6144];
    va_list args;
    va_start(args, format);
    VFormatWBuf(text, std::size(text), format, args);
    va_end(args);
    // The box gets no owner window, so it would not block the program's windows by itself; they
    // are disabled by hand around it.
    EnableMainWin(false);
    const int button = platform::ShowMessageBox(nullptr, text, caption ? caption : u"", platform::MB_OKCANCEL);
    EnableMainWin(true);
    return button;
}

// The view need not end with a terminator, so it is copied to a string before the helpers read it.
// Example: "C:\maps\a.txt" becomes "C:/maps/a.txt" and is cut to "C:/maps/", while "C:/maps" only
// gains its slash.
void CAppBase::SetLastFolder(std::u16string_view path)
{
    // A folder path gains its trailing "/"; a file path (or a folder whose
    // name has a dot) is cut back to its folder.
    const std::u16string text(path);
    char16_t folder[kMaxPathChars];
    ToForwardSlashes(folder, text.c_str());
    AppendFolderSlash(folder);
    CutFileName(folder);
    m_lastFolder = folder;
}

void CAppBase::SetPythonFolders(std::u16string lib, std::u16string sitePackages)
{
    m_pythonLibFolder = std::move(lib);
    m_pythonSiteFolder = std::move(sitePackages);
}

// [SECTION] Flexible-rail clipboard
void CAppBase::CopyFlexibleHandles(float key, const Vec3d firstPair[2], const Vec3d secondPair[2])
{
    // Only differences are kept, so the shape can be put down anywhere. With P0 to P3 at x = 10,
    // 13, 20 and 27 the kept values are 3, 10 and 14. From a new P0 at 100 they give P1 = 103, P2
    // = 110 and P3 = 117; the last is measured from P1, so P1 must be worked out first.
    auto minus = [](const Vec3d& a, const Vec3d& b) { return Vec3d{a.x - b.x, a.y - b.y, a.z - b.z}; };
    m_flexClip[0] = minus(firstPair[1], firstPair[0]);
    m_flexClip[1] = minus(secondPair[0], firstPair[0]);
    m_flexClip[2] = minus(secondPair[1], firstPair[1]);
    m_flexClipKey = key;
    m_flexClipFull = true;
}

bool CAppBase::PasteFlexibleHandles(float key, Vec3d& firstOffset, Vec3d secondOffsets[2]) const
{
    // The full flag is needed because the key starts at 0, which a part's key could equal. On
    // false the outputs are left untouched.
    if (!m_flexClipFull || key != m_flexClipKey)
        return false;
    firstOffset = m_flexClip[0];
    secondOffsets[0] = m_flexClip[1];
    secondOffsets[1] = m_flexClip[2];
    return true;
}

// [SECTION] Viewer objects
const char16_t* CAppBase::EmitterTextureName(int index)
{
    // The position in this table is the texture index used by CreateViewerObjects and
    // GetEmitterTexture, so reordering the names changes which picture an index gives.
    static constexpr const char16_t* kNames[kEmitterTextureCount] = {
        u"emit_yuki",   u"emit_ame",  u"emit_fire",   u"emit_smokeB", u"emit_smokeA",
        u"emit_hanabi", u"emit_taki", u"emit_smokeW", u"emit_takiB",
    };
    if (index < 0 || index >= kEmitterTextureCount)
        return nullptr;
    return kNames[index];
}

void CAppBase::CreateViewerObjects(RenderDeviceHandle device)
{
    m_renderDevice = device;
    // Textures of an earlier run that was never released would leak.
    ReleaseViewerObjects();
    // Every slot starts as null, so one whose resource is missing or whose texture cannot be made
    // reads as empty.
    m_emitterTextures.assign(kEmitterTextureCount, nullptr);
    for (int i = 0; i < kEmitterTextureCount; ++i) {
        std::uint64_t size = 0;
        const std::uint8_t* data = m_resource.GetData(EmitterTextureName(i), &size);
        // The number passed to the service is one above the slot: slot 0 passes 1 and slot 8
        // passes 9.
        if (data)
            m_emitterTextures[static_cast<size_t>(i)] = m_textureService->CreateTexture(device, i + 1, data, size);
    }
}

// Nulling the slots makes a second call harmless, which matters because both CreateViewerObjects
// and the destructor call this.
void CAppBase::ReleaseViewerObjects()
{
    for (RenderTextureHandle& texture : m_emitterTextures) {
        if (texture)
            m_textureService->DeleteTexture(texture);
        texture = nullptr;
    }
}

RenderTextureHandle CAppBase::GetEmitterTexture(int index) const
{
    // The bound is the vector's size and not the constant, since the vector is empty until
    // CreateViewerObjects has run.
    if (index < 0 || static_cast<size_t>(index) >= m_emitterTextures.size())
        return nullptr;
    return m_emitterTextures[static_cast<size_t>(index)];
}

// [SECTION] Settings
void CAppBase::LoadSettings()
{
    LoadAppSettings(m_settings);
    // The tool mode and layer are members of this class and not part of m_settings, so loading the
    // settings does not set them.
    ResetBrushToolState();
}

namespace {
void ClampColour(float rgba[4])
{
    for (int i = 0; i < 4; ++i)
        rgba[i] = std::clamp(rgba[i], 0.0f, 1.0f);
}
} // namespace

// Makes one setter per line; the switch is handed on as the number 1 or 0. The string is the
// setting's key, so its spelling must stay as it is.
#define SWITCH_SETTER(Function, name)                          \
    void CAppBase::Function(bool on)                           \
    {                                                          \
        SetAppSettingNumber(m_settings, name, on ? 1.0 : 0.0); \
    }
// The keys do not follow the function names: SetDataLabelNoRotate(true), for one, passes 1 under
// "dl_rot".
SWITCH_SETTER(SetToolsAuto, u"fToolsAuto")
SWITCH_SETTER(SetGuiFontMono, u"guifontmono")
SWITCH_SETTER(SetAtsLog, u"atslog")
SWITCH_SETTER(SetSyncFrame, u"syncframe")
SWITCH_SETTER(SetPasteScroll, u"paste_scroll")
SWITCH_SETTER(SetPosAi, u"pos_ai")
SWITCH_SETTER(SetMakeName, u"makename")
SWITCH_SETTER(SetCenterZoom, u"center_zoom")
SWITCH_SETTER(SetDragPalletOff, u"DragPalletOff")
SWITCH_SETTER(SetTestMarker, u"testmarker")
SWITCH_SETTER(SetTestPowerLine, u"testpowerline")
SWITCH_SETTER(SetAutTitle, u"auttitle")
SWITCH_SETTER(SetViewInitMax, u"viewinitmax")
SWITCH_SETTER(SetViewMultiMon, u"viewmultimon")
SWITCH_SETTER(SetViewSMOff, u"viewSMoff")
SWITCH_SETTER(SetViewKeyHorizontal, u"viewKeyHorizontal")
SWITCH_SETTER(SetScriptAlwaysTrust, u"ScriptAlwaysTrust")
SWITCH_SETTER(SetSvgDispId, u"svgdispid")
SWITCH_SETTER(SetSvgDispRail, u"svgdisprail")
SWITCH_SETTER(SetSvgDispStr, u"svgdispstr")
SWITCH_SETTER(SetSvgLongName, u"svglongname")
SWITCH_SETTER(SetSvgDispOs, u"svgdispos")
SWITCH_SETTER(SetSvgDispLabel, u"svgdisplabel")
SWITCH_SETTER(SetSvgDispLine, u"svgdispline")
SWITCH_SETTER(SetDataLabelNoRotate, u"dl_rot")
SWITCH_SETTER(SetDispNameTrain, u"di_train")
SWITCH_SETTER(SetDispNameRail, u"di_rail")
SWITCH_SETTER(SetDispNameSignal, u"di_signal")
SWITCH_SETTER(SetDispNameCross, u"di_cross")
SWITCH_SETTER(SetDispNameSystem, u"di_system")
SWITCH_SETTER(SetDispNameStruct, u"di_struct")
#undef SWITCH_SETTER

#define NUMBER_SETTER(Function, Type, name)           \
    void CAppBase::Function(Type value)               \
    {                                                 \
        SetAppSettingNumber(m_settings, name, value); \
    }
NUMBER_SETTER(SetGridStep, double, u"gridstep")
NUMBER_SETTER(SetMiniBoxSize, float, u"miniboxsize")
NUMBER_SETTER(SetGuiFontSize, int, u"guifontsize")
NUMBER_SETTER(SetSlantStep, double, u"slantstep")
NUMBER_SETTER(SetPalPartsMode, int, u"palpartsmode")
NUMBER_SETTER(SetContSort, int, u"contsort")
NUMBER_SETTER(SetScrollParam, int, u"scroll_param")
NUMBER_SETTER(SetScEditColor, int, u"SCEDITColor")
NUMBER_SETTER(SetSvgZoom, int, u"svgzoom")
NUMBER_SETTER(SetViewFlick, double, u"view_flick")
NUMBER_SETTER(SetViewDrag, double, u"view_drag")
NUMBER_SETTER(SetSearchDataId, int, u"search_dataid")
NUMBER_SETTER(SetSearchDataType, int, u"search_datatype")
#undef NUMBER_SETTER

void CAppBase::SetRenderSize(int mode)
{
    SetAppSettingNumber(m_settings, u"rendersize", mode);
    // The scale is derived from the stored member and not from the argument, so it fits whatever
    // value was kept. It has to follow the store.
    m_settings.renderScale = RenderScaleForMode(m_settings.renderSize);
}

void CAppBase::SetSearchDataName(std::u16string_view name)
{
    // The cut is made before the name is kept, so the value in memory and the written one agree.
    m_settings.searchDataName = name.substr(0, Utf16CutLength(name, kSearchDataNameMax));
    WriteAppSettingGroup(SettingGroup::Search, m_settings);
}

// Clamping comes first, so the caller's array, the member and the stored group hold the same
// colour. The other two label colours work alike.
void CAppBase::SetDataLabelColorAct(float rgba[4])
{
    ClampColour(rgba);
    std::copy(rgba, rgba + 4, m_settings.dataLabelColorAct.begin());
    SaveDataLabelSettings();
}

void CAppBase::SetDataLabelColorName(float rgba[4])
{
    ClampColour(rgba);
    std::copy(rgba, rgba + 4, m_settings.dataLabelColorName.begin());
    SaveDataLabelSettings();
}

void CAppBase::SetDataLabelColorPier(float rgba[4])
{
    ClampColour(rgba);
    std::copy(rgba, rgba + 4, m_settings.dataLabelColorPier.begin());
    SaveDataLabelSettings();
}

void CAppBase::ResetDataLabelColors()
{
    // Takes the defaults from the settings table, so a Float row added to this group is reset here
    // as well. Such a row must carry a float& accessor, because std::get asks for exactly that
    // type.
    for (const SettingDef& def : AppSettingTable()) {
        if (def.group == SettingGroup::DataLabel && def.form == SettingForm::Float)
            std::get<float& (*)(CAppSettings&)>(def.member)(m_settings) = static_cast<float>(def.defaultNumber);
    }
    // Not a Float row, so the loop does not reach it.
    m_settings.dataLabelNoRotate = false;
    SaveDataLabelSettings();
}

void CAppBase::SaveDataLabelSettings()
{
    WriteAppSettingGroup(SettingGroup::DataLabel, m_settings);
}

// Sets the members directly and writes the group once, where the six setters would each handle
// their own setting.
void CAppBase::ResetDataLabelKinds()
{
    m_settings.dispNameTrain = m_settings.dispNameRail = m_settings.dispNameSignal = true;
    m_settings.dispNameCross = m_settings.dispNameSystem = m_settings.dispNameStruct = true;
    SaveDispNameFlags();
}

void CAppBase::SaveDispNameFlags()
{
    WriteAppSettingGroup(SettingGroup::DispName, m_settings);
}

bool CAppBase::SetKasenColor(int index, const float rgba[4])
{
    // Callers pass the index of a table row; anything else would write past
    // the colours.
    if (index < 0 || index >= static_cast<int>(m_settings.kasenColor.size()))
        return false;
    // The components are stored as given, without the clamping of the label colours, so the range
    // is up to the caller.
    std::copy(rgba, rgba + 4, m_settings.kasenColor[static_cast<size_t>(index)].begin());
    SaveKasenColors();
    return true;
}

bool CAppBase::SetKasenJointColor(int index, const float rgba[4])
{
    // Checked against the joint table's own size, which is smaller: index 2 is valid for
    // SetKasenColor but refused here.
    if (index < 0 || index >= static_cast<int>(m_settings.kasenJointColor.size()))
        return false;
    std::copy(rgba, rgba + 4, m_settings.kasenJointColor[static_cast<size_t>(index)].begin());
    SaveKasenColors();
    return true;
}

void CAppBase::SaveKasenColors()
{
    WriteAppSettingGroup(SettingGroup::KasenColour, m_settings);
}

void CAppBase::SaveDispMoveWin()
{
    // Writes this one row only, and nothing when the table has no such name.
    if (const SettingDef* def = FindAppSetting(u"DispMoveWin"))
        WriteAppSetting(*def, m_settings);
}

// [SECTION] Recent layouts
std::u16string CAppBase::HistoryFilePath()
{
    return platform::AppDataFolder() + u"/oteran/kzrqj/QJhistory.his";
}

void CAppBase::BuildStatisticsText(std::u16string& text)
{
    text = u"統計情報\r\n\r\n";
    // The cast matches the count to %d, since a variable argument list does no conversion to the
    // type the format expects.
    text += FormatW(u"車輌 %d\r\n", static_cast<int>(m_partsLibraries->CountTrainParts()));
    text += FormatW(u"建物レール %d\r\n", static_cast<int>(m_partsLibraries->CountStructureParts()));
}

bool CAppBase::RunHistoryDialog(char16_t* buffer, int bufferLength)
{
    std::u16string path;
    // The buffer is checked first, so no dialog opens when its answer could not be returned. On
    // false the buffer is untouched.
    if (!buffer || bufferLength <= 0 || !m_dialogs->RunHistoryDialog(m_history, path))
        return false;
    // One place is kept for the terminator: a buffer of 10 takes at most 9 characters.
    const size_t count = std::min(path.size(), static_cast<size_t>(bufferLength - 1));
    std::copy_n(path.data(), count, buffer);
    buffer[count] = u'\0';
    return true;
}

// [SECTION] Services of higher subsystems
void CAppBase::SetDialogs(std::unique_ptr<AppDialogService> service)
{
    SetOrDefault(m_dialogs, std::move(service));
}

// Swap the service only while no emitter textures exist, because ReleaseViewerObjects gives the
// handles to whichever service is installed then.
void CAppBase::SetEmitterTextures(std::unique_ptr<EmitterTextureService> service)
{
    SetOrDefault(m_textureService, std::move(service));
}

void CAppBase::SetInputDevices(std::unique_ptr<InputDeviceService> service)
{
    SetOrDefault(m_inputDevices, std::move(service));
}

void CAppBase::SetContainers(std::unique_ptr<ContainerListService> service)
{
    SetOrDefault(m_containers, std::move(service));
}

void CAppBase::SetPartsLibraries(std::unique_ptr<PartsLibraryService> service)
{
    SetOrDefault(m_partsLibraries, std::move(service));
}

void CAppBase::SetServerList(std::unique_ptr<ServerListService> service)
{
    SetOrDefault(m_serverList, std::move(service));
}

void CAppBase::SetPackageManager(std::unique_ptr<PackageManagerService> service)
{
    SetOrDefault(m_packageManager, std::move(service));
}

void CAppBase::SetCloudSession(std::unique_ptr<CloudSessionService> service)
{
    SetOrDefault(m_cloudSession, std::move(service));
}

void CAppBase::SetUserTrains(std::unique_ptr<UserTrainListService> service)
{
    SetOrDefault(m_userTrains, std::move(service));
}

// Defaults of the services whose answers are not a plain "nothing".
bool AppDialogService::RunHistoryDialog(const CLayoutHistory&, std::u16string&)
{
    // Reads like a cancelled dialog, so CAppBase::RunHistoryDialog also returns false.
    return false;
}

bool AppDialogService::ChooseOpenFile(const OpenFileDialogRequest&, std::u16string&)
{
    return false;
}

// A null texture leaves the slot empty, and ReleaseViewerObjects skips empty slots.
RenderTextureHandle EmitterTextureService::CreateTexture(RenderDeviceHandle, int, const std::uint8_t*, std::uint64_t)
{
    return nullptr;
}

// Nothing to free, as the default CreateTexture makes nothing.
void EmitterTextureService::DeleteTexture(RenderTextureHandle)
{
}
