/*
 * Builds the starting record of each pipe type. Every maker begins with a zeroed record that
 * carries only its type id, then writes its settings through the field setters or, for range-like
 * pipes, straight into the first bytes. Makers with parameters store what the caller passes, cut
 * to the field's width where the code masks it. The records are returned by value and nothing is
 * kept between calls, so the makers can be called in any order.
 */
#include "engine/DefaultPipes.h"

#include "engine/PipeFields.h"

namespace engine {

namespace {

// Value initialization clears the whole record, so a setting that a maker does not write reads as
// zero bits.
pipe_t emptyOf(PipeTypeId type) {
    pipe_t p{};
    p.type = type;
    return p;
}

// Bytes 0 to 3 hold input low, input high, output low and output high. The mask cuts each bound
// and does not clamp it: with 0x7F a bound of 200 becomes 72. Low and high are not put in order,
// so a reversed pair is stored reversed.
pipe_t rangePipe(PipeTypeId type, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh, uint8_t mask) {
    pipe_t p = emptyOf(type);
    p.bytes[0] = uint8_t(inLow & mask);
    p.bytes[1] = uint8_t(inHigh & mask);
    p.bytes[2] = uint8_t(outLow & mask);
    p.bytes[3] = uint8_t(outHigh & mask);
    return p;
}

// Shared by the note repeater and the arpeggiator, so these fields must lie at the same place in
// both records. A change here alters the defaults of both.
void setRepeaterDefaults(pipe_t& p) {
    noteRepeaterSetTimeDivision(p, 12);
    noteRepeaterSetSwing(p, 0);
    noteRepeaterSetAccent(p, 128);
    noteRepeaterSetNoteLength(p, 12);
    noteRepeaterSetQuantizeNoteEnds(p, true);
}

}  // namespace

pipe_t makeInputPipe(uint8_t port) {
    pipe_t p = emptyOf(PT_INPUT);
    inputSetPort(p, port);
    return p;
}

pipe_t makeOutputPipe(uint8_t port) {
    pipe_t p = emptyOf(PT_OUTPUT);
    outputSetPort(p, port);
    return p;
}

// The mask 0x7F keeps each bound within the MIDI note range 0-127.
pipe_t makeNoteRemapPipe(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    return rangePipe(PT_NOTE_REMAP, inLow, inHigh, outLow, outHigh, 0x7F);
}

pipe_t makeFilterTypePipe(uint32_t mask) {
    pipe_t p = emptyOf(PT_FILTER_TYPE);
    filterTypeSetMask(p, mask);
    return p;
}

pipe_t makeTransposePipe(int8_t semitones) {
    pipe_t p = emptyOf(PT_TRANSPOSE);
    transposeSetSemitones(p, semitones);
    return p;
}

pipe_t makeVelocityAmpPipe(uint16_t amount) {
    pipe_t p = emptyOf(PT_VELOCITY_AMP);
    velocityAmpSetAmplification(p, amount);
    return p;
}

// Channels are 0-based here, so 0x0F keeps 0-15 and a bound of 16 would wrap to 0.
pipe_t makeChannelRemapPipe(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    return rangePipe(PT_CHANNEL_REMAP, inLow, inHigh, outLow, outHigh, 0x0F);
}

pipe_t makeTempoDividerPipe(uint16_t divisor) {
    pipe_t p = emptyOf(PT_TEMPO_DIVIDER);
    tempoDividerSetDivisor(p, divisor);
    return p;
}

pipe_t makeTempoDelayPipe(uint16_t delay) {
    pipe_t p = emptyOf(PT_TEMPO_DELAY);
    tempoDelaySetDelay(p, delay);
    return p;
}

// Intervals are signed but stored as raw bytes, so -12 becomes 0xF4. Slots beyond the given count
// stay 0, and entries after the eighth are ignored.
pipe_t makeHarmonizerPipe(const int8_t* intervals, unsigned count) {
    pipe_t p = emptyOf(PT_HARMONIZER);
    if (intervals)
        for (unsigned i = 0; i < count && i < 8; ++i) p.bytes[i] = uint8_t(intervals[i]);
    harmonizerSetPlayRoot(p, true);
    harmonizerSetInversion(p, 0);
    return p;
}

pipe_t makeScaleRemapPipe(uint8_t base, const uint8_t* degrees) {
    // Degree i maps to itself, which leaves a scale unchanged when the caller gives none.
    static const uint8_t identity[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    pipe_t p = emptyOf(PT_SCALE_REMAP);
    scaleRemapSetDegrees(p, degrees ? degrees : identity);
    // Stored modulo 12 like every other write of the base, so the record never
    // carries bits the base getter would have to hide.
    scaleRemapSetBase(p, base);
    scaleRemapSetTransposeToBase(p, true);
    return p;
}

pipe_t makeMicroScalePipe(uint8_t scale, uint8_t pitchBendDepth, uint16_t channelMask) {
    pipe_t p = emptyOf(PT_MICRO_SCALE);
    microScaleSetChannelMask(p, channelMask);
    microScaleSetScale(p, scale);
    microScaleSetPitchBendDepth(p, pitchBendDepth);
    // Note 60 is middle C, the pitch DEFAULT_BASE_FREQUENCY stands for. The two belong together:
    // changing only one retunes the whole scale.
    microScaleSetBaseNote(p, 60);
    microScaleSetAlwaysSendPitchBend(p, false);
    microScaleSetBaseFrequency(p, DEFAULT_BASE_FREQUENCY);
    return p;
}

pipe_t makeBPMPipe(bool modifier) {
    pipe_t p = emptyOf(PT_BPM);
    bpmSetTempo(p, 3840);
    bpmSetPortMask(p, 0);
    bpmSetStarted(p, true);
    bpmSetModifier(p, modifier);
    bpmSetMeasureLength(p, 4);
    bpmSetBeatDuration(p, 2);
    return p;
}

pipe_t makeLFOSourcePipe() {
    pipe_t p = emptyOf(PT_LFO_SOURCE);
    lfoSetOutputEnabled(p, true);
    // MIDI leaves controller 3 undefined, so a new LFO does not move a standard control such as
    // volume or pan.
    lfoSetCC(p, 3);
    lfoSetPhase(p, 0);
    lfoSetStarted(p, true);
    lfoSetRate(p, 1024);
    lfoSetDepth(p, 64);
    lfoSetDutyCycle(p, 40);
    lfoSetWaveform(p, 2);
    lfoSetResolution(p, 1);
    lfoSetMode(p, 0);
    lfoSetRetrigger(p, 0);
    lfoSetSyncToBpm(p, false);
    lfoSetRetriggerOnSysCommon(p, true);
    lfoSetStartOnSysCommon(p, true);
    lfoSetOneShot(p, false);
    lfoSet14Bit(p, false);
    return p;
}

pipe_t makeSustainPipe() { return emptyOf(PT_SUSTAIN); }

pipe_t makeFilterChannelPipe(uint16_t mask) {
    pipe_t p = emptyOf(PT_FILTER_CHANNEL);
    filterChannelSetMask(p, mask);
    return p;
}

pipe_t makeCCRemapPipe(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    return rangePipe(PT_CC_REMAP, inLow, inHigh, outLow, outHigh, 0x7F);
}

// The limits 0 and 127 span all 7-bit values, so a new limiter has nothing to cut until a limit is
// moved.
pipe_t makeLimiterPipe() {
    pipe_t p = emptyOf(PT_LIMITER);
    limiterSetMinimum(p, 0);
    limiterSetMaximum(p, 127);
    limiterSetKind(p, 0);
    limiterSetId(p, 0);
    limiterSetAnyId(p, true);
    return p;
}

pipe_t makeTransformPipe() {
    pipe_t p = emptyOf(PT_TRANSFORM);
    transformSetWhat(p, 0);
    transformSetInto(p, 3);
    transformSetArg1Source(p, 0);
    transformSetArg2Source(p, 4);
    transformSetArg1(p, 3);
    transformSetArg2(p, 0);
    transformSetMode(p, 2);
    // Both argument ranges start at the full 7-bit span and are not inverted, so neither singles
    // out a value.
    transformSetFirstRange(p, 0, 127);
    transformSetFirstRangeOutside(p, false);
    transformSetSecondRange(p, 0, 127);
    transformSetSecondRangeOutside(p, false);
    transformSetAnyChannel(p, true);
    transformSetPrioritizeRealTime(p, true);
    transformSetChannelSource(p, 5);
    transformSetChannel(p, 0);
    transformSetChannelArgument(p, 0);
    return p;
}

pipe_t makeDispatcherPipe() {
    pipe_t p = emptyOf(PT_DISPATCHER);
    dispatcherSetChannelMask(p, 0xFFFF);
    dispatcherSetAlgorithm(p, 0);
    // As the surplus argument of ChannelAllocator::allocate, 31 has bit 7 clear and is not below
    // 16: no voice is stolen and a note that finds no channel gets CA_NO_CHANNEL. Algorithm 0 is
    // CA_ROUND_ROBIN, which does not use the grace period.
    dispatcherSetSurplusChannel(p, 31);
    dispatcherSetChordGracePeriod(p, 156);
    return p;
}

pipe_t makeChancePipe() {
    pipe_t p = emptyOf(PT_CHANCE);
    chanceSetChance(p, 50);
    chanceSetGranularity(p, 0);
    chanceSetTimedChance(p, 100);
    chanceSetSync(p, 1);
    chanceSetUseVelocity(p, 0);
    chanceSetPeriod(p, 24);
    return p;
}

pipe_t makeRandomizerPipe() { return emptyOf(PT_RANDOMIZER); }

pipe_t makeEqualizerPipe() {
    pipe_t p = emptyOf(PT_EQUALIZER);
    for (unsigned band = 0; band < 3; ++band) equalizerSetBand(p, band, 64);
    equalizerSetKind(p, 0);
    equalizerSetId(p, 0);
    equalizerSetAnyId(p, true);
    return p;
}

// Equal input and output ranges with any id: a starting point that maps each value to itself.
pipe_t makeRescalePipe() { return makeRescalePipeWith(0, 127, 0, 127, nullptr, 0); }

pipe_t makeRescalePipeWith(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh, const uint8_t* id,
                           uint8_t kind) {
    pipe_t p = rangePipe(PT_RESCALE, inLow, inHigh, outLow, outHigh, 0xFF);
    // Bit 7 marks "Any Id", which keeps it apart from id 0: a null pointer stores 0x80, while an
    // id of 74 stores 0x4A. The kind goes through the limiter's setter, so both records must keep
    // it in the same place.
    p.bytes[4] = id ? uint8_t(*id & 0x7F) : uint8_t(0x80);
    limiterSetKind(p, kind);
    return p;
}

pipe_t makeFilterRangeNotesPipe() {
    pipe_t p = emptyOf(PT_FILTER_RANGE_NOTES);
    // With no ranges yet there is nothing for the drop setting to act on; it applies once ranges
    // are added.
    filterRangeSetRangeCount(p, 0);
    filterRangeSetDropInRange(p, true);
    return p;
}

pipe_t makeFilterRangeCCPipe() {
    pipe_t p = emptyOf(PT_FILTER_RANGE_CC);
    filterRangeSetRangeCount(p, 0);
    filterRangeSetDropInRange(p, true);
    return p;
}

pipe_t makeFilterRangeChannelsPipe(uint16_t mask) {
    pipe_t p = emptyOf(PT_FILTER_RANGE_CHANNELS);
    filterRangeChannelsSetDropInRange(p, 1);
    filterRangeChannelsSetMask(p, mask);
    return p;
}

pipe_t makeNoteRepeaterPipe() {
    pipe_t p = emptyOf(PT_NOTE_REPEATER);
    setRepeaterDefaults(p);
    return p;
}

pipe_t makeArpeggiatorPipe() {
    pipe_t p = emptyOf(PT_ARPEGGIATOR);
    setRepeaterDefaults(p);
    arpeggiatorSetType(p, 0);
    arpeggiatorSetRetrigger(p, 3);
    arpeggiatorSetOctaveRange(p, 0);
    arpeggiatorSetRepetitions(p, 1);
    return p;
}

// Sync is on, so DelayPipe counts the time of 16 and the length of 12 in MIDI clocks. Feedback 115
// scales by 115/128 at each echo: a velocity of 100 gives 89, 79, 70 and 62 over the four
// repetitions. Dry/wet 127 is the one setting at which both the played note and its echoes keep
// their full level.
pipe_t makeDelayPipe() {
    pipe_t p = emptyOf(PT_DELAY);
    delaySetDelayTime(p, 16);
    delaySetRepetitions(p, 4);
    delaySetNoteLength(p, 12);
    delaySetFeedback(p, 115);
    delaySetDryWet(p, 127);
    delaySetSync(p, true);
    delaySetOverdub(p, true);
    delaySetInfinite(p, false);
    delaySetFixedLength(p, false);
    delaySetPitchShift(p, 0);
    return p;
}

pipe_t makeNoteLengthPipe() {
    pipe_t p = emptyOf(PT_NOTE_LENGTH);
    noteLengthSetLength(p, 24);
    // The gate is a fraction in which 128 means the plain length: NoteLengthPipe computes 128 * 2
    // * 24 / 255 = 24 clocks.
    noteLengthSetGate(p, 128);
    noteLengthSetDecay(p, 60000);
    noteLengthSetSync(p, true);
    noteLengthSetTrigger(p, 0);  // byte 3 bit 1 set: play at note-on
    return p;
}

pipe_t makeSyncShiftMsPipe() {
    pipe_t p = emptyOf(PT_SYNC_SHIFT_MS);
    syncShiftMsSetDelay(p, 0);
    return p;
}

pipe_t makeCCBankPipe(bool modifier) {
    pipe_t p = emptyOf(PT_CC_BANK);
    // Slot i starts on controller i, so the eight slots send different controllers from the start.
    for (unsigned slot = 0; slot < 8; ++slot) ccBankSetCC(p, slot, uint8_t(slot));
    ccBankSetChannel(p, 0);
    ccBankSetMode(p, 0);
    ccBankSetModifier(p, modifier);
    return p;
}

pipe_t makeCCPipe() {
    pipe_t p = emptyOf(PT_CC);
    // Controllers 1 and 33 are the coarse and fine halves of the modulation wheel; MIDI puts the
    // fine half 32 above the coarse one.
    ccNrpnSetParamMsb(p, 1);
    ccNrpnSetParamLsb(p, 33);
    ccNrpnSetUseIncomingChannel(p, false);
    ccNrpnSetResolution(p, 0);
    ccNrpnSetValueFrom(p, 0);
    // 16383 is the largest 14-bit value, so the span covers all that a coarse and fine pair can
    // carry.
    ccNrpnSetValueTo(p, 16383);
    ccNrpnSetUpdateOn(p, 0);
    ccNrpnSetChannel(p, 0);
    ccNrpnSetModifier(p, true);
    ccNrpnSetEmitFlags(p, 0);
    return p;
}

pipe_t makeNRPNPipe(bool modifier) {
    pipe_t p = emptyOf(PT_NRPN);
    ccNrpnSetParamMsb(p, 0);
    ccNrpnSetParamLsb(p, 0);
    ccNrpnSetCoarseCC(p, 3);
    ccNrpnSetCoarseCCEnabled(p, true);
    // The fine partner of coarse controller 3, since 3 + 32 = 35. Move both if one is changed.
    ccNrpnSetFineCC(p, 35);
    ccNrpnSetFineCCEnabled(p, true);
    ccNrpnSetResolution(p, 2);
    ccNrpnSetValueFrom(p, 0);
    ccNrpnSetValueTo(p, 16383);
    ccNrpnSetUpdateOn(p, 0);
    ccNrpnSetChannel(p, 0);
    ccNrpnSetEmitFlags(p, 0);
    ccNrpnSetModifier(p, modifier);
    return p;
}

}  // namespace engine
