#pragma once
// The default record of every pipe type, as the palette, the editing layer and
// the pipelines-file upgrade build them. Each returns a whole record: type id
// set, bypass and invalid clear, next 0.

#include <cstdint>

#include "engine/Pipe.h"

namespace engine {

pipe_t makeInputPipe(uint8_t port);
pipe_t makeOutputPipe(uint8_t port);
pipe_t makeNoteRemapPipe(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);
pipe_t makeFilterTypePipe(uint32_t mask);
pipe_t makeTransposePipe(int8_t semitones);
pipe_t makeVelocityAmpPipe(uint16_t amount);
pipe_t makeChannelRemapPipe(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);
pipe_t makeTempoDividerPipe(uint16_t divisor);
pipe_t makeTempoDelayPipe(uint16_t delay);
// Up to eight intervals are copied; null or a count of 0 copies none.
pipe_t makeHarmonizerPipe(const int8_t* intervals, unsigned count);
// Without degrees: the identity scale. "Transpose C to Base" is on either way.
pipe_t makeScaleRemapPipe(uint8_t base, const uint8_t* degrees);
pipe_t makeMicroScalePipe(uint8_t scale, uint8_t pitchBendDepth, uint16_t channelMask);
pipe_t makeBPMPipe(bool modifier);
pipe_t makeLFOSourcePipe();
pipe_t makeSustainPipe();
pipe_t makeFilterChannelPipe(uint16_t mask);
pipe_t makeCCRemapPipe(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);
pipe_t makeLimiterPipe();
pipe_t makeTransformPipe();
pipe_t makeDispatcherPipe();
pipe_t makeChancePipe();
pipe_t makeRandomizerPipe();
pipe_t makeEqualizerPipe();
pipe_t makeRescalePipe();
// A null id means "Any Id".
pipe_t makeRescalePipeWith(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh, const uint8_t* id,
                           uint8_t kind);
pipe_t makeFilterRangeNotesPipe();
pipe_t makeFilterRangeCCPipe();
pipe_t makeFilterRangeChannelsPipe(uint16_t mask);
pipe_t makeNoteRepeaterPipe();
pipe_t makeArpeggiatorPipe();
pipe_t makeDelayPipe();
pipe_t makeNoteLengthPipe();
pipe_t makeSyncShiftMsPipe();
pipe_t makeCCBankPipe(bool modifier);
pipe_t makeCCPipe();
pipe_t makeNRPNPipe(bool modifier);

// The base frequency of a new micro scale: middle C in Hz.
constexpr float DEFAULT_BASE_FREQUENCY = 261.62558f;

}  // namespace engine
