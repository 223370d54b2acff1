// CKZRSYSEmitter's property panel (Dear ImGui, below the common panel):
// collapsible sections over the seven parameter groups. Every edit goes
// through a group setter, one undo group per gesture.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "layout/objects/base/local_panel_text.h"
#include "layout/objects/base/object_panel_services.h"
#include "layout/objects/system/sys_emitter.h"

namespace {

using Anim = KZRDataUndoInfo_EMIT_PARTICLEQJ1;

constexpr int kOnEnter = ImGuiInputTextFlags_EnterReturnsTrue;

// The panel state shared by all emitters: the chosen preset and float
// copies of the three vectors, refreshed from the edited emitter each frame.
int g_preset = 0;
float g_direction[3];
float g_wind[3];
float g_acceleration[3];

// A Japanese interface text in the current language, as UTF-8 for ImGui.
// The ImGui identity after "###" stays as it is.
const char* Loc(const char* utf8)
{
    return LocalisedUtf8(utf8);
}

// A combo over localised items; true when the choice changed.
bool LocCombo(const char* label, int* current, const char* const* items, int count)
{
    const char* shown[16];
    count = std::min(count, 16);
    for (int i = 0; i < count; ++i)
        shown[i] = Loc(items[i]);
    return ImGui::Combo(Loc(label), current, shown, count);
}

constexpr const char* kPresetNames[kEmitterPresetCount] = {
    "なし", "雪(天候)", "雪2(天候)", "雨(天候)", "炎", "炎2", "煙", "煙2", "花火", "滝", "滝2",
};
constexpr const char* kTextureNames[] = {
    "雪玉", "雨粒", "赤色光", "グレースモーク1", "グレースモーク2", "オレンジ光", "水流", "水蒸気", "水流2",
};
constexpr const char* kDisplayModes[] = {"ビルボード", "視線スプライト"};
constexpr const char* kShapes[] = {
    "一方向", "全方向", "平面下方向", "平面上方向", "平面上下", "上半球", "下半球", "リングXY", "リングXZ", "リングYZ",
};
constexpr const char* kBlendModes[] = {
    "通常合成(Z書き込みあり)",
    "アルファ合成(Z書き込みなし)",
    "加算合成",
    "乗算合成",
};

// A section: a tree node whose items are 180 x the interface scale wide.
class Section {
public:
    explicit Section(const char* label) : m_open(ImGui::TreeNode(Loc(label)))
    {
        if (m_open)
            ImGui::PushItemWidth(180.0f * ObjectPanelServices().GetGuiScale());
    }
    ~Section()
    {
        if (!m_open)
            return;
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    explicit operator bool() const { return m_open; }

private:
    bool m_open;
};

// The texts of one animation's widgets (fixed, not localised).
struct AnimationTexts {
    const char* on;
    const char* synchronised;
    const char* reversed;
    const char* function;
    const char* parameter;
};

} // namespace

void CKZRSYSEmitter::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    EmitterParams& p = params;
    for (int k = 0; k < 3; ++k) {
        g_direction[k] = static_cast<float>(p.basic.direction[k]);
        g_wind[k] = static_cast<float>(p.speed.wind[k]);
        g_acceleration[k] = static_cast<float>(p.speed.acceleration[k]);
    }
    // A change from an owned widget: the first of its gesture is recorded.
    auto first = [&ui] { return ui.IsFirstChangeOfGesture(); };
    auto ownedInt = [&](const char* label, std::int32_t& value, int flags) {
        int v = value;
        const bool changed = ui.OwnedInputInt(this, Loc(label), &v, 1, 100, flags);
        if (changed)
            value = v;
        return changed;
    };
    // The shape every field shares: a copy of its group, the widget on the
    // field, the group's setter (a typed value: the gesture's first change
    // opens the undo group; a click: one group of its own).
    auto intField = [&]<typename G>(const char* label, G EmitterParams::*group, std::int32_t G::*field, int flags) {
        G v = p.*group;
        if (ownedInt(label, v.*field, flags))
            SetGroup(group, v, first());
    };
    auto floatField = [&]<typename G>(const char* label, G EmitterParams::*group, float G::*field, float step,
                                      float stepFast, int flags) {
        G v = p.*group;
        if (ui.OwnedInputFloat(this, Loc(label), &(v.*field), step, stepFast, "%.3f", flags))
            SetGroup(group, v, first());
    };
    auto doubleField = [&]<typename G>(const char* label, G EmitterParams::*group, double G::*field) {
        G v = p.*group;
        if (ui.OwnedInputDouble(this, Loc(label), &(v.*field), 0.0, 0.0, "%.6f", 0))
            SetGroup(group, v, first());
    };
    auto flagField = [&]<typename G>(const char* label, G EmitterParams::*group, std::uint8_t G::*field) {
        G v = p.*group;
        bool on = v.*field != 0;
        if (ImGui::Checkbox(Loc(label), &on)) {
            v.*field = on;
            SetGroup(group, v);
        }
    };
    // `shownMax` >= 0 shows a stored value outside 0..shownMax as the nearer
    // end.
    auto comboField = [&]<typename G>(const char* label, G EmitterParams::*group, std::int32_t G::*field,
                                      const char* const* items, int count, int shownMax) {
        G v = p.*group;
        int choice = shownMax >= 0 ? std::clamp(v.*field, 0, shownMax) : v.*field;
        if (LocCombo(label, &choice, items, count)) {
            v.*field = choice;
            SetGroup(group, v);
        }
    };
    using B = KZRDataUndoInfo_EMIT_BASIC;
    using S = KZRDataUndoInfo_EMIT_SPEED;
    using F = KZRDataUndoInfo_EMIT_FRAME;
    using P = KZRDataUndoInfo_EMIT_PARTICLE1;
    using T = KZRDataUndoInfo_EMIT_PARTICLE2;
    using L = KZRDataUndoInfo_EMIT_LIGHT;

    // 1. Presets
    if (Section s{"プリセット###EMIT_PRSET"}; s) {
        LocCombo("エミッタープリセット###EMI_SELPRE", &g_preset, kPresetNames, kEmitterPresetCount);
        if (ImGui::Button(Loc("エミッタープリセット設定###EMI_SETPR")) && g_preset > 0)
            ApplyPreset(g_preset);
        ImGui::TextUnformatted(Loc("プリセットを選択、設定を押してください。"));
    }

    // 2. Texture
    if (Section s{"テクスチャー###EMIT_TEXND"}; s) {
        int texture = GetSystemTextureIndex();
        if (LocCombo("システムテクスチャー###EMIT_TEX_SYS", &texture, kTextureNames, 9)) {
            KZRDataUndoInfo_EMIT_BASIC v = p.basic;
            v.systemTexture = texture;
            SetBasic(v);
        }
        ImGui::Separator();
        ui.SelectLayoutResource(document, p.basic.customTextureId, 1);
        ImGui::InputInt(Loc("カスタムテクスチャー(リソース番号)###emtres"), &p.basic.customTextureId, 1, 100, kOnEnter);
    }

    // 3. Particle basics
    if (Section s{"パーティクル基本###EMIT_PT_BASE"}; s) {
        intField("パーティクル数###EMIT_PT_CNT", &EmitterParams::basic, &B::particleCount, kOnEnter);
        flagField("車輌リンク時に速度で生成数調整###EMIT_PT_LKSPD", &EmitterParams::particle, &P::speedLinked);
        {
            KZRDataUndoInfo_EMIT_PARTICLE1 v = p.particle;
            if (ui.OwnedInputFloat(this, Loc("パーティクルサイズdx(mm)###EMIT_PT_DX"), &v.size[0], 0.1f, 1.0f, "%.3f",
                                   kOnEnter))
                SetParticle(v, first());
        }
        {
            KZRDataUndoInfo_EMIT_PARTICLE1 v = p.particle;
            if (ui.OwnedInputFloat(this, Loc("パーティクルサイズdy(mm)###EMIT_PT_DY"), &v.size[1], 0.1f, 1.0f, "%.3f",
                                   kOnEnter))
                SetParticle(v, first());
        }
        comboField("表示モード###EMIT_PT_SPTYPE", &EmitterParams::particle, &P::displayMode, kDisplayModes, 2, 1);
        ImGui::Separator();
        comboField("生成場形状###EMIT_SCTYPE", &EmitterParams::basic, &B::shape, kShapes, 10, -1);
        {
            KZRDataUndoInfo_EMIT_BASIC v = p.basic;
            if (ui.OwnedInputDouble(this, Loc("生成平面サイズdx(mm)###EMIT_PT_SDX"), &v.areaSize[0], 0.1, 1.0, "%.6f",
                                    kOnEnter))
                SetBasic(v, first());
        }
        {
            KZRDataUndoInfo_EMIT_BASIC v = p.basic;
            if (ui.OwnedInputDouble(this, Loc("生成平面サイズdy(mm)###EMIT_PT_SDY"), &v.areaSize[1], 0.1, 1.0, "%.6f",
                                    kOnEnter))
                SetBasic(v, first());
        }
        ImGui::Separator();
        intField("生成数/フレーム###EMIT_PT_FRM", &EmitterParams::frame, &F::particlesPerFrame, kOnEnter);
        intField("時間間隔で生成(ms)###EMIT_PT_GT", &EmitterParams::frame, &F::interval, kOnEnter);
        ImGui::TextUnformatted(Loc("フレーム生成数が0の場合は、時間間隔で生成"));
        if (ui.OwnedInputFloat3(this, Loc("射出方向###EMIT_PT_GENV"), g_direction, "%.3f", kOnEnter)) {
            KZRDataUndoInfo_EMIT_BASIC v = p.basic;
            for (int k = 0; k < 3; ++k)
                v.direction[k] = g_direction[k];
            SetBasic(v, first());
        }
        doubleField("射出ゆらぎ###EMIT_PT_WOB", &EmitterParams::speed, &S::wobble);
        flagField("射出方向に部品角度を反映###EMIT_PT_GPV", &EmitterParams::particle, &P::partAngle);
        flagField("射出時に整列する###EMIT_PT_GPA", &EmitterParams::particle, &P::alignOnEmission);
        flagField("地形に沿って配置###EMIT_PT_ALAND", &EmitterParams::particle, &P::followTerrain);
        floatField("地形オフセット(mm)###EMIT_PT_LOFF", &EmitterParams::time, &T::terrainOffset, 0.1f, 1.0f, kOnEnter);
        bool autoSeed = p.animation.autoSeed != 0;
        if (ImGui::Checkbox("乱数初期値を自動設定", &autoSeed))
            SetSeed(autoSeed, p.animation.seed);
        if (!p.animation.autoSeed) {
            int seed = p.animation.seed;
            if (ui.OwnedInputInt(this, "乱数の初期値", &seed, 1, 100, kOnEnter))
                SetSeedValue(seed);
        }
        ImGui::Separator();
        comboField("合成モード###EMIT_DRWTYPE", &EmitterParams::time, &T::blendMode, kBlendModes, 4, 3);
        floatField("透明係数(1.0=透明)###EMIT_TOMEI", &EmitterParams::time, &T::transparency, 0.0f, 0.0f, 0);
        flagField("自動的に開始しない###EMIT_PT_NSTRT", &EmitterParams::particle, &P::noAutoStart);
        flagField("一度だけ生成###EMIT_PT_ONETM", &EmitterParams::particle, &P::emitOnce);
        flagField("地面衝突で消滅###EMIT_PT_GRTC", &EmitterParams::particle, &P::vanishOnGround);
    }

    // 4. Speed
    if (Section s{"パーティクル速度###EMIT_PT_SPD"}; s) {
        doubleField("初速###EMIT_SPD_INIT", &EmitterParams::speed, &S::initialSpeed);
        if (ui.OwnedInputFloat3(this, Loc("風速###EMIT_SPD_WIND"), g_wind, "%.3f", 0)) {
            KZRDataUndoInfo_EMIT_SPEED v = p.speed;
            for (int k = 0; k < 3; ++k)
                v.wind[k] = g_wind[k];
            SetSpeed(v, first());
        }
        if (ui.OwnedInputFloat3(this, Loc("加速度###EMIT_SPD_ACC"), g_acceleration, "%.3f", 0)) {
            KZRDataUndoInfo_EMIT_SPEED v = p.speed;
            for (int k = 0; k < 3; ++k)
                v.acceleration[k] = g_acceleration[k];
            SetSpeed(v, first());
        }
        doubleField("重力###EMIT_SPD_GRV", &EmitterParams::speed, &S::gravity);
    }

    // 5. Times and animations
    if (Section s{"パーティクル時間###EMIT_PT_TIME"}; s) {
        if (Section life{"生存期間###EMIT_PT_TIME_LIFE"}; life) {
            bool permanent = p.animation.permanentLifetime != 0;
            if (ImGui::Checkbox("生存期間を永続にする", &permanent))
                SetPermanentLifetime(permanent);
            if (!p.animation.permanentLifetime) {
                intField("生存期間(ms)###EMIT_PTT_LIFE", &EmitterParams::speed, &S::lifetime, 0);
                intField("生存期間増加分(ms)###EMIT_PTT_LIFEAD", &EmitterParams::speed, &S::lifetimeIncrement, 0);
            }
            intField("生成開始時間(ms)###EMIT_PTT_START", &EmitterParams::time, &T::generationStart, 0);
            intField("生成終了時間(ms)###EMIT_PTT_END", &EmitterParams::time, &T::generationEnd, 0);
        }

        // The pattern the three animations share: on, synchronised; when
        // synchronised the reversal and the function, otherwise the times.
        auto animation = [&](EmitterAnimation Anim::*which, const AnimationTexts& texts, auto&& unsynchronised) {
            bool on = (p.animation.*which).on != 0;
            if (ImGui::Checkbox(texts.on, &on))
                SetAnimationFlag(which, &EmitterAnimation::on, on);
            bool sync = (p.animation.*which).synchronised != 0;
            if (ImGui::Checkbox(texts.synchronised, &sync))
                SetAnimationFlag(which, &EmitterAnimation::synchronised, sync);
            const EmitterAnimation& a = p.animation.*which;
            if (a.on && a.synchronised) {
                bool reversed = a.reversed != 0;
                if (ImGui::Checkbox(texts.reversed, &reversed))
                    SetAnimationReversed(which, reversed);
                const char* names[kEmitterFunctionCount];
                for (int i = 0; i < kEmitterFunctionCount; ++i)
                    names[i] = GetEmitterFunctionInfo(i).name;
                int function = std::clamp<int>(a.function, 0, kEmitterFunctionCount - 1);
                if (ImGui::Combo(texts.function, &function, names, kEmitterFunctionCount))
                    SetAnimationFunction(which, function);
                float parameter = (p.animation.*which).parameter;
                if (ui.OwnedInputFloat(this, texts.parameter, &parameter, 0.1f, 0.2f, "%.3f", kOnEnter))
                    SetAnimationParameter(which, parameter);
            } else if (a.on) {
                unsynchronised();
            }
        };
        auto timeInt = [&](const char* label, std::int32_t T::*field) {
            intField(label, &EmitterParams::time, field, 0);
        };
        auto timeFloat = [&](const char* label, float T::*field) {
            floatField(label, &EmitterParams::time, field, 0.0f, 0.0f, 0);
        };
        auto timeColour = [&](const char* label, float(KZRDataUndoInfo_EMIT_PARTICLE2::*field)[4]) {
            KZRDataUndoInfo_EMIT_PARTICLE2 v = p.time;
            if (ui.OwnedColorEdit3(this, Loc(label), v.*field, 0))
                SetParticleTime(v, first());
        };

        if (Section trans{"透明度###EMIT_PT_TIME_TRANS"}; trans) {
            animation(&Anim::fade,
                      {"透明度アニメ実行", "透明度アニメを生存期間に同期する", "透明度アニメを逆転する",
                       "透明度アニメ関数", "透明度アニメ関数パラメータ"},
                      [&] {
                          timeInt("透明化時間(ms)###EMIT_PTT_TRNS", &T::fadeTime);
                          timeInt("透明化時間補正(ms)###EMIT_PTT_TRNSAD", &T::fadeCorrection);
                      });
            timeFloat("開始透明度(1.0=不透明)###EMIT_PTT_ANM1", &T::startOpacity);
            timeFloat("終了透明度(1.0=不透明)###EMIT_PTT_ANM2", &T::endOpacity);
        }
        if (Section colour{"カラー###EMIT_PT_TIME_COL"}; colour) {
            animation(&Anim::colour,
                      {"カラーアニメ実行", "カラーアニメを生存期間に同期する", "カラーアニメを逆転する",
                       "カラーアニメ関数", "カラーアニメ関数パラメータ"},
                      [&] {
                          timeInt("カラー変化時間(ms)###EMIT_PTT_COL", &T::colourTime);
                          timeInt("カラー変化時間補正(ms)###EMIT_PTT_COLD", &T::colourCorrection);
                      });
            timeColour("開始カラー###EMIT_PTT_ANC1", &T::startColour);
            timeColour("終了カラー###EMIT_PTT_ANC2", &T::endColour);
        }
        if (Section zoom{"拡大縮小###EMIT_PT_TIME_ZOOM"}; zoom) {
            animation(&Anim::scale,
                      {"拡大縮小アニメ実行", "拡大縮小アニメを生存期間に同期する", "拡大縮小アニメを逆転する",
                       "拡大縮小アニメ関数", "拡大縮小アニメ関数パラメータ"},
                      [&] { timeInt("拡大縮小時間(ms)###EMIT_PTT_ZM", &T::scaleTime); });
            timeFloat("拡大縮小率(1.0=等倍)###EMIT_PTT_ZMP", &T::scaleRate);
            float offset = p.animation.scaleOffset;
            if (ui.OwnedInputFloat(this, Loc("拡大縮小オフセット###EMIT_PTT_ZMPOFF"), &offset, 0.1f, 1.0f, "%.3f",
                                   kOnEnter))
                SetScaleOffset(offset);
        }
    }

    // 6. Light
    if (Section s{"光源###EMIT_LIGHT"}; s) {
        // The switch has an identity of its own: the colour editor below
        // is "###EMIT_LT_COL".
        flagField("ライトON/OFF###EMIT_LT_ON", &EmitterParams::light, &L::on);
        ImGui::Separator();
        KZRDataUndoInfo_EMIT_LIGHT v = p.light;
        for (int mode = 0; mode < 2; ++mode) {
            const char* label = mode == 0 ? "エミッター連動###EMIT_LT_MODE0" : "パーティクル連動###EMIT_LT_MODE1";
            if (ImGui::RadioButton(Loc(label), p.light.mode == mode)) {
                v = p.light;
                v.mode = mode;
                SetLight(v);
            }
        }
        ImGui::Separator();
        v = p.light;
        if (ui.OwnedColorEdit3(this, Loc("ライトカラー###EMIT_LT_COL"), v.colour, 0))
            SetLight(v, first());
    }
}
