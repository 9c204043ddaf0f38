#pragma once
// A host with a clock the test drives and a seeded random source, and one
// pipe wired to it as the runner wires a processor.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/IPipe.h"
#include "engine/PipeRegistry.h"
#include "engine/PipeState.h"
#include "engine/Random.h"
#include "engine/Tuning.h"

namespace timedtest {

using engine::midi_event_t;
using Events = std::vector<midi_event_t>;

class FakeHost : public engine::IPipeHost {
public:
    uint32_t ticks = 0;  // 1/3125 s
    engine::Xoshiro128StarStarRNG random;
    std::map<uint8_t, engine::MicroTuningTable> tunings;

    FakeHost() { seed(1, 2, 3, 4); }
    void seed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        const uint32_t words[4] = {a, b, c, d};
        random.setState(words);
    }
    const engine::MicroTuningTable* microtuning(uint8_t tuning) override {
        auto it = tunings.find(tuning);
        return it == tunings.end() ? nullptr : &it->second;
    }
    engine::IMidiRandomSource* randomSource() override { return &random; }
    uint16_t now() override { return uint16_t(ticks); }
    uint16_t nowMs() override { return uint16_t(uint64_t(ticks) * 8 / 25); }  // ticks / 3.125
    const uint32_t* parameterNumbers(engine::port_t) override { return nullptr; }
};

// An equal-tempered-style table: step k is k * centsPerStep, the period steps * centsPerStep.
inline engine::MicroTuningTable tuningTable(uint8_t steps, float centsPerStep) {
    engine::MicroTuningTable t{};
    t.bytes[0] = steps;
    for (unsigned k = 1; k <= steps; ++k) t.setCents(k, float(k) * centsPerStep);
    return t;
}

// One record with its state, transport and host, driven like the runner drives it.
struct PipeRig {
    engine::pipe_t record{};
    engine::PipeState state{};
    enginetest::RecordingTransport out;
    FakeHost host;
    engine::PipeContext ctx;

    explicit PipeRig(const engine::pipe_t& r) : record(r) {
        state.clear();
        ctx.pipe = &record;
        ctx.state = &state;
        ctx.transport = &out;
        ctx.host = &host;
        ctx.id = 1;
    }
    const engine::IPipe& pipe() const { return *engine::pipeProcessorOf(record); }
    template <class T>
    T& st() {
        return state.as<T>();
    }

    bool process(midi_event_t e) { return pipe().process(ctx, e); }
    void processAll(const Events& events) {
        for (midi_event_t e : events) process(e);
    }
    void setParam(int index, int value) { pipe().setParam(ctx, index, value); }
    int getParam(int index) { return pipe().getParam(ctx, index); }
    // Advances the clock by n ticks in calls of at most step ticks each.
    void advance(uint32_t n, uint32_t step = 50) {
        while (n > 0) {
            uint32_t d = n < step ? n : step;
            host.ticks += d;
            pipe().tick(ctx, d);
            n -= d;
        }
    }
    Events take() {
        Events e;
        e.swap(out.events);
        return e;
    }
};

// Mapping node words with the given kind (0 controller, 1 note on, ...) and parameter index.
inline uint32_t mappingWord1(uint8_t param, uint8_t kind = 0) { return uint32_t(kind & 3) | uint32_t(param) << 8; }

inline midi_event_t noteOn(uint8_t ch, uint8_t note, uint8_t vel) { return engine::noteOnEvent(ch, note, vel); }
inline midi_event_t noteOff(uint8_t ch, uint8_t note) { return engine::noteOffEvent(ch, note); }
inline midi_event_t rt(uint8_t status) { return engine::realtimeEvent(status); }
inline const midi_event_t CLOCK = engine::makeEvent(0x0F, 0xF8, 0, 0);
inline const midi_event_t START = engine::makeEvent(0x0F, 0xFA, 0, 0);
inline const midi_event_t STOP = engine::makeEvent(0x0F, 0xFC, 0, 0);

inline int countStatus(const Events& events, uint8_t status) {
    int n = 0;
    for (midi_event_t e : events)
        if (engine::eventStatus(e) == status) ++n;
    return n;
}
// Notes of the note-ons (CIN 9 with a velocity) in order.
inline std::vector<int> notesOn(const Events& events) {
    std::vector<int> notes;
    for (midi_event_t e : events)
        if (engine::isNoteOn(e)) notes.push_back(engine::eventData1(e));
    return notes;
}

}  // namespace timedtest
