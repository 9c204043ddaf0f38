/*
 * Sends controller values from edits, mappings and incoming messages, either as a bank of eight
 * plain controllers or as one 14-bit value per channel for CC, RPN and NRPN. The bank arbitrates
 * between mappings that move the same slot. The 14-bit pipes hold two words per channel, the
 * wanted value and the one last sent; a change stores the first, then emitChannel clamps it,
 * compares it with the second and sends the parts that are needed. The flags mapping, incoming and
 * coarse describe the cause of a change to the emitting code, so they must be set before it runs.
 */
#include "engine/CCPipes.h"

#include "engine/EventRing.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"

namespace engine {

// ---- CC bank --------------------------------------------------------------

namespace {

CCBankState* bankState(const PipeContext& ctx) { return ctx.state ? &ctx.state->as<CCBankState>() : nullptr; }

}  // namespace

const CCBank& CCBank::instance() {
    static const CCBank pipe;
    return pipe;
}

// Sends one slot's value and answers whether the stored value changed; a repeated value that
// passes the takeover test is still sent but answers false. Node 0 stands for an edit, which
// belongs to no mapping.
bool CCBank::sendSlot(const PipeContext& ctx, unsigned slot, uint16_t node, uint8_t value) {
    CCBankState* st = bankState(ctx);
    if (!st || slot >= 8) return false;
    const pipe_t& p = *ctx.pipe;
    value &= 0x7F;
    bool send = true;
    // Only mode 0 arbitrates and records owners. In mode 1 each movement is sent.
    if (ccBankGetMode(p) == 0) {
        const uint16_t owner = st->owners[slot];
        if (owner != 0 && owner != node) {
            // Another mapping owns the value: take over only when this one's
            // movement crosses the owner's last value, so the value never jumps.
            const uint8_t h = ctx.mappings ? ctx.mappings->value(owner) : 255;
            // 255 means that the owner has no value to cross, and then the new mapping takes over
            // at once.
            if (h != 255) {
                // This relies on the mapping table still holding the node's earlier value during
                // the call. If it already held the new one, no movement could be seen and the slot
                // would never change hands.
                const uint8_t prev = ctx.mappings ? ctx.mappings->value(node) : 255;
                // Without an earlier value there is no direction of movement, so this one is not
                // sent. With the owner at 64, a move from 60 to 70 crosses and takes over; a move
                // from 60 to 64 only reaches it and does not, but the following move from 64 to 65
                // does.
                if (prev >= 0x80)
                    send = false;
                else if (value > prev)
                    send = prev <= h && h < value;
                else if (value < prev)
                    send = prev >= h && h > value;
                else
                    send = false;
            }
        }
        // Ownership moves only together with a sent value; a refused movement leaves the old owner
        // in place.
        if (send) st->owners[slot] = node;
    }
    if (!send) return false;
    if (ctx.transport) ctx.transport->send(controlChangeEvent(ccBankGetChannel(p), ccBankGetCC(p, slot), value));
    if (st->values[slot] == value) return false;
    st->values[slot] = value;
    return true;
}

namespace {

// The slot is a template argument because the rule holds plain function pointers: a lambda
// converts to one only if it captures nothing.
template <unsigned Slot>
constexpr ParamRule bankCCRule() {
    return {int(CCBANK_PARAM_FIRST_CC + Slot), [](const pipe_t& p) { return int(ccBankGetCC(p, Slot)); },
            [](pipe_t& p, int v) { ccBankSetCC(p, Slot, uint8_t(v & 0x7F)); },
            [](const pipe_t&, uint8_t v) { return v & 0x7F; }};
}

const ParamRule kCCBankParams[] = {
    bankCCRule<0>(),
    bankCCRule<1>(),
    bankCCRule<2>(),
    bankCCRule<3>(),
    bankCCRule<4>(),
    bankCCRule<5>(),
    bankCCRule<6>(),
    bankCCRule<7>(),
    {CCBANK_PARAM_CHANNEL, paramGet<ccBankGetChannel>, [](pipe_t& p, int v) { ccBankSetChannel(p, uint8_t(v & 0x0F)); },
     [](const pipe_t&, uint8_t v) { return v >> 3; }},
    {CCBANK_PARAM_MODE, paramGet<ccBankGetMode>,
     [](pipe_t& p, int v) {
         // Other values are ignored, so the mode keeps its old setting and is not clamped to a
         // neighbour.
         if (v == 0 || v == 1) ccBankSetMode(p, uint8_t(v));
     },
     [](const pipe_t&, uint8_t v) { return v >> 6; }},
};

// The value indexes must run without a gap up to CCBANK_PARAM_CHANNEL and be as many as the slots:
// setParam and getParam index the state's arrays with the difference and check no further.
bool isValueIndex(int index) { return index >= CCBANK_PARAM_FIRST_VALUE && index < CCBANK_PARAM_CHANNEL; }

}  // namespace

CCBank::CCBank() : BasePipe(kCCBankParams) {}

// The eight values live in the state, not the record: they are sent, not stored.
void CCBank::setParam(const PipeContext& ctx, int index, int value) const {
    if (!isValueIndex(index)) {
        BasePipe::setParam(ctx, index, value);
        return;
    }
    CCBankState* st = bankState(ctx);
    // An inactive pipe neither stores nor sends the value, so the edit has no effect.
    if (!ctx.pipe || !st || !pipeIsActive(*ctx.pipe)) return;
    const unsigned slot = unsigned(index - CCBANK_PARAM_FIRST_VALUE);
    // An edit is nobody's movement: it always wins.
    st->owners[slot] = 0;
    // The owner is already cleared, so sendSlot passes this in either mode. A value equal to the
    // stored one is not sent again, though the slot still loses its owner.
    if (st->values[slot] != (value & 0x7F)) sendSlot(ctx, slot, 0, uint8_t(value));
}

int CCBank::getParam(const PipeContext& ctx, int index) const {
    if (!isValueIndex(index)) return BasePipe::getParam(ctx, index);
    const CCBankState* st = bankState(ctx);
    return ctx.pipe && st ? st->values[index - CCBANK_PARAM_FIRST_VALUE] & 0x7F : 0;
}

// Incoming events pass through unchanged; the bank's own messages come from edits and mappings
// alone.
bool CCBank::process(const PipeContext& ctx, midi_event_t e) const {
    emitEvent(ctx, e);
    return false;
}

// A mapped value is a movement of that mapping: it takes part in the takeover.
bool CCBank::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                          uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (!isValueIndex(index)) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (!ctx.pipe || !pipeIsActive(*ctx.pipe)) return false;
    return sendSlot(ctx, unsigned(index - CCBANK_PARAM_FIRST_VALUE), node, value);
}

// ---- Shared by CC, RPN and NRPN -------------------------------------------

namespace {

// Marks a word that has been given a value. It tells a stored 0 (0x8000) from a channel that was
// never set (0).
constexpr uint16_t KNOWN = 0x8000;
constexpr uint16_t UNAVAILABLE = 0x4000;
constexpr uint16_t VALUE_BITS = 0x3FFF;

ControllerState* ctlState(const PipeContext& ctx) { return ctx.state ? &ctx.state->as<ControllerState>() : nullptr; }

bool known(uint16_t w) { return (w & KNOWN) != 0; }

// The bits of the 14-bit value that count at a resolution: the upper seven, the lower seven or all
// of them.
uint16_t partMask(uint8_t resolution) {
    return resolution == RES_7BIT_MSB ? 0x3F80 : (resolution == RES_7BIT_LSB ? 0x007F : 0x3FFF);
}

// Expects lo <= hi, which valueRange ensures by swapping the bounds when needed.
struct Range {
    uint16_t lo, hi;
    uint16_t clamp(int v) const { return uint16_t(v < lo ? lo : (v > hi ? hi : v)); }
};

// The bounds in either order; with "7-bit LSB" only their low seven bits count.
Range valueRange(const pipe_t& p) {
    uint16_t a = ccNrpnGetValueFrom(p), b = ccNrpnGetValueTo(p);
    if (ccNrpnGetResolution(p) == RES_7BIT_LSB) {
        a &= 0x7F;
        b &= 0x7F;
    }
    return a <= b ? Range{a, b} : Range{b, a};
}

// Live index to channel and part (0 coarse, 1 fine, 2 the 14-bit value).
bool liveIndex(const pipe_t& p, int index, uint8_t& channel, int& part) {
    if (index < CCN_PARAM_LIVE_COARSE || index > CCN_PARAM_LIVE_LAST) return false;
    // Indexes below 20 address the record's own channel; from 20 on there are three per channel.
    // Index 27 gives 7 / 3 = 2 and 7 % 3 = 1, the fine part of channel 2.
    if (index < 20) {
        channel = ccNrpnGetChannel(p);
        part = index - CCN_PARAM_LIVE_COARSE;
    } else {
        channel = uint8_t((index - 20) / 3);
        part = (index - 20) % 3;
    }
    return true;
}

int getLive(const PipeContext& ctx, uint8_t kind, int index) {
    uint8_t channel = 0;
    int part = 0;
    const ControllerState* st = ctlState(ctx);
    if (!st || !liveIndex(*ctx.pipe, index, channel, part)) return 0;
    // Each kind has its own block of 16 words, one per channel. The CC pipe uses kind 0.
    const uint16_t w = st->current[kind * 16 + channel];
    if (!known(w) || (w & UNAVAILABLE)) return 0;
    const uint16_t v = w & VALUE_BITS;
    return part == 0 ? (v >> 7) & 0x7F : (part == 1 ? v & 0x7F : v);
}

// Stores a live part; returns the channel to emit, or -1 when nothing was stored.
int setLive(const PipeContext& ctx, uint8_t kind, int index, int value) {
    uint8_t channel = 0;
    int part = 0;
    ControllerState* st = ctlState(ctx);
    if (!st || !liveIndex(*ctx.pipe, index, channel, part)) return -1;
    // Bit 7 marks the field as set, so that channel 0 differs from an empty field.
    st->lastChannel = uint8_t(channel | 0x80);
    uint16_t& cur = st->current[kind * 16 + channel];
    // The part that is not being set keeps its value, or starts at 0 on a channel without one.
    const uint16_t keep = known(cur) ? uint16_t(cur & VALUE_BITS) : uint16_t(0);
    int v;
    if (part == 0)
        v = (value & 0x7F) << 7 | (keep & 0x7F);
    else if (part == 1)
        v = (keep & 0x3F80) | (value & 0x7F);
    else
        v = value & VALUE_BITS;
    // The clamp works on the whole 14-bit value, so setting one part can move the other. With a
    // range of 0..1000 and a fine part of 5, a coarse part of 10 makes 1285, which is stored as
    // 1000: coarse 7, fine 104.
    cur = uint16_t(KNOWN | valueRange(*ctx.pipe).clamp(v));
    return channel;
}

// Keeps each bound's shown number when the new resolution can hold it.
void convertResolution(pipe_t& p, uint8_t to) {
    const uint8_t from = ccNrpnGetResolution(p);
    if (from == to) return;
    // The highest bound each resolution can store; 16256 is 127 << 7. It replaces an upper bound
    // that does not fit, while a lower bound that does not fit becomes 0.
    const uint16_t top = to == RES_7BIT_MSB ? 16256 : (to == RES_7BIT_LSB ? 127 : 16383);
    auto shown = [from](uint16_t b) { return from == RES_7BIT_MSB ? unsigned(b >> 7) : unsigned(b); };
    auto fits = [to](unsigned n) { return to == RES_14BIT ? n <= 16383 : n <= 127; };
    auto stored = [to](unsigned n) { return uint16_t(to == RES_7BIT_MSB ? n << 7 : n); };
    // Both numbers are read under the old resolution before anything is written. Going from 14-bit
    // to 7-bit MSB, bounds of 100 and 16383 become 100 << 7 = 12800 and 16256.
    const unsigned lo = shown(ccNrpnGetValueFrom(p)), hi = shown(ccNrpnGetValueTo(p));
    ccNrpnSetValueFrom(p, fits(lo) ? stored(lo) : uint16_t(0));
    ccNrpnSetValueTo(p, fits(hi) ? stored(hi) : top);
    ccNrpnSetResolution(p, to);
}

int mapSevenBits(const pipe_t&, uint8_t v) { return v & 0x7F; }

// What every member stores alike.
const ParamRule kControllerParams[] = {
    {CCN_PARAM_MSB, paramGet<ccNrpnGetParamMsb>, [](pipe_t& p, int v) { ccNrpnSetParamMsb(p, uint8_t(v & 0x7F)); },
     mapSevenBits},
    {CCN_PARAM_LSB, paramGet<ccNrpnGetParamLsb>, [](pipe_t& p, int v) { ccNrpnSetParamLsb(p, uint8_t(v & 0x7F)); },
     mapSevenBits},
    {CCN_PARAM_14BIT, [](const pipe_t& p) { return ccNrpnGetParamMsb(p) * 128 + ccNrpnGetParamLsb(p); },
     [](pipe_t& p, int v) {
         // One number is split over the two record fields: 300 is stored as MSB 2 and LSB 44. Bits
         // above the fourteenth are dropped.
         ccNrpnSetParamMsb(p, uint8_t((v >> 7) & 0x7F));
         ccNrpnSetParamLsb(p, uint8_t(v & 0x7F));
     },
     nullptr},
    {CCN_PARAM_USE_INCOMING_CHANNEL, paramGet<ccNrpnGetUseIncomingChannel>, paramSet<ccNrpnSetUseIncomingChannel>,
     mapSwitch},
    {CCN_PARAM_CHANNEL, paramGet<ccNrpnGetChannel>, [](pipe_t& p, int v) { ccNrpnSetChannel(p, uint8_t(v & 0x0F)); },
     [](const pipe_t&, uint8_t v) { return v >> 3; }},
    {CCN_PARAM_MIN, paramGet<ccNrpnGetValueFrom>,
     [](pipe_t& p, int v) { ccNrpnSetValueFrom(p, uint16_t(v & VALUE_BITS)); }, nullptr},
    {CCN_PARAM_MAX, paramGet<ccNrpnGetValueTo>, [](pipe_t& p, int v) { ccNrpnSetValueTo(p, uint16_t(v & VALUE_BITS)); },
     nullptr},
    // Out of range means 14-bit.
    {CCN_PARAM_RESOLUTION, paramGet<ccNrpnGetResolution>,
     [](pipe_t& p, int v) { convertResolution(p, (v < 0 || v > 2) ? uint8_t(RES_14BIT) : uint8_t(v)); }, nullptr},
};

// One on/off parameter for each bit of the emit flags. The setter reads the whole field and writes
// it back, so the other bits are kept.
template <unsigned Bit>
constexpr ParamRule emitFlagRule() {
    return {int(CCN_PARAM_EMIT_SELECT + Bit), [](const pipe_t& p) { return int((ccNrpnGetEmitFlags(p) >> Bit) & 1); },
            [](pipe_t& p, int v) {
                const uint8_t flags = ccNrpnGetEmitFlags(p);
                ccNrpnSetEmitFlags(p, v != 0 ? uint8_t(flags | (1u << Bit)) : uint8_t(flags & ~(1u << Bit)));
            },
            mapSwitch};
}

// What the RPN and NRPN pipes store besides. Bytes 1 and 2 hold a source's
// order and chain link: the value controllers exist in modifier position only.
const ParamRule kNumberParams[] = {
    {CCN_PARAM_COARSE_CC_ENABLED, paramGet<ccNrpnGetCoarseCCEnabled>,
     [](pipe_t& p, int v) {
         if (ccNrpnGetModifier(p)) ccNrpnSetCoarseCCEnabled(p, v != 0);
     },
     mapSwitch},
    {CCN_PARAM_COARSE_CC, paramGet<ccNrpnGetCoarseCC>,
     [](pipe_t& p, int v) {
         if (ccNrpnGetModifier(p)) ccNrpnSetCoarseCC(p, uint8_t(v & 0x7F));
     },
     mapSevenBits},
    {CCN_PARAM_FINE_CC_ENABLED, paramGet<ccNrpnGetFineCCEnabled>,
     [](pipe_t& p, int v) {
         if (ccNrpnGetModifier(p)) ccNrpnSetFineCCEnabled(p, v != 0);
     },
     mapSwitch},
    {CCN_PARAM_FINE_CC, paramGet<ccNrpnGetFineCC>,
     [](pipe_t& p, int v) {
         if (ccNrpnGetModifier(p)) ccNrpnSetFineCC(p, uint8_t(v & 0x7F));
     },
     mapSevenBits},
    {CCN_PARAM_UPDATE_ON, paramGet<ccNrpnGetUpdateOn>,
     [](pipe_t& p, int v) { ccNrpnSetUpdateOn(p, (v >= 0 && v < 3) ? uint8_t(v) : uint8_t(0)); },
     [](const pipe_t&, uint8_t v) { return v / 43; }},
    emitFlagRule<0>(),
    emitFlagRule<1>(),
    emitFlagRule<2>(),
};

bool isLiveIndex(int index) { return index >= CCN_PARAM_LIVE_COARSE && index <= CCN_PARAM_LIVE_LAST; }

// A new range or resolution sends every known channel again, as bypass going off does.
bool sendsAll(int index) { return index == CCN_PARAM_MIN || index == CCN_PARAM_MAX || index == CCN_PARAM_RESOLUTION; }

// Mapping of a live coarse or fine part: committed through the image so the
// change is recorded like an edit, with the mapped-change flag set meanwhile.
bool mapLive(const IPipe& self, const PipeContext& ctx, int index, uint32_t word0, uint8_t value) {
    ControllerState* st = ctlState(ctx);
    uint8_t channel = 0;
    int part = 0;
    // The whole 14-bit value (part 2) cannot be mapped, since a mapped value has only seven bits.
    if (!st || !ctx.pipe || !liveIndex(*ctx.pipe, index, channel, part) || part == 2) return false;
    const pipe_t& p = *ctx.pipe;
    const uint8_t res = ccNrpnGetResolution(p);
    Range range = valueRange(p);
    // With 7-bit MSB only the coarse part can be mapped, and the bounds are cut down to whole
    // coarse steps so that the clamp yields one too.
    if (res == RES_7BIT_MSB) {
        if (part == 1) return false;
        range.lo &= 0x3F80;
        range.hi &= 0x3F80;
    } else if (res == RES_7BIT_LSB) {
        if (part == 0) return false;
        if (range.lo > 127) range.lo = 127;
        if (range.hi > 127) range.hi = 127;
    }
    // The index of the same channel's 14-bit value, the third in each group: 28 for channel 2.
    const int liveWhole = index < 20 ? CCN_PARAM_LIVE_COARSE + 2 : 20 + 3 * channel + 2;
    const int r = self.getParam(ctx, liveWhole);
    // A fine movement keeps the current coarse bits, so that the clamp sees the complete value.
    const int wanted = part == 0 ? (value & 0x7F) << 7 : ((value & 0x7F) | (r & 0x3F80));
    const uint16_t v = range.clamp(wanted);
    st->lastChannel = uint8_t((word0 & 0x0F) | 0x80);
    if (v == r) return false;
    // The commit below comes back through setParam to the emitting code, where emitOne uses these
    // flags to filter by the part that moved. They must be set before the commit, and mapping must
    // be cleared after it, or later edits would be filtered as well.
    st->mapping = 1;
    st->coarse = part == 0 ? 1 : 0;
    // Taken from the clamped value, not from the mapped one. In a range of 0..1000 a mapped coarse
    // value of 100 becomes 1000 >> 7 = 7.
    const int partValue = part == 0 ? v >> 7 : v & 0x7F;
    if (ctx.image)
        ctx.image->setPipeParam(ctx, index, partValue);
    else
        self.setParam(ctx, index, partValue);
    st->mapping = 0;
    return true;
}

}  // namespace

// ---- CC pipe --------------------------------------------------------------

CCPipe::CCPipe() : CCLivePipe(kControllerParams, 0, 0, 0) {}

// The live values are the state's, one per channel; setting one sends it.
void CCLivePipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    if (isLiveIndex(index)) {
        const int channel = setLive(ctx, kind, index, value);
        if (channel >= 0) sendChannel(ctx, uint8_t(channel));
        return;
    }
    BasePipe::setParam(ctx, index, value);
    // Runs after the record is written, because emitting is refused while the pipe is inactive.
    // Bypass does not pass through paramWritten, so it is handled here.
    if (index == 0 && value == 0) sendChannel(ctx, 255);
}

int CCLivePipe::getParam(const PipeContext& ctx, int index) const {
    if (ctx.pipe && isLiveIndex(index)) return getLive(ctx, kind, index);
    return BasePipe::getParam(ctx, index);
}

void CCLivePipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t&) const {
    // The rule has already stored the new bounds or resolution, so the values sent again are
    // clamped to those.
    if (sendsAll(index)) sendChannel(ctx, 255);
}

bool CCLivePipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                              uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (isLiveIndex(index)) return mapLive(*this, ctx, index, word0, value);
    return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
}

const CCPipe& CCPipe::instance() {
    static const CCPipe pipe;
    return pipe;
}

void CCPipe::emitChannel(const PipeContext& ctx, uint8_t channel) {
    ControllerState* st = ctlState(ctx);
    if (!st || !ctx.pipe || !pipeIsActive(*ctx.pipe)) return;
    // 255 stands for all channels. Those that never had a value are skipped, so that nothing is
    // sent for them.
    if (channel == 255) {
        for (uint8_t c = 0; c < 16; ++c)
            if (known(st->current[c])) emitChannel(ctx, c);
        return;
    }
    const pipe_t& p = *ctx.pipe;
    const uint16_t mask = partMask(ccNrpnGetResolution(p));
    // The mask also strips the KNOWN flag from the stored word, so the clamp sees nothing but
    // value bits.
    const uint16_t v = valueRange(p).clamp(st->current[channel] & mask);
    const uint16_t s = known(st->sent[channel]) ? st->sent[channel] : 0xFFFF;
    // Only the parts that differ from the last sent value go out. After 1000 (7 and 104), a value
    // of 1001 (7 and 105) differs in bit 0, so the fine controller is sent alone.
    const uint16_t d = (v ^ s) & mask;
    bool coarse, fine;
    // An unchanged value still sends one part, the one named by the coarse flag. An incoming
    // controller that process has swallowed is therefore answered by at least one message.
    if (d == 0) {
        coarse = st->coarse != 0;
        fine = !coarse;
    } else {
        coarse = (d & 0x3F80) != 0;
        fine = (d & 0x7F) != 0;
    }
    if (coarse) emitEvent(ctx, controlChangeEvent(channel, ccNrpnGetParamMsb(p), uint8_t(v >> 7)));
    if (fine) emitEvent(ctx, controlChangeEvent(channel, ccNrpnGetParamLsb(p), uint8_t(v & 0x7F)));
    // Records the clamped value that was sent, which is the base of the next comparison and of the
    // next incoming part.
    st->sent[channel] = uint16_t(KNOWN | v);
}

bool CCPipe::process(const PipeContext& ctx, midi_event_t e) const {
    ControllerState* st = ctlState(ctx);
    if (!ctx.pipe || !st || !pipeIsActive(*ctx.pipe) || !isControlChange(e)) {
        emitEvent(ctx, e);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    const uint8_t c = eventStatus(e) & 0x0F, n = eventData1(e) & 0x7F, x = eventData2(e) & 0x7F;
    const Range range = valueRange(p);
    const bool taken = ccNrpnGetUseIncomingChannel(p) || c == ccNrpnGetChannel(p);
    // An incoming controller carries just one part; the other is completed from the value last
    // sent on that channel, or 0 if there was none.
    const uint16_t s = known(st->sent[c]) ? uint16_t(st->sent[c] & VALUE_BITS) : uint16_t(0);
    uint16_t m;
    bool coarse;
    // The MSB number is tested first, so if both parts use the same controller number the message
    // counts as coarse.
    if (n == ccNrpnGetParamMsb(p)) {
        m = uint16_t(x << 7 | (s & 0x7F));
        coarse = true;
    } else if (n == ccNrpnGetParamLsb(p)) {
        m = uint16_t(x | (s & 0x3F80));
        coarse = false;
    } else {
        emitEvent(ctx, e);
        return false;
    }
    st->lastChannel = uint8_t(c | 0x80);
    // A message on a channel the pipe does not handle goes on unaltered. It is still noted as
    // sent, since the receiver now has that value.
    if (!taken) {
        st->sent[c] = uint16_t(KNOWN | m);
        emitEvent(ctx, e);
        return false;
    }
    // From here on the original event is dropped and emitChannel sends in its place. If the clamp
    // changes the part that did not arrive, both controllers go out.
    st->current[c] = uint16_t(KNOWN | range.clamp(m));
    st->incoming = 1;
    // Tells emitChannel which part to repeat when the value equals the one already sent.
    st->coarse = coarse ? 1 : 0;
    emitChannel(ctx, c);
    st->incoming = 0;
    return true;
}

// ---- RPN and NRPN ---------------------------------------------------------

CCNRPNPipe::CCNRPNPipe(uint8_t kind, uint8_t msbController, uint8_t lsbController)
    : CCLivePipe(ParamTable(kControllerParams, kNumberParams), kind, msbController, lsbController) {}

namespace {

// The bits that emitFlagRule<0> to <2> switch: send the selectors even if already selected, send
// both value parts even if unchanged, and select number 127/127 after the data.
enum EmitFlag : uint8_t { EMIT_SELECT = 1, EMIT_BOTH = 2, EMIT_END = 4 };

// "Update On": 0 both parts, 1 coarse, 2 fine, 3 neither.
bool updatesCoarse(uint8_t updateOn) { return updateOn == 0 || updateOn == 1; }
bool updatesFine(uint8_t updateOn) { return updateOn == 0 || updateOn == 2; }

}  // namespace

// Finds out which parameter number the receiver behind this pipe has selected, by following the
// chain to its output and reading the host's record for that port. If the chain is empty, broken
// or does not end in an output, the default selection comes back, and emitOne then relies on it
// differing from a real match.
CCNRPNPipe::Selection CCNRPNPipe::selectionOf(const PipeContext& ctx, uint8_t channel) {
    Selection sel;
    if (!ctx.pipe || !ctx.image || !ctx.host || ctx.pipe->next == 0) return sel;
    const pipe_t* last = nullptr;
    pipe_id_t id = ctx.pipe->next;
    // A sound image has no next loop; the bound keeps a damaged one from hanging.
    for (unsigned steps = 0; id != 0 && steps < MAX_PIPES; ++steps) {
        last = ctx.image->pipe(id);
        if (!last || isEmptyPipe(*last)) return sel;
        id = last->next;
    }
    // A non-zero id here means that the walk stopped at its bound and not at the end of the chain.
    if (id != 0 || !last || pipeTypeId(*last) != PT_OUTPUT) return sel;
    const uint32_t* row = ctx.host->parameterNumbers(outputGetPort(*last));
    if (!row) return sel;
    sel.kind = paramNumberLastIsRpn(row, channel) ? PN_RPN : PN_NRPN;
    sel.number = paramNumberGet(row, sel.kind, channel);
    // Each half of the number is tracked on its own, because a receiver may have got only one of
    // the two selectors so far.
    sel.msbSelected = paramNumberPartSelected(row, sel.kind, channel, 1);
    sel.lsbSelected = paramNumberPartSelected(row, sel.kind, channel, 0);
    return sel;
}

void CCNRPNPipe::emitChannel(const PipeContext& ctx, uint8_t channel) const {
    ControllerState* st = ctlState(ctx);
    if (!st || !ctx.pipe || !pipeIsActive(*ctx.pipe)) return;
    if (channel == 255) {
        for (uint8_t c = 0; c < 16; ++c)
            if (known(st->current[kind * 16 + c])) emitOne(ctx, c);
        return;
    }
    emitOne(ctx, channel);
}

// Sends one channel's value with as few messages as the flags and the receiver's state allow. The
// caller must have checked the state, the record and that the pipe is active, as emitChannel does.
void CCNRPNPipe::emitOne(const PipeContext& ctx, uint8_t c) const {
    ControllerState* st = ctlState(ctx);
    const pipe_t& p = *ctx.pipe;
    const uint8_t updateOn = ccNrpnGetUpdateOn(p);
    // The "Update On" choice applies only to mapped and incoming changes. For a direct edit both
    // flags are 0, so it is sent whichever part moved.
    if ((st->mapping || st->incoming) && ((updateOn == 1 && !st->coarse) || (updateOn == 2 && st->coarse))) return;
    const uint8_t flags = ccNrpnGetEmitFlags(p);
    const uint8_t msb = ccNrpnGetParamMsb(p), lsb = ccNrpnGetParamLsb(p);
    const Selection sel = selectionOf(ctx, c);
    // Whenever the receiver's last selection was of the other kind (or is
    // unknown) both selectors go out: its LSB belongs to that other number.
    const bool kindDiffers = sel.kind != kind;
    // A selector is left out only when the receiver already has that half. If number 301 (2 and
    // 45) is selected and this pipe's is 300 (2 and 44), the LSB selector alone is sent.
    const bool sendMsb = (flags & EMIT_SELECT) || kindDiffers || !sel.msbSelected || (sel.number >> 7) != msb;
    const bool sendLsb = (flags & EMIT_SELECT) || kindDiffers || !sel.lsbSelected || (sel.number & 0x7F) != lsb;

    const uint16_t mask = partMask(ccNrpnGetResolution(p));
    const uint16_t cur = st->current[kind * 16 + c];
    const uint16_t v = valueRange(p).clamp((known(cur) ? cur : 0xFFFF) & mask);
    const uint16_t t = st->sent[kind * 16 + c];
    bool coarse = true, fine = true;
    // On a channel with nothing sent yet both parts go out. Later an unchanged value sends
    // neither, unless EMIT_BOTH asks for them.
    if (known(t) && !(flags & EMIT_BOTH)) {
        coarse = ((v ^ t) & 0x3F80) != 0;
        fine = ((v ^ t) & 0x7F) != 0;
    }
    // The selectors must come before the data, since controllers 6 and 38 act on the number that
    // is selected when they arrive.
    if (sendMsb) emitEvent(ctx, controlChangeEvent(c, msbController, msb));
    if (sendLsb) emitEvent(ctx, controlChangeEvent(c, lsbController, lsb));
    if (coarse) emitEvent(ctx, controlChangeEvent(c, 6, uint8_t(v >> 7)));
    if (fine) emitEvent(ctx, controlChangeEvent(c, 38, uint8_t(v & 0x7F)));
    st->sent[kind * 16 + c] = uint16_t(KNOWN | v);
    // 127/127 is the MIDI null number. It has to follow the data, or the data entry would no
    // longer reach this pipe's parameter.
    if (flags & EMIT_END) {
        emitEvent(ctx, controlChangeEvent(c, msbController, 127));
        emitEvent(ctx, controlChangeEvent(c, lsbController, 127));
    }
}

bool CCNRPNPipe::process(const PipeContext& ctx, midi_event_t e) const {
    ControllerState* st = ctlState(ctx);
    if (!ctx.pipe || !st || !pipeIsActive(*ctx.pipe) || !isControlChange(e)) {
        emitEvent(ctx, e);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    const uint8_t c = eventStatus(e) & 0x0F, n = eventData1(e) & 0x7F, x = eventData2(e) & 0x7F;
    const uint8_t res = ccNrpnGetResolution(p);
    const Range range = valueRange(p);
    const bool taken = ccNrpnGetUseIncomingChannel(p) || c == ccNrpnGetChannel(p);
    const Selection sel = selectionOf(ctx, c);
    const uint16_t number = uint16_t(ccNrpnGetParamMsb(p) << 7 | ccNrpnGetParamLsb(p));
    // Data entry belongs to this pipe only when the receiver has selected this
    // pipe's own kind and number.
    const bool selected = sel.kind == kind && sel.number == number;
    const uint16_t sentWord = st->sent[kind * 16 + c];
    // The base for completing or stepping the value is what was last sent; it is 0 if the number
    // is not selected or nothing has been sent.
    const uint16_t o = selected && known(sentWord) ? uint16_t(sentWord & VALUE_BITS) : uint16_t(0);

    if (selected && (n == 6 || n == 38)) {
        st->lastChannel = uint8_t(c | 0x80);
        uint16_t w;
        // A data entry message brings one part and the other comes from o. With 7-bit LSB the old
        // coarse bits are left out, because the range then ends at 127 at most.
        if (n == 6)
            w = range.clamp(x << 7 | (o & 0x7F));
        else
            w = range.clamp(res == RES_7BIT_LSB ? x : (x | (o & 0x3F80)));
        // Both words are set together: the event passed on below carries the update itself, so no
        // separate emission follows.
        st->sent[kind * 16 + c] = st->current[kind * 16 + c] = uint16_t(KNOWN | w);
        // Only the value byte is replaced, by the clamped part of the same kind, and only on a
        // channel that this pipe handles.
        if (taken) e = eventWithByte(e, 3, n == 6 ? uint8_t((w >> 7) & 0x7F) : uint8_t(w & 0x7F));
        emitEvent(ctx, e);
        return false;
    }
    if (selected && (n == 96 || n == 97)) {
        st->lastChannel = uint8_t(c | 0x80);
        // Controllers 96 and 97 are data increment and decrement. With 7-bit MSB one step is a
        // whole coarse unit, 128 in the stored value.
        const int step = res == RES_7BIT_MSB ? 128 : 1;
        // A decrement that would fall below 0 leaves the value at o. For example, o = 100 with a
        // step of 128 stays at 100, and the sent word is not touched.
        if (n == 97 && o < step) {
            st->current[kind * 16 + c] = uint16_t(KNOWN | o);
        } else {
            const uint16_t w = range.clamp(n == 96 ? o + step : o - step);
            st->sent[kind * 16 + c] = st->current[kind * 16 + c] = uint16_t(KNOWN | w);
        }
        emitEvent(ctx, e);
        return false;
    }
    // The pipe's own value controllers come after data entry, so a number that serves as both is
    // treated as data entry while this parameter is selected. If both parts share one controller,
    // it counts as coarse.
    const bool coarseCC = n == ccNrpnGetCoarseCC(p);
    if (!coarseCC && n != ccNrpnGetFineCC(p)) {
        emitEvent(ctx, e);
        return false;
    }
    st->lastChannel = uint8_t(c | 0x80);
    uint16_t& cur = st->current[kind * 16 + c];
    // Here the missing part comes from the wanted value and not from the last sent one, so a part
    // that "Update On" held back is still included later.
    const uint16_t r = known(cur) ? uint16_t(cur & VALUE_BITS) : uint16_t(0);
    const uint16_t w = coarseCC ? range.clamp(x << 7 | (r & 0x7F)) : range.clamp(x | (r & 0x3F80));
    st->coarse = coarseCC ? 1 : 0;
    if (coarseCC ? ccNrpnGetCoarseCCEnabled(p) : ccNrpnGetFineCCEnabled(p)) cur = uint16_t(KNOWN | w);
    // The original controller goes on first, and the parameter messages made from it follow.
    emitEvent(ctx, e);
    const uint8_t updateOn = ccNrpnGetUpdateOn(p);
    // A part that is not in "Update On" has been stored above but triggers nothing. The other
    // part's next message then sends both as one value.
    if (!taken || !(coarseCC ? updatesCoarse(updateOn) : updatesFine(updateOn))) return false;
    // Lets emitOne treat this as an incoming change; cleared afterwards so that a later edit is
    // not filtered.
    st->incoming = 1;
    emitChannel(ctx, c);
    st->incoming = 0;
    return true;
}

}  // namespace engine
