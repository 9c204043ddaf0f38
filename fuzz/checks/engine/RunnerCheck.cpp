// The runner over any image that validates, driven by any events, ticks and
// parameter changes. The runner walks an image of exactly its records with
// every step checked, the same records in a full table without those checks,
// and takes the slower way while a pipe is watched: what leaves the ports, and
// what the records and states end up holding, must be the same on all three.
//
// Input: the image as readImage reads it, the watched id, a count of mappings
// (up to 8) of seven bytes each (pipe, number, port, channel, parameter, mode
// and kind, drop), then up to 256 operations of one byte each and their
// arguments:
//   0-4  an event: four bytes of word (any word at all)
//   5    a tick: one byte added to the time
//   6    a parameter: pipe id, index, then two bytes of value (signed)
//   7    an event on a port an Input of the image listens on: status, two data bytes

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/EventRing.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipeline.h"
#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"
#include "engine/Random.h"
#include "fuzz/checks/engine/EngineChecks.h"

namespace fuzzcheck {

using namespace engine;

namespace {

struct Sink : IMidiEventTransport {
    std::vector<midi_event_t> events;
    void send(midi_event_t e) override { events.push_back(e); }
};

struct Host : IPipeHost {
    uint16_t ticks = 0;
    uint16_t ms = 0;
    Xoshiro128StarStarRNG random;
    MidiPipeline::ParamNumberTable* numbers = nullptr;
    const MicroTuningTable* microtuning(uint8_t) override { return nullptr; }
    IMidiRandomSource* randomSource() override { return &random; }
    uint16_t now() override { return ticks; }
    uint16_t nowMs() override { return ms; }
    const uint32_t* parameterNumbers(port_t port) override { return (*numbers)[port & 0x0F]; }
};

struct Quiet : IPipeMonitor {
    void onPipeEvent(pipe_id_t, midi_event_t, EventSpan, EventSpan) override {}
    void onTickOutput(pipe_id_t, EventSpan, EventSpan) override {}
    void onMappedOutput(pipe_id_t, midi_event_t, EventSpan, EventSpan) override {}
    void onParamOutput(pipe_id_t, int, int, EventSpan, EventSpan) override {}
    void onMappedDrop(pipe_id_t, midi_event_t) override {}
};

struct MappingSpec {
    pipe_id_t pipe;
    uint8_t number, port, channel, param, mode, kind;
    bool drop;
};

// One runner over its own copy of the records, of `size` records (the rest
// empty), with its own mapping table.
struct Run {
    Run(const FuzzImage& from, uint16_t size, const std::vector<MappingSpec>& specs)
        : records(new pipe_t[size]()), states(new PipeState[size]()), ringStorage(256) {
        std::memcpy(static_cast<void*>(records.get()), from.records.get(), from.count * sizeof(pipe_t));
        image.attach(records.get(), size, from.image.heads(), states.get());
        std::memset(numbers, 0, sizeof numbers);
        host.numbers = &numbers;
        const uint32_t seed[4] = {1, 2, 3, 4};
        host.random.setState(seed);
        std::memset(nodeHeads, 0, sizeof nodeHeads);
        mappings.attach(&image, nodes, 16, nodeHeads, values);
        mappings.setHost(&host);
        for (const MappingSpec& m : specs)
            mappings.addMapping(m.pipe, m.number, m.port, m.channel, m.param, m.mode, m.kind, m.drop);
        status = MidiPipeline::create(pipeline, &image, &mappings, &host, &numbers);
        ring.init(ringStorage.data(), uint32_t(ringStorage.size()));
    }
    std::unique_ptr<pipe_t[]> records;
    std::unique_ptr<PipeState[]> states;
    MidiPipes image;
    ParamMapping nodes[16];
    uint16_t nodeHeads[MidiMappings::BUCKETS];
    uint8_t values[16];
    MidiMappings mappings;
    MidiPipeline::ParamNumberTable numbers;
    Host host;
    MidiPipeline pipeline;
    MidiPipeline::Status status;
    std::vector<midi_event_t> ringStorage;
    EventRing ring;
    Sink out;
};

std::string eventsText(const std::vector<midi_event_t>& events) {
    std::string s;
    for (midi_event_t e : events) s += std::to_string(e) + " ";
    return s;
}

}  // namespace

Result checkRunner(const uint8_t* data, size_t size) {
    registerPipeTypes();
    Input in(data, size);
    const std::unique_ptr<FuzzImage> img = readImage(in);
    if (img->count == 0 || MidiPipeline::validateImage(&img->image) != MidiPipeline::OK) return {};
    const uint16_t count = img->count;
    const pipe_id_t watched = pipe_id_t(in.u8() % count);
    std::vector<MappingSpec> specs(in.u8() % 9);
    for (MappingSpec& m : specs) {
        m.pipe = pipe_id_t(in.u8() % count);
        m.number = uint8_t(in.u8() & 0x7F);
        m.port = uint8_t(in.u8() & 0x0F);
        m.channel = uint8_t(in.u8() & 0x0F);
        m.param = uint8_t(in.u8() % 72);
        const uint8_t how = in.u8();
        m.mode = uint8_t(how & 3);
        m.kind = uint8_t((how >> 2) & 3);
        m.drop = in.flag();
    }

    std::vector<std::unique_ptr<Run>> runs;
    runs.emplace_back(new Run(*img, count, specs));
    runs.emplace_back(new Run(*img, 256, specs));
    runs.emplace_back(new Run(*img, count, specs));
    Quiet quiet;
    runs[2]->pipeline.setMonitor(watched, &quiet);
    for (const auto& r : runs) FUZZ_EXPECT(r->status == MidiPipeline::OK, "the copy of a sound image is not sound");

    // The ports the image's Inputs listen on, for events that reach them.
    std::vector<uint8_t> ports;
    for (uint16_t i = 1; i < count; ++i)
        if (pipeTypeId(img->records[i]) == PT_INPUT) ports.push_back(inputGetPort(img->records[i]));

    uint32_t time = 0;
    for (unsigned op = 0; op < 256 && !in.empty(); ++op) {
        const uint8_t kind = in.u8() & 7;
        if (kind <= 4) {
            const midi_event_t e = in.u32();
            for (const auto& r : runs) r->pipeline.input(&r->out, &r->ring, e);
        } else if (kind == 5) {
            time += in.u8();
            for (const auto& r : runs) {
                r->host.ticks = uint16_t(time);
                r->host.ms = uint16_t(time * 8 / 25);
                r->pipeline.tick(&r->out, &r->ring, time);
            }
        } else if (kind == 6) {
            const pipe_id_t id = pipe_id_t(in.u8() % count);
            const int index = in.u8() % 72;
            const int value = int16_t(in.u16());
            for (const auto& r : runs) r->pipeline.setParam(&r->out, &r->ring, id, index, value);
        } else {
            const uint8_t port = ports.empty() ? 0 : ports[in.u8() % ports.size()];
            const uint8_t status = uint8_t(in.u8() | 0x80);
            const uint8_t d1 = uint8_t(in.u8() & 0x7F), d2 = uint8_t(in.u8() & 0x7F);
            const midi_event_t e = makeEvent(uint8_t(port << 4 | (status >> 4)), status, d1, d2);
            for (const auto& r : runs) r->pipeline.input(&r->out, &r->ring, e);
        }
        FUZZ_EXPECT(runs[1]->out.events == runs[0]->out.events, "a full table sent " + eventsText(runs[1]->out.events) +
                                                                    "where the image's own sent " +
                                                                    eventsText(runs[0]->out.events));
        FUZZ_EXPECT(runs[2]->out.events == runs[0]->out.events,
                    "watching pipe " + std::to_string(watched) + " sent " + eventsText(runs[2]->out.events) +
                        "where the unwatched runner sent " + eventsText(runs[0]->out.events));
        for (const auto& r : runs) r->out.events.clear();
    }
    for (size_t k = 1; k < runs.size(); ++k) {
        FUZZ_EXPECT(std::memcmp(runs[k]->records.get(), runs[0]->records.get(), count * sizeof(pipe_t)) == 0,
                    "the records differ after run " + std::to_string(k));
        for (uint16_t id = 0; id < count; ++id) {
            // A watched source without a next pipe runs for the monitor's sake
            // (unwatched, nothing it lets through would go anywhere): its own
            // held notes may differ.
            const pipe_t& p = runs[0]->records[id];
            if (k == 2 && id == watched && p.next == 0 && isSourcePipe(p)) continue;
            FUZZ_EXPECT(std::memcmp(&runs[k]->states[id], &runs[0]->states[id], sizeof(PipeState)) == 0,
                        "the state of pipe " + std::to_string(id) + " differs after run " + std::to_string(k));
        }
    }
    return {};
}

}  // namespace fuzzcheck
