// The event runner: feeds events through the pipelines of a validated image.
// Every event in flight lives in the caller's work ring. A pipe takes its input
// from the front of the ring and its output goes to the back; before the next
// pipe runs, that output is rotated to the front. Whatever else is in flight
// sits untouched between the two ends, so nested runs (mappings, virtual-port
// loop-back) balance out.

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

bool isOutputPipe(const pipe_t* p) { return p && pipeTypeId(*p) == PT_OUTPUT; }

// The type table as one array indexed by the six type bits: the lookup every
// pipe of every event needs, without a call.
struct ProcessorTable {
    const IPipe* slots[64];
    // The same without the empty record's, which ends a walk: one test serves both.
    const IPipe* walking[64];
    ProcessorTable() {
        for (unsigned i = 0; i < 64; ++i) {
            slots[i] = pipeProcessor(i);
            walking[i] = i == PT_NULL ? nullptr : slots[i];
        }
    }
};

const ProcessorTable kProcessors;

// The walk's steps by the whole type byte: unchecked and checked.
const WalkStepFunction* const kUncheckedSteps = walkStepTable(false);
const WalkStepFunction* const kCheckedSteps = walkStepTable(true);

inline const IPipe* processorOf(const pipe_t& p) { return kProcessors.slots[pipeTypeId(p)]; }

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
    if (isOutputPipe(p)) {
        // What an Output emits itself (note-offs on bypass or a port change)
        // leaves at once; outputStage takes it from the back itself.
        outputStage(count);
    } else {
        ring_->rotateBackToFront(count);
        if (p->next != 0)
            runFrom(p->next, count);
        else
            ring_->dropFront(count);
    }
    sink_.dropped = 0;
}

void MidiPipeline::bindStorage() {
    count_ = image_->size();
    PipeState* const states = image_->states();
    regs_.records = image_->pipes();
    regs_.stateBase = reinterpret_cast<uintptr_t>(states);
    regs_.stateStride = states ? sizeof(PipeState) : 0;
    regs_.lastId = count_ > 0 ? count_ - 1u : 0u;
    regs_.watched = monitor_ ? watched_ : 0;
    walkCtx_ = PipeContext();
    walkCtx_.image = image_;
    walkCtx_.host = host_;
    walkCtx_.mappings = mappings_;
    walkCtx_.transport = this;
    walkCtx_.sink = &sink_;
}

bool MidiPipeline::walkNeedsChecks() const {
    const bool everyIdARecord = count_ >= MAX_PIPES;
    const bool recordZeroEndsAPipeline = pipeTypeId(regs_.records[0]) == PT_NULL;
    return !(everyIdARecord && recordZeroEndsAPipeline && regs_.watched == 0);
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
                runInput(id, event);
        }
        id = link;
    }
}

// n events from the front of the ring through one processor; what it emits
// goes to the back and is counted in sink_.emitted. The less common way: a
// pipe that receives several events, or the watched one.
__attribute__((noinline)) void MidiPipeline::runEvents(const IPipe& processor, const PipeContext& ctx, uint16_t n) {
    EventRing& ring = *ring_;
    if (ctx.id != watched_ || !monitor_) {
        bool changed = false;
        for (uint16_t k = 0; k < n; ++k) {
            midi_event_t event;
            if (!ring.popFront(event)) break;
            changed |= processor.process(ctx, event);
        }
        if (changed) image_->markDirty(ctx.id);
        return;
    }
    for (uint16_t k = 0; k < n; ++k) {
        midi_event_t event;
        if (!ring.popFront(event)) break;
        const uint16_t before = sink_.emitted;
        if (processor.process(ctx, event)) image_->markDirty(ctx.id);
        EventSpan a, b;
        ring.lastSpans(uint16_t(sink_.emitted - before), a, b);
        monitor_->onPipeEvent(ctx.id, event, a, b);
    }
}

// Kept apart from runFrom (below): the steps run pipe after pipe by
// themselves and come back here only for what is not the common answer, or
// where the walk ends. Checked, a walk stops before an id outside
// 1..count-1 and before the watched pipe; unchecked, over a full table whose
// record 0 is empty, every id is a record and id 0 ends a pipeline by that
// record having no step. A zero word is no event and ends the walk as the
// ring would skip it.
template <bool Checked>
__attribute__((noinline)) uint8_t MidiPipeline::walkInHand() {
    WalkRegs& w = regs_;
    const WalkStepFunction* const steps = Checked ? kCheckedSteps : kUncheckedSteps;
    w.steps = steps;
    pipe_t* rec = walk_.rec;
    midi_event_t event = walk_.event;
    unsigned left = walk_.left;
    unsigned cur = walk_.cur;
    uint8_t hold = EventSink::HOLD_ONE;
    for (;;) {
        const uint8_t end = steps[rec->type](w, rec, event, left, cur);
        rec = w.rec;
        left = w.left;
        pass_t r = w.answer;
        cur = rec->next;
        event = passEvent(r);
        if (end == WALK_STOPPED) break;
        // The input may come back with a request for process.
        if (passHold(r) == PASS_HOLD_PROCESS) {
            const unsigned id = unsigned(rec - w.records);
            walkCtx_.pipe = rec;
            walkCtx_.state = stateOf(id);
            walkCtx_.id = pipe_id_t(id);
            r = kProcessors.walking[pipeTypeId(*rec)]->passBySink(walkCtx_, passEvent(r));
        }
        // Only process changes a record, and it had the context filled.
        if (r & PASS_CHANGED) image_->markDirty(walkCtx_.id);
        hold = passHold(r);
        // Only a held event is used.
        event = passEvent(r);
        if (hold != EventSink::HOLD_ONE) break;
        if (event == 0) {
            --left;
            break;
        }
        if (__builtin_expect(--left == 0, 0)) break;
        if (Checked && __builtin_expect(cur - 1u >= w.lastId, 0)) break;
        pipe_t* const next = &w.records[cur];
        if (__builtin_expect(steps[next->type] == nullptr, 0)) break;
        if (Checked && cur == w.watched) break;
        rec = next;
    }
    walk_.rec = rec;
    walk_.event = event;
    walk_.left = left;
    walk_.cur = pipe_id_t(cur);
    return hold;
}

// Every event passes here once per pipe: the walk reads the bound storage
// directly and writes only the pipe's own fields into the one context; what a
// processor emits goes into the ring without a virtual call. A lone event
// goes from pipe to pipe in hand: the sink holds what a pipe sends on, and
// only several events, or a pipe that needs them there, go through the ring.
void MidiPipeline::runFrom(pipe_id_t id, uint16_t n, midi_event_t inHandEvent) {
    // The previous pipe's one output (or the input), when it is not in the ring.
    const bool inHand = inHandEvent != 0;
    if (inHand) n = 1;
    if (id >= count_) {
        if (!inHand) ring_->dropFront(n);
        return;
    }
    // A lone source has nowhere to send what it lets through.
    const pipe_t& first = regs_.records[id];
    if (first.next == 0 && isSourcePipe(first) && id != watched_) {
        if (!inHand) ring_->dropFront(n);
        return;
    }
    Run run{id, n, inHand, inHandEvent, nullptr, 0};
    runOn(id, run);
}

// An Input's copy in hand, the common way: without a watched pipe, through
// the walk, and out of the active Output where the walk ends with its one
// event. Anything else goes on as runFrom would.
void MidiPipeline::runInput(pipe_id_t id, midi_event_t event) {
    if (id >= count_ || regs_.watched != 0 || regs_.records[id].next == 0) {
        runFrom(id, 1, event);
        return;
    }
    walk_ = Walk{&regs_.records[id], event, MAX_PIPES, id};
    const uint8_t hold = walkNeedsChecks() ? walkInHand<true>() : walkInHand<false>();
    const Walk& w = walk_;
    if (__builtin_expect(hold == EventSink::HOLD_ONE && w.cur == 0 && w.event != 0, 1)) {
        sink_.hold = EventSink::NOT_HOLDING;
        if (pipeTypeId(*w.rec) == PT_OUTPUT && pipeIsActive(*w.rec)) {
            uint16_t pending = 0;
            outputEvent(w.event, pending);
            loopBack(pending);
        }
        return;
    }
    Run run{id, 1, true, event, nullptr, 0};
    afterWalk(hold, run);
    runOn(id, run);
}

// Where the walk stopped: its last pipe, the event in hand or the events it
// left in the ring.
inline void MidiPipeline::afterWalk(uint8_t hold, Run& run) {
    const Walk& w = walk_;
    run.cur = w.cur;
    run.event = w.event;
    run.last = w.rec;
    if (hold == EventSink::HOLD_ONE) {
        run.inHand = run.event != 0;
        run.n = run.inHand ? 1 : 0;
    } else {
        // Nothing sent on, or several events that are in the ring.
        run.inHand = false;
        run.n = hold == EventSink::HOLD_EMPTY ? 0 : sink_.emitted;
    }
    sink_.hold = EventSink::NOT_HOLDING;
    run.steps = MAX_PIPES - w.left;
}

void MidiPipeline::runOn(pipe_id_t id, Run& run) {
    pipe_t* const records = regs_.records;
    const unsigned count = count_;
    EventRing& ring = *ring_;
    PipeContext& ctx = walkCtx_;
    // Processors cannot reach the monitor or the type table: read them once.
    const pipe_id_t watched = pipe_id_t(regs_.watched);
    const IPipe* const* const processors = kProcessors.slots;
    const IPipe* const* const walking = kProcessors.walking;
    while (run.cur != 0 && run.n > 0 && run.steps < MAX_PIPES && run.cur < count) {
        const pipe_id_t cur = run.cur;
        pipe_t* rec = &records[cur];
        const IPipe* processor = walking[pipeTypeId(*rec)];
        if (__builtin_expect(run.n == 1 && processor && cur != watched, 1)) {
            // The input in front, or the previous pipe's output at the back:
            // taking it from there is what rotating it forward and popping the
            // front would do.
            if (!run.inHand && !(cur != id ? ring.popBack(run.event) : ring.popFront(run.event))) {
                run.last = rec;
                run.n = 0;
                break;
            }
            walk_ = Walk{rec, run.event, MAX_PIPES - run.steps, cur};
            const uint8_t hold = walkNeedsChecks() ? walkInHand<true>() : walkInHand<false>();
            afterWalk(hold, run);
            continue;
        }
        const uint8_t type = pipeTypeId(*rec);
        if (type == PT_NULL) break;
        processor = processors[type];
        ctx.state = stateOf(cur);
        ctx.pipe = rec;
        ctx.id = cur;
        run.last = rec;
        if (run.inHand) {
            // Where rotating it forward from the back would put it.
            ring.pushFront(run.event);
            run.inHand = false;
        } else if (cur != id) {
            ring.rotateBackToFront(run.n);
        }
        sink_.emitted = 0;
        if (processor)
            runEvents(*processor, ctx, run.n);
        else
            ring.dropFront(run.n);
        run.n = sink_.emitted;
        ++run.steps;
        run.cur = rec->next;
    }
    const pipe_t* const last = run.last;
    const bool toOutput = last && pipeTypeId(*last) == PT_OUTPUT && pipeIsActive(*last);
    if (run.inHand) {
        if (toOutput) {
            uint16_t pending = 0;
            outputEvent(run.event, pending);
            loopBack(pending);
        }
        return;
    }
    if (toOutput)
        outputStage(run.n);
    else
        ring.dropBack(run.n);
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
        if (isSystemEvent(e)) clockToBpm(e);
        sink_.dropped = 0;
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
    // A sound image loops back at most once per virtual port. Deeper, a port
    // changed while running has closed a loop the image was checked for: the
    // events that would go round it for ever are dropped, not the stack.
    if (loopDepth_ >= MAX_LOOP_BACK_DEPTH) {
        ring_->dropBack(n);
        return;
    }
    ring_->rotateBackToFront(n);
    ++loopDepth_;
    dispatchInput(n);
    --loopDepth_;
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

}  // namespace engine
