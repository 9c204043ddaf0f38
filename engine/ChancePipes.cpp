/*
 * Two pipes that make a MIDI stream less predictable: one drops notes at random, the other shifts
 * velocity, a controller, pitch bend or note numbers by a random amount. Settings are read from
 * the pipe record and running data from the state in the context, so one shared instance of each
 * pipe can serve many records. Both remember what they did to a note-on, because the matching
 * note-off must be swallowed or moved the same way. The randomizer reads its state block as a
 * different type depending on its target, so that block has to be released and cleared before the
 * target changes.
 */
#include "engine/ChancePipes.h"

#include "engine/PipeFields.h"
#include "engine/Random.h"
#include "engine/TimedPipeSupport.h"

namespace engine {

using namespace timed;

namespace {

// Without a host or random source this returns 0, the lowest draw: a chance of 1 or more then
// passes, and a random offset becomes its negative limit.
uint32_t nextRandom(const PipeContext& ctx) {
    IMidiRandomSource* random = ctx.host ? ctx.host->randomSource() : nullptr;
    return random ? random->next() : 0;
}

// ---- Chance ---------------------------------------------------------------------

void resetChance(ChanceState& s) {
    // A countdown of 0 lets the next tick or clock open a new period. As the dropped keys are
    // forgotten too, note-offs of notes dropped earlier go through afterwards.
    s.countdown = 0;
    s.flags = 0;
    s.dropped.clear();
}

// Decides once for the whole period whether notes are muted. Period 0 switches timed muting off
// and lifts a mute that is still set.
void newPeriod(const PipeContext& ctx, ChanceState& s) {
    const pipe_t& p = *ctx.pipe;
    uint16_t period = chanceGetPeriod(p);
    if (period == 0) {
        s.flags &= uint16_t(~CH_MUTED);
        return;
    }
    uint8_t timed = chanceGetTimedChance(p);
    // The draw is 1 to 100 and mutes when it lies above the chance: with 30, draws 31 to 100 mute,
    // which is 70 percent. At 100 no random number is used up.
    bool muted = timed != 100 && nextRandom(ctx) % 100 + 1 > timed;
    s.flags = muted ? uint16_t(s.flags | CH_MUTED) : uint16_t(s.flags & ~CH_MUTED);
    s.countdown = uint16_t(period - 1);
}

// True when the note passes.
bool roll(const PipeContext& ctx, uint8_t velocity) {
    // With velocity in use the scale is 127 instead of 100, so velocity 64 passes in 64 of 127
    // draws. A chance of 0 never passes, since the lowest draw is 1.
    const pipe_t& p = *ctx.pipe;
    bool useVelocity = chanceGetUseVelocity(p);
    unsigned chance = useVelocity ? velocity : chanceGetChance(p);
    unsigned range = useVelocity ? 127 : 100;
    if (chance == range) return true;
    return nextRandom(ctx) % range + 1 <= chance;
}

// Channel and note together form the key, so the same note on another channel is not confused with
// a dropped one.
uint16_t droppedKey(midi_event_t e) { return heldkey::make(eventStatus(e) & 0x0F, eventData1(e)); }

uint8_t clampPercent(int v) { return uint8_t(v < 0 ? 0 : v > 100 ? 100 : v); }
// Rounds up, so every value above 0 gives at least 1 percent: 1 gives 226 / 127 = 1, 64 gives 51
// and 127 gives exactly 100.
int mapPercent(const pipe_t&, uint8_t v) { return (v * 100 + 126) / 127; }

const ParamRule kChanceParams[] = {
    {CP_GRANULARITY, paramGet<chanceGetGranularity>, [](pipe_t& p, int v) { chanceSetGranularity(p, v != 0 ? 1 : 0); },
     mapSwitch},
    {CP_CHANCE, paramGet<chanceGetChance>, [](pipe_t& p, int v) { chanceSetChance(p, clampPercent(v)); }, mapPercent},
    {CP_TIMED, paramGet<chanceGetTimedChance>, [](pipe_t& p, int v) { chanceSetTimedChance(p, clampPercent(v)); },
     mapPercent},
    {CP_PERIOD, paramGet<chanceGetPeriod>, paramSet<chanceSetPeriod>,
     [](const pipe_t& p, uint8_t v) {
         if (chanceGetSync(p)) return int(chancePeriod(v));
         // The square gives finer steps for short periods: 64 maps to about 15872, roughly a
         // quarter of the full 62500, although the controller is at its middle.
         const float x = float(v) / 127.0f;
         return int(x * x * 62500.0f);
     }},
    // Switching sync starts the period over in its new unit; the same setting changes nothing.
    {CP_SYNC, paramGet<chanceGetSync>,
     [](pipe_t& p, int v) {
         if (chanceGetSync(p) == (v != 0)) return;
         // The old number would mean a different length in the new unit, so it is replaced by a
         // default; 24 MIDI clocks are one quarter note.
         chanceSetPeriod(p, v != 0 ? 24 : 1563);
         chanceSetSync(p, v != 0 ? 1 : 0);
     },
     mapSwitch},
    {CP_USE_VELOCITY, paramGet<chanceGetUseVelocity>, [](pipe_t& p, int v) { chanceSetUseVelocity(p, v != 0 ? 1 : 0); },
     mapSwitch},
};

}  // namespace

ChancePipe::ChancePipe() : BasePipe(kChanceParams) {}

// Bypass starts the chance over.
void ChancePipe::setParam(const PipeContext& ctx, int index, int value) const {
    BasePipe::setParam(ctx, index, value);
    ChanceState* s = stateOf<ChanceState>(ctx);
    if (index == 0 && ctx.pipe && s) resetChance(*s);
}

// A new period, or a switch of its unit, starts the chance over.
void ChancePipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t& before) const {
    ChanceState* s = stateOf<ChanceState>(ctx);
    if (!s) return;
    // Writing the period resets even when the value is the same, while sync is compared with the
    // record from before the write, so repeating the setting leaves a running period alone.
    if (index == CP_PERIOD || (index == CP_SYNC && chanceGetSync(*ctx.pipe) != chanceGetSync(before))) resetChance(*s);
}

bool ChancePipe::process(const PipeContext& ctx, midi_event_t event) const {
    ChanceState* s = stateOf<ChanceState>(ctx);
    if (!s || !ctx.host || !isActive(ctx)) {
        emitEvent(ctx, event);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    uint8_t channel = 0;
    switch (eventKind(event)) {
    case MK_CLOCK:
        if (chanceGetSync(p)) {
            if (s->countdown > 0) --s->countdown;
            if (s->countdown == 0) newPeriod(ctx, *s);
        }
        break;
    case MK_START:
    case MK_SONG_POSITION:
        // Start and song position begin a new period in both sync modes, which lines the periods
        // up with the song.
        newPeriod(ctx, *s);
        break;
    case MK_NOTE_ON: {
        bool pass;
        if (s->flags & CH_MUTED) {
            pass = false;
        } else if (chanceGetGranularity(p) == 0) {
            pass = roll(ctx, eventData2(event));
        } else if (chanceGetGranularity(p) == 1) {
            // The first note of a chord rolls and opens a window; notes that arrive while it is
            // open share that result without a roll of their own. They don't extend the window,
            // and with velocity in use only the first note's velocity counts.
            if (s->flags & CH_WINDOW_MASK) {
                pass = !(s->flags & CH_CHORD_DROPPED);
            } else {
                pass = roll(ctx, eventData2(event));
                s->flags = uint16_t((s->flags & CH_MUTED) | (pass ? 0 : CH_CHORD_DROPPED) | CHORD_WINDOW_TICKS);
            }
        } else {
            pass = true;
        }
        if (pass) break;
        s->dropped.pushFront(droppedKey(event));  // not remembered when the ring is full
        return false;
    }
    case MK_NOTE_OFF: {
        uint16_t key = droppedKey(event);
        // One note-off removes all entries of its key. If the same note was dropped twice, the
        // first note-off is swallowed and the second passes.
        if (s->dropped.removeIf([key](uint16_t k) { return k == key; }) > 0) return false;
        break;
    }
    default:
        // The event itself still goes out; only the remembered keys of its channel are forgotten,
        // or those of all channels when the channel reads 0xFF.
        if (isAllNotesOffEvent(event, &channel))
            s->dropped.removeIf([channel](uint16_t k) { return channel == 0xFF || heldkey::channel(k) == channel; });
        break;
    }
    emitEvent(ctx, event);
    return false;
}

void ChancePipe::tick(const PipeContext& ctx, uint32_t time) const {
    ChanceState* s = stateOf<ChanceState>(ctx);
    if (!s || !ctx.host || !ctx.pipe) return;
    unsigned elapsed = elapsedTicks(time);
    if (!chanceGetSync(*ctx.pipe)) {
        // The strict comparison matches a countdown that starts at period - 1: with period 2 and
        // one tick per call, the first call brings 1 down to 0 and the second starts the next
        // period.
        if (s->countdown < elapsed)
            newPeriod(ctx, *s);
        else
            s->countdown = uint16_t(s->countdown - elapsed);
    }
    // The chord window runs down in both sync modes. Stopping at 0 keeps the subtraction from
    // borrowing into the mute and chord flags, which share the same word.
    unsigned window = s->flags & CH_WINDOW_MASK;
    window = window >= elapsed ? window - elapsed : 0;
    s->flags = uint16_t((s->flags & ~CH_WINDOW_MASK) | window);
}

const ChancePipe& ChancePipe::instance() {
    static const ChancePipe pipe;
    return pipe;
}

// ---- Randomizer -------------------------------------------------------------------

namespace {

// Packs a moved note into one word, with the channel in both halves of the second byte. Channel 2,
// played 60 and sent as 67, gives 0x433C2280; the three functions below unpack it.
uint32_t shiftedEntry(uint8_t channel, uint8_t played, uint8_t shifted) {
    return 0x80u | uint32_t((channel & 0x0F) * 0x11u) << 8 | uint32_t(played & 0x7F) << 16 |
           uint32_t(shifted & 0x7F) << 24;
}
uint8_t entryChannel(uint32_t e) { return uint8_t((e >> 8) & 0x0F); }
uint8_t entryPlayed(uint32_t e) { return uint8_t(e >> 16); }
uint8_t entryShifted(uint32_t e) { return uint8_t(e >> 24); }

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Uniform over -negative..positive.
int randomOffset(const PipeContext& ctx, const pipe_t& p) {
    // With positive 5 and negative 3 the remainder is 0 to 8, and subtracting 3 gives -3 to 5. The
    // added 1 makes room for offset 0 and prevents a division by zero when both limits are 0.
    unsigned pos = randomizerGetPositive(p), neg = randomizerGetNegative(p);
    return int(nextRandom(ctx) % (pos + neg + 1)) - int(neg);
}

// Keeps the cable of the given event and sets the USB-MIDI code for note-off: cable 2 gives 0x28.
uint8_t noteOffByte(midi_event_t e) { return uint8_t((eventCable(e) << 4) | 0x08); }

// Undoes what the parameter in use has shifted, then forgets it all.
int mapSevenBits(const pipe_t&, uint8_t v) { return v & 0x7F; }

const ParamRule kRandomizerParams[] = {
    {RP_PARAMETER, paramGet<randomizerGetParameter>,
     [](pipe_t& p, int v) {
         // Numbers outside the range are ignored rather than clamped, so the target stays as it
         // was. The mapping's division by 26 spreads 0 to 127 over 0 to 4.
         if (v >= 0 && v <= RT_CC) randomizerSetParameter(p, uint8_t(v));
     },
     [](const pipe_t&, uint8_t v) { return v / 26; }},
    {RP_POSITIVE, paramGet<randomizerGetPositive>,
     [](pipe_t& p, int v) { randomizerSetPositive(p, uint8_t(v & 0x7F)); }, mapSevenBits},
    {RP_NEGATIVE, paramGet<randomizerGetNegative>,
     [](pipe_t& p, int v) { randomizerSetNegative(p, uint8_t(v & 0x7F)); }, mapSevenBits},
    {RP_CC, paramGet<randomizerGetCC>, [](pipe_t& p, int v) { randomizerSetCC(p, uint8_t(v & 0x7F)); }, mapSevenBits},
};

void releaseRandomizer(const PipeContext& ctx) {
    if (!ctx.state || !ctx.transport || !ctx.pipe) return;
    switch (randomizerGetParameter(*ctx.pipe)) {
    case RT_CENTS: {
        // Each channel with an offset gets back the bend last received, or the centre 8192 when
        // bit 15 shows that none has arrived.
        RandomBendState& b = ctx.state->as<RandomBendState>();
        for (uint8_t c = 0; c < 16; ++c)
            if (b.offset[c] != 0)
                emitEvent(ctx, pitchBendEvent(
                                   c, (b.lastBend[c] & 0x8000) ? uint16_t(b.lastBend[c] & 0x3FFF) : uint16_t(8192)));
        break;
    }
    case RT_SEMITONES:
    case RT_OCTAVES: {
        VelocityNoteRing& ring = ctx.state->as<VelocityNoteRing>();
        // Releases the notes as they were sent, not as they were played, since those are the ones
        // sounding at the receiver.
        for (uint16_t i = 0; i < ring.size(); ++i) {
            uint32_t e = ring.at(i);
            emitEvent(ctx, makeEvent(0x08, uint8_t(0x80 | entryChannel(e)), entryShifted(e), 0));
        }
        break;
    }
    default:
        break;
    }
    // The note rings use the whole block, not only its first 64 bytes.
    ctx.state->clear();
}

}  // namespace

RandomizerPipe::RandomizerPipe() : BasePipe(kRandomizerParams) {}

// What was sent randomized is taken back before bypass, or before another
// target: the record must still say how it was randomized.
void RandomizerPipe::setParam(const PipeContext& ctx, int index, int value) const {
    // A bypassed pipe needs no release here, because switching bypass on has already released and
    // cleared its state.
    if (ctx.pipe && !pipeGetBypass(*ctx.pipe)) {
        if ((index == 0 && value != 0) ||
            (index == RP_PARAMETER && value >= 0 && value <= RT_CC && value != randomizerGetParameter(*ctx.pipe)))
            releaseRandomizer(ctx);
    }
    BasePipe::setParam(ctx, index, value);
}

bool RandomizerPipe::process(const PipeContext& ctx, midi_event_t event) const {
    if (!ctx.state || !ctx.host || !isActive(ctx)) {
        emitEvent(ctx, event);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    uint8_t ch = eventStatus(event) & 0x0F;
    switch (randomizerGetParameter(p)) {
    case RT_VELOCITY:
        if (isNoteOn(event))
            event = eventWithByte(event, 3, uint8_t(clampInt(eventData2(event) + randomOffset(ctx, p), 0, 127)));
        break;
    case RT_CC:
        if (isControlChange(event) && eventData1(event) == randomizerGetCC(p))
            event = eventWithByte(event, 3, uint8_t(clampInt(eventData2(event) + randomOffset(ctx, p), 0, 127)));
        break;
    case RT_CENTS: {
        RandomBendState& b = ctx.state->as<RandomBendState>();
        if (isNoteOn(event)) {
            int pos = randomizerGetPositive(p), neg = randomizerGetNegative(p);
            // With positive 10 and negative 5 the span is 32 * 16 + 31 = 543, and subtracting 191
            // gives offsets from -191 to 351, in steps of the 14-bit bend value.
            unsigned span = 32u * unsigned(pos + neg + 1) + 31u;
            int offset = int(nextRandom(ctx) % span) - (32 * neg + 31);
            b.offset[ch] = int16_t(offset);
            int base = (b.lastBend[ch] & 0x8000) ? (b.lastBend[ch] & 0x3FFF) : 8192;
            uint16_t bend = uint16_t(clampInt(base + offset, 0, 16383));
            // The bend goes out before the note-on, so the note starts at its shifted pitch. It
            // affects the whole channel, including notes already sounding there.
            emitEvent(ctx, makeEvent(uint8_t((eventByte(event, 0) & 0xF0) | 0x0E), uint8_t(0xE0 | ch),
                                     uint8_t(bend & 0x7F), uint8_t(bend >> 7)));
        } else if (isPitchBend(event)) {
            int value = (eventData1(event) & 0x7F) | (eventData2(event) & 0x7F) << 7;
            // Stores the bend as received, without the offset; otherwise offsets would add up from
            // note to note.
            b.lastBend[ch] = uint16_t(0x8000 | value);
            uint16_t bend = uint16_t(clampInt(value + b.offset[ch], 0, 16383));
            event = eventWithByte(eventWithByte(event, 2, uint8_t(bend & 0x7F)), 3, uint8_t(bend >> 7));
        }
        break;
    }
    case RT_SEMITONES:
    case RT_OCTAVES: {
        VelocityNoteRing& ring = ctx.state->as<VelocityNoteRing>();
        uint8_t note = eventData1(event) & 0x7F;
        if (isNoteOn(event)) {
            int o = randomOffset(ctx, p);
            int m = clampInt(note + (randomizerGetParameter(p) == RT_OCTAVES ? 12 * o : o), 0, 127);
            // An unmoved note needs no entry, as its note-off can pass unchanged. Clamping can
            // cause this too: note 127 with a positive offset stays 127.
            if (m == note) break;
            // A full ring gives up its front entry to make room. That note is released at once,
            // because its own note-off would no longer find the sent number.
            if (ring.isFull()) {
                uint32_t front = 0;
                ring.popFront(&front);
                emitEvent(ctx,
                          makeEvent(noteOffByte(event), uint8_t(0x80 | entryChannel(front)), entryShifted(front), 0));
            }
            ring.pushFront(shiftedEntry(ch, note, uint8_t(m)));
            event = eventWithByte(event, 2, uint8_t(m));
        } else if (isNoteOff(event)) {
            bool any = false;
            for (uint16_t i = 0; i < ring.size();) {
                uint32_t e = ring.at(i);
                if (entryPlayed(e) != note || entryChannel(e) != ch) {
                    ++i;
                    continue;
                }
                emitEvent(ctx, makeEvent(noteOffByte(event), uint8_t(0x80 | ch), entryShifted(e), eventData2(event)));
                // Entries are read by distance from the head but removed by slot, hence the
                // conversion. The index stays put after a removal, so the entry that takes this
                // place is checked as well.
                ring.removeAt(uint16_t((ring.head() + i) % VelocityNoteRing::capacity()));
                any = true;
            }
            // The note-offs sent in the loop replace this one. Without a match the note was not
            // moved, and the event passes as it came.
            if (any) return false;
        } else {
            uint8_t channel = 0;
            if (isAllNotesOffEvent(event, &channel)) {
                // The event goes out first, then a note-off for each moved note it covers, which
                // also empties their entries. Returning here keeps it from being sent twice.
                emitEvent(ctx, event);
                for (uint16_t i = 0; i < ring.size();) {
                    uint32_t e = ring.at(i);
                    if (channel != 0xFF && entryChannel(e) != channel) {
                        ++i;
                        continue;
                    }
                    emitEvent(ctx, makeEvent(noteOffByte(event), uint8_t(0x80 | entryChannel(e)), entryShifted(e), 0));
                    ring.removeAt(uint16_t((ring.head() + i) % VelocityNoteRing::capacity()));
                }
                return false;
            }
        }
        break;
    }
    default:
        break;
    }
    emitEvent(ctx, event);
    return false;
}

const RandomizerPipe& RandomizerPipe::instance() {
    static const RandomizerPipe pipe;
    return pipe;
}

}  // namespace engine
