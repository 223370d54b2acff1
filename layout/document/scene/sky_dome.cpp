/*
 * Keeps the sky's settings, changes them with undo, holds its images as items of the document's
 * system resource list and moves both in and out of layout files. InitForDocument comes first:
 * without a document the setters return at once and no resource list is found. A setter opens an
 * undo group, pushes the old values as one record and then assigns; ApplyUndo puts such a record
 * back. Each image slot has a raw-pixel id and an encoded-file id, and the thumbnails are rebuilt
 * from whichever item is there, raw first. Loading writes the fields directly, without undo or
 * clamping. The light vectors follow the settings only when UpdateSunLight is called.
 */
#include "layout/document/scene/sky_dome.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/store/resource_package.h"
#include "layout/document/core/document.h"
#include "layout/document/undo/document_undo.h"
#include "layout/objects/base/file/older_records.h"
#include "layout/objects/base/models/layout_resources.h"

namespace {
// Undo group ids. Setters that push the same record type share one id, so SetBloom and
// SetFixedShadow use the sun's group because their values travel in the sun record.
constexpr std::int32_t kGroupFactors = 6;
constexpr std::int32_t kGroupWeather = 7;
constexpr std::int32_t kGroupSun = 8;
constexpr std::int32_t kGroupCloud = 10;
constexpr std::int32_t kGroupSound = 11;

// Raw pictures of older writers: sizes beyond these are damage.
constexpr std::int32_t kMaxRawPictureSide = 16384;

float Clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// Adds a picture of the program's resource package as an encoded image item.
void AddPackageImage(COptionResourceList& list, const char16_t* entry, std::int32_t id, const char16_t* name)
{
    // A missing or empty entry leaves the list as it was. There is no search for an item that
    // already has the id, so a caller replacing an image has to remove the old one first.
    std::uint64_t size = 0;
    const std::uint8_t* bytes = CAppBase::Get()->GetResource()->GetData(entry, &size);
    if (!bytes || size == 0)
        return;
    // The item is in the list before it has content, so a failed fill has to take it out again;
    // otherwise FindById could come upon an empty image.
    COptionResource* item = list.AddNew();
    if (item->CreateFromBytes(id, name, kResourcePng, bytes, static_cast<std::size_t>(size)) != S_OK)
        DestroyItemPointer(item);
}
} // namespace

namespace {
// The slot is built on first use, so it works whatever the order in which static objects start. It
// never holds null: it begins with the plain service, and SetSkyPictureService swaps a null for a
// new plain one.
std::unique_ptr<SkyPictureService>& SkyPictureSlot()
{
    static std::unique_ptr<SkyPictureService> service = std::make_unique<SkyPictureService>();
    return service;
}

// A picture of the program's resource package; null when it is missing.
void* PackagePicture(const char16_t* entry)
{
    std::uint64_t size = 0;
    // Unlike AddPackageImage, this also copes with a program object that does not exist yet. Null
    // comes back as well when the service makes no pictures, as the plain one does.
    CAResource* package = CAppBase::Get() ? CAppBase::Get()->GetResource() : nullptr;
    const std::uint8_t* bytes = package ? package->GetData(entry, &size) : nullptr;
    if (!bytes || size == 0)
        return nullptr;
    void* picture = SkyPictures().CreatePicture();
    if (picture)
        SkyPictures().LoadImage(picture, bytes, static_cast<std::size_t>(size), 0, 0);
    return picture;
}
} // namespace

// Destroys the former service, so it belongs before any sky makes its pictures: a CSkyDome keeps
// the handles it has and would pass them on to the new service.
void SetSkyPictureService(std::unique_ptr<SkyPictureService> service)
{
    SkyPictureSlot() = service ? std::move(service) : std::make_unique<SkyPictureService>();
}

// The reference holds until the next SetSkyPictureService; fetch it anew for each use, as the code
// here does, rather than keeping it.
SkyPictureService& SkyPictures()
{
    return *SkyPictureSlot();
}

void CSkyDome::RefreshSkyThumbnail(int index)
{
    // Only the lowest bit counts, so any index lands on slot 0 or 1.
    index &= 1;
    COptionResourceList* list = SystemResources();
    if (!list)
        return;
    // The picture is made once and then refilled, so a handle given out by GetThumbnail stays the
    // same. If none could be made, the next refresh tries again.
    if (!m_thumbnails[index])
        m_thumbnails[index] = SkyPictures().CreatePicture();
    if (!m_thumbnails[index])
        return;
    // The raw item wins over the file item. Code that stores a new file image must therefore
    // remove the raw one, or the old picture would go on showing. With neither item the thumbnail
    // keeps its former content.
    if (const COptionResource* raw = list->FindById(kSkyRawPictureId + index))
        SkyPictures().SetPixels(m_thumbnails[index], raw->data.data(), raw->data.size(), raw->bitsPerPixel, raw->width,
                                raw->height, raw->bitsPerPixel == 32, 206, 52);
    else if (const COptionResource* file = list->FindById(kSkyFileId + index))
        SkyPictures().LoadImage(m_thumbnails[index], file->data.data(), file->data.size(), 206, 52);
}

void CSkyDome::RefreshCloudThumbnail(int index)
{
    index &= 1;
    COptionResourceList* list = SystemResources();
    // Clouds follow the two skies in the shared array, so cloud 1 is entry 3. The reference lets
    // the creation below store straight into that entry.
    void*& thumbnail = m_thumbnails[2 + index];
    if (!list)
        return;
    if (!thumbnail)
        thumbnail = SkyPictures().CreatePicture();
    if (!thumbnail)
        return;
    if (const COptionResource* raw = list->FindById(kCloudRawPictureId + index))
        SkyPictures().SetPixels(thumbnail, raw->data.data(), raw->data.size(), raw->bitsPerPixel, raw->width,
                                raw->height, raw->bitsPerPixel == 32, 64, 64);
    else if (const COptionResource* file = list->FindById(kCloudFileId + index))
        SkyPictures().LoadImage(thumbnail, file->data.data(), file->data.size(), 64, 64);
}

void CSkyDome::RefreshThumbnails()
{
    for (int i = 0; i < 2; ++i) {
        RefreshSkyThumbnail(i);
        RefreshCloudThumbnail(i);
    }
}

HRESULT CSkyDome::InitForDocument(CKZRDocument* document)
{
    // Has to be set before SystemResources is asked for the list, which it takes from this
    // document.
    m_document = document;
    // The dial pictures do not depend on the document, so a later call for another document keeps
    // those already made.
    if (!m_sunMarker)
        m_sunMarker = PackagePicture(u"SUNGUI_SUN");
    if (!m_dialBase)
        m_dialBase = PackagePicture(u"SUNGUI_BASE");
    if (COptionResourceList* list = SystemResources()) {
        // Both slots of a kind start with the same package picture. The list is expected not to
        // hold these four ids yet, since AddPackageImage does not look for them.
        AddPackageImage(*list, u"SKYTEX_SKY", kSkyFileId, u"skypng0");
        AddPackageImage(*list, u"SKYTEX_SKY", kSkyFileId + 1, u"skypng1");
        AddPackageImage(*list, u"SKYTEX_CLOUD", kCloudFileId, u"cloudpng0");
        AddPackageImage(*list, u"SKYTEX_CLOUD", kCloudFileId + 1, u"cloudpng1");
    }
    RefreshThumbnails();
    return S_OK;
}

namespace {

// One lookup for the whole program, shared by all CSkyDome objects.
SkySunColoursLookup g_sunColours = nullptr;

} // namespace

void SetSkySunColoursLookup(SkySunColoursLookup lookup)
{
    g_sunColours = lookup;
}

void CSkyDome::UpdateSunLight()
{
    // Longitude turns around the vertical y axis and latitude lifts from the horizon, which gives
    // a vector of length 1. The defaults 120 and 48 give about (-0.33, 0.74, 0.58). A latitude
    // above 90 makes cos(lat) negative, so the sun passes the zenith and comes down on the
    // opposite side.
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    // Angles from a layout file are not range checked on loading; a NaN or infinite one counts as
    // 0 here so that it cannot spread into the light direction.
    const double lon = (std::isfinite(m_sunLongitude) ? m_sunLongitude : 0.0) * kRadians;
    const double lat = (std::isfinite(m_sunLatitude) ? m_sunLatitude : 0.0) * kRadians;
    m_lightDirection[0] = float(std::cos(lat) * std::cos(lon));
    m_lightDirection[1] = float(std::sin(lat));
    m_lightDirection[2] = float(std::cos(lat) * std::sin(lon));
    // The lookup fills local arrays, so one that returns false after writing some values leaves
    // the members untouched.
    float light[4], ambient[4];
    if (g_sunColours && g_sunColours(m_sunlightType, light, ambient)) {
        std::copy(light, light + 4, m_lightColour);
        std::copy(ambient, ambient + 4, m_ambientColour);
        return;
    }
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, grey[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    std::copy(white, white + 4, m_lightColour);
    std::copy(grey, grey + 4, m_ambientColour);
}

void CSkyDome::ResetSettings()
{
    // A fresh object supplies the defaults, so most of them are kept only in the class's member
    // initialisers. Nothing is pushed for undo, and the pictures and the computed light stay as
    // they are.
    CSkyDome defaults;
    std::memset(m_name, 0, sizeof m_name);
    m_cloud[0] = m_cloud[1] = SkyCloudLayer{};
    m_skyBlend = defaults.m_skyBlend;
    m_cloudOpacity = defaults.m_cloudOpacity;
    // The layer opacities, the factor tail and the fixed shadow are reset with literals; when
    // their initialisers in the class change, these have to change too.
    m_layerOpacity[0] = m_layerOpacity[1] = 1.0f;
    m_factorTail = 0;
    m_weather = defaults.m_weather;
    m_fogType = defaults.m_fogType;
    m_fogStrength = defaults.m_fogStrength;
    m_sunlightType = defaults.m_sunlightType;
    m_sunLongitude = defaults.m_sunLongitude;
    m_sunLatitude = defaults.m_sunLatitude;
    m_bloom = defaults.m_bloom;
    m_doppler = defaults.m_doppler;
    m_fixedShadow = false;
}

COptionResourceList* CSkyDome::SystemResources() const
{
    return m_document ? &m_document->SystemResources() : nullptr;
}

std::size_t CSkyDome::NameLength() const
{
    // A name of 48 units fills the array and leaves no terminating zero, so m_name must be read
    // through this length and not as a zero-terminated string.
    std::size_t n = 0;
    while (n < kNameUnits && m_name[n])
        ++n;
    return n;
}

void CSkyDome::SetNameRaw(const std::u16string& name)
{
    // Clearing first keeps the tail of a longer former name out of the file, since Save writes the
    // whole array. Names beyond 48 units are cut: of 60 units the first 48 stay.
    std::memset(m_name, 0, sizeof m_name);
    std::memcpy(m_name, name.data(), std::min<std::size_t>(name.size(), kNameUnits) * sizeof(char16_t));
}

// [SECTION] Undo records

void CSkyDome::PushFactor()
{
    // Takes the values as they are now, so a setter must call it before assigning, and only after
    // checking m_document, which is used here without a test. The record carries every value of
    // its group, so one type serves all the setters of that group.
    KZRSKYDOMEUndoInfo_FACTOR record{};
    record.skyBlend = m_skyBlend;
    record.cloudOpacity = m_cloudOpacity;
    record.layerOpacity[0] = m_layerOpacity[0];
    record.layerOpacity[1] = m_layerOpacity[1];
    record.following = m_factorTail;
    m_document->Undo().Push(kUndoKindSky, 0, record);
}

void CSkyDome::PushCloud()
{
    KZRSKYDOMEUndoInfo_PARAMCLOUD record{};
    record.shown[0] = m_cloud[0].display ? 1 : 0;
    record.shown[1] = m_cloud[1].display ? 1 : 0;
    record.blend[0] = m_cloud[0].blend;
    record.blend[1] = m_cloud[1].blend;
    m_document->Undo().Push(kUndoKindSky, 0, record);
}

void CSkyDome::PushWeather()
{
    KZRSKYDOMEUndoInfo_WEATHER record{};
    record.weather = m_weather;
    record.fogType = m_fogType;
    record.fogPower = m_fogStrength;
    m_document->Undo().Push(kUndoKindSky, 0, record);
}

// Carries bloom and the shadow switch besides the sun's own values; a new setting of this group
// must be added here and in ApplyUndo, or undo would not bring it back.
void CSkyDome::PushSun()
{
    KZRSKYDOMEUndoInfo_SUN record{};
    record.sunlightType = m_sunlightType;
    record.longitude = m_sunLongitude;
    record.latitude = m_sunLatitude;
    record.bloom = m_bloom;
    record.fixedUndergroundShadow = m_fixedShadow ? 1 : 0;
    m_document->Undo().Push(kUndoKindSky, 0, record);
}

void CSkyDome::PushSound()
{
    KZRSKYDOMEUndoInfo_SOUND record{};
    record.doppler = m_doppler;
    m_document->Undo().Push(kUndoKindSky, 0, record);
}

bool CSkyDome::ApplyUndo(const UndoRecord& record)
{
    // The record types are tried in turn until Get accepts one, and false means that none fitted.
    // The stored values go back as they are, with no new undo record. After a sun record the light
    // still has to be renewed with UpdateSunLight.
    if (KZRSKYDOMEUndoInfo_NAME name{}; record.Get(name)) {
        std::memcpy(m_name, name.name, sizeof m_name);
        return true;
    }
    if (KZRSKYDOMEUndoInfo_FACTOR factor{}; record.Get(factor)) {
        m_skyBlend = factor.skyBlend;
        m_cloudOpacity = factor.cloudOpacity;
        m_layerOpacity[0] = factor.layerOpacity[0];
        m_layerOpacity[1] = factor.layerOpacity[1];
        m_factorTail = factor.following;
        return true;
    }
    if (KZRSKYDOMEUndoInfo_PARAMCLOUD cloud{}; record.Get(cloud)) {
        for (int i = 0; i < 2; ++i) {
            m_cloud[i].display = cloud.shown[i] != 0;
            m_cloud[i].blend = cloud.blend[i];
        }
        return true;
    }
    if (KZRSKYDOMEUndoInfo_WEATHER weather{}; record.Get(weather)) {
        m_weather = weather.weather;
        m_fogType = weather.fogType;
        m_fogStrength = weather.fogPower;
        return true;
    }
    if (KZRSKYDOMEUndoInfo_SUN sun{}; record.Get(sun)) {
        m_sunlightType = sun.sunlightType;
        m_sunLongitude = sun.longitude;
        m_sunLatitude = sun.latitude;
        m_bloom = sun.bloom;
        m_fixedShadow = sun.fixedUndergroundShadow != 0;
        return true;
    }
    if (KZRSKYDOMEUndoInfo_SOUND sound{}; record.Get(sound)) {
        m_doppler = sound.doppler;
        return true;
    }
    return false;
}

// [SECTION] Setters

void CSkyDome::SetFactors(float skyBlend, float cloudOpacity)
{
    // There is no comparison with the current values, so each call with a document pushes a
    // record, even when nothing changes.
    if (!m_document)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupFactors);
    PushFactor();
    m_skyBlend = Clamp01(skyBlend);
    m_cloudOpacity = Clamp01(cloudOpacity);
}

void CSkyDome::SetCloudLayerOpacity(int layer, float value)
{
    if (!m_document || layer < 0 || layer > 1)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupFactors);
    PushFactor();
    m_layerOpacity[layer] = Clamp01(value);
}

void CSkyDome::SetCloudDisplay(int layer, bool on)
{
    // Layers other than 0 and 1 are ignored. The test for an unchanged value stands before the
    // undo scope, so setting what is already set records nothing.
    if (!m_document || layer < 0 || layer > 1 || m_cloud[layer].display == on)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupCloud);
    PushCloud();
    m_cloud[layer].display = on;
}

void CSkyDome::SetCloudBlend(int layer, std::int32_t mode)
{
    if (!m_document || layer < 0 || layer > 1 || m_cloud[layer].blend == mode)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupCloud);
    PushCloud();
    m_cloud[layer].blend = mode;
}

void CSkyDome::SetWeather(std::int32_t value)
{
    if (!m_document || m_weather == value)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupWeather);
    PushWeather();
    m_weather = value;
}

void CSkyDome::SetFogType(std::int32_t value)
{
    if (!m_document || m_fogType == value)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupWeather);
    PushWeather();
    m_fogType = value;
}

void CSkyDome::SetFogStrength(float value)
{
    // Clamping comes before the comparison: asking for 1.5 while the strength is 1.0 compares 1.0
    // with 1.0 and records nothing.
    value = Clamp01(value);
    if (!m_document || m_fogStrength == value)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupWeather);
    PushWeather();
    m_fogStrength = value;
}

void CSkyDome::SetSunlightType(std::int32_t value)
{
    if (!m_document || m_sunlightType == value)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupSun);
    PushSun();
    m_sunlightType = value;
}

void CSkyDome::SetSunLongitude(float value)
{
    value = std::clamp(value, -180.0f, 180.0f);
    if (!m_document || m_sunLongitude == value)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupSun);
    PushSun();
    m_sunLongitude = value;
}

void CSkyDome::SetSunLatitude(float value)
{
    // The range reaches 180, not 90, so the sun can be moved over the zenith and down the other
    // side without changing the longitude.
    value = std::clamp(value, 0.0f, 180.0f);
    if (!m_document || m_sunLatitude == value)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupSun);
    PushSun();
    m_sunLatitude = value;
}

void CSkyDome::SetSunFromDial(float x, float y)
{
    if (!m_document)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupSun);
    PushSun();
    // The dial is the sky seen from above, with the zenith at the centre and the horizon on the
    // rim. The distance d is cos(latitude), which makes x and y the x and z of the direction that
    // UpdateSunLight computes.
    const float d = std::sqrt(x * x + y * y);
    if (d == 0.0f) {
        m_sunLatitude = 90.0f;
        m_sunLongitude = 0.0f;
    } else if (d <= 1.0f) {
        // 57.29578 turns radians into degrees. The point (0, 0.5) gives acos(0.5) = 60 degrees of
        // latitude and a longitude of 90. Past the rim acos has no result, so d above 1 leaves
        // both angles as they were.
        m_sunLatitude = std::acos(d) * 57.29578f;
        m_sunLongitude = std::atan2(y, x) * 57.29578f;
    }
}

bool CSkyDome::ClickSunDial(float dx, float dy)
{
    constexpr float kRadius = 68.0f;
    // The test is on a square, so its corners lie outside the dial's circle; a click there returns
    // true but moves nothing. Written with a negation, it also turns NaN away.
    if (!(std::fabs(dx) <= kRadius && std::fabs(dy) <= kRadius))
        return false;
    // Pixels become fractions of the radius: a click 34 pixels to the right is x = 0.5, which puts
    // the latitude at 60 and the longitude at 0.
    SetSunFromDial(dx / kRadius, dy / kRadius);
    return true;
}

void CSkyDome::SetBloom(float value)
{
    value = Clamp01(value);
    if (!m_document || m_bloom == value)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupSun);
    PushSun();
    m_bloom = value;
}

void CSkyDome::SetDoppler(float value)
{
    value = Clamp01(value);
    if (!m_document || m_doppler == value)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupSound);
    PushSound();
    m_doppler = value;
}

void CSkyDome::SetFixedShadow(bool on)
{
    if (!m_document)
        return;
    CUndoGroupScope group(&m_document->Undo(), kGroupSun);
    PushSun();
    m_fixedShadow = on;
}

// [SECTION] Images

HRESULT CSkyDome::LoadImageFile(std::int32_t rawId, std::int32_t fileId, const char16_t* name,
                                const std::u16string& path)
{
    // Replaces the image of one slot, whichever of its two ids holds it now. Every failure returns
    // before the old items are touched, and the change leaves no undo record.
    COptionResourceList* list = SystemResources();
    if (!list)
        return E_FAIL;
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes = LoadFileBuffer(path.c_str(), size);
    if (!bytes)
        return E_FAIL;
    // A file that is no picture would replace a working sky image with one
    // that cannot be shown: it is refused and the old images stay.
    CGPicture probe;
    if (probe.LoadFromMemory(bytes.get(), size) != S_OK || !probe.HasPixels()) {
        BootLog().PrintW(u"sky: not a readable image, kept the old one [%s]", path.c_str());
        return E_FAIL;
    }
    // The old items must be looked up before the new one is added, because the new one gets the
    // same file id and a later search could return it instead.
    COptionResource* oldRaw = list->FindById(rawId);
    COptionResource* oldFile = list->FindById(fileId);
    COptionResource* item = list->AddNew();
    // The file's bytes are kept encoded as they were read. The kind is kResourcePng for every
    // file, including the BMP and JPEG files that ChooseImage offers.
    if (item->CreateFromBytes(fileId, name, kResourcePng, bytes.get(), size) != S_OK) {
        DestroyItemPointer(item);
        return E_FAIL;
    }
    // The raw item has to go along with the old file item, because the thumbnails prefer raw
    // pixels and would not show the new image.
    DestroyItemPointer(oldRaw);
    DestroyItemPointer(oldFile);
    return S_OK;
}

HRESULT CSkyDome::LoadSkyImage(int index, const std::u16string& path)
{
    // An index out of range is moved to the nearest sky slot here, while LoadCloudImage refuses
    // it.
    index = std::clamp(index, 0, 1);
    if (LoadImageFile(kSkyRawPictureId + index, kSkyFileId + index, u"skyjpeg", path) != S_OK)
        return E_FAIL;
    RefreshSkyThumbnail(index);
    return S_OK;
}

HRESULT CSkyDome::LoadCloudImage(int index, const std::u16string& path)
{
    if (index < 0 || index > 1)
        return E_FAIL;
    if (LoadImageFile(kCloudRawPictureId + index, kCloudFileId + index, u"cloudjpeg", path) != S_OK)
        return E_FAIL;
    RefreshCloudThumbnail(index);
    return S_OK;
}

HRESULT CSkyDome::ChooseImage(void* owner, int which)
{
    OpenFileDialogRequest request;
    request.owner = owner;
    request.filterName = u"image file(*.png;*.bmp;*.jpg)";
    request.filterPattern = u"*.png;*.bmp;*.jpg";
    request.title = u"テクスチャー画像";
    CAppBase* app = CAppBase::Get();
    request.initialFolder = app->GetLastFolder();
    std::u16string path;
    // A cancelled dialog returns E_FAIL just like an unreadable image, so the caller cannot tell
    // the two apart by the result.
    if (!app->Dialogs().ChooseOpenFile(request, path))
        return E_FAIL;
    app->SetLastFolder(path);
    // The cloud numbers are shifted down by two: 3 becomes cloud 1.
    return which < 2 ? LoadSkyImage(which, path) : LoadCloudImage(which - 2, path);
}

// [SECTION] Layout file

HRESULT CSkyDome::Save(CDiskFile& file) const
{
    // One record object is refilled for each chunk. The order of the Put calls is the file format
    // and must match the Get calls in LoadChunk. The first failed write ends the save, with the
    // earlier chunks already written. The images are not written here.
    CChunkRecord record;
    auto write = [&]() { return record.Write(file) >= 0; };
    record.Begin(kSkyBegin);
    if (!write())
        return E_FAIL;
    record.Begin(kSkyName);
    // Always the full 48 units, 96 bytes, with zeros after a shorter name.
    record.PutBytes(m_name, static_cast<std::int32_t>(sizeof m_name));
    if (!write())
        return E_FAIL;
    record.Begin(kSkySun);
    record.PutInt(m_sunlightType);
    record.PutFloat(m_sunLongitude);
    record.PutFloat(m_sunLatitude);
    if (!write())
        return E_FAIL;
    record.Begin(kSkyWeather);
    record.PutInt(m_weather);
    record.PutInt(m_fogType);
    record.PutFloat(m_fogStrength);
    if (!write())
        return E_FAIL;
    record.Begin(kSkyFactors);
    // Bloom is stored with the blend factors, although for undo it belongs to the sun.
    record.PutFloat(m_bloom);
    record.PutFloat(m_skyBlend);
    record.PutFloat(m_cloudOpacity);
    if (!write())
        return E_FAIL;
    record.Begin(kSkyLayerOpacity);
    record.PutFloat(m_layerOpacity[0]);
    record.PutFloat(m_layerOpacity[1]);
    if (!write())
        return E_FAIL;
    record.Begin(kSkySound);
    record.PutFloat(m_doppler);
    // Two fixed values that LoadChunk does not read back; they are part of the chunk's length in
    // the file.
    record.PutFloat(400.0f);
    record.PutFloat(400.0f);
    if (!write())
        return E_FAIL;
    record.Begin(kSkyShadow);
    record.PutBool(m_fixedShadow);
    // Only the first switch of this chunk carries a setting. The other four values are constants,
    // and loading passes over them.
    record.PutBool(false);
    record.PutBool(false);
    record.PutInt(0);
    record.PutInt(0);
    if (!write())
        return E_FAIL;
    for (int layer = 0; layer < 2; ++layer) {
        record.Begin(kSkyCloudLayer);
        // The layer number travels with its values, so loading does not depend on the order of the
        // two chunks.
        record.PutInt(layer);
        record.PutInt(m_cloud[layer].blend);
        record.PutBool(m_cloud[layer].display);
        if (!write())
            return E_FAIL;
    }
    record.Begin(kSkyEnd);
    return write() ? S_OK : E_FAIL;
}

void CSkyDome::ReadRawPicture(CChunkRecord& record, std::int32_t rawId, std::int32_t fileId, const char16_t* name)
{
    // Brings a picture stored as plain pixels into the resource list. All checks come before the
    // list is changed, so a refused picture leaves the slot's present image in place.
    const std::int32_t width = record.GetInt();
    const std::int32_t height = record.GetInt();
    const std::int32_t bits = record.GetInt();
    COptionResourceList* list = SystemResources();
    if (record.IsReadPastEnd() || !list)
        return;
    // Sizes from the file decide an allocation: they must be sane, and the
    // block must hold every pixel of the picture.
    if (width <= 0 || height <= 0 || width > kMaxRawPictureSide || height > kMaxRawPictureSide ||
        (bits != 24 && bits != 32)) {
        BootLog().Print("sky: raw picture %dx%d with %d bits refused", width, height, bits);
        return;
    }
    const std::size_t before = record.GetRemaining();
    // The buffer is as large as the rest of the record, so the block cannot ask for more memory
    // than the record really has.
    std::vector<std::uint8_t> block(before);
    if (before < 4 || !record.GetBytes(block.data(), block.size())) {
        BootLog().Print("sky: raw picture block longer than its record");
        return;
    }
    // The pixel bytes are what GetBytes consumed, less four bytes that are not pixels: 100
    // remaining before and 0 after give 96.
    const std::size_t length = before - record.GetRemaining() - 4;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and round up
    // to 16. The arithmetic is in size_t, and with the side limit the largest picture comes to 1
    // GiB.
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits / 8) + 3) &
                               ~std::size_t{3};
    CGPicture picture;
    // The first comparison stops a picture with too little data before Create allocates its
    // pixels. The last one uses the created picture's own size, because that is the number of
    // bytes copied below.
    if (stride * static_cast<std::size_t>(height) > length || picture.Create(width, height, bits) != S_OK ||
        picture.GetByteSize() > length) {
        BootLog().Print("sky: raw picture %dx%d holds %zu bytes, too few", width, height, length);
        return;
    }
    std::memcpy(picture.GetPixels(), block.data(), picture.GetByteSize());
    // The file has red and blue in the opposite order to the RGB rows that
    // SkyPictureService::SetPixels takes.
    picture.SwapRedBlue();
    if (COptionResource* file = list->FindById(fileId))
        DestroyItemPointer(file);
    // An existing raw item is filled again instead of adding a second one under the same id; the
    // file item has been dropped, so the slot has one source.
    COptionResource* item = list->FindById(rawId);
    if (!item)
        item = list->AddNew();
    item->CreateFromPicture(rawId, name, picture);
}

bool CSkyDome::LoadChunk(CChunkRecord& record)
{
    // False means only that the tag is not one of the sky's; a known chunk returns true even when
    // its picture was refused. Values are taken as they stand, so code using them cannot count on
    // the setters' ranges.
    switch (record.GetTag()) {
    case kSkyBegin:
        return true;
    case kSkyName:
        record.GetBytes(m_name, sizeof m_name);
        return true;
    case kSkySun:
        m_sunlightType = record.GetInt();
        m_sunLongitude = record.GetFloat();
        m_sunLatitude = record.GetFloat();
        return true;
    case kSkyWeather:
        m_weather = record.GetInt();
        m_fogType = record.GetInt();
        m_fogStrength = record.GetFloat();
        return true;
    case kSkyFactors:
        m_bloom = record.GetFloat();
        m_skyBlend = record.GetFloat();
        m_cloudOpacity = record.GetFloat();
        return true;
    case kSkyLayerOpacity:
        m_layerOpacity[0] = record.GetFloat();
        m_layerOpacity[1] = record.GetFloat();
        return true;
    case kSkyShadow:
        m_fixedShadow = record.GetBool();
        return true;
    case kSkySound:
        m_doppler = record.GetFloat();
        return true;
    case kSkyCloudLayer: {
        const std::int32_t layer = record.GetInt();
        const std::int32_t blend = record.GetInt();
        const bool display = record.GetBool();
        // Only two layers exist; another index must not reach other fields.
        if (layer == 0 || layer == 1) {
            m_cloud[layer].blend = blend;
            m_cloud[layer].display = display;
        }
        return true;
    }
    case kSkyRawPicture0:
    case kSkyRawPicture1: {
        // The two tags are consecutive, so their difference is the slot: 0x30031 - 0x30030 = 1.
        const int index = static_cast<int>(record.GetTag() - kSkyRawPicture0);
        ReadRawPicture(record, kSkyRawPictureId + index, kSkyFileId + index, u"skypic");
        return true;
    }
    case kSkyRawCloud0:
    case kSkyRawCloud1: {
        const int index = static_cast<int>(record.GetTag() - kSkyRawCloud0);
        // This chunk also holds the layer's blend and display ahead of the picture. They must be
        // read first, or ReadRawPicture would take them for the width and height.
        m_cloud[index].blend = record.GetInt();
        m_cloud[index].display = record.GetBool();
        ReadRawPicture(record, kCloudRawPictureId + index, kCloudFileId + index, u"cloudpic");
        return true;
    }
    case kSkyEnd:
        // The thumbnails are renewed once, when all the pictures of the section have arrived.
        RefreshThumbnails();
        return true;
    default:
        return false;
    }
}

// [SECTION] Older layout stream

bool CSkyDome::ReadOlderImage(CDiskFile& file, std::int32_t rawId, const char16_t* name, const char16_t* entry,
                              std::int32_t fileId, const char16_t* fileName)
{
    // The picture is read before the list is asked for, so the stream moves past the block even
    // without a document. False means only that the picture could not be read.
    file.ReadInt();
    file.ReadInt();
    CGPicture picture;
    if (!ReadOldPicture(file, picture))
        return false;
    COptionResourceList* list = SystemResources();
    if (!list)
        return true;
    COptionResource* item = list->FindById(rawId);
    if (!item)
        item = list->AddNew();
    item->CreateFromPicture(rawId, name, picture);
    // The old file item must go before the package image is added, as AddPackageImage would put a
    // second item beside it. LoadOlder passes the file id of slot 1 here, so the older format's
    // single picture fills slot 0 and slot 1 gets the default.
    DestroyItemPointer(list->FindById(fileId));
    AddPackageImage(*list, entry, fileId, fileName);
    return true;
}

int CSkyDome::LoadOlder(CDiskFile& file)
{
    std::vector<std::uint8_t> payload;
    for (;;) {
        OlderRecordHead head;
        // On a broken stream the settings read so far stay in place, and the thumbnails are not
        // renewed.
        if (!ReadOlderHead(file, head)) {
            BootLog().Print("sky: older records end at offset %lld without their end record",
                            static_cast<long long>(file.Tell()));
            return -1;
        }
        // These numbers are not SkyDomeTag values, although some coincide: 0x30008 is a picture
        // here but the layer opacities there. Do not replace them with the enum's names.
        switch (head.tag) {
        case 0x30002:
            RefreshThumbnails();
            // No older record read here carries layer opacities, so both layers get full opacity
            // whatever was set before.
            m_layerOpacity[0] = 1.0f;
            m_layerOpacity[1] = 1.0f;
            return 0;
        case 0x30008:
            // The picture block follows its head whatever its length field says.
            ReadOlderImage(file, kSkyRawPictureId, u"skypic", u"SKYTEX_SKY", kSkyFileId + 1, u"skypng1");
            continue;
        case 0x30009:
            ReadOlderImage(file, kCloudRawPictureId, u"cloudpic", u"SKYTEX_CLOUD", kCloudFileId + 1, u"cloudpng1");
            continue;
        default:
            // This break leaves only the switch and goes on to the payload, while the picture
            // cases continue with the next head because they have already read their own data.
            break;
        }
        // The payload is read before the tag is looked up, so an unknown record is stepped over
        // and the next head is found where it should be.
        if (!ReadOlderPayload(file, head, payload, "sky"))
            return -1;
        // Each value record must hold what is read from it.
        static constexpr struct {
            std::uint32_t tag;
            // The least number of bytes the switch below reads, such as 12 for an int and two
            // floats; a longer record is accepted. A new tag needs a row here as well as a case
            // there, since tags missing from the table are skipped.
            std::size_t size;
        } kSizes[] = {{0x30005, 12}, {0x30006, 4}, {0x30007, 4}, {0x3000A, 4}, {0x3000B, 4},
                      {0x30010, 4},  {0x30021, 2}, {0x30022, 4}, {0x30023, 4}};
        bool known = false;
        bool fits = true;
        for (const auto& entry : kSizes) {
            if (entry.tag == head.tag) {
                known = true;
                fits = payload.size() >= entry.size;
            }
        }
        if (!known)
            continue;
        if (!fits) {
            BootLog().Print("sky: older record 0x%X at offset %lld is too short (%d bytes); skipped", head.tag,
                            static_cast<long long>(head.offset), head.size);
            continue;
        }
        OlderBytes in(payload);
        switch (head.tag) {
        case 0x30005:
            m_sunlightType = in.Int();
            m_sunLongitude = in.Float();
            m_sunLatitude = in.Float();
            break;
        case 0x30006:
            m_weather = in.Int();
            break;
        case 0x30007:
            m_fogType = in.Int();
            break;
        case 0x3000A:
            // The older records describe one cloud layer only; layer 1 keeps the values it has.
            m_cloud[0].display = in.Int() != 0;
            break;
        case 0x3000B:
            m_cloud[0].blend = in.Int();
            break;
        case 0x30010:
            // Stored as an integer in this format, so 1 becomes 1.0. The bloom record below is
            // converted the same way.
            m_doppler = static_cast<float>(in.Int());
            break;
        case 0x30021:
            // The length is counted in 16-bit units: a payload of 20 bytes gives 10, and an odd
            // last byte is left out. The limit keeps the text within the name's 48 units.
            SetNameRaw(in.Text(std::min<std::size_t>(kNameUnits, payload.size() / 2)));
            break;
        case 0x30022:
            m_fogStrength = in.Float();
            break;
        case 0x30023:
            m_bloom = static_cast<float>(in.Int());
            break;
        default:
            break;
        }
    }
}
