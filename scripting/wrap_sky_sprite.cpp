// The sky and sprite classes of kzrapi. The sky forwards to the run's sky
// with the script's values limited or ignored; a sprite keeps its quad's
// corners, texture rectangle, colour and transforms until SetSprite builds
// the quad and hands it to the viewer's sprite.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>

#include "layout/document/document.h"
#include "layout/objects/base/layout_resources.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "render/image_atlas.h"
#include "render/texture.h"
#include "scripting/script_runtime.h"
#include "scripting/wrap_bindings.h"
#include "viewer/script_sprite.h"
#include "viewer/view_sky.h"

namespace py = pybind11;

namespace {

// Limits to lo..hi; a NaN takes lo.
double Limit(double value, double lo, double hi)
{
    // The NaN test is needed because std::clamp compares, and every comparison with NaN is false,
    // so it would hand the NaN on. Limit(1.7, 0.0, 1.0) gives 1.0, and an infinity gives the
    // nearer end.
    return std::isnan(value) ? lo : std::clamp(value, lo, hi);
}

void SkyError(const char* method, const char* reason)
{
    LogScriptMethod("KZRSky", 0, method, reason);
}

void SpriteError(const char* method, const char* reason)
{
    LogScriptMethod("Sprite", 0, method, reason);
}

// The sky is not reached through the wrapper, so the document is asked for first: a wrapper
// without one raises UnboundWrapperError before anything is changed.
CViewSky& Sky(pyKZRSky& w)
{
    w.Document();
    return GetViewSky();
}

// Loads a sky (cloud = false) or cloud image; the error line names the
// method.
template <class Key>
bool LoadImage(pyKZRSky& w, bool cloud, int layer, const Key& key)
{
    CViewSky& sky = Sky(w);
    // The layer goes on unchecked, unlike in the Reset methods. Whatever makes the load fail, the
    // script gets false and the same "error res" line.
    const bool loaded = cloud ? sky.LoadCloudImage(layer, key) : sky.LoadSkyImage(layer, key);
    if (!loaded)
        SkyError(cloud ? "LoadCloudImage" : "LoadSkyImage", "error res");
    return loaded;
}

// Keeps an empty name ("no tag") apart from a name that does not load ("error res").
bool LoadImageByName(pyKZRSky& w, bool cloud, int layer, const std::string& name)
{
    // Called only for its check, so an unbound wrapper raises even when the name is empty.
    Sky(w);
    if (name.empty()) {
        SkyError(cloud ? "LoadCloudImage" : "LoadSkyImage", "no tag");
        return false;
    }
    return LoadImage(w, cloud, layer, platform::Utf8ToUtf16(name));
}

// A train's resource list by the train's id in the run's train list.
COptionResourceList* TrainResources(std::int32_t trainId)
{
    // Only live trains count, so the id of a train without cars gives null. The pointer leads into
    // the train itself and is meant for the current call only.
    CKZRSYSTrain* train = FindRunTrain(trainId);
    return train ? &train->resources : nullptr;
}

// The outcome of a load: false with the method's error line.
bool Loaded(bool ok, const char* method)
{
    // Passes the result through unchanged, so a binding can return the load call directly and
    // still get its log line.
    if (!ok)
        SpriteError(method, "error res");
    return ok;
}

} // namespace

// Sky() calls this before each use of the sky, which makes it the one place where an unbound sky
// wrapper is caught.
CKZRDocument& pyKZRSky::Document() const
{
    if (!m_document)
        throw UnboundWrapperError();
    return *m_document;
}

// The methods that need the viewer's sprite go through here, so an unbound wrapper raises an error
// instead of following a null pointer.
CKZRSprite& pyKZRSprite::Sprite() const
{
    if (!m_sprite)
        throw UnboundWrapperError();
    return *m_sprite;
}

// Hands out the kept object itself, not a copy, so what a script stores in it is there at the next
// call.
py::object pyKZRSprite::GetDict() const
{
    if (!m_dict)
        throw UnboundWrapperError();
    return m_dict;
}

// With no flag set the corners of SetPos are used as they are. With any flag set they are ignored:
// a rectangle at the origin is zoomed, rotated and moved, in that order, whatever the order of the
// script's calls. Size 100 by 50, zoom 2 by 2 and translate (10, 20) give the corners (10, 20),
// (210, 20), (10, 120) and (210, 120).
void pyKZRSprite::BuildQuad(float corners[8]) const
{
    if (flags == 0) {
        std::copy(pos, pos + 8, corners);
        return;
    }
    // Without SetOrg the size comes from the texture rectangle: a uv of 32, 0, 96, 48 makes a quad
    // of 64 by 48.
    const float w = (flags & kFlagSize) ? size[0] : uv[2] - uv[0];
    const float h = (flags & kFlagSize) ? size[1] : uv[3] - uv[1];
    // Corner order is (0, 0), (w, 0), (0, h), (w, h): row by row, not round the edge. Corners
    // given to SetPos reach the sprite through the same four places.
    float p[8] = {0.0f, 0.0f, w, 0.0f, 0.0f, h, w, h};
    // Scales about the origin, so the first corner stays at (0, 0).
    if (flags & kFlagZoom)
        for (int i = 0; i < 4; ++i) {
            p[2 * i] *= zoom[0];
            p[2 * i + 1] *= zoom[1];
        }
    if (flags & kFlagRotate) {
        // Degrees to radians, the factor being pi / 180: 90 becomes about 1.5708.
        const float a = rotate[0] * 0.017453292f;
        const float c = std::cos(a), s = std::sin(a);
        // The centre is in the quad's own coordinates, after the zoom and before the move. To turn
        // a quad zoomed to 200 by 100 about its middle, it has to be (100, 50).
        const float cx = rotate[1], cy = rotate[2];
        for (int i = 0; i < 4; ++i) {
            // Both offsets are taken before the corner is overwritten, since each new coordinate
            // needs both old ones. A turn of 90 degrees about (0, 0) takes (200, 0) to (0, 200).
            const float x = p[2 * i] - cx, y = p[2 * i + 1] - cy;
            p[2 * i] = x * c - y * s + cx;
            p[2 * i + 1] = y * c + x * s + cy;
        }
    }
    // Comes last so that the offset is neither scaled nor turned.
    if (flags & kFlagTranslate)
        for (int i = 0; i < 4; ++i) {
            p[2 * i] += translate[0];
            p[2 * i + 1] += translate[1];
        }
    std::copy(p, p + 8, corners);
}

// The Load methods act on the viewer's sprite at once, while the Set methods other than SetSprite
// only store values in the wrapper. SetSprite turns the stored values into one quad, so they have
// to be set before it.
void BindSpriteWrapper(py::module_& m)
{
    py::class_<pyKZRSprite, std::shared_ptr<pyKZRSprite>> cls(m, "KZRSprite");
    cls.def(py::init<>());
    KzrapiBinder b(cls, "KZRSprite");
    b.Def("GetTYPE", [](pyKZRSprite&) { return static_cast<std::int32_t>(kWrapSprite); })
        .Def("GetDict", [](pyKZRSprite& w) { return w.GetDict(); })
        .Def("LoadSystemTexture",
             [](pyKZRSprite& w, std::int32_t id) {
                 // Taken before GetDocument() is dereferenced, so an unbound wrapper raises an
                 // error first.
                 CKZRSprite& sprite = w.Sprite();
                 return Loaded(sprite.LoadTexture(w.GetDocument()->LayoutResources(), id), "LoadSystemTexture");
             })
        .Def("LoadSystemTexture",
             [](pyKZRSprite& w, const std::string& name) {
                 CKZRSprite& sprite = w.Sprite();
                 return Loaded(
                     sprite.LoadTextureByName(w.GetDocument()->LayoutResources(), platform::Utf8ToUtf16(name)),
                     "LoadSystemTexture");
             })
        .Def("LoadTrainTexture",
             [](pyKZRSprite& w, std::int32_t train, std::int32_t id) {
                 CKZRSprite& sprite = w.Sprite();
                 COptionResourceList* resources = TrainResources(train);
                 // A missing train has its own log line, "no train", which keeps it apart from a
                 // resource that does not load.
                 if (!resources) {
                     SpriteError("LoadTrainTexture", "no train");
                     return false;
                 }
                 return Loaded(sprite.LoadTexture(*resources, id), "LoadTrainTexture");
             })
        .Def("LoadTrainTexture",
             [](pyKZRSprite& w, std::int32_t train, const std::string& name) {
                 CKZRSprite& sprite = w.Sprite();
                 COptionResourceList* resources = TrainResources(train);
                 if (!resources) {
                     SpriteError("LoadTrainTexture", "no train");
                     return false;
                 }
                 return Loaded(sprite.LoadTextureByName(*resources, platform::Utf8ToUtf16(name)), "LoadTrainTexture");
             })
        .Def("LoadSystemCluster",
             [](pyKZRSprite& w, std::int32_t atlas, std::int32_t texture) {
                 CKZRSprite& sprite = w.Sprite();
                 return Loaded(sprite.LoadCluster(w.GetDocument()->LayoutResources(), atlas, texture),
                               "LoadSystemCluster");
             })
        .Def("LoadTrainCluster",
             [](pyKZRSprite& w, std::int32_t train, std::int32_t atlas, std::int32_t texture) {
                 CKZRSprite& sprite = w.Sprite();
                 COptionResourceList* resources = TrainResources(train);
                 if (!resources) {
                     SpriteError("LoadTrainCluster", "no train");
                     return false;
                 }
                 return Loaded(sprite.LoadCluster(*resources, atlas, texture), "LoadTrainCluster");
             })
        .Def("SetPos",
             [](pyKZRSprite& w, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
                 const float corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
                 std::copy(corners, corners + 8, w.pos);
                 // Cancels any size, zoom, rotation and move set so far, so that BuildQuad takes
                 // these corners. A later SetOrg, SetZoom, SetRotate or SetTranslate sets a flag
                 // again and the corners are then ignored.
                 w.flags = 0;
             })
        .Def("SetUV", [](pyKZRSprite& w, float left, float top, float right,
                         float bottom) { w.uv[0] = left, w.uv[1] = top, w.uv[2] = right, w.uv[3] = bottom; })
        .Def("SetColor",
             [](pyKZRSprite& w, double r, double g, double b, double a) {
                 const double rgba[4] = {r, g, b, a};
                 // Each channel is limited by itself; a NaN becomes 0.
                 for (int i = 0; i < 4; ++i)
                     w.colour[i] = static_cast<float>(Limit(rgba[i], 0.0, 1.0));
             })
        .Def("SetClusterUV",
             [](pyKZRSprite& w, const std::string& name) {
                 const CXImageAtlas* atlas = w.Sprite().GetAtlas();
                 // A sprite without an atlas and a name the atlas does not know both give -1. The
                 // texture rectangle then stays as it was, with no log line.
                 const int cell = atlas ? atlas->FindCell(name) : -1;
                 if (cell < 0)
                     return;
                 int x = 0, y = 0, dx = 0, dy = 0;
                 atlas->GetCellRect(cell, x, y, dx, dy);
                 // Turns position and size into the two edges uv holds: a cell at (64, 0) of 32 by
                 // 16 becomes 64, 0, 96, 16.
                 w.uv[0] = float(x), w.uv[1] = float(y), w.uv[2] = float(x + dx), w.uv[3] = float(y + dy);
             })
        .Def("SetSprite",
             [](pyKZRSprite& w) {
                 CKZRSprite& sprite = w.Sprite();
                 float p[8];
                 w.BuildQuad(p);
                 const Sprite2DPoint corners[4] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]}};
                 sprite.AddQuad(corners, Sprite2DPoint{w.uv[0], w.uv[1]}, Sprite2DPoint{w.uv[2], w.uv[3]}, w.colour);
                 // Must follow AddQuad, which still reads the wrapper's uv and colour.
                 w.ResetAfterDraw();
             })
        .Def("SetOrg",
             [](pyKZRSprite& w, float width, float height) {
                 // Stores the quad's size, which BuildQuad then uses in place of the extent of the
                 // texture rectangle.
                 w.size[0] = width, w.size[1] = height;
                 w.flags |= pyKZRSprite::kFlagSize;
             })
        .Def("SetZoom",
             [](pyKZRSprite& w, float x, float y) {
                 w.zoom[0] = x, w.zoom[1] = y;
                 w.flags |= pyKZRSprite::kFlagZoom;
             })
        .Def("SetRotate",
             [](pyKZRSprite& w, float cx, float cy, float degrees) {
                 // The script passes the angle last, but it is stored first; BuildQuad reads it
                 // from rotate[0] and the centre from the two after it.
                 w.rotate[0] = degrees, w.rotate[1] = cx, w.rotate[2] = cy;
                 w.flags |= pyKZRSprite::kFlagRotate;
             })
        .Def("SetTranslate",
             [](pyKZRSprite& w, float x, float y) {
                 // Replaces the stored offset and does not add to it: SetTranslate(5, 0) called
                 // twice before a draw moves the quad by 5.
                 w.translate[0] = x, w.translate[1] = y;
                 w.flags |= pyKZRSprite::kFlagTranslate;
             })
        .Def("GetTextureDX",
             [](pyKZRSprite& w) {
                 const CXTexture* texture = w.Sprite().GetTexture();
                 // Reads 0 while the sprite has no texture, so a script that divides by the size
                 // has to load one first.
                 return texture ? texture->GetWidth() : 0;
             })
        .Def("GetTextureDY", [](pyKZRSprite& w) {
            const CXTexture* texture = w.Sprite().GetTexture();
            return texture ? texture->GetHeight() : 0;
        });
}

// Factors, angles and times are limited to their range. Choices differ: weather, blend mode and
// the layers to reset are ignored when out of range, while sun type, fog type and the layer to
// show are moved to the nearest valid value.
void BindSkyWrapper(py::module_& m)
{
    py::class_<pyKZRSky, std::shared_ptr<pyKZRSky>> cls(m, "KZRSky");
    cls.def(py::init<>());
    KzrapiBinder b(cls, "KZRSky");
    b.Def("GetTYPE", [](pyKZRSky&) { return static_cast<std::int32_t>(kWrapSky); })
        .Def("StartWeather", [](pyKZRSky& w) { Sky(w).StartWeather(); })
        .Def("StopWeather", [](pyKZRSky& w) { Sky(w).StopWeather(); })
        .Def("SetWeather",
             [](pyKZRSky& w, std::int32_t kind) {
                 // Fetched before the range test, so an unbound wrapper raises even when the value
                 // would be ignored.
                 CViewSky& sky = Sky(w);
                 if (kind >= 0 && kind <= 2)
                     sky.SetWeather(kind);
             })
        .Def("SetSunPos",
             [](pyKZRSky& w, double a, double b) { Sky(w).SetSunPos(Limit(a, -180.0, 180.0), Limit(b, 0.0, 180.0)); })
        .Def("SetSunType",
             [](pyKZRSky& w, std::int32_t type, double seconds) {
                 // A type of 9 becomes 6 and a negative time 0; the longest time is the sky's own
                 // kMaxTransition.
                 Sky(w).SetSunType(std::clamp(type, 0, 6), Limit(seconds, 0.0, CViewSky::kMaxTransition));
             })
        .Def("LoadSkyImage",
             [](pyKZRSky& w, std::int32_t layer, std::int32_t id) { return LoadImage(w, false, layer, id); })
        .Def("LoadSkyImage", [](pyKZRSky& w, std::int32_t layer,
                                const std::string& name) { return LoadImageByName(w, false, layer, name); })
        .Def("ResetSkyImage",
             [](pyKZRSky& w, std::int32_t layer) {
                 CViewSky& sky = Sky(w);
                 // Only layers 0 and 1 are passed on; another number resets nothing and logs
                 // nothing.
                 if (layer == 0 || layer == 1)
                     sky.ResetSkyImage(layer);
             })
        .Def("SetSkyFactor", [](pyKZRSky& w, double factor) { Sky(w).SetSkyFactor(Limit(factor, 0.0, 1.0)); })
        .Def("LoadCloudImage",
             [](pyKZRSky& w, std::int32_t layer, std::int32_t id) { return LoadImage(w, true, layer, id); })
        .Def("LoadCloudImage", [](pyKZRSky& w, std::int32_t layer,
                                  const std::string& name) { return LoadImageByName(w, true, layer, name); })
        .Def("ResetCloudImage",
             [](pyKZRSky& w, std::int32_t layer) {
                 CViewSky& sky = Sky(w);
                 if (layer == 0 || layer == 1)
                     sky.ResetCloudImage(layer);
             })
        .Def("SetCloudFactor", [](pyKZRSky& w, double factor) { Sky(w).SetCloudFactor(Limit(factor, 0.0, 1.0)); })
        .Def("SetCloudBlendMode",
             [](pyKZRSky& w, std::int32_t layer, std::int32_t mode) {
                 CViewSky& sky = Sky(w);
                 // Layer and mode have to be valid together; if one is not, neither is changed.
                 if ((layer == 0 || layer == 1) && mode >= 0 && mode <= 2)
                     sky.SetCloudBlendMode(layer, mode);
             })
        .Def("SetCloudDisp",
             [](pyKZRSky& w, std::int32_t layer, bool show) { Sky(w).SetCloudDisp(std::clamp(layer, 0, 1), show); })
        .Def("GetCloudDisp",
             [](pyKZRSky& w, std::int32_t layer) { return Sky(w).IsCloudShown(std::clamp(layer, 0, 1)); })
        .Def("SetAnimeSkyFactor",
             [](pyKZRSky& w, double factor, double seconds) {
                 // Animations have their own longest time, kMaxAnimation, not the kMaxTransition
                 // used for sun and fog.
                 Sky(w).AnimateSkyFactor(Limit(factor, 0.0, 1.0), Limit(seconds, 0.0, CViewSky::kMaxAnimation));
             })
        .Def("SetAnimeCloudFactor",
             [](pyKZRSky& w, double factor, double seconds) {
                 Sky(w).AnimateCloudFactor(Limit(factor, 0.0, 1.0), Limit(seconds, 0.0, CViewSky::kMaxAnimation));
             })
        .Def("ResetAnimeSkyFactor", [](pyKZRSky& w) { Sky(w).ResetAnimation(CViewSky::kSkyFactor); })
        .Def("ResetAnimeCloudFactor", [](pyKZRSky& w) { Sky(w).ResetAnimation(CViewSky::kCloudFactor); })
        .Def("SetAnimeCloudLayerFactor",
             [](pyKZRSky& w, std::int32_t layer, double factor, double seconds) {
                 // The layer is reduced to its lowest bit, so 2 means layer 0 and 3 means layer 1,
                 // whereas SetCloudDisp turns 2 into layer 1.
                 Sky(w).AnimateCloudLayerFactor(layer & 1, Limit(factor, 0.0, 1.0),
                                                Limit(seconds, 0.0, CViewSky::kMaxAnimation));
             })
        .Def("ResetAnimeCloudLayerFactor",
             [](pyKZRSky& w, std::int32_t layer) {
                 // Uses the same lowest bit as SetAnimeCloudLayerFactor, so one layer number
                 // starts and resets the same animation.
                 Sky(w).ResetAnimation((layer & 1) ? CViewSky::kCloudLayer1 : CViewSky::kCloudLayer0);
             })
        .Def("SetFog",
             [](pyKZRSky& w, std::int32_t type, double power, double seconds) {
                 // Type and power are limited separately: a type of 8 with a power of 0.5 becomes
                 // type 5 at 0.5.
                 Sky(w).SetFog(std::clamp(type, 0, 5), Limit(power, 0.0, 1.0),
                               Limit(seconds, 0.0, CViewSky::kMaxTransition));
             })
        .Def("GetFogType",
             [](pyKZRSky& w) {
                 // GetFog hands out type and power together, so each of the two getters supplies
                 // both variables and returns the one it is asked for.
                 std::int32_t type = 0;
                 float power = 0.0f;
                 Sky(w).GetFog(type, power);
                 return type;
             })
        .Def("GetFogPower", [](pyKZRSky& w) {
            std::int32_t type = 0;
            float power = 0.0f;
            Sky(w).GetFog(type, power);
            return static_cast<double>(power);
        });
}
