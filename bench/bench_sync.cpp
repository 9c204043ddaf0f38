// Parameter edits mirrored onto a simulated device: each edit is the whole
// device conversation of one change in the properties pane (beginChange with
// its monitor pass, the edit transaction, endChange). Paced at 115200 baud the
// time per edit is set against the wire floor of the same requests (every byte
// both ways at 11520 bytes a second); unpaced it is the editor's and the
// simulator's own cost. With 1 % of the answers held up 200 ms by a stalled
// device, the time per edit is also set against the floor plus the time the
// device stood still (ratio_to_floor_and_stalls): what the recovery costs on
// top of the stops themselves.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/WireBench.h"
#include "device/VelmoraSync.h"
#include "engine/MidiMappings.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"
#include "tests/support/sim/SimCommAPI.h"
#include "tests/support/sim/SimDevice.h"

namespace {

using wirebench::SERIAL_BYTES_PER_SECOND;
constexpr int EDITS = 100;

class BenchSync : public VelmoraSync {
public:
    using VelmoraSync::setStatus;
};

struct Bench {
    explicit Bench(uint32_t byteRate) : api(SteadyClock::instance()), document(256, 512) {
        engine::registerPipeTypes();
        port = api.addDevice(device);
        auto step = device.builder().addInput(0).appendTranspose(0);
        transpose = step.id();
        step.appendOutput(0);
        device.live().clearDirtyMap();
        ok = sync.connectPorts(nullptr, nullptr, nullptr, 0, &api, port, &api, port) == CONNECT_OK;
        api.link(port)->setByteRate(byteRate);

        engine::MidiPipes& image = document;
        for (unsigned i = 0; i < 256; ++i) image.pipes()[i] = device.pipe(engine::pipe_id_t(i));
        uint8_t heads[engine::CHAIN_COUNT];
        for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c) heads[c] = device.head(c);
        image.attach(image.pipes(), image.size(), heads, nullptr);
        builder.open(&image);
        image.setListener(sync.pipesListener());
        sync.setStatus(VelmoraSync::SYNCHRONIZED);
    }
    ~Bench() { document.MidiPipes::setListener(nullptr); }

    void edit(int value) {
        if (sync.beginChange() & ISync::CHANGE_PRESET_SWITCHED) return;
        document.MidiPipes::beginUpdate();
        builder.setParam(transpose, 1, value);
        document.MidiPipes::endUpdate();
        sync.endChange();
    }
    uint64_t wireBytes() { return api.link(port)->bytesIn() + api.link(port)->bytesOut(); }

    SimDevice device;
    SimCommAPI api;
    uint32_t port = 0;
    BenchSync sync;
    engine::HeapPipes document;
    engine::PipesBuilder builder;
    engine::pipe_id_t transpose = 0;
    bool ok = false;
};

// stallRate: the share of answers a stalled device holds up stallMs.
void runEdits(benchmark::State& state, uint32_t byteRate, double stallRate = 0, uint32_t stallMs = 0) {
    Bench bench(byteRate);
    if (!bench.ok) {
        state.SkipWithError("the simulated device did not connect");
        return;
    }
    SimLink& link = *bench.api.link(bench.port);
    RandomFaults stalls;
    stalls.stall = stallRate;
    stalls.stallMinMs = stalls.stallMaxMs = stallMs;
    stalls.seed = 20260101;
    link.setRandomFaults(stalls);
    int value = 0;
    const uint64_t bytesBefore = bench.wireBytes();
    wirebench::Stopwatch watch;
    for (auto _ : state) bench.edit(value = (value + 1) % 24 - 12);
    const double seconds = watch.wallSeconds();
    const double edits = double(state.iterations());
    wirebench::reportAgainstWire(state, seconds, double(bench.wireBytes() - bytesBefore), edits, byteRate,
                                 watch.cpuSeconds());
    if (stallRate > 0) {
        const double stalledMs = double(link.stats().stalledMs) / edits;
        state.counters["stalls"] = double(link.stats().stalls);
        state.counters["stalled_ms_per_op"] = stalledMs;
        state.counters["ratio_to_floor_and_stalls"] =
            state.counters["ms_per_op"] / (state.counters["wire_floor_ms"] + stalledMs);
    }
    if (bench.sync.status() != VelmoraSync::SYNCHRONIZED) state.SkipWithError("the link was lost");
}

void BM_EditAt115200Baud(benchmark::State& state) {
    runEdits(state, SERIAL_BYTES_PER_SECOND);
    state.SetLabel("goal: ratio_to_floor <= 1.3");
}
void BM_EditUnthrottled(benchmark::State& state) { runEdits(state, 0); }
void BM_EditAt115200BaudWithStalls(benchmark::State& state) {
    runEdits(state, SERIAL_BYTES_PER_SECOND, 0.01, 200);
    state.SetLabel("1 % of answers held up 200 ms; goal: ratio_to_floor_and_stalls <= 1.3");
}

BENCHMARK(BM_EditAt115200Baud)->Iterations(EDITS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditUnthrottled)->Iterations(EDITS)->Unit(benchmark::kMicrosecond);
// Enough edits for some thirty stops.
BENCHMARK(BM_EditAt115200BaudWithStalls)->Iterations(4 * EDITS)->Unit(benchmark::kMillisecond);

}  // namespace

VELMORA_BENCHMARK_MAIN_WITH_QT()
