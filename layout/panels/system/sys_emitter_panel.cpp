// CKZRSYSEmitter's property panel (Dear ImGui, below the common panel):
// collapsible sections over the seven parameter groups. Every edit goes
// through a group setter, one undo group per gesture.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "layout/objects/base/panel/local_panel_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/system/sys_emitter.h"

namespace {

using Anim = KZRDataUndoInfo_EMIT_PARTICLEQJ1;

constexpr int kOnEnter = ImGuiInputTextFlags_EnterReturnsTrue;

// The panel state shared by all emitters: the chosen preset and float
// copies of the three vectors, refreshed from the edited emitter each frame.
int g_preset = 0;
// The three-component inputs edit float arrays, so the vectors are held here as floats and copied
// back element by element after an edit.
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
    // At most 16 entries are shown and longer lists are cut there. The translated pointers,
    // together with that of the label, must stay valid until Combo returns.
    const char* shown[16];
    count = std::min(count, 16);
    for (int i = 0; i < count; ++i)
        shown[i] = Loc(items[i]);
    return ImGui::Combo(Loc(label), current, shown, count);
}

// The index is the preset number handed to ApplyPreset. Entry 0 stands for no preset and is never
// applied.
constexpr const char* kPresetNames[kEmitterPresetCount] = {
    "なし", "雪(天候)", "雪2(天候)", "雨(天候)", "炎", "炎2", "煙", "煙2", "花火", "滝", "滝2",
};
// The index is the value written to systemTexture, so entries must keep their positions.
constexpr const char* kTextureNames[] = {
    "雪玉", "雨粒", "赤色光", "グレースモーク1", "グレースモーク2", "オレンジ光", "水流", "水蒸気", "水流2",
};
constexpr const char* kDisplayModes[] = {"ビルボード", "視線スプライト"};
constexpr const char* kShapes[] = {
    "一方向", "全方向", "平面下方向", "平面上方向", "平面上下", "上半球", "下半球", "リングXY", "リングXZ", "リングYZ",
};
// The index is the stored blendMode. The combo that uses this list clamps what it shows to 0..3,
// the last index here.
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
        // The width is pushed only for an open node, matching the early return in the destructor.
        if (m_open)
            ImGui::PushItemWidth(180.0f * ObjectPanelServices().GetGuiScale());
    }
    // Closes the section when the object goes out of scope. In "if (Section s{...}; s)" the object
    // lives until the end of the if statement, so this runs after the body, and a nested section
    // closes before the one around it.
    ~Section()
    {
        if (!m_open)
            return;
        // Undoes the constructor's steps in reverse. A closed node must not reach these calls,
        // since Dear ImGui expects a TreePop only after a TreeNode that returned true.
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    // A copy would pop the same width and tree node a second time.
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    explicit operator bool() const { return m_open; }

private:
    bool m_open;
};

// The texts of one animation's widgets (fixed, not localised).
struct AnimationTexts {
    // These labels have no "###" part, so the text itself is the widget's ImGui identity and the
    // five must differ within one section.
    const char* on;
    const char* synchronised;
    const char* reversed;
    // The function and its parameter, like the reversal, are drawn only while the animation is
    // both on and synchronised.
    const char* function;
    const char* parameter;
};

// The panel of one emitter for one frame: a section per parameter family.
// Every field widget edits a copy of its parameter group and hands it to the
// group's setter: a typed value or a drag opens the undo group with the
// gesture's first change, a click is one group of its own.
class EmitterPanel {
public:
    // Binds to the emitter's live parameters and reloads the shared float vectors from them. This
    // has to happen before Draw, because the vectors may still hold the values of another emitter.
    explicit EmitterPanel(CKZRSYSEmitter& emitter)
        : m_emitter(emitter), m_params(emitter.params), m_ui(ObjectPanelServices())
    {
        for (int k = 0; k < 3; ++k) {
            g_direction[k] = static_cast<float>(m_params.basic.direction[k]);
            g_wind[k] = static_cast<float>(m_params.speed.wind[k]);
            g_acceleration[k] = static_cast<float>(m_params.speed.acceleration[k]);
        }
    }

    void Draw()
    {
        Presets();
        Texture();
        ParticleBasics();
        Speed();
        Times();
        Light();
    }

private:
    using B = KZRDataUndoInfo_EMIT_BASIC;
    using S = KZRDataUndoInfo_EMIT_SPEED;
    using F = KZRDataUndoInfo_EMIT_FRAME;
    using P = KZRDataUndoInfo_EMIT_PARTICLE1;
    using T = KZRDataUndoInfo_EMIT_PARTICLE2;
    using L = KZRDataUndoInfo_EMIT_LIGHT;

    // Presets
    void Presets()
    {
        if (Section s{"プリセット###EMIT_PRSET"}; s) {
            // Choosing an entry changes only the shared selection, which carries over to the next
            // emitter shown. The emitter itself changes when the button is pressed.
            LocCombo("エミッタープリセット###EMI_SELPRE", &g_preset, kPresetNames, kEmitterPresetCount);
            // The button call stands first in the condition so that it is drawn even while entry 0
            // is selected.
            if (ImGui::Button(Loc("エミッタープリセット設定###EMI_SETPR")) && g_preset > 0)
                m_emitter.ApplyPreset(g_preset);
            ImGui::TextUnformatted(Loc("プリセットを選択、設定を押してください。"));
        }
    }

    // Texture
    void Texture()
    {
        if (Section s{"テクスチャー###EMIT_TEXND"}; s) {
            int texture = m_emitter.GetSystemTextureIndex();
            if (LocCombo("システムテクスチャー###EMIT_TEX_SYS", &texture, kTextureNames, 9)) {
                // The setter takes the whole group, so the current one is copied and a single
                // member replaced. The other basic settings go back as they were.
                KZRDataUndoInfo_EMIT_BASIC v = m_params.basic;
                v.systemTexture = texture;
                m_emitter.SetBasic(v);
            }
            ImGui::Separator();
            // The picker and the number input below both work directly on customTextureId in the
            // live parameters, not on a copy passed to SetBasic.
            m_ui.SelectLayoutResource(m_emitter.document, m_params.basic.customTextureId, 1);
            ImGui::InputInt(Loc("カスタムテクスチャー(リソース番号)###emtres"), &m_params.basic.customTextureId, 1, 100,
                            kOnEnter);
        }
    }

    // Particle basics
    void ParticleBasics()
    {
        if (Section s{"パーティクル基本###EMIT_PT_BASE"}; s) {
            IntField("パーティクル数###EMIT_PT_CNT", &EmitterParams::basic, &B::particleCount, kOnEnter);
            FlagField("車輌リンク時に速度で生成数調整###EMIT_PT_LKSPD", &EmitterParams::particle, &P::speedLinked);
            {
                // The size is an array, which FloatField cannot address because it takes a pointer
                // to a single float member. Each element is therefore edited by hand on a fresh
                // copy of the group.
                KZRDataUndoInfo_EMIT_PARTICLE1 v = m_params.particle;
                if (m_ui.OwnedInputFloat(&m_emitter, Loc("パーティクルサイズdx(mm)###EMIT_PT_DX"), &v.size[0], 0.1f,
                                         1.0f, "%.3f", kOnEnter))
                    m_emitter.SetParticle(v, m_ui.IsFirstChangeOfGesture());
            }
            {
                // Copied again after the dx widget. Reusing the earlier copy could write back a dx
                // that had been replaced in the meantime.
                KZRDataUndoInfo_EMIT_PARTICLE1 v = m_params.particle;
                if (m_ui.OwnedInputFloat(&m_emitter, Loc("パーティクルサイズdy(mm)###EMIT_PT_DY"), &v.size[1], 0.1f,
                                         1.0f, "%.3f", kOnEnter))
                    m_emitter.SetParticle(v, m_ui.IsFirstChangeOfGesture());
            }
            // The final 1 limits the shown index to the two entries: a stored 5 appears as entry
            // 1.
            ComboField("表示モード###EMIT_PT_SPTYPE", &EmitterParams::particle, &P::displayMode, kDisplayModes, 2, 1);
            ImGui::Separator();
            // The -1 turns the clamp off, so the stored shape number goes to the combo as it is.
            ComboField("生成場形状###EMIT_SCTYPE", &EmitterParams::basic, &B::shape, kShapes, 10, -1);
            {
                // The area size follows the same pattern as the particle size, but its elements
                // are doubles and belong to the basic group.
                KZRDataUndoInfo_EMIT_BASIC v = m_params.basic;
                if (m_ui.OwnedInputDouble(&m_emitter, Loc("生成平面サイズdx(mm)###EMIT_PT_SDX"), &v.areaSize[0], 0.1,
                                          1.0, "%.6f", kOnEnter))
                    m_emitter.SetBasic(v, m_ui.IsFirstChangeOfGesture());
            }
            {
                KZRDataUndoInfo_EMIT_BASIC v = m_params.basic;
                if (m_ui.OwnedInputDouble(&m_emitter, Loc("生成平面サイズdy(mm)###EMIT_PT_SDY"), &v.areaSize[1], 0.1,
                                          1.0, "%.6f", kOnEnter))
                    m_emitter.SetBasic(v, m_ui.IsFirstChangeOfGesture());
            }
            ImGui::Separator();
            IntField("生成数/フレーム###EMIT_PT_FRM", &EmitterParams::frame, &F::particlesPerFrame, kOnEnter);
            IntField("時間間隔で生成(ms)###EMIT_PT_GT", &EmitterParams::frame, &F::interval, kOnEnter);
            ImGui::TextUnformatted(Loc("フレーム生成数が0の場合は、時間間隔で生成"));
            // The input edits the shared float copy, which the constructor loaded from this
            // emitter. Only a reported change copies all three components into the basic group.
            if (m_ui.OwnedInputFloat3(&m_emitter, Loc("射出方向###EMIT_PT_GENV"), g_direction, "%.3f", kOnEnter)) {
                KZRDataUndoInfo_EMIT_BASIC v = m_params.basic;
                for (int k = 0; k < 3; ++k)
                    v.direction[k] = g_direction[k];
                m_emitter.SetBasic(v, m_ui.IsFirstChangeOfGesture());
            }
            DoubleField("射出ゆらぎ###EMIT_PT_WOB", &EmitterParams::speed, &S::wobble);
            FlagField("射出方向に部品角度を反映###EMIT_PT_GPV", &EmitterParams::particle, &P::partAngle);
            FlagField("射出時に整列する###EMIT_PT_GPA", &EmitterParams::particle, &P::alignOnEmission);
            FlagField("地形に沿って配置###EMIT_PT_ALAND", &EmitterParams::particle, &P::followTerrain);
            FloatField("地形オフセット(mm)###EMIT_PT_LOFF", &EmitterParams::time, &T::terrainOffset, 0.1f, 1.0f,
                       kOnEnter);
            bool autoSeed = m_params.animation.autoSeed != 0;
            // The current seed is passed along with the switch, so toggling the automatic choice
            // does not alter the number.
            if (ImGui::Checkbox("乱数初期値を自動設定", &autoSeed))
                m_emitter.SetSeed(autoSeed, m_params.animation.seed);
            // Tested again on the live parameters after the checkbox, not on the local autoSeed.
            // The seed input is drawn only while the automatic choice is off.
            if (!m_params.animation.autoSeed) {
                int seed = m_params.animation.seed;
                if (m_ui.OwnedInputInt(&m_emitter, "乱数の初期値", &seed, 1, 100, kOnEnter))
                    m_emitter.SetSeedValue(seed);
            }
            ImGui::Separator();
            ComboField("合成モード###EMIT_DRWTYPE", &EmitterParams::time, &T::blendMode, kBlendModes, 4, 3);
            // Zero steps leave out the plus and minus buttons in Dear ImGui, and without the Enter
            // flag the edit need not wait for that key.
            FloatField("透明係数(1.0=透明)###EMIT_TOMEI", &EmitterParams::time, &T::transparency, 0.0f, 0.0f, 0);
            FlagField("自動的に開始しない###EMIT_PT_NSTRT", &EmitterParams::particle, &P::noAutoStart);
            FlagField("一度だけ生成###EMIT_PT_ONETM", &EmitterParams::particle, &P::emitOnce);
            FlagField("地面衝突で消滅###EMIT_PT_GRTC", &EmitterParams::particle, &P::vanishOnGround);
        }
    }

    // Speed
    void Speed()
    {
        if (Section s{"パーティクル速度###EMIT_PT_SPD"}; s) {
            DoubleField("初速###EMIT_SPD_INIT", &EmitterParams::speed, &S::initialSpeed);
            // Works like the emission direction, but passes no Enter flag and writes to the speed
            // group.
            if (m_ui.OwnedInputFloat3(&m_emitter, Loc("風速###EMIT_SPD_WIND"), g_wind, "%.3f", 0)) {
                KZRDataUndoInfo_EMIT_SPEED v = m_params.speed;
                for (int k = 0; k < 3; ++k)
                    v.wind[k] = g_wind[k];
                m_emitter.SetSpeed(v, m_ui.IsFirstChangeOfGesture());
            }
            // The speed group is copied inside the branch, after the wind widget, so a wind change
            // made earlier in the frame is kept.
            if (m_ui.OwnedInputFloat3(&m_emitter, Loc("加速度###EMIT_SPD_ACC"), g_acceleration, "%.3f", 0)) {
                KZRDataUndoInfo_EMIT_SPEED v = m_params.speed;
                for (int k = 0; k < 3; ++k)
                    v.acceleration[k] = g_acceleration[k];
                m_emitter.SetSpeed(v, m_ui.IsFirstChangeOfGesture());
            }
            DoubleField("重力###EMIT_SPD_GRV", &EmitterParams::speed, &S::gravity);
        }
    }

    // Times and animations
    void Times()
    {
        if (Section s{"パーティクル時間###EMIT_PT_TIME"}; s) {
            if (Section life{"生存期間###EMIT_PT_TIME_LIFE"}; life) {
                bool permanent = m_params.animation.permanentLifetime != 0;
                if (ImGui::Checkbox("生存期間を永続にする", &permanent))
                    m_emitter.SetPermanentLifetime(permanent);
                // The two lifetime fields are hidden while the lifetime is permanent. They are
                // stored in the speed group although they are drawn among the times.
                if (!m_params.animation.permanentLifetime) {
                    IntField("生存期間(ms)###EMIT_PTT_LIFE", &EmitterParams::speed, &S::lifetime, 0);
                    IntField("生存期間増加分(ms)###EMIT_PTT_LIFEAD", &EmitterParams::speed, &S::lifetimeIncrement, 0);
                }
                IntField("生成開始時間(ms)###EMIT_PTT_START", &EmitterParams::time, &T::generationStart, 0);
                IntField("生成終了時間(ms)###EMIT_PTT_END", &EmitterParams::time, &T::generationEnd, 0);
            }

            // The pattern the three animations share: on, synchronised; when
            // synchronised the reversal and the function, otherwise the times.
            auto animation = [&](EmitterAnimation Anim::*which, const AnimationTexts& texts, auto&& unsynchronised) {
                // The member pointer selects fade, colour or scale within the animation group, so
                // one body serves all three and every setter is told which one to change.
                bool on = (m_params.animation.*which).on != 0;
                if (ImGui::Checkbox(texts.on, &on))
                    m_emitter.SetAnimationFlag(which, &EmitterAnimation::on, on);
                bool sync = (m_params.animation.*which).synchronised != 0;
                if (ImGui::Checkbox(texts.synchronised, &sync))
                    m_emitter.SetAnimationFlag(which, &EmitterAnimation::synchronised, sync);
                // Taken after both checkboxes, so the branch below tests the live flags and not
                // the locals on and sync. When the animation is off, neither branch draws
                // anything.
                const EmitterAnimation& a = m_params.animation.*which;
                if (a.on && a.synchronised) {
                    bool reversed = a.reversed != 0;
                    if (ImGui::Checkbox(texts.reversed, &reversed))
                        m_emitter.SetAnimationReversed(which, reversed);
                    const char* names[kEmitterFunctionCount];
                    // The combo index is the function number, so the names are gathered in the
                    // order of GetEmitterFunctionInfo.
                    for (int i = 0; i < kEmitterFunctionCount; ++i)
                        names[i] = GetEmitterFunctionInfo(i).name;
                    // The clamp affects only what is shown: a stored -1 appears as function 0, and
                    // the stored number is replaced only when the user picks an entry.
                    int function = std::clamp<int>(a.function, 0, kEmitterFunctionCount - 1);
                    if (ImGui::Combo(texts.function, &function, names, kEmitterFunctionCount))
                        m_emitter.SetAnimationFunction(which, function);
                    float parameter = (m_params.animation.*which).parameter;
                    if (m_ui.OwnedInputFloat(&m_emitter, texts.parameter, &parameter, 0.1f, 0.2f, "%.3f", kOnEnter))
                        m_emitter.SetAnimationParameter(which, parameter);
                } else if (a.on) {
                    // On but not synchronised: the caller's lambda draws the explicit time fields
                    // for this animation.
                    unsynchronised();
                }
            };
            // These helpers fix the group to the particle times, so the calls below name only a
            // label and a member.
            auto timeInt = [&](const char* label, std::int32_t T::*field) {
                IntField(label, &EmitterParams::time, field, 0);
            };
            auto timeFloat = [&](const char* label, float T::*field) {
                FloatField(label, &EmitterParams::time, field, 0.0f, 0.0f, 0);
            };
            // The parameter is a pointer to a member that is an array of four floats. In the call,
            // v.*field decays to a pointer into the local copy, and the setter then stores the
            // whole group.
            auto timeColour = [&](const char* label, float(KZRDataUndoInfo_EMIT_PARTICLE2::*field)[4]) {
                KZRDataUndoInfo_EMIT_PARTICLE2 v = m_params.time;
                if (m_ui.OwnedColorEdit3(&m_emitter, Loc(label), v.*field, 0))
                    m_emitter.SetParticleTime(v, m_ui.IsFirstChangeOfGesture());
            };

            if (Section trans{"透明度###EMIT_PT_TIME_TRANS"}; trans) {
                // The braces fill AnimationTexts in declaration order: on, synchronised, reversed,
                // function, parameter. The lambda supplies the fields for the unsynchronised case.
                animation(&Anim::fade,
                          {"透明度アニメ実行", "透明度アニメを生存期間に同期する", "透明度アニメを逆転する",
                           "透明度アニメ関数", "透明度アニメ関数パラメータ"},
                          [&] {
                              timeInt("透明化時間(ms)###EMIT_PTT_TRNS", &T::fadeTime);
                              timeInt("透明化時間補正(ms)###EMIT_PTT_TRNSAD", &T::fadeCorrection);
                          });
                // The start and end values stand outside the shared pattern, so they can be edited
                // whatever the state of the fade animation.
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
                // Scaling has a single time field, where fade and colour each add a correction.
                animation(&Anim::scale,
                          {"拡大縮小アニメ実行", "拡大縮小アニメを生存期間に同期する", "拡大縮小アニメを逆転する",
                           "拡大縮小アニメ関数", "拡大縮小アニメ関数パラメータ"},
                          [&] { timeInt("拡大縮小時間(ms)###EMIT_PTT_ZM", &T::scaleTime); });
                timeFloat("拡大縮小率(1.0=等倍)###EMIT_PTT_ZMP", &T::scaleRate);
                // The offset is stored with the animation settings, not with the times, and so has
                // its own setter.
                float offset = m_params.animation.scaleOffset;
                if (m_ui.OwnedInputFloat(&m_emitter, Loc("拡大縮小オフセット###EMIT_PTT_ZMPOFF"), &offset, 0.1f, 1.0f,
                                         "%.3f", kOnEnter))
                    m_emitter.SetScaleOffset(offset);
            }
        }
    }

    // Light
    void Light()
    {
        if (Section s{"光源###EMIT_LIGHT"}; s) {
            // The switch has an identity of its own: the colour editor below
            // is "###EMIT_LT_COL".
            FlagField("ライトON/OFF###EMIT_LT_ON", &EmitterParams::light, &L::on);
            ImGui::Separator();
            KZRDataUndoInfo_EMIT_LIGHT v = m_params.light;
            // The loop index is the stored light mode: 0 follows the emitter, 1 follows the
            // particles. Any other stored value leaves both buttons unselected.
            for (int mode = 0; mode < 2; ++mode) {
                const char* label = mode == 0 ? "エミッター連動###EMIT_LT_MODE0" : "パーティクル連動###EMIT_LT_MODE1";
                if (ImGui::RadioButton(Loc(label), m_params.light.mode == mode)) {
                    // Copied again at the click so that the group sent back starts from the live
                    // values.
                    v = m_params.light;
                    v.mode = mode;
                    m_emitter.SetLight(v);
                }
            }
            ImGui::Separator();
            // Refreshed after the radio buttons. Otherwise a colour edit would send back the copy
            // taken before them, with its older mode.
            v = m_params.light;
            if (m_ui.OwnedColorEdit3(&m_emitter, Loc("ライトカラー###EMIT_LT_COL"), v.colour, 0))
                m_emitter.SetLight(v, m_ui.IsFirstChangeOfGesture());
        }
    }

    // [SECTION] Field widgets
    bool OwnedInt(const char* label, std::int32_t& value, int flags)
    {
        // Edits a temporary int and writes to value only on a change. Callers pass a member of
        // their local group copy, so nothing reaches the emitter until they call the setter.
        int v = value;
        const bool changed = m_ui.OwnedInputInt(&m_emitter, Loc(label), &v, 1, 100, flags);
        if (changed)
            value = v;
        return changed;
    }
    // The first member pointer picks a group of EmitterParams, the second a field inside it, and
    // both must agree on G. With &EmitterParams::speed and &S::lifetime, the speed group is
    // copied, its lifetime edited and the whole copy given to SetGroup.
    template <typename G>
    void IntField(const char* label, G EmitterParams::*group, std::int32_t G::*field, int flags)
    {
        G v = m_params.*group;
        if (OwnedInt(label, v.*field, flags))
            m_emitter.SetGroup(group, v, m_ui.IsFirstChangeOfGesture());
    }
    template <typename G>
    void FloatField(const char* label, G EmitterParams::*group, float G::*field, float step, float stepFast, int flags)
    {
        G v = m_params.*group;
        // The widget writes straight into the local copy, which is dropped if no change is
        // reported.
        if (m_ui.OwnedInputFloat(&m_emitter, Loc(label), &(v.*field), step, stepFast, "%.3f", flags))
            m_emitter.SetGroup(group, v, m_ui.IsFirstChangeOfGesture());
    }
    // The steps are fixed at zero and no Enter flag is passed, unlike the area size inputs, which
    // call the widget themselves.
    template <typename G>
    void DoubleField(const char* label, G EmitterParams::*group, double G::*field)
    {
        G v = m_params.*group;
        if (m_ui.OwnedInputDouble(&m_emitter, Loc(label), &(v.*field), 0.0, 0.0, "%.6f", 0))
            m_emitter.SetGroup(group, v, m_ui.IsFirstChangeOfGesture());
    }
    template <typename G>
    void FlagField(const char* label, G EmitterParams::*group, std::uint8_t G::*field)
    {
        G v = m_params.*group;
        // The stored byte counts as set for any nonzero value. After a click it is written back as
        // exactly 0 or 1.
        bool on = v.*field != 0;
        if (ImGui::Checkbox(Loc(label), &on)) {
            v.*field = on;
            m_emitter.SetGroup(group, v);
        }
    }
    // `shownMax` >= 0 shows a stored value outside 0..shownMax as the nearer
    // end.
    template <typename G>
    void ComboField(const char* label, G EmitterParams::*group, std::int32_t G::*field, const char* const* items,
                    int count, int shownMax)
    {
        G v = m_params.*group;
        // With shownMax 3, a stored 7 shows as entry 3, yet the field keeps 7 until the user makes
        // a choice. A negative shownMax passes the stored value through.
        int choice = shownMax >= 0 ? std::clamp(v.*field, 0, shownMax) : v.*field;
        if (LocCombo(label, &choice, items, count)) {
            v.*field = choice;
            m_emitter.SetGroup(group, v);
        }
    }

    CKZRSYSEmitter& m_emitter;
    // A reference to the live parameters, so a widget drawn later in the frame reads what the
    // emitter holds at that moment. The widgets that work on copies rely on this when they copy
    // their group again.
    EmitterParams& m_params;
    CObjectPanelServices& m_ui;
};

} // namespace

void CKZRSYSEmitter::DrawPanelWidgets()
{
    // The temporary lives for this one statement: its constructor loads the shared vectors, Draw
    // runs the sections, and nothing but the file-level state is carried to the next frame.
    EmitterPanel(*this).Draw();
}
