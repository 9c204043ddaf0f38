// Start-up of the main window up to its first paint (offscreen), beside a bare
// QMainWindow of the same size: the ratio says what the editor's own set-up costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "app/velmora_editor.h"
#include "engine/PipeRegistry.h"
#include "properties/ParamValues.h"

namespace {

// Painting into an image runs the same paint events a first show would.
template <typename Window>
void firstPaint(Window& w) {
    w.resize(1293, 1005);
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

// Construction and first paint are timed; tearing the window down is not.
template <typename Window>
void startUp(benchmark::State& state) {
    for (auto _ : state) {
        auto w = std::make_unique<Window>();
        firstPaint(*w);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

void BM_BareMainWindow(benchmark::State& state) { startUp<QMainWindow>(state); }
BENCHMARK(BM_BareMainWindow)->Unit(benchmark::kMillisecond);

void BM_EditorMainWindow(benchmark::State& state) { startUp<velmora_editor>(state); }
BENCHMARK(BM_EditorMainWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    engine::registerPipeTypes();
    registerParamValueTypes();
    registerIntegerValueConverter();
    // Settings and data of its own, so a first-run layout is measured every time
    // and nothing of the user's is touched.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    qputenv("XDG_DATA_HOME", settings.path().toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Dravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Editor"));
    // Nothing leaves the machine: no telemetry upload, no patch-sharing service.
    {
        QSettings s(QStringLiteral("Dravik"), QStringLiteral("Velmora Editor"));
        s.setValue(QStringLiteral("sendAnonymousTelemetry"), false);
        s.setValue(QStringLiteral("loomhall/origin"), QStringLiteral("https://127.0.0.1:9"));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
