/*
 * Lets a pipeline be written as a run of appends, each one placing a pipe behind the one before
 * it. An appendX method has a function in builder_records make the record, then append passes that
 * record and the cursor's own pipe id to PipesBuilder::add, which returns a cursor for the next
 * call. A cursor holds only a builder pointer and an id, so the builder must outlive it. The
 * structural rules are not tested here but in the builder, so the outcome of a run has to be read
 * from the cursor it returns.
 */
#include "engine/PipesBuilder.h"

#include "engine/DefaultPipes.h"

namespace engine {

// The cursor inserts the same records the palette and the file upgrades use.
namespace builder_records {

// An Output may only stand at a pipeline's end, so this record belongs last in a run of appends.
pipe_t output(uint8_t port) { return makeOutputPipe(port); }
pipe_t input(uint8_t port) { return makeInputPipe(port); }
pipe_t transpose(int8_t semitones) { return makeTransposePipe(semitones); }
pipe_t noteRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    return makeNoteRemapPipe(inLow, inHigh, outLow, outHigh);
}
pipe_t channelRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    return makeChannelRemapPipe(inLow, inHigh, outLow, outHigh);
}
pipe_t velocityAmp(uint16_t factor) { return makeVelocityAmpPipe(factor); }
pipe_t filterType(uint32_t mask) { return makeFilterTypePipe(mask); }
pipe_t filterChannel(uint16_t mask) { return makeFilterChannelPipe(mask); }
pipe_t tempoDivider(uint16_t divisor) { return makeTempoDividerPipe(divisor); }
pipe_t tempoDelay(uint16_t delay) { return makeTempoDelayPipe(delay); }
// intervals and count are handed on untouched; this layer neither limits the count nor looks at
// the values.
pipe_t harmonizer(const int8_t* intervals, unsigned count) { return makeHarmonizerPipe(intervals, count); }
// A null degrees pointer goes through as it is and stands for the identity scale.
pipe_t scaleRemap(uint8_t base, const uint8_t* degrees) { return makeScaleRemapPipe(base, degrees); }
// kind comes first here but last in makeRescalePipeWith, behind id. The numeric arguments share
// one type, so the compiler would not notice two of them changing places.
pipe_t rescale(uint8_t kind, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh, const uint8_t* id) {
    return makeRescalePipeWith(inLow, inHigh, outLow, outHigh, id, kind);
}
pipe_t microScale(uint8_t scale, uint8_t pitchBendDepth, uint16_t channelMask) {
    return makeMicroScalePipe(scale, pitchBendDepth, channelMask);
}
// The LFO modifier has no builder of its own: the source's record under type 15.
pipe_t lfo(bool modifier) {
    // Both variants start from the source's record, so a change to the source's defaults reaches
    // the modifier too.
    pipe_t p = makeLFOSourcePipe();
    // Only the type id is rewritten; the parameter bytes stay those of the source.
    if (modifier) pipeSetTypeId(p, PT_LFO_MODIFIER);
    return p;
}
// Here the maker itself takes the modifier flag, so no type id is patched as in lfo.
pipe_t bpm(bool modifier) { return makeBPMPipe(modifier); }
pipe_t sustain() { return makeSustainPipe(); }
pipe_t limiter() { return makeLimiterPipe(); }
pipe_t transform() { return makeTransformPipe(); }
pipe_t dispatcher() { return makeDispatcherPipe(); }
pipe_t chance() { return makeChancePipe(); }
pipe_t randomizer() { return makeRandomizerPipe(); }
pipe_t equalizer() { return makeEqualizerPipe(); }
pipe_t filterRangeNotes() { return makeFilterRangeNotesPipe(); }
pipe_t filterRangeCC() { return makeFilterRangeCCPipe(); }
pipe_t noteRepeater() { return makeNoteRepeaterPipe(); }
pipe_t arpeggiator() { return makeArpeggiatorPipe(); }
pipe_t delay() { return makeDelayPipe(); }
pipe_t noteLength() { return makeNoteLengthPipe(); }
pipe_t syncShiftMs() { return makeSyncShiftMsPipe(); }
// The flag selects between the modifier and the source variant; appendCCBank asks for the
// modifier.
pipe_t ccBank(bool modifier) { return makeCCBankPipe(modifier); }
pipe_t cc() { return makeCCPipe(); }
pipe_t nrpn(bool modifier) { return makeNRPNPipe(modifier); }

}  // namespace builder_records

namespace r = builder_records;

// The cursor is const and does not move: go on from the returned one. Two appends on the same
// cursor c, first A and then B, both insert directly after c and leave the order c, B, A. A record
// of a timed pipe also joins the portless chain, so one append can change two lists.
PipesBuilder::Cursor PipesBuilder::Cursor::append(const pipe_t& record) const {
    // A default-made cursor has no builder; it yields another empty cursor, so a whole run on it
    // does nothing and ends in a cursor that tests false. An id of 0 with a builder is still
    // passed on, and there a modifier is refused because it would follow nothing.
    return builder_ ? builder_->add(id_, record) : Cursor();
}

// Put this last: the builder refuses a modifier after an Output, and refuses an Output in the
// middle of a pipeline.
PipesBuilder::Cursor PipesBuilder::Cursor::appendOutput(uint8_t port) const { return append(r::output(port)); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendTranspose(int8_t semitones) const {
    return append(r::transpose(semitones));
}
// The input bounds come before the output bounds, in the same order down to the maker;
// appendChannelRemap follows the same order.
PipesBuilder::Cursor PipesBuilder::Cursor::appendNoteRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow,
                                                           uint8_t outHigh) const {
    return append(r::noteRemap(inLow, inHigh, outLow, outHigh));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendChannelRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow,
                                                              uint8_t outHigh) const {
    return append(r::channelRemap(inLow, inHigh, outLow, outHigh));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendVelocityAmp(uint16_t factor) const {
    return append(r::velocityAmp(factor));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendFilterType(uint32_t mask) const { return append(r::filterType(mask)); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendFilterChannel(uint16_t mask) const {
    return append(r::filterChannel(mask));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendTempoDivider(uint16_t divisor) const {
    return append(r::tempoDivider(divisor));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendTempoDelay(uint16_t delay) const {
    return append(r::tempoDelay(delay));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendHarmonizer(const int8_t* intervals, unsigned count) const {
    return append(r::harmonizer(intervals, count));
}
// Leaving degrees out gives null, and with it the identity, which can then be edited degree by
// degree through setParam on the returned id.
PipesBuilder::Cursor PipesBuilder::Cursor::appendScaleRemap(uint8_t base, const uint8_t* degrees) const {
    return append(r::scaleRemap(base, degrees));
}
// Leaving id out gives null, which makes the pipe apply to any id.
PipesBuilder::Cursor PipesBuilder::Cursor::appendRescale(uint8_t kind, uint8_t inLow, uint8_t inHigh, uint8_t outLow,
                                                         uint8_t outHigh, const uint8_t* id) const {
    return append(r::rescale(kind, inLow, inHigh, outLow, outHigh, id));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendMicroScale(uint8_t scale, uint8_t pitchBendDepth,
                                                            uint16_t channelMask) const {
    return append(r::microScale(scale, pitchBendDepth, channelMask));
}
// With modifier false the record is a source, which the builder places in a chain of sources and
// not in this cursor's pipeline. Keep the default to extend the pipeline.
PipesBuilder::Cursor PipesBuilder::Cursor::appendLFO(bool modifier) const { return append(r::lfo(modifier)); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendBPM(bool modifier) const { return append(r::bpm(modifier)); }
// The appends without arguments insert the maker's default record. To set it up, pass the id of
// the returned cursor to PipesBuilder::setParam.
PipesBuilder::Cursor PipesBuilder::Cursor::appendSustain() const { return append(r::sustain()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendLimiter() const { return append(r::limiter()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendTransform() const { return append(r::transform()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendDispatcher() const { return append(r::dispatcher()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendChance() const { return append(r::chance()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendRandomizer() const { return append(r::randomizer()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendEqualizer() const { return append(r::equalizer()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendFilterRangeNotes() const { return append(r::filterRangeNotes()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendFilterRangeCC() const { return append(r::filterRangeCC()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendNoteRepeater() const { return append(r::noteRepeater()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendArpeggiator() const { return append(r::arpeggiator()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendDelay() const { return append(r::delay()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendNoteLength() const { return append(r::noteLength()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendSyncShiftMs() const { return append(r::syncShiftMs()); }
// The flag is fixed to true because a cursor extends a pipeline; the source form is started with
// PipesBuilder::addCCBank.
PipesBuilder::Cursor PipesBuilder::Cursor::appendCCBank() const { return append(r::ccBank(true)); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendCC() const { return append(r::cc()); }
// As with the CC bank, only the modifier form is appended; PipesBuilder::addNRPN starts the source
// form.
PipesBuilder::Cursor PipesBuilder::Cursor::appendNRPN() const { return append(r::nrpn(true)); }

}  // namespace engine
