#include "engine/PipesBuilder.h"

#include <initializer_list>

#include "engine/PipeFields.h"

namespace engine {

namespace builder_records {

namespace {
pipe_t ofType(uint8_t type) {
    pipe_t p{};
    p.type = type;
    return p;
}
pipe_t withBytes(uint8_t type, std::initializer_list<uint8_t> bytes) {
    pipe_t p = ofType(type);
    size_t i = 0;
    for (uint8_t b : bytes) p.bytes[i++] = b;
    return p;
}
}  // namespace

pipe_t output(uint8_t port) { return withBytes(PT_OUTPUT, {uint8_t(port & 0x0F)}); }
pipe_t input(uint8_t port) { return withBytes(PT_INPUT, {uint8_t(port & 0x0F)}); }
pipe_t transpose(int8_t semitones) { return withBytes(PT_TRANSPOSE, {uint8_t(semitones)}); }

pipe_t noteRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    return withBytes(PT_NOTE_REMAP, {uint8_t(inLow & 0x7F), uint8_t(inHigh & 0x7F), uint8_t(outLow & 0x7F),
                                     uint8_t(outHigh & 0x7F)});
}

pipe_t channelRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    return withBytes(PT_CHANNEL_REMAP, {uint8_t(inLow & 0x0F), uint8_t(inHigh & 0x0F), uint8_t(outLow & 0x0F),
                                        uint8_t(outHigh & 0x0F)});
}

pipe_t velocityAmp(uint16_t factor) {
    pipe_t p = ofType(PT_VELOCITY_AMP);
    pipeSetWord(p, 0, factor);
    return p;
}

pipe_t filterType(uint32_t mask) {
    pipe_t p = ofType(PT_FILTER_TYPE);
    pipeSetDword(p, 0, mask);
    return p;
}

pipe_t filterChannel(uint16_t mask) {
    pipe_t p = ofType(PT_FILTER_CHANNEL);
    pipeSetWord(p, 0, mask);
    return p;
}

pipe_t tempoDivider(uint16_t divisor) {
    pipe_t p = ofType(PT_TEMPO_DIVIDER);
    pipeSetWord(p, 0, divisor == 0 ? 1 : divisor);
    return p;
}

pipe_t tempoDelay(uint16_t delay) {
    pipe_t p = ofType(PT_TEMPO_DELAY);
    pipeSetWord(p, 0, delay);
    return p;
}

pipe_t harmonizer(const int8_t* intervals, unsigned count) {
    pipe_t p = ofType(PT_HARMONIZER);
    for (unsigned i = 0; intervals != nullptr && i < count && i < 8; ++i) p.bytes[i] = uint8_t(intervals[i]);
    return p;
}

pipe_t scaleRemap(uint8_t base, const uint8_t* degrees) {
    static const uint8_t identity[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const uint8_t* d = degrees ? degrees : identity;
    pipe_t p = ofType(PT_SCALE_REMAP);
    for (unsigned i = 0; i < 6; ++i) p.bytes[i] = uint8_t((d[2 * i] & 0x0F) << 4 | (d[2 * i + 1] & 0x0F));
    p.bytes[7] = uint8_t(base % 12 | 0x80);
    return p;
}

pipe_t rescale(uint8_t kind, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh, const uint8_t* id) {
    return withBytes(PT_RESCALE, {inLow, inHigh, outLow, outHigh, id ? uint8_t(*id & 0x7F) : uint8_t(0x80), kind});
}

pipe_t microScale(uint8_t scale, uint8_t pitchBendDepth, uint16_t channelMask) {
    pipe_t p = ofType(PT_MICRO_SCALE);
    pipeSetWord(p, 0, channelMask);
    p.bytes[2] = scale;
    p.bytes[3] = pitchBendDepth == 0 ? 0 : uint8_t(pitchBendDepth - 1);
    pipeSetDword(p, 4, floatToIeeeBits(261.62558f));
    p.bytes[8] = 60;
    return p;
}

pipe_t lfo(bool modifier) {
    return withBytes(modifier ? PT_LFO_MODIFIER : PT_LFO_SOURCE,
                     {0x83, 0x00, 0x00, 0x00, 0x00, 0x84, 0x40, 0x28, 0x18, 0x24});
}

pipe_t bpm(bool modifier) {
    pipe_t p = ofType(PT_BPM);
    pipeSetWord(p, 4, 3840);
    p.bytes[8] = modifier ? 3 : 1;
    p.bytes[9] = 0x1A;
    return p;
}

pipe_t sustain() { return ofType(PT_SUSTAIN); }
pipe_t limiter() { return withBytes(PT_LIMITER, {0, 127, 0, 0, 0x80}); }
pipe_t transform() {
    return withBytes(PT_TRANSFORM, {0xC4, 0x00, 0x02, 0x06, 0xFC, 0x01, 0xFF, 0x01, 0xA0, 0x00});
}
pipe_t dispatcher() { return withBytes(PT_DISPATCHER, {0xFF, 0xFF, 0x00, 0xF8, 0x9C, 0x00, 0x00, 0x00}); }
pipe_t chance() { return withBytes(PT_CHANCE, {0x00, 0x00, 0x00, 0x32, 0x00, 0x64, 0x01, 0x00, 0x18, 0x00}); }
pipe_t randomizer() { return ofType(PT_RANDOMIZER); }
pipe_t equalizer() { return withBytes(PT_EQUALIZER, {64, 64, 64}); }

pipe_t filterRangeNotes() {
    pipe_t p = ofType(PT_FILTER_RANGE_NOTES);
    p.bytes[9] = 0x80;
    return p;
}

pipe_t filterRangeCC() {
    pipe_t p = ofType(PT_FILTER_RANGE_CC);
    p.bytes[9] = 0x80;
    return p;
}

pipe_t noteRepeater() { return withBytes(PT_NOTE_REPEATER, {0x0C, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0C, 0x80}); }

pipe_t arpeggiator() {
    pipe_t p = withBytes(PT_ARPEGGIATOR, {0x0C, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0C, 0x80});
    p.bytes[8] = 0xC0;
    return p;
}

pipe_t delay() { return withBytes(PT_DELAY, {0x10, 0x00, 0x00, 0x04, 0x0C, 0x00, 0x73, 0x7F, 0x0A}); }
pipe_t noteLength() { return withBytes(PT_NOTE_LENGTH, {0x18, 0x00, 0x00, 0x03, 0x80, 0x00, 0x60, 0xEA}); }
pipe_t syncShiftMs() { return ofType(PT_SYNC_SHIFT_MS); }

// Controller slots 0-7 hold 0-7: slots 0-3 in 7-bit steps of the dword at byte 4,
// slot 4 byte 0, slot 5 byte 3 (bit 7 the modifier flag), slot 6 byte 8, slot 7 byte 9.
pipe_t ccBank(bool modifier) {
    pipe_t p = ofType(PT_CC_BANK);
    pipeSetDword(p, 4, 0u | 1u << 7 | 2u << 14 | 3u << 21);
    p.bytes[0] = 4;
    p.bytes[3] = uint8_t(5 | (modifier ? 0x80 : 0));
    p.bytes[8] = 6;
    p.bytes[9] = 7;
    return p;
}

pipe_t cc() { return withBytes(PT_CC, {0x01, 0x00, 0x00, 0x21, 0x00, 0x00, 0xFF, 0x3F, 0x10}); }

pipe_t nrpn(bool modifier) {
    return withBytes(PT_NRPN, {0x00, 0x83, 0xA3, 0x00, 0x00, 0x80, 0xFF, 0x3F, uint8_t(modifier ? 0x10 : 0x00)});
}

}  // namespace builder_records

namespace r = builder_records;

PipesBuilder::Cursor PipesBuilder::Cursor::append(const pipe_t& record) const {
    return builder_ ? builder_->add(id_, record) : Cursor();
}

PipesBuilder::Cursor PipesBuilder::Cursor::appendOutput(uint8_t port) const { return append(r::output(port)); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendTranspose(int8_t semitones) const {
    return append(r::transpose(semitones));
}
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
PipesBuilder::Cursor PipesBuilder::Cursor::appendFilterType(uint32_t mask) const {
    return append(r::filterType(mask));
}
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
PipesBuilder::Cursor PipesBuilder::Cursor::appendScaleRemap(uint8_t base, const uint8_t* degrees) const {
    return append(r::scaleRemap(base, degrees));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendRescale(uint8_t kind, uint8_t inLow, uint8_t inHigh, uint8_t outLow,
                                                         uint8_t outHigh, const uint8_t* id) const {
    return append(r::rescale(kind, inLow, inHigh, outLow, outHigh, id));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendMicroScale(uint8_t scale, uint8_t pitchBendDepth,
                                                            uint16_t channelMask) const {
    return append(r::microScale(scale, pitchBendDepth, channelMask));
}
PipesBuilder::Cursor PipesBuilder::Cursor::appendLFO(bool modifier) const { return append(r::lfo(modifier)); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendBPM(bool modifier) const { return append(r::bpm(modifier)); }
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
PipesBuilder::Cursor PipesBuilder::Cursor::appendCCBank() const { return append(r::ccBank(true)); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendCC() const { return append(r::cc()); }
PipesBuilder::Cursor PipesBuilder::Cursor::appendNRPN() const { return append(r::nrpn(true)); }

}  // namespace engine
