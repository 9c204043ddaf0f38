// Throughput of the event runner over a full image: 255 pipes of stateless
// types in 15 pipelines on five input ports, every event passing every pipe;
// beside it a small image of 25 pipes (one pipeline of five per port).
// The baseline walks one stage object per pipe and only copies the word: a
// process call per pipe (the compiler sees the stage's only class and calls it
// directly) and one indirect send per pipe, one send out per pipeline. The
// runner makes one indirect call per pipe, to its type's pass; the ratio runner /
// baseline (goal: at most 3) is what the runner's bookkeeping and the
// processors' own checks cost.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/DefaultPipes.h"
#include "engine/EventRing.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipeline.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"
#include "engine/PipeState.h"
#include "engine/PipesBuilder.h"

using namespace engine;

namespace {

constexpr uint8_t kInputPorts[] = {0, 1, 2, 4, 5};
constexpr unsigned kPipelinesPerPort = 3;
constexpr unsigned kModifiersPerPipeline = 15;  // + Input + Output = 17; 15 pipelines = 255 pipes

// Stateless modifiers that let every test event through (and change some).
pipe_t modifier(unsigned k) {
    switch (k % 12) {
    case 0:
        return makeTransposePipe(1);
    case 1:
        return makeVelocityAmpPipe(256);
    case 2:
        return makeNoteRemapPipe(0, 127, 0, 127);
    case 3:
        return makeFilterTypePipe(1u << MK_SYSEX);
    case 4:
        return makeTransposePipe(-1);
    case 5:
        return makeChannelRemapPipe(0, 15, 0, 15);
    case 6:
        return makeCCRemapPipe(0, 127, 0, 127);
    case 7:
        return makeLimiterPipe();
    case 8:
        return makeRescalePipe();
    case 9:
        return makeFilterChannelPipe(0);
    case 10:
        return makeFilterRangeCCPipe();
    default: {
        pipe_t t = makeTransformPipe();
        transformSetWhat(t, 14);  // clocks only: notes and controllers pass
        return t;
    }
    }
}

struct Device {
    explicit Device(unsigned pipelinesPerPort = kPipelinesPerPort,
                    unsigned modifiersPerPipeline = kModifiersPerPipeline)
        : records(new pipe_t[256]()), states(new PipeState[256]()), ringStorage(1024) {
        registerPipeTypes();
        uint8_t heads[CHAIN_COUNT] = {};
        image.attach(records.get(), 256, heads, states.get());
        PipesBuilder::create(builder, &image);
        unsigned k = 0;
        for (uint8_t port : kInputPorts) {
            for (unsigned p = 0; p < pipelinesPerPort; ++p) {
                PipesBuilder::Cursor c = builder.addInput(port);
                for (unsigned m = 0; m < modifiersPerPipeline; ++m) c = c.append(modifier(k++));
                c.appendOutput(uint8_t(port + 1));
            }
        }
        pipes = unsigned(image.usedCount()) - 1;
        status = MidiPipeline::create(pipeline, &image, nullptr);
        ring.init(ringStorage.data(), uint32_t(ringStorage.size()));
    }
    std::unique_ptr<pipe_t[]> records;
    std::unique_ptr<PipeState[]> states;
    MidiPipes image;
    PipesBuilder builder;
    MidiPipeline pipeline;
    MidiPipeline::Status status = MidiPipeline::NO_IMAGE;
    unsigned pipes = 0;
    std::vector<midi_event_t> ringStorage;
    EventRing ring;
};

struct CountingSink : IMidiEventTransport {
    uint64_t count = 0;
    midi_event_t last = 0;
    void send(midi_event_t e) override {
        ++count;
        last = e;
    }
};

// The baseline's stand-in for a pipe: one virtual call in, one virtual call out.
class CopyStage {
public:
    virtual ~CopyStage() = default;
    // Both of the baseline's functions start a cache line, so that the
    // yardstick does not move with the size of the code linked before it.
    __attribute__((aligned(64))) virtual void process(IMidiEventTransport* next, midi_event_t e) const {
        // The compiler must not see which transport this is, or it would inline the call.
        benchmark::DoNotOptimize(next);
        next->send(e);
    }
};

// Holds one word between stages, like the work ring's slot.
struct Slot : IMidiEventTransport {
    midi_event_t word = 0;
    void send(midi_event_t e) override { word = e; }
};

// One stage object per pipe of the image, walked per pipeline as the runner
// walks its records.
class Baseline {
public:
    Baseline() {
        for (unsigned i = 0; i < 256; ++i) stages_.push_back(std::make_unique<CopyStage>());
    }
    __attribute__((aligned(64), noinline)) void input(IMidiEventTransport* output, midi_event_t e) {
        const unsigned perPipeline = kModifiersPerPipeline + 2;
        const unsigned first = (eventCable(e) % 5) * kPipelinesPerPort * perPipeline;
        for (unsigned p = 0; p < kPipelinesPerPort; ++p) {
            slot_.word = e;
            for (unsigned i = 0; i < perPipeline; ++i) {
                const CopyStage* stage = stages_[first + p * perPipeline + i].get();
                benchmark::DoNotOptimize(stage);  // a real indirect call, as for a processor
                stage->process(&slot_, slot_.word);
            }
            benchmark::DoNotOptimize(output);
            output->send(slot_.word);
        }
    }

private:
    std::vector<std::unique_ptr<CopyStage>> stages_;
    Slot slot_;
};

std::vector<midi_event_t> testEvents() {
    std::vector<midi_event_t> events;
    for (unsigned i = 0; i < 64; ++i) {
        const uint8_t cable = kInputPorts[i % 5];
        midi_event_t e;
        switch (i % 3) {
        case 0:
            e = noteOnEvent(uint8_t(i % 16), uint8_t(40 + i % 40), 100);
            break;
        case 1:
            e = noteOffEvent(uint8_t((i - 1) % 16), uint8_t(40 + (i - 1) % 40));
            break;
        default:
            e = controlChangeEvent(uint8_t(i % 16), 7, uint8_t(i));
            break;
        }
        events.push_back(eventWithCable(e, cable));
    }
    return events;
}

void BM_Runner(benchmark::State& state) {
    Device d;
    if (d.status != MidiPipeline::OK) {
        state.SkipWithError("image did not validate");
        return;
    }
    CountingSink out;
    const std::vector<midi_event_t> events = testEvents();
    for (auto _ : state) {
        for (midi_event_t e : events) d.pipeline.input(&out, &d.ring, e);
        benchmark::DoNotOptimize(out.last);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events.size()));
    state.counters["out_per_event"] = double(out.count) / double(state.iterations() * events.size());
}
BENCHMARK(BM_Runner);

void BM_Baseline(benchmark::State& state) {
    Baseline b;
    CountingSink out;
    const std::vector<midi_event_t> events = testEvents();
    for (auto _ : state) {
        for (midi_event_t e : events) b.input(&out, e);
        benchmark::DoNotOptimize(out.last);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events.size()));
    state.counters["out_per_event"] = double(out.count) / double(state.iterations() * events.size());
}
BENCHMARK(BM_Baseline);

// Both in one loop, alternating runs of batches (each long enough to run warm),
// so that the ratio compares like with like under the same machine load. The
// small image runs in the same loop, for its events per second beside the
// full one's.
void BM_RunnerVsBaseline(benchmark::State& state) {
    Device d;
    Device small(1, 3);
    if (d.status != MidiPipeline::OK || small.status != MidiPipeline::OK || d.pipes != 255 || small.pipes != 25) {
        state.SkipWithError("image did not validate");
        return;
    }
    Baseline b;
    CountingSink runnerOut, baselineOut, smallOut;
    const std::vector<midi_event_t> events = testEvents();
    using Clock = std::chrono::steady_clock;
    constexpr unsigned kBatches = 32;
    Clock::duration runnerTime{}, baselineTime{}, smallTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (unsigned k = 0; k < kBatches; ++k)
            for (midi_event_t e : events) d.pipeline.input(&runnerOut, &d.ring, e);
        auto t1 = Clock::now();
        for (unsigned k = 0; k < kBatches; ++k)
            for (midi_event_t e : events) b.input(&baselineOut, e);
        auto t2 = Clock::now();
        for (unsigned k = 0; k < kBatches; ++k)
            for (midi_event_t e : events) small.pipeline.input(&smallOut, &small.ring, e);
        auto t3 = Clock::now();
        runnerTime += t1 - t0;
        baselineTime += t2 - t1;
        smallTime += t3 - t2;
        benchmark::DoNotOptimize(runnerOut.last);
        benchmark::DoNotOptimize(baselineOut.last);
        benchmark::DoNotOptimize(smallOut.last);
    }
    const double n = double(state.iterations()) * double(events.size()) * kBatches;
    const double rs = std::chrono::duration<double>(runnerTime).count();
    const double bs = std::chrono::duration<double>(baselineTime).count();
    const double ss = std::chrono::duration<double>(smallTime).count();
    state.counters["runner_events_per_s"] = rs > 0 ? n / rs : 0;
    state.counters["baseline_events_per_s"] = bs > 0 ? n / bs : 0;
    state.SetLabel("goal: ratio_runner_to_baseline <= 3");
    state.counters["ratio_runner_to_baseline"] = bs > 0 ? rs / bs : 0;
    state.counters["runner_25_pipes_events_per_s"] = ss > 0 ? n / ss : 0;
    state.counters["pipes_per_event"] = double(kPipelinesPerPort * (kModifiersPerPipeline + 2));
}
BENCHMARK(BM_RunnerVsBaseline);

}  // namespace

BENCHMARK_MAIN();
