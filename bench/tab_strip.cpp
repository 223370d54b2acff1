// Repainting the tab strip with 30 tabs (two views each of 15 layouts, the
// first tab active) into a 1600 x 40 back buffer at 96 dpi: the visible
// tabs' fills, icons and titles ("#2" on the second views) and the status
// line. CPU time per repaint is reported.
//
// Peer: a plain QPainter on a QImage of the same size drawing the same
// rectangles, 16 x 16 icons and texts in the same font, in the same
// iteration. The counters give the min / median / max of the ratio.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_tab_strip
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/wformat.h"
#include "core/image/bitmap_utils.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/window.h"
#include "shell/window.h"
#include "shell/window_tab.h"

namespace {

constexpr int kWidth = 1600, kHeight = 40;
constexpr int kLayouts = 15;

// Processor time of the whole process: waiting is left out, but work on any helper thread counts.
double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper of
// the two middle values.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A file that cannot be opened gives an empty vector, which the picture lookup below reports as
// not found.
std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The parent window for the strip. Make registers the window class first, since Create refers to
// it by name.
class Frame : public CWindow {
public:
    Frame() : CWindow(platform::GetModuleHandleW(nullptr)) {}
    bool Make()
    {
        RegisterClass(0, 0, 0, nullptr, nullptr, nullptr, nullptr, u"kzrBenchFrame", nullptr);
        return Create(0, u"kzrBenchFrame", u"frame", platform::WS_POPUP, 0, 0, kWidth, 200, nullptr, nullptr, false) !=
               nullptr;
    }
};

void BM_TabStripRepaint30Tabs(benchmark::State& state)
{
    // The icons the build draws (tools/window_pictures).
    const std::string folder = std::string(KZR_BINARY_DIR) + "/generated/window_pictures/";
    // The folder is captured by value, so the lookup does not depend on the local string. Names
    // are narrowed unit by unit, which works for ASCII names only.
    SetImageResourceLookup(
        [folder](const std::u16string& name, const std::u16string&, std::vector<unsigned char>& out) {
            out = ReadFile(folder + std::string(name.begin(), name.end()) + ".png");
            return !out.empty();
        });
    // Static because the library may call this function several times while it settles the
    // iteration count: the class is registered and the window made once, and a failure is
    // remembered too.
    static Frame* frame = new Frame;
    static bool made = frame->Make();
    if (!made) {
        state.SkipWithError("no window");
        return;
    }
    CWindowTab strip(platform::GetModuleHandleW(nullptr));
    strip.Create(frame, u"testtabs", 147, 148, 149, 150);
    strip.Place(platform::RECT{0, 0, kWidth, kHeight});
    std::vector<std::u16string> titles;
    for (int view = 0; view < 2; ++view)
        for (int layout = 1; layout <= kLayouts; ++layout) {
            // The first view gets the numbers 1 to 15 and the second 101 to 115, while both pass
            // the same layout number and title, "レイアウト01" for layout 1.
            titles.push_back(FormatW(u"レイアウト%02d", layout));
            strip.AddTab(layout, view * 100 + layout, 1234.5, -678.9, 0.5, titles.back() + u".kzrqj", titles.back());
        }
    std::vector<double> ours, peers, ratios;
    platform::Bitmap buffer(kWidth, kHeight);
    QImage peerImage(kWidth, kHeight, QImage::Format_ARGB32);
    // Read and decoded before the loop, so the peer's time holds only the drawing of the icon.
    const std::vector<unsigned char> iconBytes = ReadFile(folder + "147.png");
    const QImage icon = QImage::fromData(iconBytes.data(), static_cast<int>(iconBytes.size()));
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(12);
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        {
            // The inner scope destroys the Graphics before the clock is read again, so whatever
            // its end costs is counted. The peer's painter is scoped the same way.
            platform::Graphics g(buffer);
            strip.Draw(g, static_cast<float>(kWidth));
        }
        const double t1 = CpuSeconds();
        {
            QPainter p(&peerImage);
            p.fillRect(QRect(0, 0, kWidth, kHeight), QColor(76, 76, 76));
            p.setFont(font);
            for (int i = 0; i < strip.GetTabCount(); ++i) {
                // Tabs are 160 wide and follow the strip's own scroll offset, so both sides show
                // the same ones. At offset 0, tab 9 starts at 1440 and is drawn; tab 10 starts at
                // 1600 and is skipped.
                const int x = strip.GetScrollOffset() + 160 * i;
                if (x + 160 <= 0 || x >= kWidth)
                    continue;
                const CTabList& tab = *strip.GetTab(i);
                p.fillRect(QRectF(x, 2, 160, 20), i == 0 ? QColor(51, 153, 204) : QColor(127, 127, 127));
                p.drawImage(QRectF(x + 2, 2, 16, 16), icon);
                p.setPen(Qt::white);
                p.drawText(QRectF(x + 20, 0, 136, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           QString::fromStdU16String(CWindowTab::TabText(tab)));
            }
            // Painted after the tabs: their fills reach down to y = 22, and this one covers the
            // overlap from y = 20.
            p.fillRect(QRectF(0, 20, kWidth, 20), QColor(51, 153, 204));
            p.drawText(QRectF(0, 20, 4096, 4096), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       QString::fromStdU16String(strip.GetStatusText()));
        }
        const double t2 = CpuSeconds();
        ours.push_back(t1 - t0);
        peers.push_back(t2 - t1);
        // A peer time of zero clock ticks would divide by zero, so such an iteration gives no
        // ratio, though its times still enter the medians. Above 1 means the strip is slower than
        // the peer.
        if (t2 > t1)
            ratios.push_back((t1 - t0) / (t2 - t1));
        // Only the strip's share is reported as the iteration's time; the peer's drawing stays out
        // of it.
        state.SetIterationTime(t1 - t0);
    }
    state.counters["tabs"] = strip.GetTabCount();
    state.counters["ours_median_ms"] = Median(ours) * 1e3;
    state.counters["peer_median_ms"] = Median(peers) * 1e3;
    if (!ratios.empty()) {
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_median"] = Median(ratios);
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
    // The lookup is global, so it is taken away before another benchmark runs.
    SetImageResourceLookup(nullptr);
}
// With manual time, the two seconds are filled by the strip's own processor time, so the run lasts
// longer than that on the clock.
BENCHMARK(BM_TabStripRepaint30Tabs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
