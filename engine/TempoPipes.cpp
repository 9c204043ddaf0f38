/*
 * Reshapes the stream of one-byte clock and transport messages in three ways: dropping clocks,
 * withholding or inserting whole clocks, and queuing messages until a set time. The divider keeps
 * its count in the pipe record, the other two keep theirs in the pipe's state, where
 * paramWritten() adjusts work already under way when the delay changes. The sync shift depends on
 * regular tick() calls, since its process() queues a delayed message and tick() sends it once due.
 */
#include "engine/TempoPipes.h"

#include "engine/PipeFields.h"
#include "engine/TimedPipeSupport.h"

namespace engine {

using namespace timed;

// ---- Tempo divider ----------------------------------------------------------

namespace {

// Mapped values 0 and 1 both give divisor 1; 127 gives 63.
const ParamRule kTempoDividerParams[] = {
    {1, paramGet<tempoDividerGetDivisor>, paramSet<tempoDividerSetDivisor>,
     [](const pipe_t&, uint8_t v) { return v >> 1 == 0 ? 1 : v >> 1; }},
};

// The delay is stored as 16 bits and read back signed. Mapped 0 gives -24, 24 gives 0 and 127
// gives 103.
const ParamRule kTempoDelayParams[] = {
    {1, [](const pipe_t& p) { return int(int16_t(tempoDelayGetDelay(p))); }, paramSet<tempoDelaySetDelay>,
     [](const pipe_t&, uint8_t v) { return int(v) - 24; }},
};

}  // namespace

TempoDividerPipe::TempoDividerPipe() : BasePipe(kTempoDividerParams) {}

bool TempoDividerPipe::process(const PipeContext& ctx, midi_event_t event) const {
    if (!ctx.pipe || !isActive(ctx)) {
        emitEvent(ctx, event);
        return false;
    }
    pipe_t& p = *ctx.pipe;
    if (isClockEvent(event)) {
        uint16_t divisor = tempoDividerGetDivisor(p);
        uint16_t count = uint16_t(pipeWord(p, 2) + 1);
        // With divisor 3 the count runs 1, 2, 0, so the third clock after a Start goes out.
        // Comparing with >= also catches a count left above a divisor that was just lowered, and
        // lets a divisor of 0 pass clocks unthinned.
        if (count >= divisor) count = 0;
        pipeSetWord(p, 2, count);
        if (count == 0) emitEvent(ctx, event);
        return false;
    }
    if (isStartEvent(event)) pipeSetWord(p, 2, 0);
    emitEvent(ctx, event);
    return false;
}

// ---- Tempo delay -------------------------------------------------------------

TempoDelayPipe::TempoDelayPipe() : BasePipe(kTempoDelayParams) {}

void TempoDelayPipe::paramWritten(const PipeContext& ctx, int, int, const pipe_t& before) const {
    TempoDelayState* s = stateOf<TempoDelayState>(ctx);
    if (!s || !pipeIsActive(*ctx.pipe)) return;
    // Going from 5 to 2 with one clock still to hold gives d = -3: the first step cancels that
    // hold, and the other two send a clock each.
    const int d = int16_t(uint16_t(tempoDelayGetDelay(*ctx.pipe) - tempoDelayGetDelay(before)));
    if (d < 0) {
        // A smaller delay first gives back clocks still held, then catches up at once.
        for (int i = 0; i < -d; ++i) {
            if (s->count > 0)
                --s->count;
            else
                emitEvent(ctx, CLOCK_EVENT);
        }
    } else {
        s->count += d;
    }
}

bool TempoDelayPipe::process(const PipeContext& ctx, midi_event_t event) const {
    TempoDelayState* s = stateOf<TempoDelayState>(ctx);
    if (!s || !isActive(ctx) || !isSingleByte(event)) {
        emitEvent(ctx, event);
        return false;
    }
    int delay = int16_t(tempoDelayGetDelay(*ctx.pipe));
    bool seeding = !s->seeded;
    if (delay >= 0) {
        if (seeding) {
            s->count += delay;
            s->seeded = 1;
        }
        if (isClockEvent(event)) {
            // Only a positive count holds clocks back; one left negative by an
            // earlier negative delay must not swallow them all.
            if (s->count > 0) {
                --s->count;
                return false;
            }
        } else if (isStartEvent(event)) {
            // Start reloads the hold: with delay 2, Start passes at once and the next two clocks
            // are withheld.
            s->count = delay;
        }
        emitEvent(ctx, event);
        return false;
    }
    if (seeding) {
        s->count = delay;
        s->seeded = 1;
    }
    emitEvent(ctx, event);
    // The extra clocks follow the message that triggers them: delay -2 turns Start into Start,
    // clock, clock. A clock triggers them only when it is the message that seeds the state.
    if (isStartEvent(event) || (seeding && isClockEvent(event)))
        for (int i = 0; i < -delay; ++i) emitEvent(ctx, CLOCK_EVENT);
    return false;
}

// ---- Sync shift --------------------------------------------------------------

namespace {

enum SyncCode : uint8_t { SC_CLOCK = 0, SC_START, SC_CONTINUE, SC_STOP, SC_ACTIVE_SENSING, SC_RESET };
// Indexed by SyncCode, so both must keep the same order. A code has three bits in an entry, which
// allows eight values at most.
const uint8_t kCodeStatus[6] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};

int codeOf(uint8_t status) {
    for (int c = 0; c < 6; ++c)
        if (kCodeStatus[c] == status) return c;
    return -1;
}
uint16_t entryTime(uint16_t e) { return e & 0x1FFF; }
uint8_t entryCode(uint16_t e) { return uint8_t(e >> 13); }
// Time wraps at 8192 ticks. Time 0x123 with SC_STOP (3) packs to 0x6123.
uint16_t makeEntry(uint16_t time, uint8_t code) { return uint16_t((time & 0x1FFF) | code << 13); }
midi_event_t entryEvent(uint16_t e) { return realtimeEvent(kCodeStatus[entryCode(e) % 6]); }

uint16_t shiftDelay(const pipe_t& p) { return syncShiftMsGetDelay(p) & 0x1FFF; }

const ParamRule kSyncShiftParams[] = {
    {1, [](const pipe_t& p) { return int(shiftDelay(p)); },
     [](pipe_t& p, int v) {
         // The top three bits of the field are not part of the delay and are written back as they
         // were.
         syncShiftMsSetDelay(p, uint16_t((syncShiftMsGetDelay(p) & ~0x1FFF) | (uint16_t(v) & 0x1FFF)));
     },
     nullptr},
};

}  // namespace

SyncShiftMs::SyncShiftMs() : BasePipe(kSyncShiftParams) {}

// Bypass lets the transport still waiting go out now.
void SyncShiftMs::setParam(const PipeContext& ctx, int index, int value) const {
    SyncShiftRing* ring = stateOf<SyncShiftRing>(ctx);
    if (index == 0 && ctx.pipe) {
        if (value != 0 && !pipeGetBypass(*ctx.pipe) && ctx.transport && ring) {
            // Transport still waiting goes out now; timing messages lose their meaning.
            uint16_t e;
            while (ring->popFront(&e)) {
                uint8_t code = entryCode(e);
                if (code == SC_START || code == SC_CONTINUE || code == SC_STOP || code == SC_RESET)
                    emitEvent(ctx, entryEvent(e));
            }
        }
    }
    BasePipe::setParam(ctx, index, value);
}

// Entries already waiting move with the delay.
void SyncShiftMs::paramWritten(const PipeContext& ctx, int, int, const pipe_t& before) const {
    SyncShiftRing* ring = stateOf<SyncShiftRing>(ctx);
    const uint16_t oldDelay = shiftDelay(before), newDelay = shiftDelay(*ctx.pipe);
    if (!ring || newDelay == oldDelay) return;
    int d = int(newDelay) - int(oldDelay);
    if (d > 0) {
        for (uint16_t i = 0; i < ring->size(); ++i) {
            uint16_t e = ring->at(i);
            uint16_t t = uint16_t(entryTime(e) + d);
            if (ctx.host) {
                // Never push an entry so far that it reads as overdue.
                uint16_t now = ctx.host->now();
                // Time left is taken modulo 8192: now 8190 and entry time 5 leave 7 ticks. A
                // result above 4096 means the entry is already due, so it counts as 0.
                unsigned left = uint16_t(entryTime(e) - now) & 0x1FFF;
                if (left > MAX_EFFECTIVE_DELAY) left = 0;
                left += unsigned(d);
                // At 4096 ticks ahead isDue() is still false; at 4097 it would turn true, hence
                // the cap.
                if (left > MAX_EFFECTIVE_DELAY) left = MAX_EFFECTIVE_DELAY;
                t = uint16_t(now + left);
            }
            ring->setAt(i, makeEntry(t, entryCode(e)));
        }
        return;
    }
    for (uint16_t i = 0; i < ring->size(); ++i) {
        uint16_t e = ring->at(i);
        ring->setAt(i, makeEntry(uint16_t(entryTime(e) + d), entryCode(e)));
    }
    if (!ctx.host) return;
    uint16_t now = ctx.host->now();
    ring->removeIf([&](uint16_t e) {
        // Entries that the shorter delay has made due leave here in queue order, without waiting
        // for the next tick().
        if (!isDue(now, entryTime(e))) return false;
        emitEvent(ctx, entryEvent(e));
        return true;
    });
}

bool SyncShiftMs::process(const PipeContext& ctx, midi_event_t event) const {
    SyncShiftRing* ring = stateOf<SyncShiftRing>(ctx);
    uint16_t delay = ctx.pipe ? shiftDelay(*ctx.pipe) : 0;
    int code = isSingleByte(event) ? codeOf(eventStatus(event)) : -1;
    // Other one-byte messages have no queue code and pass at once.
    if (!ring || !ctx.host || !isActive(ctx) || delay == 0 || code < 0) {
        emitEvent(ctx, event);
        return false;
    }
    if (delay > MAX_EFFECTIVE_DELAY) delay = MAX_EFFECTIVE_DELAY;
    ring->pushBack(makeEntry(uint16_t(ctx.host->now() + delay), uint8_t(code)));
    return false;
}

void SyncShiftMs::tick(const PipeContext& ctx, uint32_t) const {
    SyncShiftRing* ring = stateOf<SyncShiftRing>(ctx);
    if (!ring || !ctx.host) return;
    uint16_t now = ctx.host->now();
    uint16_t e;
    // Messages join the queue with the same delay and a delay change shifts all waiting entries,
    // so the front is the earliest and the first one not due ends the loop.
    while (ring->front(e) && isDue(now, entryTime(e))) {
        ring->popFront();
        emitEvent(ctx, entryEvent(e));
    }
}

// The delay in ticks from a mapped value is written straight into the copy the
// mapping table commits, without the image's parameter notification.
bool SyncShiftMs::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                               uint32_t word1, uint8_t value) const {
    int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index != 1 || !ctx.pipe) return false;
    // Adding 63, about half of 127, rounds to the nearest tick: 127 gives 3125, 64 gives 1575 and
    // 0 gives 0.
    int ticks = (int(value) * 3125 + 63) / 127;
    if (getParam(ctx, 1) == ticks) return false;
    setParam(ctx, 1, ticks);
    return true;
}

// These classes add no data members: record, state and host arrive through the context, so one
// static object can serve many pipes.
const TempoDividerPipe& TempoDividerPipe::instance() {
    static const TempoDividerPipe pipe;
    return pipe;
}
const TempoDelayPipe& TempoDelayPipe::instance() {
    static const TempoDelayPipe pipe;
    return pipe;
}
const SyncShiftMs& SyncShiftMs::instance() {
    static const SyncShiftMs pipe;
    return pipe;
}

}  // namespace engine
