/*
 * Turns the packed bytes of a pipe record into typed values and back, mostly as getter and setter
 * pairs grouped by pipe type. The same bytes mean different things for different types, and apart
 * from pipeGetLink the accessors do not look at the type id, so the caller must first know which
 * type the record has. Bit fields go through the helpers in the fields namespace, while whole
 * words and dwords go through the pipeWord and pipeDword family. Setters mask, clamp or store as
 * given, and a getter may still meet values its setter would not write, because records can be
 * filled by other means.
 */
#pragma once
// Per-type field accessors of the 12-byte pipe record. The layout is the
// device's memory format: every getter reads and every setter writes only the
// bits of its own field, little-endian, with the clamps the device applies.

#include <cstdint>

#include "engine/Pipe.h"

namespace engine {

namespace fields {
// Width must stay below 32, or the shift that builds the mask is undefined. For example,
// bits(0xB6, 3, 5) gives 22.
inline unsigned bits(unsigned v, unsigned shift, unsigned width) { return (v >> shift) & ((1u << width) - 1); }
// Replaces one field and carries the other bits over. The new value is cut to the width, so an
// oversized one wraps and cannot spill into a neighbour: old 0x2A with shift 3, width 5 and value
// 3 becomes 0x1A.
inline uint8_t withBits8(uint8_t old, unsigned shift, unsigned width, unsigned v) {
    unsigned mask = ((1u << width) - 1) << shift;
    return uint8_t((old & ~mask) | ((v << shift) & mask));
}
inline uint16_t withBits16(uint16_t old, unsigned shift, unsigned width, unsigned v) {
    unsigned mask = ((1u << width) - 1) << shift;
    return uint16_t((old & ~mask) | ((v << shift) & mask));
}
inline bool bit(uint8_t b, unsigned n) { return (b >> n) & 1; }
// Changes the byte in place and leaves the other seven bits as they were, which is what lets flags
// share a byte with numbers.
inline void setBit(uint8_t& b, unsigned n, bool on) { b = on ? uint8_t(b | (1u << n)) : uint8_t(b & ~(1u << n)); }
// The position is a byte offset, and the word spans that byte and the next. Bits 0-7 are therefore
// in the first byte and bits 8-15 in the second.
inline unsigned wordBits(const pipe_t& p, size_t at, unsigned shift, unsigned width) {
    return bits(pipeWord(p, at), shift, width);
}
// Reads the word, swaps one field and writes both bytes back, so neighbouring fields in the word
// survive. A bool passed as the value arrives as 0 or 1.
inline void setWordBits(pipe_t& p, size_t at, unsigned shift, unsigned width, unsigned v) {
    pipeSetWord(p, at, withBits16(pipeWord(p, at), shift, width, v));
}
// Flipping the sign bit and then subtracting it maps the upper half of the range to negatives.
// With width 5, 31 becomes 15 and then -1, while 3 becomes 19 and then 3. The width must be 1 to 8
// for the result to fit.
inline int8_t signExtend(unsigned v, unsigned width) {
    unsigned sign = 1u << (width - 1);
    v &= (1u << width) - 1;
    return int8_t(int(v ^ sign) - int(sign));
}
}  // namespace fields

// ---- Helpers -------------------------------------------------------------

inline uint8_t clampRangeCount(uint8_t v) { return v >= 10 ? uint8_t(9) : v; }
// Caps from above only; a negative count passes through unchanged.
inline int clampRangeCountSigned(int v) { return v > 9 ? 9 : v; }
// Bit 15 set becomes 0x7FFF, 0 becomes 1.
inline uint16_t clampNoteLength(uint16_t v) {
    // The note repeater keeps a flag in bit 15 of the same word, so a length has 15 bits to live
    // in. Saturating here matters because masking alone would turn 0x8001 into a length of 1.
    if (v & 0x8000) return 0x7FFF;
    return v == 0 ? uint16_t(1) : v;
}
// Portable float conversion for floats kept in records: arithmetic only.
uint32_t floatToIeeeBits(float x);
// Any NaN pattern comes back as a quiet NaN and the pattern for negative zero as plain zero, so
// converting bits to a float and back does not always return the same bits.
float ieeeBitsToFloat(uint32_t bits);

// ---- Common fields --------------------------------------------------------

inline uint8_t sourceGetOrder(const pipe_t& p) { return p.bytes[1]; }
// Writes byte 1 whatever the type. Types that use this byte for something else, such as the upper
// input bound of a note remap, would lose that value.
inline void sourceSetOrder(pipe_t& p, uint8_t order) { p.bytes[1] = order; }
inline pipe_id_t pipeGetLink(const pipe_t& p) { return pipeLink(p); }
// Unlike the getter, this makes no type test. Call it only where usesLink holds, since elsewhere
// byte 2 can be a parameter, such as the low output bound of a remap.
inline void pipeSetLink(pipe_t& p, pipe_id_t link) { p.bytes[2] = link; }

// ---- Input (1), Output (2) ------------------------------------------------

inline port_t inputGetPort(const pipe_t& p) { return port_t(p.bytes[0] & 0x0F); }
// chainOf reads an Input's chain from this nibble, so a new port also means a new chain. The order
// byte and the next field are not adjusted here and stay the caller's job.
inline void inputSetPort(pipe_t& p, uint8_t port) { p.bytes[0] = uint8_t(port & 0x0F); }
inline port_t outputGetPort(const pipe_t& p) { return port_t(p.bytes[0] & 0x0F); }
// An Output's port has no effect on chainOf, which puts every type but Input in the portless
// chain.
inline void outputSetPort(pipe_t& p, uint8_t port) { p.bytes[0] = uint8_t(port & 0x0F); }

// ---- Four-byte ranges: note remap (3), channel remap (7), CC remap (18), rescale (25)

struct RemapRange {
    // Plain values with no ordering enforced: neither the struct nor the setters below swap or
    // reject bounds where low exceeds high.
    uint8_t inLow;
    uint8_t inHigh;
    uint8_t outLow;
    uint8_t outHigh;
    friend bool operator==(const RemapRange& a, const RemapRange& b) {
        return a.inLow == b.inLow && a.inHigh == b.inHigh && a.outLow == b.outLow && a.outHigh == b.outHigh;
    }
};

namespace fields {
// One mask serves all four bytes, so the caller picks the value width: 0x0F for channels, 0x7F for
// seven-bit data, 0xFF for whole bytes.
inline RemapRange rangeOf(const pipe_t& p, uint8_t mask) {
    return {uint8_t(p.bytes[0] & mask), uint8_t(p.bytes[1] & mask), uint8_t(p.bytes[2] & mask),
            uint8_t(p.bytes[3] & mask)};
}
// Each byte is rewritten whole, leaving the bits outside the mask at zero. Values are wrapped by
// the mask, not clamped.
inline void setRange(pipe_t& p, const RemapRange& r, uint8_t mask) {
    p.bytes[0] = uint8_t(r.inLow & mask);
    p.bytes[1] = uint8_t(r.inHigh & mask);
    p.bytes[2] = uint8_t(r.outLow & mask);
    p.bytes[3] = uint8_t(r.outHigh & mask);
}
}  // namespace fields

inline RemapRange noteRemapGetRange(const pipe_t& p) { return fields::rangeOf(p, 0x7F); }
inline void noteRemapSetRange(pipe_t& p, const RemapRange& r) { fields::setRange(p, r, 0x7F); }
inline RemapRange channelRemapGetRange(const pipe_t& p) { return fields::rangeOf(p, 0x0F); }
// With four bits per bound, a channel of 16 wraps to 0, so pass channels counted from 0 to 15.
inline void channelRemapSetRange(pipe_t& p, const RemapRange& r) { fields::setRange(p, r, 0x0F); }
inline RemapRange ccRemapGetRange(const pipe_t& p) { return fields::rangeOf(p, 0xFF); }
// Stores seven bits although the getter returns all eight. A value of 200 is written as 72, while
// a byte above 127 already in the record still reads back in full.
inline void ccRemapSetRange(pipe_t& p, const RemapRange& r) { fields::setRange(p, r, 0x7F); }
inline RemapRange rescaleGetRange(const pipe_t& p) { return fields::rangeOf(p, 0xFF); }
// Keeps all eight bits of each bound, so 0 to 255 survives a round trip.
inline void rescaleSetRange(pipe_t& p, const RemapRange& r) { fields::setRange(p, r, 0xFF); }

// ---- Filters: message type (4), channel (17), channel range (28) ----------

// Bit n set: events of MessageKind n are dropped.
inline uint32_t filterTypeGetMask(const pipe_t& p) { return pipeDword(p, 0); }
inline void filterTypeSetMask(pipe_t& p, uint32_t mask) { pipeSetDword(p, 0, mask); }
inline uint16_t filterChannelGetMask(const pipe_t& p) { return pipeWord(p, 0); }
inline void filterChannelSetMask(pipe_t& p, uint16_t mask) { pipeSetWord(p, 0, mask); }
// The mask starts at byte 2 because byte 0 holds the drop flag. The plain channel filter has no
// such flag and keeps its mask at byte 0.
inline uint16_t filterRangeChannelsGetMask(const pipe_t& p) { return pipeWord(p, 2); }
inline void filterRangeChannelsSetMask(pipe_t& p, uint16_t mask) { pipeSetWord(p, 2, mask); }
inline bool filterRangeChannelsGetDropInRange(const pipe_t& p) { return p.bytes[0] != 0; }
// The byte is stored as given and any non-zero value reads back as true, so comparing two records
// can tell 1 from 2 even though the getter cannot.
inline void filterRangeChannelsSetDropInRange(pipe_t& p, uint8_t v) { p.bytes[0] = v; }

// ---- Transpose (5), velocity amp (6), tempo divider (8), tempo delay (9) --

inline int8_t transposeGetSemitones(const pipe_t& p) { return int8_t(p.bytes[0]); }
// Stored as two's complement, so -12 becomes byte 0xF4 and the getter's cast restores it.
inline void transposeSetSemitones(pipe_t& p, int8_t v) { p.bytes[0] = uint8_t(v); }
// 256 = unity.
inline uint16_t velocityAmpGetAmplification(const pipe_t& p) { return pipeWord(p, 0); }
// On that scale 384 is one and a half times and 128 is half. No limit is applied to the word.
inline void velocityAmpSetAmplification(pipe_t& p, uint16_t v) { pipeSetWord(p, 0, v); }
inline uint16_t tempoDividerGetDivisor(const pipe_t& p) { return pipeWord(p, 0); }
// Zero is replaced by 1 so that a divisor written here can be divided by. The getter does not
// repeat this check, so a record filled another way may still yield 0.
inline void tempoDividerSetDivisor(pipe_t& p, uint16_t v) { pipeSetWord(p, 0, v == 0 ? uint16_t(1) : v); }
inline uint16_t tempoDelayGetDelay(const pipe_t& p) { return pipeWord(p, 0); }
inline void tempoDelaySetDelay(pipe_t& p, uint16_t v) { pipeSetWord(p, 0, v); }

// ---- Harmonizer (10) ------------------------------------------------------

inline void harmonizerGetIntervals(const pipe_t& p, int8_t out[8]) {
    for (int i = 0; i < 8; ++i) out[i] = int8_t(p.bytes[i]);
}
// Always reads eight entries, so the caller must supply a full array. Unused slots should be 0,
// the value harmonizerUniqueIntervals skips.
inline void harmonizerSetIntervals(pipe_t& p, const int8_t in[8]) {
    for (int i = 0; i < 8; ++i) p.bytes[i] = uint8_t(in[i]);
}
inline bool harmonizerGetPlayRoot(const pipe_t& p) { return !fields::bit(p.bytes[8], 0); }
// The bit is stored inverted: clear means the root is played, so a zeroed record plays it.
inline void harmonizerSetPlayRoot(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 0, !on); }
// The inversion occupies bits 1-7 as a signed seven-bit number, giving -64 to 63.
inline int8_t harmonizerGetInversion(const pipe_t& p) { return fields::signExtend(p.bytes[8] >> 1, 7); }
// Shifting left by one drops the top bit and makes room for the play-root bit, which is carried
// over. An inversion of -1 with the root bit clear stores 0xFE and reads back -1, whereas 64 is
// out of range and reads back -64.
inline void harmonizerSetInversion(pipe_t& p, int8_t v) { p.bytes[8] = uint8_t((uint8_t(v) << 1) | (p.bytes[8] & 1)); }
// Moves the distinct non-zero intervals of an eight-byte copy to its front in
// first-seen order and returns their count; bytes from the count on are stale.
unsigned harmonizerUniqueIntervals(int8_t intervals[8]);

// ---- Scale remap (11) -----------------------------------------------------

inline void scaleRemapGetDegrees(const pipe_t& p, uint8_t out[12]) {
    // Twelve degrees share six bytes, the even index in the high nibble. A first byte of 0x25
    // gives degree 0 the value 2 and degree 1 the value 5.
    for (int i = 0; i < 6; ++i) {
        out[2 * i] = uint8_t(p.bytes[i] >> 4);
        out[2 * i + 1] = uint8_t(p.bytes[i] & 0x0F);
    }
}
inline void scaleRemapSetDegrees(pipe_t& p, const uint8_t in[12]) {
    // Each degree is cut to its nibble, so one above 15 wraps without disturbing its partner.
    for (int i = 0; i < 6; ++i) p.bytes[i] = uint8_t((in[2 * i] & 0x0F) << 4 | (in[2 * i + 1] & 0x0F));
}
// A nibble can hold 12 to 15, which are not valid bases, so the remainder folds them back: 13
// reads as 1.
inline uint8_t scaleRemapGetBase(const pipe_t& p) { return uint8_t((p.bytes[7] & 0x0F) % 12); }
// The remainder is taken before the nibble is cut, so 14 stores 2. The transpose flag in bit 7 is
// kept.
inline void scaleRemapSetBase(pipe_t& p, uint8_t base) { p.bytes[7] = fields::withBits8(p.bytes[7], 0, 4, base % 12); }
inline bool scaleRemapGetTransposeToBase(const pipe_t& p) { return fields::bit(p.bytes[7], 7); }
inline void scaleRemapSetTransposeToBase(pipe_t& p, bool on) { fields::setBit(p.bytes[7], 7, on); }

// ---- Micro scale (12) -----------------------------------------------------

inline uint16_t microScaleGetChannelMask(const pipe_t& p) { return pipeWord(p, 0); }
inline void microScaleSetChannelMask(pipe_t& p, uint16_t mask) { pipeSetWord(p, 0, mask); }
inline uint8_t microScaleGetScale(const pipe_t& p) { return p.bytes[2]; }
inline void microScaleSetScale(pipe_t& p, uint8_t v) { p.bytes[2] = v; }
// Stored as depth - 1.
inline unsigned microScaleGetPitchBendDepth(const pipe_t& p) { return unsigned(p.bytes[3]) + 1; }
// A depth of 0 would wrap to 255 when reduced, so it is stored as 0 and reads back as 1. The
// getter can return 256, which is why it is wider than this parameter.
inline void microScaleSetPitchBendDepth(pipe_t& p, uint8_t depth) { p.bytes[3] = depth == 0 ? 0 : uint8_t(depth - 1); }
inline uint32_t microScaleGetBaseFrequencyBits(const pipe_t& p) { return pipeDword(p, 4); }
// Copies the pattern untouched, so NaN payloads and negative zero survive, which the float version
// below does not promise.
inline void microScaleSetBaseFrequencyBits(pipe_t& p, uint32_t bits) { pipeSetDword(p, 4, bits); }
inline float microScaleGetBaseFrequency(const pipe_t& p) { return ieeeBitsToFloat(pipeDword(p, 4)); }
// 440 Hz becomes 0x43DC0000, so bytes 4 to 7 hold 00 00 DC 43.
inline void microScaleSetBaseFrequency(pipe_t& p, float hz) { pipeSetDword(p, 4, floatToIeeeBits(hz)); }
inline uint8_t microScaleGetBaseNote(const pipe_t& p) { return uint8_t(p.bytes[8] & 0x7F); }
// Masked to seven bits, because bit 7 of this byte is the always-send flag.
inline void microScaleSetBaseNote(pipe_t& p, uint8_t note) { p.bytes[8] = fields::withBits8(p.bytes[8], 0, 7, note); }
inline bool microScaleGetAlwaysSendPitchBend(const pipe_t& p) { return fields::bit(p.bytes[8], 7); }
inline void microScaleSetAlwaysSendPitchBend(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 7, on); }

// ---- BPM (13) -------------------------------------------------------------

// Tempo in 1/32 BPM (3840 = 120 BPM).
inline uint16_t bpmGetTempo(const pipe_t& p) { return pipeWord(p, 4); }
// A word of 1/32 steps reaches just under 2048 BPM. Zero is stored as given, so code that divides
// by the tempo must check for it.
inline void bpmSetTempo(pipe_t& p, uint16_t v) { pipeSetWord(p, 4, v); }
inline uint16_t bpmGetPortMask(const pipe_t& p) { return pipeWord(p, 6); }
inline void bpmSetPortMask(pipe_t& p, uint16_t mask) { pipeSetWord(p, 6, mask); }
inline bool bpmGetStarted(const pipe_t& p) { return fields::bit(p.bytes[8], 0); }
inline void bpmSetStarted(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 0, on); }
inline bool bpmGetModifier(const pipe_t& p) { return fields::bit(p.bytes[8], 1); }
// isSourcePipe tests this same bit, so setting it turns the pipe from a source into a modifier.
// The link stays valid either way, because a BPM pipe also counts as timed.
inline void bpmSetModifier(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 1, on); }
// Beats per measure 1-32, stored minus 1; anything outside 1-32 stores 0.
inline unsigned bpmGetMeasureLength(const pipe_t& p) { return fields::bits(p.bytes[9], 3, 5) + 1; }
inline void bpmSetMeasureLength(pipe_t& p, int beats) {
    // Signed arithmetic lets 0 beats become -1 and fail the range test below. Four beats store 3;
    // 33 beats store 0 and read back as 1.
    int stored = beats - 1;
    p.bytes[9] = fields::withBits8(p.bytes[9], 3, 5, (stored >= 0 && stored <= 31) ? unsigned(stored) : 0u);
}
// Returns the raw three bits, so codes 5 to 7 can appear from a record that was not written by the
// setter below.
inline uint8_t bpmGetBeatDuration(const pipe_t& p) { return uint8_t(p.bytes[9] & 0x07); }
inline void bpmSetBeatDuration(pipe_t& p, int code) {
    // An out-of-range code falls back to 2, not to the nearest limit. The measure length in bits
    // 3-7 is preserved.
    p.bytes[9] = fields::withBits8(p.bytes[9], 0, 3, (code >= 0 && code <= 4) ? unsigned(code) : 2u);
}

// ---- LFO source (14) and LFO modifier (15) --------------------------------

inline uint8_t lfoGetCC(const pipe_t& p) { return uint8_t(p.bytes[0] & 0x7F); }
// Keeps bit 7, the output-enabled flag, so the number and the flag can be set in either order.
inline void lfoSetCC(pipe_t& p, uint8_t cc) { p.bytes[0] = fields::withBits8(p.bytes[0], 0, 7, cc); }
inline bool lfoGetOutputEnabled(const pipe_t& p) { return fields::bit(p.bytes[0], 7); }
inline void lfoSetOutputEnabled(pipe_t& p, bool on) { fields::setBit(p.bytes[0], 7, on); }
inline uint8_t lfoGetPhase(const pipe_t& p) { return p.bytes[3]; }
inline void lfoSetPhase(pipe_t& p, uint8_t v) { p.bytes[3] = v; }
inline uint16_t lfoGetRate(const pipe_t& p) { return uint16_t(fields::wordBits(p, 4, 0, 15)); }
// The rate has 15 bits because bit 15 is the started flag. A larger rate wraps: 0x8000 stores 0
// and leaves the flag alone.
inline void lfoSetRate(pipe_t& p, uint16_t v) { fields::setWordBits(p, 4, 0, 15, v); }
inline bool lfoGetStarted(const pipe_t& p) { return fields::wordBits(p, 4, 15, 1) != 0; }
inline void lfoSetStarted(pipe_t& p, bool on) { fields::setWordBits(p, 4, 15, 1, on); }
inline uint8_t lfoGetDepth(const pipe_t& p) { return p.bytes[6]; }
inline void lfoSetDepth(pipe_t& p, uint8_t v) { p.bytes[6] = v; }
inline uint8_t lfoGetDutyCycle(const pipe_t& p) { return p.bytes[7]; }
inline void lfoSetDutyCycle(pipe_t& p, uint8_t v) { p.bytes[7] = v; }
// The word at byte 8 packs the remaining LFO settings from the top down. Waveform, resolution and
// mode fill byte 9, while retrigger and the single-bit flags are in byte 8.
inline uint8_t lfoGetWaveform(const pipe_t& p) { return uint8_t(fields::wordBits(p, 8, 12, 4)); }
// Four bits are kept, so 16 would store 0. The other small LFO fields wrap in the same way at
// their own widths.
inline void lfoSetWaveform(pipe_t& p, uint8_t v) { fields::setWordBits(p, 8, 12, 4, v); }
inline uint8_t lfoGetResolution(const pipe_t& p) { return uint8_t(fields::wordBits(p, 8, 10, 2)); }
inline void lfoSetResolution(pipe_t& p, uint8_t v) { fields::setWordBits(p, 8, 10, 2, v); }
inline uint8_t lfoGetMode(const pipe_t& p) { return uint8_t(fields::wordBits(p, 8, 8, 2)); }
inline void lfoSetMode(pipe_t& p, uint8_t v) { fields::setWordBits(p, 8, 8, 2, v); }
inline uint8_t lfoGetRetrigger(const pipe_t& p) { return uint8_t(fields::wordBits(p, 8, 6, 2)); }
inline void lfoSetRetrigger(pipe_t& p, uint8_t v) { fields::setWordBits(p, 8, 6, 2, v); }
inline bool lfoGetSyncToBpm(const pipe_t& p) { return fields::wordBits(p, 8, 5, 1) != 0; }
inline void lfoSetSyncToBpm(pipe_t& p, bool on) { fields::setWordBits(p, 8, 5, 1, on); }
inline bool lfoGetRetriggerOnSysCommon(const pipe_t& p) { return fields::wordBits(p, 8, 4, 1) != 0; }
inline void lfoSetRetriggerOnSysCommon(pipe_t& p, bool on) { fields::setWordBits(p, 8, 4, 1, on); }
inline bool lfoGetStartOnSysCommon(const pipe_t& p) { return fields::wordBits(p, 8, 3, 1) != 0; }
inline void lfoSetStartOnSysCommon(pipe_t& p, bool on) { fields::setWordBits(p, 8, 3, 1, on); }
inline bool lfoGetOneShot(const pipe_t& p) { return fields::wordBits(p, 8, 2, 1) != 0; }
inline void lfoSetOneShot(pipe_t& p, bool on) { fields::setWordBits(p, 8, 2, 1, on); }
inline bool lfoGet14Bit(const pipe_t& p) { return fields::wordBits(p, 8, 1, 1) != 0; }
// This is the lowest LFO flag with an accessor. Bit 0 of the word has none and is carried through
// unchanged by these setters.
inline void lfoSet14Bit(pipe_t& p, bool on) { fields::setWordBits(p, 8, 1, 1, on); }

// ---- Sustain (16) ---------------------------------------------------------

inline bool sustainGetPedalOn(const pipe_t& p) { return p.bytes[0] != 0; }
inline void sustainSetPedalOn(pipe_t& p, uint8_t v) { p.bytes[0] = v; }
inline uint8_t sustainGetMode(const pipe_t& p) { return p.bytes[1]; }
// Byte 1 is also what sourceSetOrder writes, so setting an order on a Sustain pipe would overwrite
// its mode.
inline void sustainSetMode(pipe_t& p, uint8_t mode) { p.bytes[1] = mode; }

// ---- Limiter (19) and rescale (25) ----------------------------------------

inline uint8_t limiterGetMinimum(const pipe_t& p) { return p.bytes[0]; }
inline void limiterSetMinimum(pipe_t& p, uint8_t v) { p.bytes[0] = v; }
inline uint8_t limiterGetMaximum(const pipe_t& p) { return p.bytes[1]; }
// The two limits are stored independently and may end up with the minimum above the maximum; a
// caller that needs them ordered must check.
inline void limiterSetMaximum(pipe_t& p, uint8_t v) { p.bytes[1] = v; }
inline uint8_t limiterGetKind(const pipe_t& p) { return p.bytes[5]; }
// The kind also decides how many bits limiterGetId returns, so changing it can change the id that
// is read: a stored 0x45 reads as 0x45 under other kinds but as 5 under kind 3.
inline void limiterSetKind(pipe_t& p, uint8_t kind) { p.bytes[5] = kind; }
// A channel-kind id (kind 3) is only four bits wide.
inline uint8_t limiterGetId(const pipe_t& p) { return uint8_t(p.bytes[4] & (limiterGetKind(p) == 3 ? 0x0F : 0x7F)); }
// Seven bits are written whatever the kind, so the order of setting kind and id does not matter.
// Bit 7, the any-id flag, is kept.
inline void limiterSetId(pipe_t& p, uint8_t id) { p.bytes[4] = fields::withBits8(p.bytes[4], 0, 7, id); }
inline bool limiterGetAnyId(const pipe_t& p) { return fields::bit(p.bytes[4], 7); }
inline void limiterSetAnyId(pipe_t& p, bool on) { fields::setBit(p.bytes[4], 7, on); }

// ---- Transform (20) -------------------------------------------------------

struct ValueRange {
    // Both values are limited to 0-127 when they come from rangeAt, which reads seven bits for
    // each.
    uint8_t first;
    uint8_t second;
};

namespace fields {
// Takes an int so that negatives can be recognised. The field could hold up to 31, but values
// outside 0-16 become 0 here; the getters do not repeat the check.
inline unsigned clampTransformKind(int v) { return (v >= 0 && v <= 16) ? unsigned(v) : 0u; }
// The three-bit source field could hold 6 and 7, which become 0 along with negatives.
inline unsigned clampTransformSource(int v) { return (v >= 0 && v <= 5) ? unsigned(v) : 0u; }
// The first value takes bits 9-15 and the second bits 2-8. Bounds 60 and 72 pack to 0x7920,
// leaving bits 0 and 1 free for flags.
inline ValueRange rangeAt(const pipe_t& p, size_t at) {
    return {uint8_t(wordBits(p, at, 9, 7)), uint8_t(wordBits(p, at, 2, 7))};
}
// Two separate field writes, so flags in bits 0 and 1 survive. A bound above 127 loses its top
// bit.
inline void setRangeAt(pipe_t& p, size_t at, uint8_t first, uint8_t second) {
    setWordBits(p, at, 9, 7, first);
    setWordBits(p, at, 2, 7, second);
}
}  // namespace fields

inline uint8_t transformGetWhat(const pipe_t& p) { return uint8_t(fields::wordBits(p, 0, 11, 5)); }
// The word at byte 0 is fully used: two five-bit kinds above two three-bit sources. A kind of 17
// stores 0 and is not capped at 16.
inline void transformSetWhat(pipe_t& p, int v) { fields::setWordBits(p, 0, 11, 5, fields::clampTransformKind(v)); }
inline uint8_t transformGetInto(const pipe_t& p) { return uint8_t(fields::wordBits(p, 0, 6, 5)); }
inline void transformSetInto(pipe_t& p, int v) { fields::setWordBits(p, 0, 6, 5, fields::clampTransformKind(v)); }
inline uint8_t transformGetArg1Source(const pipe_t& p) { return uint8_t(fields::wordBits(p, 0, 3, 3)); }
inline void transformSetArg1Source(pipe_t& p, int v) {
    fields::setWordBits(p, 0, 3, 3, fields::clampTransformSource(v));
}
inline uint8_t transformGetArg2Source(const pipe_t& p) { return uint8_t(fields::wordBits(p, 0, 0, 3)); }
inline void transformSetArg2Source(pipe_t& p, int v) {
    fields::setWordBits(p, 0, 0, 3, fields::clampTransformSource(v));
}
inline uint8_t transformGetArg1(const pipe_t& p) { return uint8_t(fields::wordBits(p, 2, 9, 7)); }
// The word at byte 2 has the same shape as a range: two seven-bit values with two low bits left,
// here used for the mode.
inline void transformSetArg1(pipe_t& p, uint8_t v) { fields::setWordBits(p, 2, 9, 7, v); }
inline uint8_t transformGetArg2(const pipe_t& p) { return uint8_t(fields::wordBits(p, 2, 2, 7)); }
inline void transformSetArg2(pipe_t& p, uint8_t v) { fields::setWordBits(p, 2, 2, 7, v); }
// 0 replace, 1 insert before, 2 insert after, 3 drop.
inline uint8_t transformGetMode(const pipe_t& p) { return uint8_t(fields::wordBits(p, 2, 0, 2)); }
inline void transformSetMode(pipe_t& p, uint8_t v) { fields::setWordBits(p, 2, 0, 2, v); }
// The two bounds of a range may come in either order.
inline ValueRange transformGetFirstRange(const pipe_t& p) { return fields::rangeAt(p, 4); }
inline void transformSetFirstRange(pipe_t& p, uint8_t first, uint8_t second) {
    fields::setRangeAt(p, 4, first, second);
}
inline bool transformGetFirstRangeOutside(const pipe_t& p) { return fields::wordBits(p, 4, 1, 1) != 0; }
// Bit 1 of the first range's word, left alone by setRangeAt, so bounds and flag can be set in any
// order.
inline void transformSetFirstRangeOutside(pipe_t& p, bool on) { fields::setWordBits(p, 4, 1, 1, on); }
inline bool transformGetSecondRangeOutside(const pipe_t& p) { return fields::wordBits(p, 4, 0, 1) != 0; }
// Although it belongs to the second range, this flag is bit 0 of the first range's word at byte 4.
// The matching bits of the second word are used for other flags.
inline void transformSetSecondRangeOutside(pipe_t& p, bool on) { fields::setWordBits(p, 4, 0, 1, on); }
inline ValueRange transformGetSecondRange(const pipe_t& p) { return fields::rangeAt(p, 6); }
inline void transformSetSecondRange(pipe_t& p, uint8_t first, uint8_t second) {
    fields::setRangeAt(p, 6, first, second);
}
inline bool transformGetAnyChannel(const pipe_t& p) { return fields::wordBits(p, 6, 1, 1) != 0; }
// Uses bit 1 of the second range's word, where the first range's word has its outside flag; bit 0
// here is the real-time flag.
inline void transformSetAnyChannel(pipe_t& p, bool on) { fields::setWordBits(p, 6, 1, 1, on); }
inline bool transformGetPrioritizeRealTime(const pipe_t& p) { return fields::wordBits(p, 6, 0, 1) != 0; }
inline void transformSetPrioritizeRealTime(pipe_t& p, bool on) { fields::setWordBits(p, 6, 0, 1, on); }
inline uint8_t transformGetChannelArgument(const pipe_t& p) { return uint8_t(fields::wordBits(p, 8, 12, 4)); }
inline void transformSetChannelArgument(pipe_t& p, uint8_t v) { fields::setWordBits(p, 8, 12, 4, v); }
inline uint8_t transformGetChannel(const pipe_t& p) { return uint8_t(fields::wordBits(p, 8, 8, 4)); }
inline void transformSetChannel(pipe_t& p, uint8_t v) { fields::setWordBits(p, 8, 8, 4, v); }
inline uint8_t transformGetChannelSource(const pipe_t& p) { return uint8_t(fields::wordBits(p, 8, 5, 3)); }
// The word at byte 8 holds the channel argument in bits 12-15, the channel in bits 8-11 and this
// source in bits 5-7. Bits 0-4 have no accessor and are preserved.
inline void transformSetChannelSource(pipe_t& p, int v) {
    fields::setWordBits(p, 8, 5, 3, fields::clampTransformSource(v));
}

// ---- Dispatcher (21) ------------------------------------------------------

inline uint16_t dispatcherGetChannelMask(const pipe_t& p) { return pipeWord(p, 0); }
inline void dispatcherSetChannelMask(pipe_t& p, uint16_t mask) { pipeSetWord(p, 0, mask); }
inline uint8_t dispatcherGetAlgorithm(const pipe_t& p) { return uint8_t(p.bytes[3] & 0x07); }
inline void dispatcherSetAlgorithm(pipe_t& p, int v) {
    // Clamps to the nearest end, so -3 gives 0 and 9 gives 5, unlike the transform fields, which
    // fall back to 0. The getter can still return 6 or 7 from a record written elsewhere.
    unsigned a = v < 0 ? 0u : (v > 5 ? 5u : unsigned(v));
    p.bytes[3] = fields::withBits8(p.bytes[3], 0, 3, a);
}
// Negative: no surplus channel (the default byte 3 = 0xF8 reads -1).
inline int8_t dispatcherGetSurplusChannel(const pipe_t& p) { return fields::signExtend(p.bytes[3] >> 3, 5); }
inline void dispatcherSetSurplusChannel(pipe_t& p, int8_t v) {
    // The channel is a signed five-bit number in bits 3-7, from -16 to 15, and the algorithm below
    // it is kept. Storing -1 with algorithm 2 gives 0xFA, while 16 would read back as -16.
    p.bytes[3] = uint8_t((uint8_t(v) << 3) | (p.bytes[3] & 0x07));
}
inline uint16_t dispatcherGetChordGracePeriod(const pipe_t& p) { return pipeWord(p, 4); }
inline void dispatcherSetChordGracePeriod(pipe_t& p, uint16_t v) { pipeSetWord(p, 4, v); }

// ---- Chance (22) ----------------------------------------------------------

inline uint8_t chanceGetChance(const pipe_t& p) { return p.bytes[3]; }
// These fields start at byte 3. A Chance pipe counts as timed, so byte 2 is its link and must stay
// free of parameters.
inline void chanceSetChance(pipe_t& p, uint8_t v) { p.bytes[3] = v; }
inline uint8_t chanceGetGranularity(const pipe_t& p) { return p.bytes[4]; }
inline void chanceSetGranularity(pipe_t& p, uint8_t v) { p.bytes[4] = v; }
inline uint8_t chanceGetTimedChance(const pipe_t& p) { return p.bytes[5]; }
inline void chanceSetTimedChance(pipe_t& p, uint8_t v) { p.bytes[5] = v; }
inline bool chanceGetSync(const pipe_t& p) { return p.bytes[6] != 0; }
// Stored as given, and any non-zero byte reads as true.
inline void chanceSetSync(pipe_t& p, uint8_t v) { p.bytes[6] = v; }
inline bool chanceGetUseVelocity(const pipe_t& p) { return p.bytes[7] != 0; }
inline void chanceSetUseVelocity(pipe_t& p, uint8_t v) { p.bytes[7] = v; }
inline uint16_t chanceGetPeriod(const pipe_t& p) { return pipeWord(p, 8); }
inline void chanceSetPeriod(pipe_t& p, uint16_t v) { pipeSetWord(p, 8, v); }

// ---- Randomizer (23) ------------------------------------------------------

inline uint8_t randomizerGetParameter(const pipe_t& p) { return p.bytes[0]; }
inline void randomizerSetParameter(pipe_t& p, uint8_t v) { p.bytes[0] = v; }
inline uint8_t randomizerGetPositive(const pipe_t& p) { return p.bytes[1]; }
inline void randomizerSetPositive(pipe_t& p, uint8_t v) { p.bytes[1] = v; }
inline uint8_t randomizerGetNegative(const pipe_t& p) { return p.bytes[2]; }
// Byte 2 can hold a parameter here because a randomizer is neither a source nor timed, so pipeLink
// returns 0 for it and does not take this value for a pipe id.
inline void randomizerSetNegative(pipe_t& p, uint8_t v) { p.bytes[2] = v; }
inline uint8_t randomizerGetCC(const pipe_t& p) { return p.bytes[3]; }
inline void randomizerSetCC(pipe_t& p, uint8_t v) { p.bytes[3] = v; }

// ---- Equalizer (24) -------------------------------------------------------

// Bands 0 low, 1 middle, 2 high; other band numbers read 0 and store nothing.
inline uint8_t equalizerGetBand(const pipe_t& p, unsigned band) { return band < 3 ? p.bytes[band] : uint8_t(0); }
inline void equalizerSetBand(pipe_t& p, unsigned band, uint8_t v) {
    if (band < 3) p.bytes[band] = v;
}
inline uint8_t equalizerGetKind(const pipe_t& p) {
    // Three bits can hold 6 and 7, which name no kind and read as 0.
    uint8_t k = uint8_t(p.bytes[3] & 0x07);
    return k > 5 ? uint8_t(0) : k;
}
// Only masked, not checked: 6 is stored as 6 but read as 0, and 8 wraps to 0. The upper five bits
// of the byte are kept.
inline void equalizerSetKind(pipe_t& p, uint8_t kind) { p.bytes[3] = fields::withBits8(p.bytes[3], 0, 3, kind); }
// 255 for a kind that has no id.
inline uint8_t equalizerGetId(const pipe_t& p) {
    // The kind decides the id's width: kinds 1 to 3 use seven bits and kinds 4 and 5 use four. Set
    // the kind before trusting the id, since 255 is returned for kind 0 whatever is stored.
    uint8_t k = equalizerGetKind(p);
    if (k >= 1 && k <= 3) return uint8_t(p.bytes[4] & 0x7F);
    if (k == 4 || k == 5) return uint8_t(p.bytes[4] & 0x0F);
    return 255;
}
inline void equalizerSetId(pipe_t& p, uint8_t id) { p.bytes[4] = fields::withBits8(p.bytes[4], 0, 7, id); }
// Stored inverted: a clear bit means any id.
inline bool equalizerGetAnyId(const pipe_t& p) { return !fields::bit(p.bytes[4], 7); }
// Because of the inversion, a zeroed record matches any id. The id in the lower seven bits is kept
// and comes back when the flag is turned off.
inline void equalizerSetAnyId(pipe_t& p, bool on) { fields::setBit(p.bytes[4], 7, !on); }
// Note position of a band on the equalizer's curve.
inline uint8_t equalizerBandNote(unsigned band) { return band == 1 ? 60 : (band == 2 ? 96 : 24); }

// ---- Note range filter (26), CC range filter (27) -------------------------

// Nine range entries; entry 8 is always read without its bit 7.
inline void filterRangeGetRanges(const pipe_t& p, uint8_t out[9]) {
    for (int i = 0; i < 8; ++i) out[i] = p.bytes[i];
    out[8] = uint8_t(p.bytes[8] & 0x7F);
}
inline void filterRangeSetRanges(pipe_t& p, const uint8_t in[9]) {
    for (int i = 0; i < 8; ++i) p.bytes[i] = in[i];
    // Bit 7 of byte 8 is left as it was in the record, because the getter hides it and a caller
    // could not hand it back.
    p.bytes[8] = fields::withBits8(p.bytes[8], 0, 7, in[8]);
}
// The nibble can hold up to 15 but there are nine entries, so 12 reads as 9. That keeps a loop
// over the count inside the array.
inline uint8_t filterRangeGetRangeCount(const pipe_t& p) { return clampRangeCount(uint8_t(p.bytes[9] & 0x0F)); }
inline void filterRangeSetRangeCount(pipe_t& p, uint8_t count) {
    // The clamp comes before the mask; without it a count of 16 would wrap to 0 instead of
    // becoming 9.
    p.bytes[9] = fields::withBits8(p.bytes[9], 0, 4, clampRangeCount(count));
}
inline bool filterRangeGetDropInRange(const pipe_t& p) { return fields::bit(p.bytes[9], 7); }
inline void filterRangeSetDropInRange(pipe_t& p, bool on) { fields::setBit(p.bytes[9], 7, on); }
// Copies the nine range bytes (0-8) unchanged.
inline void filterRangeCopyRanges(pipe_t& to, const pipe_t& from) {
    // Takes bit 7 of byte 8 along, unlike a get followed by a set. The count and the drop flag are
    // in byte 9 and are not copied.
    for (int i = 0; i < 9; ++i) to.bytes[i] = from.bytes[i];
}

// ---- Note repeater (29), arpeggiator (30) ---------------------------------

inline uint16_t noteRepeaterGetTimeDivision(const pipe_t& p) { return pipeWord(p, 0); }
inline void noteRepeaterSetTimeDivision(pipe_t& p, uint16_t v) { pipeSetWord(p, 0, v); }
inline uint8_t noteRepeaterGetSwing(const pipe_t& p) { return p.bytes[3]; }
inline void noteRepeaterSetSwing(pipe_t& p, uint8_t v) { p.bytes[3] = v; }
inline uint8_t noteRepeaterGetAccent(const pipe_t& p) { return p.bytes[4]; }
inline void noteRepeaterSetAccent(pipe_t& p, uint8_t v) { p.bytes[4] = v; }
inline uint16_t noteRepeaterGetNoteLength(const pipe_t& p) { return uint16_t(fields::wordBits(p, 6, 0, 15)); }
// Clamping first turns 0 into 1 and 0x9000 into 0x7FFF, so the 15-bit write loses nothing and the
// quantize flag in bit 15 is untouched.
inline void noteRepeaterSetNoteLength(pipe_t& p, uint16_t v) { fields::setWordBits(p, 6, 0, 15, clampNoteLength(v)); }
inline bool noteRepeaterGetQuantizeNoteEnds(const pipe_t& p) { return fields::wordBits(p, 6, 15, 1) != 0; }
inline void noteRepeaterSetQuantizeNoteEnds(pipe_t& p, bool on) { fields::setWordBits(p, 6, 15, 1, on); }
inline uint8_t arpeggiatorGetType(const pipe_t& p) { return uint8_t(p.bytes[8] & 0x3F); }
// The arpeggiator's own fields are in bytes 8 and 9, which the note repeater accessors above do
// not touch. Six bits hold the type and the top two the retrigger flags.
inline void arpeggiatorSetType(pipe_t& p, uint8_t v) { p.bytes[8] = fields::withBits8(p.bytes[8], 0, 6, v); }
// Bit 0 octave, bit 1 repetitions.
inline uint8_t arpeggiatorGetRetrigger(const pipe_t& p) { return uint8_t(p.bytes[8] >> 6); }
inline void arpeggiatorSetRetrigger(pipe_t& p, uint8_t v) { p.bytes[8] = fields::withBits8(p.bytes[8], 6, 2, v); }
// A signed four-bit number in the high nibble, from -8 to 7.
inline int8_t arpeggiatorGetOctaveRange(const pipe_t& p) { return fields::signExtend(p.bytes[9] >> 4, 4); }
inline void arpeggiatorSetOctaveRange(pipe_t& p, int8_t v) {
    // Going through uint8_t turns -2 into 0xFE, whose low four bits, 0xE, read back as -2. A range
    // of 8 would read back as -8.
    p.bytes[9] = fields::withBits8(p.bytes[9], 4, 4, uint8_t(v));
}
// Stored minus 1.
inline unsigned arpeggiatorGetRepetitions(const pipe_t& p) { return unsigned(p.bytes[9] & 0x0F) + 1; }
inline void arpeggiatorSetRepetitions(pipe_t& p, uint8_t v) {
    // Expects 1 to 16. The value wraps and is not clamped: 16 stores 15 and reads back as 16,
    // while 17 stores 0 and reads back as 1.
    p.bytes[9] = fields::withBits8(p.bytes[9], 0, 4, uint8_t(v - 1));
}

// ---- Delay (31) -----------------------------------------------------------

inline uint16_t delayGetDelayTime(const pipe_t& p) { return pipeWord(p, 0); }
inline void delaySetDelayTime(pipe_t& p, uint16_t v) { pipeSetWord(p, 0, v); }
inline uint8_t delayGetRepetitions(const pipe_t& p) { return p.bytes[3]; }
inline void delaySetRepetitions(pipe_t& p, uint8_t v) { p.bytes[3] = v; }
inline uint16_t delayGetNoteLength(const pipe_t& p) { return pipeWord(p, 4); }
// Uses the full 16 bits with no clamp, unlike the note repeater's length, because the fixed-length
// flag has its own bit in byte 8.
inline void delaySetNoteLength(pipe_t& p, uint16_t v) { pipeSetWord(p, 4, v); }
inline uint8_t delayGetFeedback(const pipe_t& p) { return p.bytes[6]; }
inline void delaySetFeedback(pipe_t& p, uint8_t v) { p.bytes[6] = v; }
inline uint8_t delayGetDryWet(const pipe_t& p) { return p.bytes[7]; }
inline void delaySetDryWet(pipe_t& p, uint8_t v) { p.bytes[7] = v; }
inline bool delayGetInfinite(const pipe_t& p) { return fields::bit(p.bytes[8], 0); }
// Byte 8 holds four independent flags in bits 0-3. Each setter changes one bit, so they can be set
// in any order.
inline void delaySetInfinite(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 0, on); }
inline bool delayGetSync(const pipe_t& p) { return fields::bit(p.bytes[8], 1); }
inline void delaySetSync(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 1, on); }
inline bool delayGetFixedLength(const pipe_t& p) { return fields::bit(p.bytes[8], 2); }
inline void delaySetFixedLength(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 2, on); }
inline bool delayGetOverdub(const pipe_t& p) { return fields::bit(p.bytes[8], 3); }
inline void delaySetOverdub(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 3, on); }
inline int8_t delayGetPitchShift(const pipe_t& p) { return int8_t(p.bytes[9]); }
// Kept as a signed byte, so a shift of -5 is stored as 0xFB.
inline void delaySetPitchShift(pipe_t& p, int8_t v) { p.bytes[9] = uint8_t(v); }

// ---- Note length (32) -----------------------------------------------------

inline uint16_t noteLengthGetLength(const pipe_t& p) { return pipeWord(p, 0); }
inline void noteLengthSetLength(pipe_t& p, uint16_t v) { pipeSetWord(p, 0, v); }
inline bool noteLengthGetSync(const pipe_t& p) { return fields::bit(p.bytes[3], 0); }
// Shares byte 3 with the trigger in bit 1. Byte 2 is skipped because a Note Length pipe is timed
// and keeps its link there.
inline void noteLengthSetSync(pipe_t& p, bool on) { fields::setBit(p.bytes[3], 0, on); }
// Stored inverted: a clear bit means trigger 1 (play at note-off).
inline uint8_t noteLengthGetTrigger(const pipe_t& p) { return fields::bit(p.bytes[3], 1) ? 0 : 1; }
// Only 0 sets the bit; any other value counts as trigger 1. A zeroed record therefore has trigger
// 1.
inline void noteLengthSetTrigger(pipe_t& p, uint8_t v) { fields::setBit(p.bytes[3], 1, v == 0); }
inline uint8_t noteLengthGetGate(const pipe_t& p) { return p.bytes[4]; }
inline void noteLengthSetGate(pipe_t& p, uint8_t v) { p.bytes[4] = v; }
inline uint16_t noteLengthGetDecay(const pipe_t& p) { return pipeWord(p, 6); }
inline void noteLengthSetDecay(pipe_t& p, uint16_t v) { pipeSetWord(p, 6, v); }

// ---- Sync shift (33) ------------------------------------------------------

inline uint16_t syncShiftMsGetDelay(const pipe_t& p) { return pipeWord(p, 4); }
inline void syncShiftMsSetDelay(pipe_t& p, uint16_t v) { pipeSetWord(p, 4, v); }

// ---- CC bank (34) ---------------------------------------------------------

// Slots 0-3 sit in the dword at byte 4, slots 4-7 in bytes 0, 3, 8 and 9.
uint8_t ccBankGetCC(const pipe_t& p, unsigned slot);
// The number is cut to seven bits, and a slot of 8 or more changes nothing. The matching getter
// returns 255 for such a slot, which no stored number can equal.
void ccBankSetCC(pipe_t& p, unsigned slot, uint8_t cc);
inline uint8_t ccBankGetChannel(const pipe_t& p) { return uint8_t(p.bytes[7] >> 4); }
// Bits 28-31 of the dword at byte 4, right above slot 3. The low nibble of byte 7 holds the upper
// four bits of slot 3's number and must be kept.
inline void ccBankSetChannel(pipe_t& p, uint8_t ch) { p.bytes[7] = fields::withBits8(p.bytes[7], 4, 4, ch); }
inline uint8_t ccBankGetMode(const pipe_t& p) { return fields::bit(p.bytes[0], 7) ? 1 : 0; }
// Uses the spare top bit of the byte that holds slot 4. Modes other than 1 are stored as 0.
inline void ccBankSetMode(pipe_t& p, uint8_t mode) { fields::setBit(p.bytes[0], 7, mode == 1); }
inline bool ccBankGetModifier(const pipe_t& p) { return fields::bit(p.bytes[3], 7); }
// The spare top bit of slot 5's byte. isSourcePipe tests it, so setting it makes the bank a
// modifier, whose link then reads as 0. The slots avoid bytes 1 and 2, leaving order and link
// intact.
inline void ccBankSetModifier(pipe_t& p, bool on) { fields::setBit(p.bytes[3], 7, on); }

// ---- CC (35), RPN (36), NRPN (37) -----------------------------------------

inline uint8_t ccNrpnGetParamMsb(const pipe_t& p) { return uint8_t(p.bytes[0] & 0x7F); }
inline void ccNrpnSetParamMsb(pipe_t& p, uint8_t v) { p.bytes[0] = fields::withBits8(p.bytes[0], 0, 7, v); }
inline uint8_t ccNrpnGetCoarseCC(const pipe_t& p) { return uint8_t(p.bytes[1] & 0x7F); }
// Byte 1 is also the order byte of a source, so this and sourceSetOrder overwrite each other.
// Check the modifier bit before choosing which one to use.
inline void ccNrpnSetCoarseCC(pipe_t& p, uint8_t v) { p.bytes[1] = fields::withBits8(p.bytes[1], 0, 7, v); }
inline bool ccNrpnGetCoarseCCEnabled(const pipe_t& p) { return fields::bit(p.bytes[1], 7); }
inline void ccNrpnSetCoarseCCEnabled(pipe_t& p, bool on) { fields::setBit(p.bytes[1], 7, on); }
inline uint8_t ccNrpnGetFineCC(const pipe_t& p) { return uint8_t(p.bytes[2] & 0x7F); }
// Byte 2 doubles as the link while the modifier bit is clear. Writing a CC number to a source
// would therefore make pipeLink return a different pipe id.
inline void ccNrpnSetFineCC(pipe_t& p, uint8_t v) { p.bytes[2] = fields::withBits8(p.bytes[2], 0, 7, v); }
inline bool ccNrpnGetFineCCEnabled(const pipe_t& p) { return fields::bit(p.bytes[2], 7); }
inline void ccNrpnSetFineCCEnabled(pipe_t& p, bool on) { fields::setBit(p.bytes[2], 7, on); }
inline uint8_t ccNrpnGetParamLsb(const pipe_t& p) { return uint8_t(p.bytes[3] & 0x7F); }
inline void ccNrpnSetParamLsb(pipe_t& p, uint8_t v) { p.bytes[3] = fields::withBits8(p.bytes[3], 0, 7, v); }
inline bool ccNrpnGetUseIncomingChannel(const pipe_t& p) { return fields::bit(p.bytes[3], 7); }
inline void ccNrpnSetUseIncomingChannel(pipe_t& p, bool on) { fields::setBit(p.bytes[3], 7, on); }
inline uint16_t ccNrpnGetValueFrom(const pipe_t& p) { return uint16_t(fields::wordBits(p, 4, 0, 14)); }
// Fourteen bits give 0 to 16383, and 16384 wraps to 0. The resolution in the top two bits of the
// word is kept.
inline void ccNrpnSetValueFrom(pipe_t& p, uint16_t v) { fields::setWordBits(p, 4, 0, 14, v); }
inline uint8_t ccNrpnGetResolution(const pipe_t& p) { return uint8_t(fields::wordBits(p, 4, 14, 2)); }
inline void ccNrpnSetResolution(pipe_t& p, uint8_t v) { fields::setWordBits(p, 4, 14, 2, v); }
inline uint16_t ccNrpnGetValueTo(const pipe_t& p) { return uint16_t(fields::wordBits(p, 6, 0, 14)); }
// Laid out like the word at byte 4, with the update setting in the top two bits. Nothing orders
// the two values, so the start may exceed the end.
inline void ccNrpnSetValueTo(pipe_t& p, uint16_t v) { fields::setWordBits(p, 6, 0, 14, v); }
inline uint8_t ccNrpnGetUpdateOn(const pipe_t& p) { return uint8_t(fields::wordBits(p, 6, 14, 2)); }
inline void ccNrpnSetUpdateOn(pipe_t& p, uint8_t v) { fields::setWordBits(p, 6, 14, 2, v); }
inline uint8_t ccNrpnGetChannel(const pipe_t& p) { return uint8_t(p.bytes[8] & 0x0F); }
inline void ccNrpnSetChannel(pipe_t& p, uint8_t ch) { p.bytes[8] = fields::withBits8(p.bytes[8], 0, 4, ch); }
inline bool ccNrpnGetModifier(const pipe_t& p) { return fields::bit(p.bytes[8], 4); }
// isSourcePipe reads this bit. When it is clear, byte 2 is taken as the link; when it is set, the
// link reads as 0. Bytes 1 and 2 are not converted here, so the caller must refill them after
// changing it.
inline void ccNrpnSetModifier(pipe_t& p, bool on) { fields::setBit(p.bytes[8], 4, on); }
inline uint8_t ccNrpnGetEmitFlags(const pipe_t& p) { return uint8_t(p.bytes[8] >> 5); }
// Three flags in bits 5-7, passed as a number from 0 to 7; higher bits are dropped, and the
// channel and modifier bit stay.
inline void ccNrpnSetEmitFlags(pipe_t& p, uint8_t flags) { p.bytes[8] = fields::withBits8(p.bytes[8], 5, 3, flags); }

// Family member of a type id: 0 CC, 1 NRPN, 2 RPN, 3 any other type.
inline uint8_t ccNrpnKind(unsigned typeId) {
    // The results do not follow the id order: RPN is 36 and NRPN is 37, yet they give 2 and 1, so
    // subtracting 35 from the id would swap them.
    switch (typeId) {
    case PT_CC:
        return 0;
    case PT_NRPN:
        return 1;
    case PT_RPN:
        return 2;
    default:
        return 3;
    }
}

}  // namespace engine
