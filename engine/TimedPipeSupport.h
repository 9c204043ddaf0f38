#pragma once
// Small helpers shared by the timed and allocating processors.

#include <cstdint>

#include "engine/BasePipe.h"
#include "engine/MidiPipes.h"
#include "engine/PipeState.h"

namespace engine {
namespace timed {

// The mapping node's message kind: byte 4 bits 0-1.
inline uint8_t mappingKind(uint32_t word1) { return uint8_t(word1 & 3); }

// Elapsed ticks carried in the low byte of the runner's time value.
inline unsigned elapsedTicks(uint32_t time) { return time & 0xFF; }

// Hands a value to setParam through the image (so its listener hears it) even
// when it equals the current one: buttons act on every press.
inline void commitAlways(const IPipe& pipe, const PipeContext& ctx, int index, int value) {
    if (ctx.image)
        ctx.image->setPipeParam(ctx, index, value);
    else
        pipe.setParam(ctx, index, value);
}

template <class T>
inline T* stateOf(const PipeContext& ctx) {
    return ctx.state ? &ctx.state->as<T>() : nullptr;
}

inline bool isActive(const PipeContext& ctx) { return ctx.pipe && pipeIsActive(*ctx.pipe); }

// Free-running times whose mapping grows with the square of the value.
inline unsigned squareMap(unsigned value, unsigned span, unsigned offset) {
    return value * value * span / 16129u + offset;
}

inline bool isClockEvent(midi_event_t e) { return isSingleByte(e) && eventStatus(e) == 0xF8; }
inline bool isStartEvent(midi_event_t e) { return isSingleByte(e) && eventStatus(e) == 0xFA; }
inline bool isSongPositionEvent(midi_event_t e) { return isSystemCommon(e) && eventStatus(e) == 0xF2; }
inline unsigned songPosition(midi_event_t e) { return (eventData1(e) & 0x7Fu) | (eventData2(e) & 0x7Fu) << 7; }

constexpr midi_event_t CLOCK_EVENT = makeEvent(0x0F, 0xF8, 0, 0);

}  // namespace timed
}  // namespace engine
