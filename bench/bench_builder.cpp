// Validation of full images and the editing layer building and tearing down
// presets. Building 255 pipes must cost about ten times 25 pipes, not a hundred.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/DefaultPipes.h"
#include "engine/MidiPipeline.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"
#include "engine/PipeState.h"
#include "engine/PipesBuilder.h"

using namespace engine;

namespace {

struct Image {
    Image() : records(new pipe_t[MAX_PIPES]()), states(new PipeState[MAX_PIPES]()) {
        image.attach(records.get(), MAX_PIPES, nullptr, states.get());
        registerPipeTypes();
        PipesBuilder::reset(builder, &image);
    }
    std::unique_ptr<pipe_t[]> records;
    std::unique_ptr<PipeState[]> states;
    MidiPipes image;
    PipesBuilder builder;
};

// One Input on a virtual port followed by 254 delays: a single pipeline whose
// pipes all stand in one link chain as well.
void BM_ValidateOneLongChain(benchmark::State& state) {
    Image img;
    PipesBuilder::Cursor c = img.builder.addInput(8);
    while (c) c = c.appendDelay();
    if (MidiPipeline::validateImage(&img.image) != MidiPipeline::OK || img.builder.freeCount() != 0)
        state.SkipWithError("image not full and sound");
    for (auto _ : state) benchmark::DoNotOptimize(MidiPipeline::validateImage(&img.image));
}
BENCHMARK(BM_ValidateOneLongChain);

// 128 Inputs in one port chain whose pipelines all run into one shared tail of
// 126 pipes ending at an Output: every member's link chain and next chain is
// long, and a per-member walk would cost the square of the record count.
void BM_ValidateLongLinkChains(benchmark::State& state) {
    Image img;
    pipe_t* r = img.records.get();
    const unsigned inputs = 128;
    for (unsigned i = 1; i <= inputs; ++i) {
        r[i] = makeInputPipe(8);
        r[i].bytes[1] = uint8_t(i - 1);
        r[i].bytes[2] = uint8_t(i < inputs ? i + 1 : 0);
        r[i].next = uint8_t(inputs + 1);
    }
    for (unsigned i = inputs + 1; i < MAX_PIPES - 1; ++i) {
        r[i] = makeTransposePipe(1);
        r[i].next = uint8_t(i + 1);
    }
    r[MAX_PIPES - 1] = makeOutputPipe(9);
    img.image.setHead(8, 1, false);
    if (MidiPipeline::validateImage(&img.image) != MidiPipeline::OK) state.SkipWithError("image not sound");
    for (auto _ : state) benchmark::DoNotOptimize(MidiPipeline::validateImage(&img.image));
}
BENCHMARK(BM_ValidateLongLinkChains);

// A preset of n pipes in pipelines of five (Input, transpose, delay, velocity
// amp, Output), then every pipeline removed again; the image ends as it began.
void BM_BuildAndTearDown(benchmark::State& state) {
    const unsigned pipes = unsigned(state.range(0));
    Image img;
    PipesBuilder& b = img.builder;
    std::vector<pipe_id_t> sources;
    for (auto _ : state) {
        sources.clear();
        unsigned made = 0;
        for (unsigned line = 0; made < pipes; ++line) {
            PipesBuilder::Cursor c = b.addInput(uint8_t(line % 16));
            sources.push_back(c.id());
            if (++made < pipes) c = c.appendTranspose(int8_t(line % 12)), ++made;
            if (made < pipes) c = c.appendDelay(), ++made;
            if (made < pipes) c = c.appendVelocityAmp(300), ++made;
            if (made < pipes) c = c.appendOutput(uint8_t(8 + line % 8)), ++made;
            if (!c) state.SkipWithError("insert failed");
        }
        for (pipe_id_t id : sources) b.removePipeline(id);
        if (b.usedCount() != 1) state.SkipWithError("tear-down left pipes");
    }
    state.counters["pipes"] = double(pipes);
    state.SetItemsProcessed(int64_t(state.iterations()) * pipes);
}
BENCHMARK(BM_BuildAndTearDown)->Arg(25)->Arg(255);

}  // namespace

BENCHMARK_MAIN();
