// Start-up up to the first paint (offscreen), beside a yardstick that paints
// what a window of this kind cannot do without: a QMainWindow with six docks
// and the 37 palette drawings rendered as icons in one of them.
//
// BM_StartupProcesses starts this program again as a child, once as the
// editor and once as the yardstick in turn, and times each from its start to
// the end of its first paint (the child leaves at once after it): the whole
// process, loading and the application object included. Goal: the editor at
// most 1.5 times the yardstick (ratio_startup_to_yardstick). The very first
// start, with an empty profile (no cache folder, so the pipe icons the later
// starts read from there are drawn), is timed in the same loop and held to the
// same goal (ratio_first_start_to_yardstick). The in-process benchmarks time
// the windows alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDockWidget>
#include <QIcon>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/EditorApp.h"
#include "app/velmora_editor.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeRegistry.h"
#include "pipeline/view/PipesPalette.h"
#include "properties/ParamValues.h"
#include "properties/PipeCatalogue.h"
#include "support/core/EditorResources.h"

extern char** environ;

namespace {

const char* const CHILD_OPTION = "--startup-child=";

// The yardstick: six docks around a central view, the palette's drawings as
// plain icons of 64 x 80 in a list in the first dock.
class Yardstick : public QMainWindow {
public:
    Yardstick() {
        initEditorResources();
        setCentralWidget(new QTreeView(this));
        const char* const titles[] = {"Pipes", "Description", "Properties", "Context Help", "Loomhall", "MIDI Monitor"};
        for (int i = 0; i < 6; ++i) {
            auto* dock = new QDockWidget(QString::fromLatin1(titles[i]), this);
            if (i == 0) {
                auto* list = new QListWidget(dock);
                list->setViewMode(QListView::IconMode);
                list->setIconSize(QSize(64, 80));
                for (const PaletteSection& section : paletteSections())
                    for (const engine::pipe_t& p : section.pipes)
                        list->addItem(new QListWidgetItem(QIcon(pipeIconPath(p, true)), QString()));
                dock->setWidget(list);
            } else {
                dock->setWidget(new QTreeView(dock));
            }
            addDockWidget(i < 3 ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, dock);
        }
    }
};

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

void BM_YardstickWindow(benchmark::State& state) { startUp<Yardstick>(state); }
BENCHMARK(BM_YardstickWindow)->Unit(benchmark::kMillisecond);

void BM_EditorMainWindow(benchmark::State& state) { startUp<velmora_editor>(state); }
BENCHMARK(BM_EditorMainWindow)->Unit(benchmark::kMillisecond);

// One child run: wall time from its start to its exit, and the processor
// time it used (all threads, user and system); negative when it failed.
struct ChildRun {
    double wallMs = -1;
    double cpuMs = -1;
};

// profile: a folder the child takes as its cache and data home (an empty one
// makes a first start); null keeps the parent's.
ChildRun runChild(const char* kind, const QString& profile = QString()) {
    const std::string option = std::string(CHILD_OPTION) + kind;
    char self[] = "/proc/self/exe";
    char* const argv[] = {self, const_cast<char*>(option.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const bool home = std::strncmp(*e, "XDG_CACHE_HOME=", 15) == 0 || std::strncmp(*e, "XDG_DATA_HOME=", 14) == 0;
        if (profile.isEmpty() || !home) env.emplace_back(*e);
    }
    if (!profile.isEmpty()) {
        env.push_back("XDG_CACHE_HOME=" + profile.toStdString());
        env.push_back("XDG_DATA_HOME=" + profile.toStdString());
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    ChildRun run;
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return run;
}

// The processor time is reported beside the wall time: on a busy machine the
// wall time of the longer run suffers more from waiting for a core.
void BM_StartupProcesses(benchmark::State& state) {
    // The later starts read the pipe icons the first one kept in the cache folder.
    static const ChildRun primed = runChild("editor");
    if (primed.wallMs < 0) {
        state.SkipWithError("the start-up that fills the cache failed");
        return;
    }
    ChildRun editor{0, 0}, yardstick{0, 0}, first{0, 0};
    for (auto _ : state) {
        // Each first start gets an empty profile of its own.
        QTemporaryDir profile;
        const ChildRun y = runChild("yardstick");
        const ChildRun e = runChild("editor");
        const ChildRun f = profile.isValid() ? runChild("editor", profile.path()) : ChildRun{};
        if (y.wallMs < 0 || e.wallMs < 0 || f.wallMs < 0) {
            state.SkipWithError("a child start-up failed");
            return;
        }
        yardstick.wallMs += y.wallMs;
        yardstick.cpuMs += y.cpuMs;
        editor.wallMs += e.wallMs;
        editor.cpuMs += e.cpuMs;
        first.wallMs += f.wallMs;
        first.cpuMs += f.cpuMs;
    }
    const double n = double(state.iterations());
    state.counters["ms_editor_to_first_paint"] = editor.wallMs / n;
    state.counters["ms_yardstick_to_first_paint"] = yardstick.wallMs / n;
    state.counters["ms_editor_first_start_ever"] = first.wallMs / n;
    state.counters["ms_editor_cpu"] = editor.cpuMs / n;
    state.counters["ms_yardstick_cpu"] = yardstick.cpuMs / n;
    state.counters["ms_editor_first_start_cpu"] = first.cpuMs / n;
    state.SetLabel("goal: ratio_startup_to_yardstick and ratio_first_start_to_yardstick <= 1.5");
    state.counters["ratio_startup_to_yardstick"] = yardstick.wallMs > 0 ? editor.wallMs / yardstick.wallMs : 0;
    state.counters["ratio_startup_cpu_to_yardstick"] = yardstick.cpuMs > 0 ? editor.cpuMs / yardstick.cpuMs : 0;
    state.counters["ratio_first_start_to_yardstick"] = yardstick.wallMs > 0 ? first.wallMs / yardstick.wallMs : 0;
    state.counters["ratio_first_start_cpu_to_yardstick"] = yardstick.cpuMs > 0 ? first.cpuMs / yardstick.cpuMs : 0;
}
BENCHMARK(BM_StartupProcesses)->Unit(benchmark::kMillisecond)->Iterations(8);

// Settings and data of its own, so a first-run layout is measured every time
// and nothing of the user's is touched; nothing leaves the machine.
void isolate(QTemporaryDir& dir) {
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
    QSettings s(dir.path() + QStringLiteral("/Dravik/Velmora Editor.conf"), QSettings::IniFormat);
    s.setValue(QStringLiteral("sendAnonymousTelemetry"), false);
    s.setValue(QStringLiteral("loomhall/origin"), QStringLiteral("https://127.0.0.1:9"));
}

// A child: the program's own start-up (or the yardstick's) to the first paint,
// then out at once.
int child(const char* kind, int argc, char** argv) {
    if (std::strcmp(kind, "editor") == 0) {
        setUpProcess();
        EditorApp app(argc, argv);
        setUpApplication(app);
        keepIconDrawingsBetweenRuns();
        velmora_editor window;
        firstPaint(window);
        _exit(0);
    }
    QApplication app(argc, argv);
    Yardstick window;
    firstPaint(window);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strncmp(argv[1], CHILD_OPTION, std::strlen(CHILD_OPTION)) == 0)
        return child(argv[1] + std::strlen(CHILD_OPTION), 1, argv);
    QTemporaryDir settings;
    isolate(settings);
    engine::registerPipeTypes();
    registerParamValueTypes();
    registerIntegerValueConverter();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Dravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Editor"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
