#pragma once
// The layout's sky: two sky images blended by a factor, two cloud layers,
// weather, sunlight and sun position, fog, bloom, Doppler strength and the
// underground shadow switch. The images live in the document's system
// resource list; the settings change through undoable setters and are
// stored in the layout file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/result.h"

class CChunkRecord;
class CDiskFile;
class CKZRDocument;
class COptionResourceList;
struct UndoRecord;

// Chunk tags of the sky section.
enum SkyDomeTag : std::uint32_t {
    kSkyBegin = 0x30001,
    kSkyName = 0x30004,
    kSkySun = 0x30005,
    kSkyWeather = 0x30006,
    kSkyFactors = 0x30007,
    kSkyLayerOpacity = 0x30008,
    kSkyShadow = 0x30009,
    kSkySound = 0x30010,
    kSkyRawPicture0 = 0x30030,
    kSkyRawPicture1 = 0x30031,
    kSkyRawCloud0 = 0x30040,
    kSkyRawCloud1 = 0x30041,
    kSkyCloudLayer = 0x30050,
    kSkyEnd = 0x300FF,
};

// Ids of the sky's items in the system resource list.
enum SkyResourceId : std::int32_t {
    kSkyRawPictureId = 100,   // 100, 101: raw pixels
    kCloudRawPictureId = 200, // 200, 201
    kSkyFileId = 1100,        // 1100, 1101: encoded image files
    kCloudFileId = 1200,      // 1200, 1201
};

// The pictures the sky's panel shows (thumbnails, the sun dial), kept by the
// window framework's GUI textures. The framework hands its service in at
// start-up; until then no picture is made and nothing is drawn.
class SkyPictureService {
public:
    virtual ~SkyPictureService() = default;
    // A new empty picture; null without pictures. It lives as long as the
    // program.
    virtual void* CreatePicture() { return nullptr; }
    // Raw rows: 8 bits grey, 24 bits RGB or 32 bits RGBA.
    virtual void SetPixels(void* picture, const void* pixels, std::size_t byteCount, int bitsPerPixel, int width,
                           int height, bool alpha, int displayWidth, int displayHeight)
    {
    }
    // An encoded image file's bytes (PNG, JPEG, BMP, GIF).
    virtual void LoadImage(void* picture, const void* bytes, std::size_t length, int displayWidth, int displayHeight) {}
    // The GUI's texture id of the picture, and its shown size; null (and no
    // size) while the picture is empty.
    virtual void* GetTextureId(void* picture, int& width, int& height) { return nullptr; }
    // Drawn at its size with a half-transparent white border.
    virtual void Draw(void* picture) {}
};
// A null service puts the plain default back.
void SetSkyPictureService(std::unique_ptr<SkyPictureService> service);
SkyPictureService& SkyPictures();

// The colours of a sunlight type: the sun's light and the ambient. The run's
// sky owns the table of types and installs its lookup at start-up; without
// it (or for a type it does not know) the sky lights with white and a grey
// ambient.
using SkySunColoursLookup = bool (*)(std::int32_t type, float light[4], float ambient[4]);
// Null puts the plain default back.
void SetSkySunColoursLookup(SkySunColoursLookup lookup);

struct SkyCloudLayer {
    bool display = false;
    std::int32_t blend = 0; // 0 add, 1 subtract, 2 alpha
};

class CSkyDome {
public:
    static constexpr int kNameUnits = 48;

    CSkyDome() = default;
    CSkyDome(const CSkyDome&) = delete;
    CSkyDome& operator=(const CSkyDome&) = delete;

    // Binds the document and puts the program's default sky and cloud
    // pictures into its system resource list. 0.
    HRESULT InitForDocument(CKZRDocument* document);
    CKZRDocument* GetDocument() const { return m_document; }
    // Every setting back to its default (the document binding stays).
    void ResetSettings();

    // [SECTION] Undoable setters
    void SetFactors(float skyBlend, float cloudOpacity);
    void SetCloudLayerOpacity(int layer, float value);
    void SetCloudDisplay(int layer, bool on);
    void SetCloudBlend(int layer, std::int32_t mode);
    void SetWeather(std::int32_t value);
    void SetFogType(std::int32_t value);
    void SetFogStrength(float value);
    void SetSunlightType(std::int32_t value);
    void SetSunLongitude(float value);
    void SetSunLatitude(float value);
    // x, y in -1..1 from the dial's centre.
    void SetSunFromDial(float x, float y);
    void SetBloom(float value);
    void SetDoppler(float value);
    void SetFixedShadow(bool on);

    bool ApplyUndo(const UndoRecord& record);

    // [SECTION] Images
    HRESULT LoadSkyImage(int index, const std::u16string& path);
    HRESULT LoadCloudImage(int index, const std::u16string& path);
    // which: 0, 1 sky images; 2, 3 cloud images.
    HRESULT ChooseImage(void* owner, int which);
    // The panel's thumbnails from the system resource list: the raw picture
    // item when there is one, else the image file item.
    void RefreshSkyThumbnail(int index);
    void RefreshCloudThumbnail(int index);
    void RefreshThumbnails();
    // Sky 0, sky 1, cloud 0, cloud 1 (null without pictures).
    void* GetThumbnail(int which) const { return m_thumbnails[which & 3]; }

    // [SECTION] Settings panel (sky_dome_panel.cpp)
    // Drawn with Dear ImGui inside the caller's window.
    void DrawPanel();
    // The sun dial at the cursor (140 x 140, centre 70, radius 68) with the
    // sun marker; a click within 68 pixels of the centre in both axes sets
    // the sun. Nothing without the dial picture.
    void DrawSunDial();
    // A click (dx, dy) pixels from the dial's centre: within 68 pixels in
    // both axes the sun is set from it (SetSunFromDial) and true comes back.
    bool ClickSunDial(float dx, float dy);

    // [SECTION] Sun light
    // The sun's direction (toward the sun, from its longitude and latitude),
    // its light colour and the ambient colour from the current settings.
    void UpdateSunLight();
    const float* GetLightDirection() const { return m_lightDirection; }
    const float* GetLightColour() const { return m_lightColour; }
    const float* GetAmbientColour() const { return m_ambientColour; }

    // [SECTION] Layout file
    HRESULT Save(CDiskFile& file) const;
    bool LoadChunk(CChunkRecord& record);
    // The sky records of the older layout stream, from just after their
    // block head up to the end record 0x30002. 0, or -1 (one log line) when
    // the stream ends first or a length cannot be right.
    int LoadOlder(CDiskFile& file);

    // [SECTION] Fields
    const std::u16string GetName() const { return std::u16string(m_name, NameLength()); }
    void SetNameRaw(const std::u16string& name);
    const SkyCloudLayer& GetCloudLayer(int layer) const { return m_cloud[layer & 1]; }
    float GetSkyBlend() const { return m_skyBlend; }
    float GetCloudOpacity() const { return m_cloudOpacity; }
    float GetCloudLayerOpacity(int layer) const { return m_layerOpacity[layer & 1]; }
    std::int32_t GetWeather() const { return m_weather; }
    std::int32_t GetFogType() const { return m_fogType; }
    float GetFogStrength() const { return m_fogStrength; }
    std::int32_t GetSunlightType() const { return m_sunlightType; }
    float GetSunLongitude() const { return m_sunLongitude; }
    float GetSunLatitude() const { return m_sunLatitude; }
    float GetBloom() const { return m_bloom; }
    float GetDoppler() const { return m_doppler; }
    bool GetFixedShadow() const { return m_fixedShadow; }

private:
    std::size_t NameLength() const;
    COptionResourceList* SystemResources() const;
    void PushFactor();
    void PushCloud();
    void PushWeather();
    void PushSun();
    void PushSound();
    // Stores a raw picture chunk's pixels as item `rawId` named `name`,
    // dropping the file item `fileId`.
    void ReadRawPicture(CChunkRecord& record, std::int32_t rawId, std::int32_t fileId, const char16_t* name);
    // An older picture block after two skipped int32: stored as raw item
    // `rawId` (reused when present); the package image `entry` comes back
    // as file item `fileId`.
    bool ReadOlderImage(CDiskFile& file, std::int32_t rawId, const char16_t* name, const char16_t* entry,
                        std::int32_t fileId, const char16_t* fileName);
    HRESULT LoadImageFile(std::int32_t rawId, std::int32_t fileId, const char16_t* name, const std::u16string& path);

    CKZRDocument* m_document = nullptr;
    char16_t m_name[kNameUnits] = {};
    SkyCloudLayer m_cloud[2];
    float m_skyBlend = 0.0f;
    float m_cloudOpacity = 0.5f;
    float m_layerOpacity[2] = {1.0f, 1.0f};
    // Carried by the factor undo record; no setter changes it.
    std::uint8_t m_factorTail = 0;
    std::int32_t m_weather = 0;
    std::int32_t m_fogType = 0;
    float m_fogStrength = 1.0f;
    std::int32_t m_sunlightType = 0;
    float m_sunLongitude = 120.0f;
    float m_sunLatitude = 48.0f;
    float m_bloom = 1.0f;
    float m_doppler = 1.0f;
    bool m_fixedShadow = false;
    // Sky 0, sky 1, cloud 0, cloud 1; the sun marker and the dial's base.
    void* m_thumbnails[4] = {};
    void* m_sunMarker = nullptr;
    void* m_dialBase = nullptr;
    // The panel slider being dragged: one undo group per drag.
    unsigned m_dragItem = 0;
    // The sun light of the last UpdateSunLight.
    float m_lightDirection[3] = {0.0f, 1.0f, 0.0f};
    float m_lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_ambientColour[4] = {0.3f, 0.3f, 0.3f, 1.0f};
};
