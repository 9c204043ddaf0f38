// The properties pane: showing the longest parameter list (an NRPN pipe in
// modifier mode) and reading every cell, beside a QStandardItemModel filled
// and read with the same texts; a refresh of the shown pipe with a live-device
// interface; and the LFO picture at its most points beside the default LFO's.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>

#include <memory>

#include "device/DummySync.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "pipeline/EditHistory.h"
#include "pipeline/PipelineModel.h"
#include "properties/ILiveDeviceInfo.h"
#include "properties/ParamPreviews.h"
#include "properties/ParamValues.h"
#include "properties/PipeModel.h"
#include "properties/PipeNameProvider.h"

using namespace engine;

namespace {

// Answers at once with fixed values, so the refresh benchmark has no device traffic in its time.
// The live value depends on the parameter index alone: index 4 gives 12.
class FakeLiveInfo : public ILiveDeviceInfo {
public:
    uint8_t tuningSlotCount() const override { return 8; }
    const QString* tuningName(uint8_t) const override { return nullptr; }
    int liveParamValue(pipe_id_t, int paramIndex) override { return paramIndex * 3; }
};

// The order of the members matters. The model is given pointers to stack and sync, and the pane
// one to names, so these are declared earlier and destroyed later than their users.
struct Pane {
    Pane() {
        registerParamValueTypes();
        model = std::make_unique<PipelineModel>(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
        // The record is put into modifier mode before it is inserted, so the model receives it
        // finished.
        pipe_t nrpn = builder_records::nrpn(true);
        ccNrpnSetModifier(nrpn, true);
        const pipe_id_t input = model->pipesBuilder().insert(0, builder_records::input(0));
        id = model->pipesBuilder().insert(input, nrpn);
        pane = std::make_unique<PipeModel>(nullptr, nullptr, nullptr, nullptr, &names);
    }
    // The constructor leaves the pane without a pipe; call this before reading rows from it.
    void show() { pane->setPipe(id, model.get(), &live, model->mappings().maxCount()); }

    EditHistory stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> model;
    BasePipeNameProvider names;
    FakeLiveInfo live;
    std::unique_ptr<PipeModel> pane;
    pipe_id_t id = 0;
};

// Counts the valid values over three columns and two roles, so a row adds at most 6. Both models
// go through this same loop, which keeps the comparison even.
int readAll(QAbstractItemModel& m) {
    int n = 0;
    for (int r = 0; r < m.rowCount(); ++r)
        for (int c = 0; c < 3; ++c) {
            const QModelIndex i = m.index(r, c);
            n += m.data(i, Qt::DisplayRole).isValid() + m.data(i, Qt::EditRole).isValid();
        }
    return n;
}

void BM_PaneSetPipeAndRead(benchmark::State& state) {
    Pane p;
    for (auto _ : state) {
        // Clearing first makes each show start from an empty pane instead of from the pipe already
        // shown. The clearing is part of the measured time.
        p.pane->setPipe(0, nullptr, nullptr, 0);
        p.show();
        benchmark::DoNotOptimize(readAll(*p.pane));
    }
    state.counters["rows"] = p.pane->rowCount();
}
BENCHMARK(BM_PaneSetPipeAndRead);

void BM_StandardModelFillAndRead(benchmark::State& state) {
    Pane p;
    p.show();
    QVector<QString> texts;
    // Row r lies at 2 * r and 2 * r + 1 in the flat list. The texts are collected before the timed
    // loop, so only filling and reading a standard model is measured.
    for (int r = 0; r < p.pane->rowCount(); ++r)
        for (int c = 0; c < 2; ++c) texts << p.pane->index(r, c).data().toString();
    for (auto _ : state) {
        QStandardItemModel m(0, 3);
        // The model takes ownership of the items, so freeing them when m goes out of scope is
        // timed too.
        for (int r = 0; r < texts.size() / 2; ++r)
            m.appendRow({new QStandardItem(texts[2 * r]), new QStandardItem(texts[2 * r + 1]), new QStandardItem});
        benchmark::DoNotOptimize(readAll(m));
    }
}
BENCHMARK(BM_StandardModelFillAndRead);

void BM_PaneRefresh(benchmark::State& state) {
    Pane p;
    p.show();
    // A copy of the unchanged record, so each refresh reports the same values again.
    const pipe_t record = *p.model->pipe(p.id);
    for (auto _ : state) p.pane->onPipeChanged(p.id, record);
}
BENCHMARK(BM_PaneRefresh);

// The preview gets a pointer to the record, which must therefore live until this returns; a
// temporary in the caller's argument does.
void paintLfo(benchmark::State& state, const pipe_t& record) {
    LFOPreview preview(&record, false, nullptr);
    preview.resize(400, 200);
    QImage image(400, 200, QImage::Format_RGB32);
    for (auto _ : state) preview.render(&image);
}

void BM_LfoPaintMostPoints(benchmark::State& state) {
    pipe_t p = builder_records::lfo(false);
    lfoSetSyncToBpm(p, true);
    // The rate counts MIDI clocks, 24 to a beat: 16 bars x 4 beats x 24 = 1536.
    lfoSetRate(p, 16 * 4 * 24);  // a cycle of 16 bars
    lfoSetResolution(p, 3);      // 128 Hz
    paintLfo(state, p);
}
BENCHMARK(BM_LfoPaintMostPoints);

void BM_LfoPaintDefault(benchmark::State& state) { paintLfo(state, builder_records::lfo(false)); }
BENCHMARK(BM_LfoPaintDefault);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed. A value set by the
    // user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
