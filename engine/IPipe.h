#pragma once
// The processor interface every pipe type implements, and what each of its
// operations receives. Processors are stateless: a record and its PipeState
// carry everything, so one static instance of each class serves every pipe.

#include <cstdint>

#include "engine/MidiEvent.h"
#include "engine/Pipe.h"

namespace engine {

class MidiPipes;
class PipesBuilder;
struct PipeState;
struct MicroTuningTable;
class IMidiRandomSource;

// Receives the events a processor emits.
class IMidiEventTransport {
public:
    virtual void send(midi_event_t event) = 0;
    virtual ~IMidiEventTransport() = default;
};

// The last value a mapping node received, as processors see it.
class IMappingsInfo {
public:
    // True when a value buffer exists, the node is in range and holds a value (below 0x80).
    virtual bool hasValue(uint16_t node) const = 0;
    // The node's value byte; 255 without a buffer or for a node out of range.
    virtual uint8_t value(uint16_t node) const = 0;
    virtual ~IMappingsInfo() = default;
};

// Services of whoever runs the engine (the device); the editor has none.
class IPipeHost {
public:
    virtual void reserved() {}
    // The tuning table of that slot, or null.
    virtual const MicroTuningTable* microtuning(uint8_t tuning) = 0;
    virtual IMidiRandomSource* randomSource() = 0;
    // Ticks of 1/3125 s.
    virtual uint16_t now() = 0;
    // Milliseconds.
    virtual uint16_t nowMs() = 0;
    // The port's 16 channel words of selected RPN/NRPN numbers, or null.
    virtual const uint32_t* parameterNumbers(port_t port) = 0;
    virtual ~IPipeHost() = default;
};

class EventRing;

// A running pipeline's work ring as its processors emit into it, with what the
// ring took and what it refused; reached without a virtual call.
// While the runner holds, the first event emitted waits in `held` instead of
// the ring: a pipe that sends on just the one event it took hands it to the
// next pipe without the ring. A second event puts the first into the ring
// ahead of it, and from there on they count in `emitted`.
struct EventSink {
    enum Hold : uint8_t {
        NOT_HOLDING = 0,
        HOLD_EMPTY = 1,  // holding, nothing emitted yet
        HOLD_ONE = 2,    // holding the one event emitted so far
    };
    EventRing* ring = nullptr;
    uint16_t emitted = 0;
    uint16_t dropped = 0;
    uint8_t hold = NOT_HOLDING;
    midi_event_t held = 0;
    void push(midi_event_t event);  // EventRing.h
    // Every event but the first of a hold.
    void pushToRing(midi_event_t event);
};

struct PipeContext {
    MidiPipes* image = nullptr;
    IPipeHost* host = nullptr;
    IMappingsInfo* mappings = nullptr;
    IMidiEventTransport* transport = nullptr;
    PipeState* state = nullptr;
    // The image's record itself, or a copy that the caller commits afterwards.
    pipe_t* pipe = nullptr;
    pipe_id_t id = 0;
    // Set by the runner: what the processor emits goes straight into its ring
    // (the transport, that same runner, would put it there too).
    EventSink* sink = nullptr;
};

// What a processor did with one event in a runner's walk, in one word: the
// event in bits 0-31, the sink's hold state after it in bits 32-39, bit 40 set
// when the record changed. A type that sends on at most the one event it
// answers has, besides process, a `static pass(const pipe_t&, PipeState*,
// midi_event_t)` that sees only the record and its state and answers
// without the sink; passToProcess hands the event back, before anything was
// changed, for the runner to give it to process instead. The other types go
// through process with what they send caught by the sink.
using pass_t = uint64_t;
constexpr pass_t PASS_CHANGED = pass_t(1) << 40;
constexpr pass_t PASS_NONE = pass_t(EventSink::HOLD_EMPTY) << 32;
constexpr uint8_t PASS_HOLD_PROCESS = 0xFF;
constexpr pass_t passOne(midi_event_t event) { return pass_t(EventSink::HOLD_ONE) << 32 | event; }
constexpr pass_t passToProcess(midi_event_t event) { return pass_t(PASS_HOLD_PROCESS) << 32 | event; }
constexpr uint8_t passHold(pass_t r) { return uint8_t(r >> 32); }
constexpr midi_event_t passEvent(pass_t r) { return midi_event_t(r); }

// The answer a one-in-one-out pipe gives most: one event (not the zero word)
// sent on and the record unchanged. Those answers are exactly the words from
// passOne(1) to passOne(0xFFFFFFFF), one unbroken range, so one unsigned
// comparison tells them from every other answer.
constexpr pass_t PASS_COMMON_FIRST = passOne(1);
constexpr pass_t PASS_COMMON_LAST = passOne(0xFFFFFFFFu);
constexpr bool isCommonAnswer(pass_t r) { return r - PASS_COMMON_FIRST <= PASS_COMMON_LAST - PASS_COMMON_FIRST; }
static_assert(isCommonAnswer(passOne(0x00403C90)) && isCommonAnswer(PASS_COMMON_LAST), "one event sent on");
static_assert(!isCommonAnswer(passOne(0)) && !isCommonAnswer(PASS_NONE), "nothing sent on");
static_assert(!isCommonAnswer(passOne(0x00403C90) | PASS_CHANGED), "the record changed");
static_assert(!isCommonAnswer(passToProcess(0x00403C90)), "handed back for process");

// A type's pass, as the runner's walk calls it.
using PassFunction = pass_t (*)(const pipe_t& pipe, PipeState* state, midi_event_t event);

class IPipe {
public:
    // Applies the parameter's rules to ctx.pipe; may emit through ctx.transport.
    virtual void setParam(const PipeContext& ctx, int index, int value) const = 0;
    // 0 for indexes the type does not know.
    virtual int getParam(const PipeContext& ctx, int index) const = 0;
    // True when the record changed; events not sent are dropped.
    virtual bool process(const PipeContext& ctx, midi_event_t event) const = 0;
    // True when the record changed and must be committed. word1 byte 1 is the parameter index.
    virtual bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                              uint32_t word1, uint8_t value) const = 0;
    // time is whatever the runner's caller passes in.
    virtual void tick(const PipeContext& ctx, uint32_t time) const = 0;
    virtual ~IPipe() = default;

    // process with what it sends caught by the sink's hold.
    pass_t passBySink(const PipeContext& ctx, midi_event_t event) const {
        EventSink& sink = *ctx.sink;
        sink.hold = EventSink::HOLD_EMPTY;
        const pass_t changed = process(ctx, event) ? PASS_CHANGED : 0;
        return changed | pass_t(sink.hold) << 32 | sink.held;
    }
};

}  // namespace engine
