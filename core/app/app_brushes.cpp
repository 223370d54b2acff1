// CAppBase: the land brush presets, their file "brushQJ4.dat" and the brush
// settings.
#include "core/app/app_base.h"

#include <algorithm>
#include <vector>

#include "core/app/land_brush.h"
#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/io/file_replace.h"
#include "core/text/ui_text.h"
#include "platform/files/paths.h"

namespace {

// Records of the presets file around each brush's own records.
enum BrushFileTag : std::uint32_t {
    kTagFileHeader = 0x100, // 6000, next id, current id, 0, 0, 0
    kTagPreset = 0x101,     // preset id; the brush's records follow
    kTagFileEnd = 0x1ff,
};
constexpr std::int32_t kBrushFileVersion = 6000;

// UI text 301, the title of the picture dialog.
constexpr int kPictureDialogTitle = 301;

// The shutdown replaces a damaged presets file: a copy of it stays.
void KeepDamagedBrushFile(std::u16string_view path)
{
    const std::u16string file(path);
    if (KeepDamagedCopy(file))
        BootLog().PrintW(u"damaged brush presets file kept as %s.damaged", file.c_str());
}

} // namespace

std::u16string CAppBase::BrushFilePath()
{
    return platform::AppDataFolder() + u"/oteran/kzrqj/brushQJ4.dat";
}

CLandBrush* CAppBase::GetBrushList() const
{
    return static_cast<CLandBrush*>(m_brushes);
}

int CAppBase::CountBrushes() const
{
    return CLinkTree::CountChain(m_brushes);
}

void CAppBase::DeleteAllBrushes()
{
    CLinkTree::DeleteChain(m_brushes);
    m_brushes = nullptr;
}

// [SECTION] Start-up and shutdown
void CAppBase::InitBrushes()
{
    m_currentBrushId = 0;
    const std::u16string path = BrushFilePath();
    if (FileExists(path.c_str()))
        LoadBrushFile(path);
    if (m_brushes)
        return;
    if (CLandBrush* brush = AddBrush())
        brush->MakeCircle(40.0f, 1.0f, 30.0f);
    if (CLandBrush* brush = AddBrush())
        brush->MakeSquare(80.0f, 1.0f, 60.0f);
    if (CLandBrush* brush = AddBrush())
        brush->MakeFractal(120.0f, 1.0f, 6);
}

void CAppBase::SaveBrushes()
{
    m_brushFileWrite = FileWrite::None;
    if (m_brushes)
        m_brushFileWrite = SaveBrushFile(BrushFilePath()) == S_OK ? FileWrite::Written : FileWrite::Failed;
    DeleteAllBrushes();
}

// [SECTION] The presets file
HRESULT CAppBase::LoadBrushFile(std::u16string_view path)
{
    CDiskFile file;
    if (file.Open(path, CDiskFile::kModeBinary) != S_OK)
        return E_FAIL;
    CChunkRecord record;
    // Every pass consumes a record, so the loop ends with the file at the
    // latest (a read past the end gives tag 0).
    for (;;) {
        const std::uint32_t tag = record.Read(file);
        switch (tag) {
        case kTagFileEnd:
            file.Close();
            return S_OK;
        case kTagFileHeader:
            record.GetInt(); // the version is not checked
            m_nextBrushId = record.GetInt();
            m_currentBrushId = record.GetInt();
            break;
        case kTagPreset: {
            record.GetInt(); // the brush's own record carries its id
            auto* brush = new CLandBrush();
            if (brush->Load(file) != S_OK) {
                delete brush;
                BootLog().PrintW(u"brush presets file damaged after %d presets: %s", CountBrushes(),
                                 std::u16string(path).c_str());
                file.Close();
                KeepDamagedBrushFile(path);
                return E_FAIL;
            }
            brush->InsertTail(&m_brushes);
            break;
        }
        case 0:
            BootLog().PrintW(u"brush presets file ends early after %d presets: %s", CountBrushes(),
                             std::u16string(path).c_str());
            file.Close();
            KeepDamagedBrushFile(path);
            return E_FAIL;
        default:
            break; // records of later versions are skipped
        }
    }
}

HRESULT CAppBase::SaveBrushFile(std::u16string_view path) const
{
    // The presets replace the old file only when complete: a full disk or a
    // crash keeps the old presets.
    const std::u16string target(path);
    const bool saved = WriteFileReplacing(target, [&](CDiskFile& file) {
        CChunkRecord record;
        record.Begin(kTagFileHeader);
        record.PutInt(kBrushFileVersion);
        record.PutInt(m_nextBrushId);
        record.PutInt(m_currentBrushId);
        record.PutInt(0);
        record.PutInt(0);
        record.PutInt(0);
        bool written = record.Write(file) >= 0;
        for (CLinkTree* node = m_brushes; node && written; node = node->GetNext()) {
            const auto* brush = static_cast<const CLandBrush*>(node);
            record.Begin(kTagPreset);
            record.PutInt(brush->GetId());
            written = record.Write(file) >= 0 && brush->Save(file) == S_OK;
        }
        record.Begin(kTagFileEnd);
        return written && record.Write(file) >= 0;
    });
    if (!saved) {
        BootLog().PrintW(u"brush presets file not written: %s", target.c_str());
        return E_FAIL;
    }
    return S_OK;
}

// [SECTION] The list
CLandBrush* CAppBase::AddBrush()
{
    if (CountBrushes() >= kMaxBrushes)
        return nullptr;
    auto* brush = new CLandBrush();
    brush->SetId(m_nextBrushId++);
    brush->InsertTail(&m_brushes);
    m_currentBrushId = brush->GetId();
    return brush;
}

void CAppBase::DeleteCurrentBrush()
{
    if (CountBrushes() == 1)
        return;
    // The id stays: no preset is current until one is selected.
    delete GetCurrentBrush();
}

bool CAppBase::SelectBrush(int id)
{
    for (CLinkTree* node = m_brushes; node; node = node->GetNext()) {
        if (static_cast<CLandBrush*>(node)->GetId() == id) {
            m_currentBrushId = id;
            return true;
        }
    }
    return false;
}

CLandBrush* CAppBase::GetCurrentBrush() const
{
    for (CLinkTree* node = m_brushes; node; node = node->GetNext()) {
        auto* brush = static_cast<CLandBrush*>(node);
        if (brush->GetId() == m_currentBrushId)
            return brush;
    }
    return nullptr;
}

bool CAppBase::LoadBrushPicture(CLandBrush* brush)
{
    if (!brush)
        return false;
    OpenFileDialogRequest request;
    request.owner = m_mainWindow ? m_mainWindow->GetWindowHandle() : nullptr;
    request.filterName = u"image file(*.png;*.bmp;*.jpg)";
    request.filterPattern = u"*.png;*.bmp;*.jpg";
    if (kPictureDialogTitle < static_cast<int>(UiTextW.size()))
        request.title = UiTextW[kPictureDialogTitle];
    request.initialFolder = m_lastFolder;
    std::u16string path;
    if (!m_dialogs->ChooseOpenFile(request, path))
        return false;

    std::vector<std::uint8_t> bytes;
    if (!LoadFileBytes(path.c_str(), bytes) ||
        CGPicture::DetectImageType(bytes.data(), bytes.size()) == kImageTypeUnknown)
        return false;
    // A picture that does not decode, or is too large for a brush, must not
    // turn the preset into an empty brush.
    CGPicture picture;
    if (picture.LoadFromMemory(bytes.data(), bytes.size()) != S_OK || !picture.HasPixels() ||
        brush->MakeFromPicture(&picture) != S_OK) {
        BootLog().PrintW(u"brush picture refused (%d x %d): %s", picture.GetWidth(), picture.GetHeight(), path.c_str());
        return false;
    }
    return true;
}

// [SECTION] Settings
void CAppBase::ResetBrushToolState()
{
    m_brushToolMode = 0;
    m_brushLayer = 0;
    m_newBrushSize = 60.0f;
    m_newBrushInnerSize = 40.0f;
    m_newBrushStrength = 1.0f;
}

void CAppBase::LoadBrushSettings()
{
    ResetBrushToolState();
    LoadAppSettingGroup(SettingGroup::Brush, m_settings);
}

void CAppBase::SaveBrushSettings()
{
    WriteAppSettingGroup(SettingGroup::Brush, m_settings);
}

void CAppBase::SetBrushLayer(int layer)
{
    m_brushLayer = std::clamp(layer, 0, 3);
    SaveBrushSettings();
}

#define BRUSH_SETTER(Function, Type, name)            \
    void CAppBase::Function(Type value)               \
    {                                                 \
        SetAppSettingNumber(m_settings, name, value); \
    }
BRUSH_SETTER(SetBrushHighPower, float, u"brush_high_power")
BRUSH_SETTER(SetBrushRoughPower, float, u"brush_rough_power")
BRUSH_SETTER(SetBrushSmoothPower, float, u"brush_smooth_power")
BRUSH_SETTER(SetBrushFlatPower, float, u"brush_flat_power")
BRUSH_SETTER(SetBrushFlatLevel, float, u"brush_flat_level")
BRUSH_SETTER(SetBrushTexPower, float, u"brush_tex_power")
BRUSH_SETTER(SetBrushTexRandMode, int, u"brush_tex_randmode")
BRUSH_SETTER(SetBrushAlphaPower, float, u"brush_alpha_power")
BRUSH_SETTER(SetBrushAlphaErase, bool, u"brush_alpha_erase")
BRUSH_SETTER(SetBrushMultiLayer, bool, u"brush_multilayer")
#undef BRUSH_SETTER

// The switch is stored first so that the level's write takes both.
void CAppBase::SetBrushHighLimit(bool on, float level)
{
    m_settings.brushHighOn = on;
    SetAppSettingNumber(m_settings, u"brush_hlevel", level);
}

void CAppBase::SetBrushLowLimit(bool on, float level)
{
    m_settings.brushLowOn = on;
    SetAppSettingNumber(m_settings, u"brush_llevel", level);
}

void CAppBase::SetBrushRoughLand(bool on, float level)
{
    m_settings.brushRoughOn = on;
    SetAppSettingNumber(m_settings, u"brush_rlevel", level);
}
