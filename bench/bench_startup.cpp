// Start-up of the main window up to its first paint (offscreen), beside a bare
// QMainWindow of the same size: the ratio says what the editor's own set-up costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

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

void BM_BareMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        QMainWindow w;
        firstPaint(w);
    }
}
BENCHMARK(BM_BareMainWindow)->Unit(benchmark::kMillisecond);

void BM_EditorMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        velmora_editor w;
        firstPaint(w);
    }
}
BENCHMARK(BM_EditorMainWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    engine::registerPipeTypes();
    registerParamValueTypes();
    registerIntegerValueConverter();
    QApplication app(argc, argv);
    // Settings of its own, so a first-run layout is measured every time.
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Dravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Editor"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
