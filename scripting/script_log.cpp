// The script log text, its entries and its window.
#include "scripting/script_log.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "core/app/app_base.h"
#include "layout/objects/base/panel/object_text.h"
#include "platform/encoding/utf.h"
#include "platform/system/clock.h"
#include "shell/imgui_widgets.h"

namespace {

bool g_logShown = false;

// The bytes of the UTF-8 character that starts at `p` (at least one).
std::size_t CharacterLength(const char* p, const char* end)
{
    const unsigned char lead = static_cast<unsigned char>(*p);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min<std::size_t>(length, static_cast<std::size_t>(end - p));
}

// The log as the window's field shows it: a line wider than the field
// breaks at a word (inside a word longer than the field), so no error
// text is cut off at the field's right edge. Made again only when the log,
// the width or the font changed.
const std::string& WrappedForField(const std::string& log, float width)
{
    static std::string source;
    static std::string wrapped;
    static float wrappedWidth = -1.0f;
    static float wrappedFontSize = 0.0f;
    static ImFont* wrappedFont = nullptr;
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    if (log == source && width == wrappedWidth && font == wrappedFont && fontSize == wrappedFontSize)
        return wrapped;
    source = log;
    wrappedWidth = width;
    wrappedFont = font;
    wrappedFontSize = fontSize;
    wrapped.clear();
    wrapped.reserve(log.size() + log.size() / 32);
    const float scale = fontSize / font->FontSize;
    const char* text = log.data();
    const char* const end = text + log.size();
    while (text < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
        if (!lineEnd)
            lineEnd = end;
        const char* p = text;
        while (p < lineEnd) {
            const char* cut = width > 0.0f ? font->CalcWordWrapPositionA(scale, p, lineEnd, width) : lineEnd;
            if (cut <= p)
                cut = p + CharacterLength(p, lineEnd);
            wrapped.append(p, cut);
            p = cut;
            if (p < lineEnd) {
                wrapped.push_back('\n');
                while (p < lineEnd && *p == ' ')
                    ++p;
            }
        }
        if (lineEnd < end)
            wrapped.push_back('\n');
        text = lineEnd + 1;
    }
    return wrapped;
}

double ViewerSeconds()
{
    const CAppBase* app = CAppBase::Get();
    return app ? app->GetSystemTime() : 0.0;
}

} // namespace

void AppendScriptLog(std::string& log, std::string_view source, std::int32_t id, std::string_view message,
                     std::size_t limit)
{
    platform::SystemTime now;
    if (!platform::GetLocalTime(now))
        platform::GetUtcTime(now);
    // The viewer clock counts seconds.
    log += fmt::format("[{}/{}/{} {}:{}:{}][{:f}s : ID {}] : ", now.year, now.month, now.day, now.hour, now.minute,
                       now.second, ViewerSeconds(), id);
    log.append(source);
    log += " : ";
    log.append(message);
    log += '\n';
    TrimScriptLog(log, limit);
}

void AppendScriptLog(std::string& log, std::string_view source, std::int32_t id, std::u16string_view message,
                     std::size_t limit)
{
    const std::string utf8 = platform::Utf16ToUtf8(message);
    AppendScriptLog(log, source, id, std::string_view(utf8), limit);
}

void TrimScriptLog(std::string& log, std::size_t limit)
{
    if (log.size() <= limit)
        return;
    std::size_t start = log.starts_with(kScriptLogTrimmedMarker) ? kScriptLogTrimmedMarker.size() : 0;
    // Trim to three quarters of the limit so that a long run does not move
    // the whole text on every entry.
    const std::size_t keep = limit > kScriptLogTrimmedMarker.size() ? (limit - kScriptLogTrimmedMarker.size()) * 3 / 4
                                                                    : 0;
    std::size_t cut = log.size() - std::min(keep, log.size());
    cut = std::max(cut, start);
    const std::size_t lineEnd = log.find('\n', cut == 0 ? 0 : cut - 1);
    cut = lineEnd == std::string::npos ? log.size() : lineEnd + 1;
    std::string trimmed;
    trimmed.reserve(kScriptLogTrimmedMarker.size() + log.size() - cut);
    trimmed.append(kScriptLogTrimmedMarker);
    trimmed.append(log, cut, std::string::npos);
    log = std::move(trimmed);
}

void ShowScriptLog()
{
    g_logShown = true;
}

void HideScriptLog()
{
    g_logShown = false;
}

bool IsScriptLogShown()
{
    return g_logShown;
}

void DrawScriptLogWindow(std::string& log)
{
    // A run without a window (a headless run, a test) has no frame to draw
    // into; the log is still kept and shown once there is one.
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (!g_logShown || !context || !context->WithinFrameScope)
        return;
    ImGui::SetNextWindowSizeConstraints(ImVec2(480.0f, 240.0f), ImVec2(FLT_MAX, FLT_MAX));
    // Wide and tall enough at first for a traceback of a few frames.
    const float scale = GetGuiScale();
    ImGui::SetNextWindowSize(ImVec2(760.0f * scale, 420.0f * scale), ImGuiCond_FirstUseEver);
    if (ImGui::Begin(ObjectUiTextUtf8(140, "スクリプトLOG###vwsc_log"), &g_logShown, 0)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
        const float fontSize = ImGui::GetFontSize();
        const int lines = std::max(2, static_cast<int>((ImGui::GetWindowHeight() - 18.0f) / fontSize) - 2);
        // The field only reads the text: the log, broken to the field's
        // width inside its frame and beside its scroll bar.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float width = ImGui::GetContentRegionAvail().x - 2.0f * style.FramePadding.x - style.ScrollbarSize -
                            style.ItemSpacing.x;
        std::string& shown = const_cast<std::string&>(WrappedForField(log, width));
        ImGui::InputTextMultiline(
            "##pysyslog", shown.data(), shown.size() + 1, ImVec2(-1.0f, fontSize * static_cast<float>(lines)),
            ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoUndoRedo | ImGuiInputTextFlags_AllowTabInput);
        ImGui::PopStyleVar();
        if (ImGui::Button(ObjectUiTextUtf8(141, "スクリプトLOGのクリア###scr_clr_log"))) {
            log.clear();
            AppendScriptLog(log, "LOG", 0, std::string_view("### clear ###"));
        }
        ImGui::SameLine();
        if (HueButton(ObjectUiTextUtf8(142, "CLOSE###SCRLOG_CAN"), 0.0f))
            g_logShown = false;
    }
    ImGui::End();
}

void DrawScriptLogPanel()
{
    if (ImGui::TreeNode(ObjectUiTextUtf8(1970, "ScriptLOG###viewpylog"))) {
        if (ImGui::Button(ObjectUiTextUtf8(1971, "スクリプトLOGを開く###scr_dlg_log")))
            ShowScriptLog();
        ImGui::TreePop();
    }
}
