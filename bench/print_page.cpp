// One printed page of a layout of 200,000 objects written to a PDF through
// the print job (the tree walk, every object's outline placed on the page,
// the header), against a plain QPainter on the same kind of PDF printer
// drawing the same outlines, already placed, and the same header texts.
// Both run in the same iteration, each going first in every other one; the
// counters give min / median / max of our time over the peer's (1 is as
// fast, 1.3 is 30 % slower).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/image/line2d_mesh.h"
#include "editor/print_pages.h"
#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/parts/parts.h"
#include "platform/paint/print.h"

namespace {

constexpr int kObjects = 200000;
constexpr int kSide = 20000;
// The 20000 mm layout becomes 2000 mm wide and deep on paper, so page 1 shows only a corner of it.
constexpr double kScale = 0.1;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The static pointer owns the part until the program ends; the document's objects and its resolver
// work with the raw address.
CKZRParts* Part()
{
    static std::unique_ptr<CKZRParts> part = [] {
        auto p = std::make_unique<CKZRParts>();
        p->partId = 700;
        p->outline = std::make_unique<CLine2DMesh>();
        p->outline->CreateLines(4);
        const Line2DColour black{0, 0, 0, 1};
        p->outline->AddRect({-40, -20}, {40, 20}, black, black);
        return p;
    }();
    return part.get();
}

// A position on the layout in millimetres and a turn in degrees.
struct Placed {
    double x, z;
    float angle;
};

// Document() and PeerLines() both read this list, so the two sides draw the same rectangles in the
// same places. The fixed seed repeats them from run to run.
std::vector<Placed>& Places()
{
    static std::vector<Placed> places = [] {
        std::vector<Placed> v;
        std::mt19937 random(1);
        std::uniform_real_distribution<double> coord(0, kSide);
        std::uniform_real_distribution<float> angle(0, 360);
        for (int i = 0; i < kObjects; ++i)
            v.push_back({coord(random), coord(random), angle(random)});
        return v;
    }();
    return places;
}

// Built on the first call and deliberately kept for the life of the program, since the pointer is
// never deleted.
CKZRDocument& Document()
{
    static CKZRDocument* document = [] {
        auto* d = new CKZRDocument;
        d->GetObjectList()->SetPartResolver([](std::uint32_t id) { return id == 700 ? Part() : nullptr; });
        d->NewLayout();
        d->SetLayoutSize(kSide, kSide);
        // Switched off before the loop so that creating 200,000 objects is not recorded for undo.
        d->Undo().SetRecording(false);
        // The objects hang directly under the first root present after NewLayout, with no folders
        // between.
        const std::uint32_t layer = d->Tree().GetFirstRoot()->GetId();
        for (const Placed& p : Places()) {
            CKZRData* object = d->GetObjectList()->CreateObjectInTree(0, layer, Part(), 0);
            object->MoveTo(Vec3d{p.x, 0, p.z}, p.angle, false, false);
        }
        return d;
    }();
    return *document;
}

// The peer's lines: each object's rectangle turned and placed on page 1, in
// millimetres.
std::vector<QLineF>& PeerLines()
{
    static std::vector<QLineF> lines = [] {
        std::vector<QLineF> v;
        v.reserve(kObjects * 4);
        // The same 80 x 40 rectangle as the outline in Part(). The corners go round in order, so
        // neighbours in the table are the ends of one side.
        const double corners[4][2] = {{-40, -20}, {40, -20}, {40, 20}, {-40, 20}};
        for (const Placed& p : Places()) {
            const double a = p.angle * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
            QPointF q[4];
            for (int k = 0; k < 4; ++k) {
                // Turns the corner about the object's centre. At 90 degrees (40, -20) becomes (20,
                // 40); for an object at (1000, 500) that is (1020, 540) on the layout and (102,
                // 54) mm on paper.
                const double x = corners[k][0] * c - corners[k][1] * s, z = corners[k][0] * s + corners[k][1] * c;
                q[k] = QPointF((p.x + x) * kScale, (p.z + z) * kScale);
            }
            // The remainder joins the last corner back to the first, which makes four lines per
            // object and 800,000 in all.
            for (int k = 0; k < 4; ++k)
                v.emplace_back(q[k], q[(k + 1) % 4]);
        }
        return v;
    }();
    return lines;
}

std::string TempPdf(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

// Returns the seconds for one page, or -1 when the job cannot be made or printing fails. The
// caller must test for the negative value before using it.
double Ours(const PrintSettings& settings)
{
    platform::PrinterSelection selection;
    selection.valid = true;
    selection.pdf = true;
    const std::string path = TempPdf("kzr_bench_print_ours.pdf");
    selection.outputFile = std::u16string(path.begin(), path.end());
    const auto start = Clock::now();
    std::unique_ptr<platform::PrintJob> job = platform::CreatePrintJob(selection);
    std::u16string error;
    if (!job || !PrintPages(Document(), *job, settings, false, false, error))
        return -1.0;
    // Destroys the job before the clock is read, so what it does on closing is counted, as
    // painter.end() is for the peer.
    job.reset();
    return Seconds(start, Clock::now());
}

// Creating the printer and the painter is inside the timing, just as creating the print job is in
// Ours.
double Peer(const PrintSettings& settings)
{
    const auto start = Clock::now();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString(TempPdf("kzr_bench_print_peer.pdf")));
    QPainter painter(&printer);
    // Makes one painter unit a millimetre, the unit of PeerLines(). At 1200 dots per inch that is
    // about 47.2 device units.
    painter.scale(printer.resolution() / 25.4, printer.resolution() / 25.4);
    QPen pen(Qt::black);
    // The width is in millimetres after the scaling above: 0.1 * 0.3 = 0.03 mm.
    pen.setWidthF(settings.scale * 0.3);
    painter.setPen(pen);
    for (const QLineF& line : PeerLines())
        painter.drawLine(line);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(16);
    painter.setFont(font);
    // Multiplies the millimetre scale, so the 16 pixel font comes out 3 mm high. Pixel sizes are
    // whole numbers, so the fine adjustment has to be in the scale.
    painter.scale(3.0 / 16.0, 3.0 / 16.0);
    // Fixed texts that match the constants: 2000 mm of paper over 190 mm takes 11 pages across,
    // over 277 mm takes 8 down, which gives the 88. Changing kSide or kScale means changing these
    // too.
    const char* lines[] = {"[layout]", "LAYOUT SIZE : 20000 mm, 20000 mm", "SCALE : 10.000000%",
                           "PAGE SIZE : 190 mm, 277 mm", "PAGE : 1/88   PAGE POS : 0 mm, 0 mm"};
    // 16 / 3 turns millimetres into text units, and the added 16 units are one font height. The
    // first baseline is at 8 + 3 = 11 mm, the second at 14.9 mm.
    for (int i = 0; i < 5; ++i)
        painter.drawText(QPointF(0, (8.0 + i * 3.9) * 16.0 / 3.0 + 16), QString::fromLatin1(lines[i]));
    // Finishes the PDF before the clock is read; without it the file would be completed after the
    // measurement.
    painter.end();
    return Seconds(start, Clock::now());
}

void BM_PrintPageOf200000Objects(benchmark::State& state)
{
    // QApplication keeps references to argc and argv, so they are static and live as long as it
    // does.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    // Only one application object may exist, so one is made only if there is none yet. It has to
    // come before the fonts and painting used below.
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    // This call and the next build their static data now, so the first round is not charged for
    // it.
    Document();
    PeerLines();
    PrintSettings settings;
    // Fills in the defaults first; the assignments below then override what this page needs.
    ResetPrintSettings(settings);
    platform::PrinterSelection selection;
    selection.valid = true;
    selection.pdf = true;
    platform::QueryPrintableSize(selection, settings.paperWidth, settings.paperHeight);
    settings.scale = kScale;
    // The peer draws outlines and header texts only, so part names are turned off on our side.
    settings.partNames = 0;
    settings.firstPage = settings.lastPage = 1;
    std::vector<double> ratios;
    int round = 0;
    for (auto _ : state) {
        double ours, peer;
        if (round++ % 2 == 0) {
            ours = Ours(settings);
            peer = Peer(settings);
        } else {
            peer = Peer(settings);
            ours = Ours(settings);
        }
        // Tested before the ratio is stored. The return also skips the statistics below, which
        // need at least one ratio.
        if (ours < 0.0) {
            state.SkipWithError("the print job failed");
            return;
        }
        ratios.push_back(ours / peer);
        // Only our time is reported as the benchmark's time; the peer shows up only in the ratio
        // counters.
        state.SetIterationTime(ours);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
// Nine rounds put a true middle value at index 4. Ours goes first in five of them and the peer in
// four.
BENCHMARK(BM_PrintPageOf200000Objects)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace
