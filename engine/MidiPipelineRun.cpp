// The event runner: feeds events through the pipelines of a validated image.
// A run down a pipeline holds its one event in hand while each pipe sends on
// just the one event it took: the walk hands it from pipe to pipe. Every other
// event in flight lives in the caller's work ring: a pipe that takes several,
// sends several, or is watched takes its input from the front of the ring and
// its output goes to the back, rotated to the front before the next pipe runs.
// Whatever else is in flight sits untouched between the two ends, so nested
// runs (mappings, virtual-port loop-back) balance out.

#include "engine/BPMPipe.h"
#include "engine/EventRing.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipeline.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"

namespace engine {

namespace {

// Binds output and ring for one entry point and unbinds them on every return.
class CallScope {
public:
    CallScope(IMidiEventTransport*& outputSlot, EventRing*& ringSlot, EventSink& sink, IMidiEventTransport* output,
              EventRing* ring)
        : outputSlot_(outputSlot), ringSlot_(ringSlot), sink_(sink) {
        outputSlot_ = output;
        ringSlot_ = ring;
        sink_.ring = ring;
        ring->clear();
    }
    ~CallScope() {
        outputSlot_ = nullptr;
        ringSlot_ = nullptr;
        sink_.ring = nullptr;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    IMidiEventTransport*& outputSlot_;
    EventRing*& ringSlot_;
    EventSink& sink_;
};

// The type table as one array indexed by the six type bits: the lookup every
// pipe run the ring's way needs, without a call.
struct ProcessorTable {
    const IPipe* slots[64];
    ProcessorTable() {
        for (unsigned i = 0; i < 64; ++i) slots[i] = pipeProcessor(i);
    }
};

const ProcessorTable kProcessors;

// The walk's passes by the whole type byte.
const PassFunction* const kPasses = pipePassTable();

inline const IPipe* processorOf(const pipe_t& p) { return kProcessors.slots[pipeTypeId(p)]; }

bool isActiveOutput(const pipe_t* p) { return p && pipeTypeId(*p) == PT_OUTPUT && pipeIsActive(*p); }

}  // namespace

void MidiPipeline::send(midi_event_t event) { sink_.push(event); }

void MidiPipeline::input(IMidiEventTransport* output, EventRing* ring, midi_event_t event) {
    if (status_ != OK || !image_ || !ring) return;
    CallScope scope(output_, ring_, sink_, output, ring);
    bindStorage();
    if (isSystemEvent(event)) clockToBpm(event);
    sink_.dropped = 0;
    if (mappings_ && mappings_->process(this, this, event)) {
        if (monitor_ && watched_ != 0) {
            const uint8_t port = eventCable(event);
            for (auto it = image_->pipelinesFrom(image_->head(port)); it != image_->pipelinesEnd(); ++it) {
                const pipe_t* p = image_->pipe(*it);
                if (*it == watched_ && p && pipeTypeId(*p) == PT_INPUT) monitor_->onMappedDrop(watched_, event);
            }
        }
        return;
    }
    // The event enters ahead of anything still in flight. With nothing in
    // flight it goes to the Inputs at once, as pushing it to the front and
    // taking it again would (a zero word is no event).
    if (ring_->isEmpty() && !ring_->isFull()) {
        sink_.dropped = 0;
        if (event != 0) dispatchEvent(event);
        return;
    }
    ring_->pushFront(event);
    dispatchInput(1);
}

void MidiPipeline::dispatchInput(uint16_t n) {
    sink_.dropped = 0;
    for (uint16_t k = 0; k < n; ++k) {
        midi_event_t event;
        if (!ring_->popFront(event)) return;
        dispatchEvent(event);
    }
}

void MidiPipeline::dispatchEvent(midi_event_t event) {
    const uint8_t port = eventCable(event);
    // A sound image chains only the Inputs of the port here, linked by byte 2.
    pipe_id_t id = image_->head(port);
    for (unsigned steps = 0; id != 0 && steps < MAX_PIPES; ++steps) {
        const pipe_t* p = image_->pipe(id);
        if (!p || pipeTypeId(*p) != PT_INPUT || inputGetPort(*p) != port) break;
        const pipe_id_t link = p->bytes[2];
        if (pipeIsActive(*p)) {
            // Each Input takes its copy in hand where the ring has room
            // for it, as if it were pushed to the front and taken again.
            if (ring_->isFull())
                ++sink_.dropped;
            else
                runFrom(id, 1, event);
        }
        id = link;
    }
}

// Every event passes here once per pipe. The event in hand goes through the
// walk; several events, or the watched pipe, go the ring's way (runPipe).
void MidiPipeline::runFrom(pipe_id_t id, uint16_t n, midi_event_t inHand) {
    if (inHand != 0) n = 1;
    // A lone source has nowhere to send what it lets through.
    if (id >= bound_.count || (bound_.records[id].next == 0 && isSourcePipe(bound_.records[id]) && id != watched_)) {
        if (inHand == 0) ring_->dropFront(n);
        return;
    }
    Place at{id, id, nullptr, n, inHand, MAX_PIPES};
    while (at.next != 0 && at.n > 0 && at.stepsLeft > 0 && at.next < bound_.count) {
        const pipe_t& rec = bound_.records[at.next];
        if (__builtin_expect(at.n == 1 && kPasses[rec.type] != nullptr && at.next != bound_.watched, 1)) {
            // The input in front, or the previous pipe's output at the back:
            // taking it from there is what rotating it forward and popping the
            // front would do.
            if (at.inHand == 0 && !(at.next == at.first ? ring_->popFront(at.inHand) : ring_->popBack(at.inHand)))
                break;
            if (walkNeedsChecks())
                walkInHand<true>(at);
            else
                walkInHand<false>(at);
            continue;
        }
        if (pipeTypeId(rec) == PT_NULL) break;
        if (at.inHand != 0) {
            // Where rotating it forward from the back would put it.
            ring_->pushFront(at.inHand);
            at.inHand = 0;
        } else if (at.next != at.first) {
            ring_->rotateBackToFront(at.n);
        }
        at.n = runPipe(at.next, at.n);
        at.last = &rec;
        --at.stepsLeft;
        at.next = rec.next;
    }
    const bool toOutput = isActiveOutput(at.last);
    if (at.inHand != 0) {
        if (toOutput) {
            uint16_t pending = 0;
            outputEvent(at.inHand, pending);
            loopBack(pending);
        }
        return;
    }
    if (toOutput)
        outputStage(at.n);
    else
        ring_->dropBack(at.n);
}

// The walk: each pipe's pass reads the bound storage directly and answers
// with the event it sends on, which goes to the next pipe in hand. Checked, a
// walk stops before an id that is no record and before the watched pipe;
// unchecked, over a full table whose record 0 is empty, every id is a record
// and id 0 ends a pipeline by that record having no pass. A zero word is no
// event and ends the walk, as the ring would skip it.
template <bool Checked>
void MidiPipeline::walkInHand(Place& at) {
    const Bound b = bound_;
    const PassFunction* const passes = kPasses;
    unsigned id = at.next;
    pipe_t* rec = &b.records[id];
    midi_event_t event = at.inHand;
    unsigned left = at.stepsLeft;
    for (;;) {
        pass_t r = passes[rec->type](*rec, b.state(id), event);
        --left;
        if (__builtin_expect(!isCommonAnswer(r), 0)) {
            if (passHold(r) == PASS_HOLD_PROCESS) r = processInHand(pipe_id_t(id), rec, passEvent(r));
            if (passHold(r) != EventSink::HOLD_ONE || passEvent(r) == 0) {
                // Nothing sent on, or several events, which are in the ring.
                at.last = rec;
                at.next = rec->next;
                at.n = passHold(r) == EventSink::NOT_HOLDING ? sink_.emitted : 0;
                at.inHand = 0;
                at.stepsLeft = left;
                return;
            }
        }
        event = passEvent(r);
        const unsigned next = rec->next;
        if (__builtin_expect(left == 0, 0)) break;
        if (Checked && __builtin_expect(!b.isRecordId(next) || next == b.watched, 0)) break;
        pipe_t* const following = &b.records[next];
        if (__builtin_expect(passes[following->type] == nullptr, 0)) break;
        rec = following;
        id = next;
    }
    at.last = rec;
    at.next = rec->next;
    at.n = 1;
    at.inHand = event;
    at.stepsLeft = left;
}

pass_t MidiPipeline::processInHand(pipe_id_t id, pipe_t* record, midi_event_t event) {
    runCtx_.pipe = record;
    runCtx_.state = bound_.state(id);
    runCtx_.id = id;
    const pass_t r = processorOf(*record)->passBySink(runCtx_, event);
    // Only process changes a record.
    if (r & PASS_CHANGED) image_->markDirty(id);
    sink_.hold = EventSink::NOT_HOLDING;
    return r;
}

// The ring's way, for a pipe that receives several events, or the watched one.
__attribute__((noinline)) uint16_t MidiPipeline::runPipe(pipe_id_t id, uint16_t n) {
    EventRing& ring = *ring_;
    sink_.emitted = 0;
    pipe_t* const record = &bound_.records[id];
    const IPipe* const processor = processorOf(*record);
    if (!processor) {
        ring.dropFront(n);
        return 0;
    }
    PipeContext& ctx = runCtx_;
    ctx.pipe = record;
    ctx.state = bound_.state(id);
    ctx.id = id;
    if (id != watched_ || !monitor_) {
        bool changed = false;
        for (uint16_t k = 0; k < n; ++k) {
            midi_event_t event;
            if (!ring.popFront(event)) break;
            changed |= processor->process(ctx, event);
        }
        if (changed) image_->markDirty(id);
        return sink_.emitted;
    }
    for (uint16_t k = 0; k < n; ++k) {
        midi_event_t event;
        if (!ring.popFront(event)) break;
        const uint16_t before = sink_.emitted;
        if (processor->process(ctx, event)) image_->markDirty(id);
        EventSpan a, b;
        ring.lastSpans(uint16_t(sink_.emitted - before), a, b);
        monitor_->onPipeEvent(id, event, a, b);
    }
    return sink_.emitted;
}

void MidiPipeline::process(int kind, uint32_t arg0, uint32_t arg1, pipe_id_t id, uint16_t count) {
    // count is what the pipe sent; only what the ring took is at its back.
    const uint16_t refused = sink_.dropped;
    sink_.dropped = 0;
    count = count > refused ? uint16_t(count - refused) : uint16_t(0);
    if (count == 0 || !ring_ || !image_ || !image_->contains(id)) return;
    if (id == watched_ && monitor_) {
        EventSpan a, b;
        ring_->lastSpans(count, a, b);
        if (kind == CONTINUE_TICK)
            monitor_->onTickOutput(id, a, b);
        else if (kind == CONTINUE_MAPPED)
            monitor_->onMappedOutput(id, arg0, a, b);
        else if (kind == CONTINUE_PARAM)
            monitor_->onParamOutput(id, int(arg0), int(arg1), a, b);
    }
    const pipe_t* p = image_->pipe(id);
    if (pipeTypeId(*p) == PT_OUTPUT) {
        // What an Output emits itself (note-offs on bypass or a port change)
        // leaves at once; outputStage takes it from the back itself.
        outputStage(count);
    } else {
        ring_->rotateBackToFront(count);
        if (p->next != 0 && pipelineEnds(p->next))
            runFrom(p->next, count);
        else
            ring_->dropFront(count);
    }
    sink_.dropped = 0;
}

void MidiPipeline::outputStage(uint16_t n) {
    ring_->rotateBackToFront(n);
    uint16_t pending = 0;
    for (uint16_t k = 0; k < n; ++k) {
        midi_event_t e;
        if (!ring_->popFront(e)) break;
        outputEvent(e, pending);
    }
    loopBack(pending);
}

// One event leaving an Output: to its port, or (a virtual port) back to the
// back of the ring, counted in pending, to enter again once the events
// before it have left.
inline void MidiPipeline::outputEvent(midi_event_t e, uint16_t& pending) {
    const uint8_t port = eventCable(e);
    if (paramNumbers_ && isControlChange(e))
        paramNumberSelect((*paramNumbers_)[port], eventStatus(e) & 0x0F, eventData1(e), eventData2(e));
    if (isVirtualPort(port)) {
        sink_.dropped = 0;
        // Gone round a loop once the call's turns are spent, the event is
        // lost, as a full ring loses it.
        if ((loopPorts_ >> (port & 7)) & 1) {
            if (loopTurnsLeft_ == 0) {
                ++sink_.dropped;
                return;
            }
            --loopTurnsLeft_;
        }
        if (isSystemEvent(e)) clockToBpm(e);
        if (mappings_ && mappings_->process(this, this, e)) return;
        // Only what the ring took is waiting to loop back.
        if (ring_->pushBack(e))
            ++pending;
        else
            ++sink_.dropped;
        return;
    }
    loopBack(pending);
    if (output_) output_->send(e);
}

inline void MidiPipeline::loopBack(uint16_t& pending) {
    if (pending == 0) return;
    const uint16_t n = pending;
    pending = 0;
    // Deeper than a sound image reaches, a port changed while running has
    // closed a loop the image was checked for: the events that would go round
    // it for ever are dropped, not the stack.
    if (loopDepth_ >= MAX_LOOP_BACK_DEPTH) {
        ring_->dropBack(n);
        return;
    }
    ring_->rotateBackToFront(n);
    ++loopDepth_;
    sink_.dropped = 0;
    const uint8_t enclosing = loopPorts_;
    for (uint16_t k = 0; k < n; ++k) {
        midi_event_t event;
        if (!ring_->popFront(event)) break;
        loopPorts_ = uint8_t(enclosing | 1u << (eventCable(event) & 7));
        dispatchEvent(event);
    }
    loopPorts_ = enclosing;
    --loopDepth_;
}

void MidiPipeline::tick(IMidiEventTransport* output, EventRing* ring, uint32_t time) {
    if (status_ != OK || !image_ || !ring) return;
    CallScope scope(output_, ring_, sink_, output, ring);
    bindStorage();
    unsigned steps = 0;
    for (auto it = image_->pipelinesFrom(image_->head(PORTLESS_CHAIN));
         it != image_->pipelinesEnd() && steps < MAX_PIPES; ++it, ++steps) {
        const pipe_id_t id = *it;
        pipe_t* p = image_->pipe(id);
        if (!p || !pipeIsActive(*p)) continue;
        const IPipe* processor = processorOf(*p);
        if (!processor) continue;
        const pipe_t before = *p;
        sink_.dropped = 0;
        sink_.emitted = 0;
        processor->tick(context(id), time);
        if (*p != before) image_->markDirty(id);
        sink_.dropped = 0;
        process(CONTINUE_TICK, 0, 0, id, uint16_t(ring_->size()));
    }
}

void MidiPipeline::setParam(IMidiEventTransport* output, EventRing* ring, pipe_id_t id, int param, int value) {
    if (status_ != OK || !image_ || !ring || !image_->contains(id)) return;
    CallScope scope(output_, ring_, sink_, output, ring);
    bindStorage();
    sink_.dropped = 0;
    sink_.emitted = 0;
    image_->setPipeParam(context(id), param, value);
    sink_.dropped = 0;
    process(CONTINUE_PARAM, uint32_t(param), uint32_t(value), id, uint16_t(ring_->size()));
}

bool MidiPipeline::clockPipe(pipe_id_t id, pipe_t* record, midi_event_t argument) {
    if (!image_ || !record || pipeTypeId(*record) != PT_BPM) return false;
    const auto* generator = static_cast<const GeneratorPipe*>(processorOf(*record));
    if (!generator) return false;
    PipeContext ctx = context(id);
    ctx.pipe = record;
    // Following a clock emits nothing; no stray event may enter the ring.
    ctx.transport = nullptr;
    if (!generator->clock(ctx, argument)) return false;
    image_->markDirty(id);
    return true;
}

void MidiPipeline::clockToBpm(midi_event_t event) {
    unsigned steps = 0;
    for (auto it = image_->pipelinesFrom(image_->head(PORTLESS_CHAIN));
         it != image_->pipelinesEnd() && steps < MAX_PIPES; ++it, ++steps) {
        pipe_t* p = image_->pipe(*it);
        if (!p || !isSourcePipe(*p)) break;
        if (isBpmPipe(*p)) clockPipe(*it, p, event);
    }
}

void MidiPipeline::bindStorage() {
    PipeState* const states = image_->states();
    bound_.records = image_->pipes();
    bound_.count = image_->size();
    bound_.stateBase = reinterpret_cast<uintptr_t>(states);
    bound_.stateStride = states ? sizeof(PipeState) : 0;
    bound_.watched = monitor_ ? watched_ : 0;
    loopTurnsLeft_ = ring_->capacity() ? ring_->capacity() - 1 : 0;
    loopPorts_ = 0;
    runCtx_ = PipeContext();
    runCtx_.image = image_;
    runCtx_.host = host_;
    runCtx_.mappings = mappings_;
    runCtx_.transport = this;
    runCtx_.sink = &sink_;
}

bool MidiPipeline::pipelineEnds(pipe_id_t id) const {
    // Without a loop the walk meets each record at most once.
    for (unsigned steps = 0; steps < bound_.count; ++steps) {
        if (!bound_.isRecordId(id) || isEmptyPipe(bound_.records[id])) return true;
        id = bound_.records[id].next;
    }
    return false;
}

bool MidiPipeline::walkNeedsChecks() const {
    const bool everyIdARecord = bound_.count >= MAX_PIPES;
    const bool recordZeroEndsAPipeline = pipeTypeId(bound_.records[0]) == PT_NULL;
    return !(everyIdARecord && recordZeroEndsAPipeline && bound_.watched == 0);
}

PipeContext MidiPipeline::context(pipe_id_t id) {
    PipeContext ctx;
    ctx.image = image_;
    ctx.host = host_;
    ctx.mappings = mappings_;
    ctx.transport = this;
    ctx.state = image_->pipeState(id);
    ctx.pipe = image_->pipe(id);
    ctx.id = id;
    return ctx;
}

}  // namespace engine
