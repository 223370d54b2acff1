// The sky's settings panel.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "layout/document/core/document.h"
#include "layout/document/scene/sky_dome.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/services/object_panel_services.h"

namespace {

// Draws the settings tree of a sky: pictures and blend factors of its sky and cloud layers,
// weather and sun, fog, bloom and doppler strength. DrawPanel rebuilds the tree on each call; the
// widgets work on local copies of the members and hand a new value to a setter only when the user
// changes it. The sliders differ: after the first change of a drag they write the member directly,
// and m_dragItem carries the running drag from frame to frame. DrawSunDial, called from the
// weather section, turns longitude and latitude into a point on a disc and passes clicks on to
// ClickSunDial.
bool HueButton(const char* label, float hue)
{
    ImGui::PushID(1);
    ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(ImColor::HSV(hue, 0.6f, 0.6f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, static_cast<ImVec4>(ImColor::HSV(hue, 0.7f, 0.7f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, static_cast<ImVec4>(ImColor::HSV(hue, 0.8f, 0.8f)));
    const bool pressed = ImGui::Button(label);
    ImGui::PopStyleColor(3);
    ImGui::PopID();
    return pressed;
}

void* MainWindowHandle()
{
    return CAppBase::MainWindowHandle();
}

// In these four tables the position of a name is the value kept in the member, so 雨 is weather 1
// and 夕日2 is sunlight 6. Reordering the names would change the meaning of stored values. The
// lengths 3, 3, 7 and 6 are passed by hand to Combo and must follow the tables.
const char* const kBlendNames[] = {"加算合成", "減算合成", "α合成"};
const char* const kWeatherNames[] = {"晴れ", "雨", "雪"};
const char* const kSunlightNames[] = {"昼間", "朝日", "夕日", "夜間", "曇り", "夕暮れ", "夕日2"};
const char* const kFogNames[] = {"標準", "都市", "山岳", "朝霧", "濃霧", "郊外"};

// Shows a value outside the table as the nearest end, so 9 with three names shows entry 2 and -1
// shows entry 0, without storing that correction. The result is compared with the unclamped value.
// `chosen` is written even when the answer is false, so callers use it only after true.
bool Combo(const char* label, std::int32_t current, const char* const* names, int count, int& chosen)
{
    chosen = std::clamp(current, 0, count - 1);
    return ImGui::Combo(label, &chosen, names, count) && chosen != current;
}

} // namespace

void CSkyDome::DrawPanel()
{
    // The resource list below is taken from the document, so a sky without one draws nothing.
    if (!m_document)
        return;
    CObjectPanelServices& services = ObjectPanelServices();
    const float scale = services.GetGuiScale();
    COptionResourceList& list = m_document->SystemResources();

    // A slider drag is one undo group: its first change goes through the
    // setter, the rest of the drag changes the value the setter recorded.
    auto slider = [&](const char* label, float value, const char* format, auto apply, auto assign) {
        // The member is left alone here. On the first change `apply` still finds the old value in
        // it, which the setter needs if it is to record an undo step.
        float edited = value;
        // Asked for under the same ID stack as the slider, so it equals the slider's own ID and
        // tells one slider's drag from another's.
        const unsigned item = ImGui::GetID(label);
        const bool changed = ImGui::SliderFloat(label, &edited, 0.0f, 1.0f, format);
        if (changed) {
            if (m_dragItem != item) {
                apply(edited);
                // The drag is remembered only while the slider is held. A change that arrives when
                // the item is no longer active leaves 0 here, so the next change starts an undo
                // step of its own.
                m_dragItem = ImGui::IsItemActive() ? item : 0;
            } else {
                // The bounds of an ImGui slider limit dragging, but a number typed after
                // Ctrl+click can lie outside them. This path bypasses the setter, so it limits the
                // value itself.
                assign(std::clamp(edited, 0.0f, 1.0f));
            }
        }
        // Runs on unchanged frames too, because the mouse is often released without a last
        // movement. Without it a second drag of the same slider would join the first one's undo
        // step.
        if (m_dragItem == item && !ImGui::IsItemActive())
            m_dragItem = 0;
    };
    // A raw picture takes precedence over a picture file. With neither in the list, no size line
    // is drawn.
    auto imageText = [&](const char* rawFormat, const char* fileFormat, std::int32_t rawId, std::int32_t fileId) {
        if (const COptionResource* raw = list.FindById(rawId))
            ImGui::Text(rawFormat, raw->width, raw->height);
        else if (const COptionResource* file = list.FindById(fileId))
            ImGui::Text(fileFormat, file->width, file->height);
    };

    if (ImGui::TreeNode("背景テクスチャー###skytex_nd")) {
        ImGui::PushItemWidth(200.0f * scale);
        // Thumbnail numbers and the slots given to ChooseImage run in parallel: 0 and 1 are the
        // sky pictures, 2 and 3 the clouds.
        SkyPictures().Draw(m_thumbnails[0]);
        imageText("SKY_0 TEX_IMAGE : %d x %d", "SKY_0 TEX_FILE : %d x %d", kSkyRawPictureId, kSkyFileId);
        if (HueButton("天空0テクスチャのロード###skytex_s0load", 0.5f))
            ChooseImage(MainWindowHandle(), 0);
        ImGui::Separator();
        SkyPictures().Draw(m_thumbnails[1]);
        imageText("SKY_1 TEX_IMAGE : %d x %d", "SKY_1 TEX_FILE : %d x %d", kSkyRawPictureId + 1, kSkyFileId + 1);
        if (HueButton("天空1テクスチャのロード###skytex_s1load", 0.5f))
            ChooseImage(MainWindowHandle(), 1);
        ImGui::Separator();
        // SetFactors takes both factors at once, so the other one is passed as it stands. The
        // direct write later in the drag touches only this slider's member.
        slider(
            "天空1：合成率###skytex_alpha", m_skyBlend, "SKY = %.3f", [&](float v) { SetFactors(v, m_cloudOpacity); },
            [&](float v) { m_skyBlend = v; });
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("雲テクスチャー###skycldtex_nd")) {
        ImGui::PushItemWidth(200.0f * scale);
        for (int layer = 0; layer < 2; ++layer) {
            // Keeps the widget IDs of the two layers apart. The slider lambda asks for its ID
            // inside this scope as well, so it still matches the item drawn.
            ImGui::PushID(layer);
            const bool first = layer == 0;
            // Clouds follow the two sky pictures, so layer 1 uses thumbnail 3 and, below, image
            // slot 3.
            SkyPictures().Draw(m_thumbnails[2 + layer]);
            imageText(first ? "CLOUD_0 TEX_IMAGE : %d x %d" : "CLOUD_1 TEX_IMAGE : %d x %d",
                      first ? "CLOUD_0 TEX_FILE : %d x %d" : "CLOUD_1 TEX_FILE : %d x %d", kCloudRawPictureId + layer,
                      kCloudFileId + layer);
            if (HueButton(first ? "雲0テクスチャのロード###cld0tex_load" : "雲1テクスチャのロード###cld1tex_load",
                          0.5f))
                ChooseImage(MainWindowHandle(), 2 + layer);
            bool display = m_cloud[layer].display;
            if (ImGui::Checkbox(first ? "雲0を表示する###cld0tex_disp" : "雲1を表示する###cld1tex_disp", &display))
                SetCloudDisplay(layer, display);
            int chosen = 0;
            if (Combo(first ? "雲0:合成モード###cld0tex_gosei" : "雲1:合成モード###cld1tex_gosei", m_cloud[layer].blend,
                      kBlendNames, 3, chosen))
                SetCloudBlend(layer, chosen);
            slider(
                first ? "雲0：レイヤー透明度###cld0tex_alpha" : "雲1：レイヤー透明度###cld1tex_alpha",
                m_layerOpacity[layer], first ? "CLD_LAYER0 = %.3f" : "CLD_LAYER1 = %.3f",
                [&](float v) { SetCloudLayerOpacity(layer, v); }, [&](float v) { m_layerOpacity[layer] = v; });
            ImGui::Separator();
            ImGui::PopID();
        }
        slider(
            "雲全体の透明度(0=透明)###cld_alpha", m_cloudOpacity, "CLOUD = %.3f",
            [&](float v) { SetFactors(m_skyBlend, v); }, [&](float v) { m_cloudOpacity = v; });
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }

    // With this flag ImGui reports a text edit when Enter is pressed and not at each keystroke,
    // which keeps half-typed numbers from the setters.
    const int enter = ImGuiInputTextFlags_EnterReturnsTrue;
    if (ImGui::TreeNode("天候###skywether_nd")) {
        ImGui::PushItemWidth(160.0f * scale);
        // One variable serves all the combos of this section. That works because Combo overwrites
        // it before drawing.
        int chosen = 0;
        if (Combo("天気###sky_weather", m_weather, kWeatherNames, 3, chosen))
            SetWeather(chosen);
        if (Combo("太陽光###sky_sunshine", m_sunlightType, kSunlightNames, 7, chosen))
            SetSunlightType(chosen);
        ImGui::Separator();
        int dialWidth = 0, dialHeight = 0;
        // Makes the same test as DrawSunDial, so the hint about clicking appears only when there
        // is a dial to click. The sizes are required by the call but not used here.
        if (SkyPictures().GetTextureId(m_dialBase, dialWidth, dialHeight)) {
            ImGui::TextUnformatted("太陽の位置");
            ImGui::TextUnformatted("クリックした位置から太陽が照らします。");
            ImGui::TextUnformatted("note:コンボボックスにより、");
            ImGui::TextUnformatted("不用意にクリックを受け付ける場合があります。");
        }
        ImGui::Separator();
        float longitude = m_sunLongitude;
        if (services.OwnedInputFloat(this, "太陽位置 経度(-180...180)###sun_longi", &longitude, 0.1f, 1.0f, "%.3f",
                                     enter))
            SetSunLongitude(longitude);
        float latitude = m_sunLatitude;
        // A typed latitude is brought into 0 to 90 before it is stored: 120 becomes 90, the
        // zenith, and -5 becomes 0, the horizon.
        if (services.OwnedInputFloat(this, "太陽位置 緯度(0...90)###sun_latit", &latitude, 0.1f, 1.0f, "%.3f", enter))
            SetSunLatitude(std::clamp(latitude, 0.0f, 90.0f));
        ImGui::Separator();
        DrawSunDial();
        bool shadow = m_fixedShadow;
        if (ImGui::Checkbox("地下の影の暗さを固定値にする", &shadow))
            SetFixedShadow(shadow);
        ImGui::Separator();
        if (Combo("フォグの種類###fog_type", m_fogType, kFogNames, 6, chosen))
            SetFogType(chosen);
        float fog = m_fogStrength;
        if (services.OwnedInputFloat(this, "フォグの強さ[0.0 - 1.0]###fog_factor", &fog, 0.0f, 0.0f, "%.3f", enter))
            SetFogStrength(fog);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("特殊効果###skyfx_nd")) {
        ImGui::PushItemWidth(160.0f * scale);
        float bloom = m_bloom;
        if (services.OwnedInputFloat(this, "ブルームの強さ[0.0 - 1.0]###skyfx_blm", &bloom, 0.0f, 0.0f, "%.3f", enter))
            SetBloom(bloom);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("サウンド###skysound_nd")) {
        ImGui::PushItemWidth(160.0f * scale);
        float doppler = m_doppler;
        if (services.OwnedInputFloat(this, "ドップラーの強さ[0.0 - 1.0]###sound_dpl", &doppler, 0.0f, 0.0f, "%.3f",
                                     enter))
            SetDoppler(doppler);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
}

void CSkyDome::DrawSunDial()
{
    int width = 0, height = 0;
    void* base = SkyPictures().GetTextureId(m_dialBase, width, height);
    if (!base)
        return;
    // The dial is drawn 140 x 140: centre at 70, radius 68. The border takes
    // a pixel on each side, so the picture, and with it the centre that the
    // marker and a click are measured from, starts one pixel in.
    constexpr float kCentre = 70.0f;
    // The picture is drawn at its texture's own size, so centre and radius fit only a 140 x 140
    // picture. A dial of another size needs new constants.
    constexpr float kRadius = 68.0f;
    constexpr float kBorder = 1.0f;
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 origin(cursor.x + kBorder, cursor.y + kBorder);
    const ImVec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    const ImVec4 border(1.0f, 1.0f, 1.0f, 0.5f);
    ImGui::Image(base, ImVec2(static_cast<float>(width), static_cast<float>(height)), ImVec2(0, 0), ImVec2(1, 1), white,
                 border);
    int markerWidth = 0, markerHeight = 0;
    if (void* marker = SkyPictures().GetTextureId(m_sunMarker, markerWidth, markerHeight)) {
        constexpr float kDegrees = 0.01745329f;
        // Distance of the sun from the middle of the dial, the height seen from above. Latitude 0
        // gives 68, the rim; 60 gives 34, half way; 90 gives 0, the centre.
        const float reach = std::cos(m_sunLatitude * kDegrees) * kRadius;
        // Longitude 0 points right and 90 points down, since screen y grows downwards. The 24
        // pixel marker is moved back by half its size and by its border: at latitude 60 and
        // longitude 0 it is placed at 70 + 34 - 12 - 1 = 91, its picture starts at 92 and its
        // middle falls on 104.
        const ImVec2 at(origin.x + kCentre + std::cos(m_sunLongitude * kDegrees) * reach - 12.0f - kBorder,
                        origin.y + kCentre + std::sin(m_sunLongitude * kDegrees) * reach - 12.0f - kBorder);
        // The marker is laid over the dial already drawn. Putting the cursor back afterwards keeps
        // the texts that follow below the dial, wherever the marker stands.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(at);
        ImGui::Image(marker, ImVec2(24.0f, 24.0f), ImVec2(0, 0), ImVec2(1, 1), white, border);
        ImGui::SetCursorScreenPos(after);
    }
    ImGui::NewLine();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // The click is passed in pixels from the dial's centre, x to the right and y down, the
        // same measure the marker uses. A click half way to the right rim gives (34, 0).
        ClickSunDial(mouse.x - (origin.x + kCentre), mouse.y - (origin.y + kCentre));
    }
    ImGui::TextUnformatted("クリックで太陽の位置を設定");
    ImGui::TextUnformatted("中央が天頂方向");
    ImGui::TextUnformatted("円周が地平方向");
}
