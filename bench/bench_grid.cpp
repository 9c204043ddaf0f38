// The grid's paint cost: one 20 x 12-cell viewport repainted over a 255-pipe
// document next to a 20-pipe one (goal: at most 1.2 times as long, reported
// as ratio_grid_255_to_20 from one interleaved loop), and an icon pixmap
// served from the pixmap cache next to its first render (goal: at most a
// tenth of it). Runs on the offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include <chrono>
#include <memory>

#include "device/DummySync.h"
#include "engine/DefaultPipes.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/PipeIcons.h"
#include "pipeline/view/PipelineView.h"
#include "support/core/EditorResources.h"
#include "support/core/Scale.h"

namespace {

// A document of rows of an Input, transposers and an Output, `pipes` in all.
struct Grid {
    EditHistory stack;
    DummySync sync;
    PipelineModel model{nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr};
    PipelineView view;

    // rows: pipes per row in order; the last count repeats until `pipes` are placed.
    Grid(int pipes, std::initializer_list<int> rows) {
        engine::PipesBuilder& b = model.pipesBuilder();
        int left = pipes;
        int port = 0;
        auto next = rows.begin();
        while (left > 0) {
            const int perRow = *next;
            if (next + 1 != rows.end()) ++next;
            const int n = std::min(left, perRow);
            engine::pipe_id_t last = b.insert(0, engine::makeInputPipe(uint8_t(port++ % 8)));
            for (int i = 1; i < n - 1; ++i) last = b.insert(last, engine::makeTransposePipe(int8_t(i % 12)));
            if (n > 1) b.insert(last, engine::makeOutputPipe(uint8_t(4 + port % 4)));
            left -= n;
        }
        model.table().rebuild();
        view.setPipelineModel(&model);
        const double s = scaleFactor(&view);
        view.resize(int(20 * 64 * s) + 40, int(12 * 80 * s) + 40);
        view.viewport()->resize(int(20 * 64 * s), int(12 * 80 * s));
    }
    void paint(QImage& image) {
        QPainter painter(&image);
        view.viewport()->render(&painter);
    }
};

void repaint(benchmark::State& state, int pipes, std::initializer_list<int> rows) {
    Grid grid(pipes, rows);
    QImage image(grid.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    grid.paint(image);  // icons and pixmaps warm
    for (auto _ : state) {
        grid.paint(image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["pipes"] = pipes;
}

// The 20 pipes stand two by two in ten rows; the 255-pipe document fills every
// visible cell. A third document of 255 pipes keeps about as many in view (two
// per visible row) with the rest below: a repaint's cost follows the pipes in
// view, not the size of the document.
void BM_GridRepaint_20Pipes(benchmark::State& state) { repaint(state, 20, {2}); }
void BM_GridRepaint_255Pipes(benchmark::State& state) { repaint(state, 255, {17}); }
void BM_GridRepaint_255Pipes_20InView(benchmark::State& state) {
    repaint(state, 255, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 17});
}
BENCHMARK(BM_GridRepaint_20Pipes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridRepaint_255Pipes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridRepaint_255Pipes_20InView)->Unit(benchmark::kMicrosecond);

// Both viewports in turn, so that the ratio compares like with like under the
// same machine load.
void BM_GridRepaintRatio(benchmark::State& state) {
    Grid small(20, {2});
    Grid full(255, {17});
    QImage smallImage(small.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage fullImage(full.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    small.paint(smallImage);
    full.paint(fullImage);
    using Clock = std::chrono::steady_clock;
    Clock::duration smallTime{}, fullTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < 10; ++k) small.paint(smallImage);
        const auto t1 = Clock::now();
        for (int k = 0; k < 10; ++k) full.paint(fullImage);
        const auto t2 = Clock::now();
        smallTime += t1 - t0;
        fullTime += t2 - t1;
        benchmark::DoNotOptimize(smallImage.constBits());
        benchmark::DoNotOptimize(fullImage.constBits());
    }
    const double n = double(state.iterations()) * 10;
    const double smallUs = std::chrono::duration<double, std::micro>(smallTime).count() / n;
    const double fullUs = std::chrono::duration<double, std::micro>(fullTime).count() / n;
    state.counters["us_repaint_20"] = smallUs;
    state.counters["us_repaint_255"] = fullUs;
    state.SetLabel("goal: ratio_grid_255_to_20 <= 1.2");
    state.counters["ratio_grid_255_to_20"] = smallUs > 0 ? fullUs / smallUs : 0;
}
BENCHMARK(BM_GridRepaintRatio)->Unit(benchmark::kMillisecond);

void BM_IconPixmap_FirstRender(benchmark::State& state) {
    const QIcon icon = pipeIcon(engine::makeArpeggiatorPipe(), false, nullptr);
    for (auto _ : state) {
        QPixmapCache::clear();
        benchmark::DoNotOptimize(icon.pixmap(QSize(64, 80)).cacheKey());
    }
}

void BM_IconPixmap_FromCache(benchmark::State& state) {
    const QIcon icon = pipeIcon(engine::makeArpeggiatorPipe(), false, nullptr);
    icon.pixmap(QSize(64, 80));
    for (auto _ : state) benchmark::DoNotOptimize(icon.pixmap(QSize(64, 80)).cacheKey());
}
BENCHMARK(BM_IconPixmap_FirstRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IconPixmap_FromCache)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadCaptionFont();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
