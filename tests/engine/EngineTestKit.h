#pragma once
// What the processor and runner tests share: a transport that records what it
// is sent, a host with a clock the test drives and the parameter-number table,
// a single pipe with its own state and context, and a whole running device: an
// image built through the editing layer, a mapping table with values, the
// runner over them, a work ring and a monitor that writes down what it is told.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/BasePipe.h"
#include "engine/EventRing.h"
#include "engine/IPipe.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipeline.h"
#include "engine/MidiPipes.h"
#include "engine/PipeRegistry.h"
#include "engine/PipeState.h"
#include "engine/PipesBuilder.h"
#include "engine/Random.h"

namespace testkit {

using namespace engine;
using Events = std::vector<midi_event_t>;

struct RecordingTransport : IMidiEventTransport {
    Events events;
    void send(midi_event_t e) override { events.push_back(e); }
    Events take() {
        Events out;
        out.swap(events);
        return out;
    }
};

// A host whose clocks only move when the test says so.
struct FakeHost : IPipeHost {
    uint16_t ticks = 0;
    uint16_t ms = 0;
    const MicroTuningTable* tuning = nullptr;
    IMidiRandomSource* random = nullptr;
    MidiPipeline::ParamNumberTable* numbers = nullptr;

    const MicroTuningTable* microtuning(uint8_t) override { return tuning; }
    IMidiRandomSource* randomSource() override { return random; }
    uint16_t now() override { return ticks; }
    uint16_t nowMs() override { return ms; }
    const uint32_t* parameterNumbers(port_t port) override { return numbers ? (*numbers)[port & 0x0F] : nullptr; }
};

// One record with its own state, run outside any image.
struct SinglePipe {
    explicit SinglePipe(const pipe_t& record) : pipe(record) {
        registerPipeTypes();
        state.clear();
        ctx.transport = &out;
        ctx.state = &state;
        ctx.pipe = &pipe;
        ctx.id = 1;
    }
    const IPipe& processor() const { return *pipeProcessorOf(pipe); }
    Events run(midi_event_t e) {
        processor().process(ctx, e);
        return out.take();
    }
    Events run(std::initializer_list<midi_event_t> events) {
        Events all;
        for (midi_event_t e : events) {
            Events got = run(e);
            all.insert(all.end(), got.begin(), got.end());
        }
        return all;
    }
    Events set(int index, int value) {
        processor().setParam(ctx, index, value);
        return out.take();
    }
    int get(int index) const { return processor().getParam(ctx, index); }
    // A mapping of the parameter with the already shaped value; true when committed.
    bool map(int index, uint8_t value, uint16_t node = 1) {
        return processor().applyMapping(ctx, nullptr, node, 0, uint32_t(index) << 8, value);
    }

    pipe_t pipe;
    PipeState state;
    RecordingTransport out;
    PipeContext ctx;
};

// The watched pipe's reports, one line each.
struct RecordingMonitor : IPipeMonitor {
    struct Report {
        std::string what;
        midi_event_t event;
        Events out;
    };
    std::vector<Report> reports;

    static Events join(EventSpan a, EventSpan b) {
        Events out(a.data, a.data + a.size);
        out.insert(out.end(), b.data, b.data + b.size);
        return out;
    }
    void onPipeEvent(pipe_id_t, midi_event_t input, EventSpan a, EventSpan b) override {
        reports.push_back({"event", input, join(a, b)});
    }
    void onTickOutput(pipe_id_t, EventSpan a, EventSpan b) override { reports.push_back({"tick", 0, join(a, b)}); }
    void onMappedOutput(pipe_id_t, midi_event_t trigger, EventSpan a, EventSpan b) override {
        reports.push_back({"mapped", trigger, join(a, b)});
    }
    void onParamOutput(pipe_id_t, int param, int value, EventSpan a, EventSpan b) override {
        reports.push_back({"param " + std::to_string(param) + "=" + std::to_string(value), 0, join(a, b)});
    }
    void onMappedDrop(pipe_id_t, midi_event_t event) override { reports.push_back({"drop", event, {}}); }
};

// A device's engine: 256 records with states, 64 mapping nodes with values,
// the RPN/NRPN table, a work ring of ringCapacity words and the runner.
class Rig {
public:
    explicit Rig(uint32_t ringCapacity = 256)
        : records(new pipe_t[256]()), states(new PipeState[256]()), ringStorage(ringCapacity) {
        registerPipeTypes();
        std::memset(heads, 0, sizeof heads);
        std::memset(nodeHeads, 0, sizeof nodeHeads);
        std::memset(numbers, 0, sizeof numbers);
        image.attach(records.get(), 256, heads, states.get());
        PipesBuilder::create(builder, &image);
        mappings.attach(&image, nodes, 64, nodeHeads, values);
        mappings.setEditor(&builder);
        mappings.setHost(&host);
        host.numbers = &numbers;
        ring.init(ringStorage.data(), ringCapacity);
    }

    // Validates the image built so far and binds the runner to it.
    MidiPipeline::Status start() { return MidiPipeline::create(pipeline, &image, &mappings, &host, &numbers); }
    Events input(midi_event_t e) {
        pipeline.input(&out, &ring, e);
        return out.take();
    }
    Events input(std::initializer_list<midi_event_t> events) {
        Events all;
        for (midi_event_t e : events) {
            Events got = input(e);
            all.insert(all.end(), got.begin(), got.end());
        }
        return all;
    }
    Events setParam(pipe_id_t id, int param, int value) {
        pipeline.setParam(&out, &ring, id, param, value);
        return out.take();
    }
    Events tick(uint32_t time) {
        pipeline.tick(&out, &ring, time);
        return out.take();
    }
    pipe_t& rec(pipe_id_t id) { return records[id]; }
    bool dirty(pipe_id_t id) const { return (image.dirtyMap()[id >> 5] >> (id & 31)) & 1; }

    std::unique_ptr<pipe_t[]> records;
    std::unique_ptr<PipeState[]> states;
    uint8_t heads[CHAIN_COUNT];
    MidiPipes image;
    PipesBuilder builder;
    ParamMapping nodes[64];
    uint16_t nodeHeads[128];
    uint8_t values[64];
    MidiMappings mappings;
    MidiPipeline::ParamNumberTable numbers;
    FakeHost host;
    std::vector<midi_event_t> ringStorage;
    EventRing ring;
    MidiPipeline pipeline;
    RecordingTransport out;
    RecordingMonitor monitor;
};

// One pipe run by the runner between an Input and an Output, both on port 0,
// so that what goes in and what comes out are written alike.
struct PipeThrough {
    explicit PipeThrough(const pipe_t& record, std::initializer_list<std::pair<int, int>> params = {}) {
        id = rig.builder.addInput(0).append(record).id();
        rig.builder.add(id, makeOutput0());
        started = rig.start() == MidiPipeline::OK;
        for (const auto& p : params) rig.setParam(id, p.first, p.second);
    }
    Events send(std::initializer_list<midi_event_t> events) { return rig.input(events); }
    Events send(const Events& events) {
        Events all;
        for (midi_event_t e : events) {
            Events got = rig.input(e);
            all.insert(all.end(), got.begin(), got.end());
        }
        return all;
    }
    Events set(int index, int value) { return rig.setParam(id, index, value); }
    int get(int index) { return pipeProcessorOf(rig.rec(id))->getParam(ctx(), index); }
    pipe_t& record() { return rig.rec(id); }
    PipeContext ctx() {
        PipeContext c;
        c.image = &rig.image;
        c.state = rig.image.pipeState(id);
        c.pipe = &rig.rec(id);
        c.id = id;
        return c;
    }

    static pipe_t makeOutput0() {
        pipe_t p{};
        p.type = PT_OUTPUT;
        return p;
    }

    Rig rig;
    pipe_id_t id = 0;
    bool started = false;
};

// A row of a behaviour table: the pipe, the parameters set before (through
// the runner, whatever they emit is not checked), the events sent in and all
// that came out.
struct ThroughCase {
    const char* name;
    pipe_t record;
    std::vector<std::pair<int, int>> params;
    Events in;
    Events out;
};

inline void runThroughCases(const std::vector<ThroughCase>& cases) {
    for (const ThroughCase& c : cases) {
        PipeThrough t(c.record);
        ASSERT_TRUE(t.started) << c.name;
        for (const auto& p : c.params) t.set(p.first, p.second);
        EXPECT_EQ(t.send(c.in), c.out) << c.name;
    }
}

// Short builders of event words on a cable.
inline midi_event_t on(uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity) {
    return eventWithCable(noteOnEvent(channel, note, velocity), cable);
}
inline midi_event_t off(uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity = 0) {
    return eventWithCable(makeEvent(0x08, uint8_t(0x80 | channel), note, velocity), cable);
}
inline midi_event_t cc(uint8_t cable, uint8_t channel, uint8_t controller, uint8_t value) {
    return eventWithCable(controlChangeEvent(channel, controller, value), cable);
}
inline midi_event_t rt(uint8_t cable, uint8_t status) { return eventWithCable(realtimeEvent(status), cable); }

// The same on cable 0, for pipes run between port 0 and port 0.
inline midi_event_t N(uint8_t channel, uint8_t note, uint8_t velocity) { return on(0, channel, note, velocity); }
inline midi_event_t F(uint8_t channel, uint8_t note, uint8_t velocity = 0) { return off(0, channel, note, velocity); }
inline midi_event_t C(uint8_t channel, uint8_t controller, uint8_t value) { return cc(0, channel, controller, value); }
inline midi_event_t AT(uint8_t channel, uint8_t note, uint8_t pressure) {
    return makeEvent(0x0A, uint8_t(0xA0 | channel), note, pressure);
}
inline midi_event_t PC(uint8_t channel, uint8_t program) {
    return makeEvent(0x0C, uint8_t(0xC0 | channel), program, 0);
}
inline midi_event_t CP(uint8_t channel, uint8_t pressure) {
    return makeEvent(0x0D, uint8_t(0xD0 | channel), pressure, 0);
}
inline midi_event_t PB(uint8_t channel, uint16_t value) { return pitchBendEvent(channel, value); }
inline midi_event_t RT(uint8_t status) { return realtimeEvent(status); }

}  // namespace testkit
