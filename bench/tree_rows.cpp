// Scrolling the layer tree by a page and redrawing it: 100,000 nodes (one
// layer, 1,000 expanded groups of 99 leaves) in a 300 x 600 pixel window at
// 144 dpi. Each iteration scrolls one page (wrapping at the end) and draws
// the rows into the window's back buffer; CPU time per page is reported.
//
// Peer: the same back buffer gets the least a page of rows needs, drawn
// straight with the painter: each visible row's fill, edge lines and text,
// in the same iteration. The counters give the min / median / max of the
// ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "core/base/wformat.h"
#include "layout/document/tree_controller.h"
#include "platform/paint/bitmap.h"

namespace {

constexpr int kGroups = 1000;
constexpr int kLeavesPerGroup = 99;
constexpr int kWidth = 300, kHeight = 600;
constexpr float kDpi = 144.0f;

class BenchWindow : public CTreeHostWindow {
public:
    void RefreshTree(CTreeController& tree) override { tree.UpdateLayout(); }
    float GetTreeDpi() override { return kDpi; }
    void GetTreeClientSize(int& w, int& h) override
    {
        w = kWidth;
        h = kHeight;
    }
};

struct BigTree {
    CTreeController tree;
    BenchWindow window;
    int nodes = 0;
    BigTree()
    {
        tree.SetStyle(0x6A1D);
        CTreeContent* layer = tree.AddRootNode(1);
        layer->SetText(u"レイヤー 1");
        layer->SetExpanded(true);
        std::uint32_t id = 2;
        nodes = 1;
        for (int g = 0; g < kGroups; ++g) {
            CTreeContent* group = tree.AddChildNode(layer, id++, true);
            group->SetText(FormatW(u"グループ %d", g));
            group->SetExpanded(true);
            ++nodes;
            for (int i = 0; i < kLeavesPerGroup; ++i, ++nodes)
                tree.AddChildNode(group, id++, false)->SetText(FormatW(u"部品 %d", i));
        }
        tree.AttachWindow(&window);
    }
};

double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_TreePageScrollRedraw(benchmark::State& state)
{
    static BigTree* big = new BigTree;
    CTreeController& tree = big->tree;
    platform::Bitmap buffer(kWidth, kHeight);
    const float scale = kDpi / 96.0f;
    std::vector<double> ours, peers, ratios;
    const std::int32_t page = kHeight;
    const std::int32_t rowHeight = static_cast<std::int32_t>(20 * scale);
    // Scroll to the middle first: the rows above the view must be passed over.
    tree.SetScrollPos(tree.m_totalHeight / 2);
    int iteration = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        {
            tree.ScrollBy(page);
            if (tree.GetScrollPos() + page >= tree.m_totalHeight)
                tree.SetScrollPos(0);
            platform::Graphics g(buffer);
            g.ScaleTransform(scale, scale);
            g.FillRectangle(0xFF404040, 0, 0, kWidth, kHeight);
            TreeDrawContext context;
            context.width = kWidth;
            context.height = kHeight;
            context.scale = scale;
            tree.Draw(g, context);
        }
        const double t1 = CpuSeconds();
        {
            platform::Graphics g(buffer);
            g.ScaleTransform(scale, scale);
            g.FillRectangle(0xFF404040, 0, 0, kWidth, kHeight);
            const float w = kWidth / scale;
            for (int row = 0; row * rowHeight < page + rowHeight; ++row) {
                const float y = static_cast<float>(row * rowHeight) / scale;
                g.FillRectangle(0xFFD4E1F9, 20, y, w, 18);
                g.DrawLine(0xFFFFFFFF, 1, 20, y, 20, y + 18);
                g.DrawLine(0xFFFFFFFF, 1, 20, y, 20 + w, y);
                g.DrawString(FormatW(u"[%d] 部品 %d", row + iteration, row), u"メイリオ", 12.0f, 0xFF101010, 36, y,
                             false);
            }
        }
        const double t2 = CpuSeconds();
        ++iteration;
        ours.push_back(t1 - t0);
        peers.push_back(t2 - t1);
        if (t2 > t1)
            ratios.push_back((t1 - t0) / (t2 - t1));
        state.SetIterationTime(t1 - t0);
    }
    state.counters["nodes"] = big->nodes;
    state.counters["ours_median_ms"] = Median(ours) * 1e3;
    state.counters["peer_median_ms"] = Median(peers) * 1e3;
    if (!ratios.empty()) {
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_median"] = Median(ratios);
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
}
BENCHMARK(BM_TreePageScrollRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
