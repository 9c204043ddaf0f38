/*
 * Implements two clock-driven pipes: a note repeater that replays the held keys on a time grid,
 * and an arpeggiator that plays them in a pattern on the same grid. process records held keys,
 * swallows note-ons and starts steps on MIDI clocks, while tick runs down swing delays and
 * unquantized note lengths between clocks. The arpeggiator builds on the repeater, with its own
 * playStep, stopNotes and resetSteps, and its ArpState carries the repeater's state as r. Position
 * walkers such as cycle and bounce choose the next key, and step turns that choice into a note. A
 * sounding step has to be stopped before the next one is played, because the state remembers just
 * one.
 */
#include "engine/ArpPipes.h"

#include "engine/PipeFields.h"
#include "engine/Random.h"
#include "engine/TimedPipeSupport.h"

namespace engine {

using namespace timed;

namespace {

// clockPos runs from 0 to 1535. A division that divides 1536, such as 24, stays on its grid
// through the wrap.
constexpr uint16_t CLOCK_CYCLE = 1536;
// Lies above the highest real position, 2047, so it cannot be mistaken for a key.
constexpr uint16_t NONE = 0xFFFF;

// A division of 0 would be used as a modulus.
uint16_t division(const pipe_t& p) {
    uint16_t d = noteRepeaterGetTimeDivision(p);
    return d == 0 ? uint16_t(1) : d;
}

// Delays by swing/320 of the measured interval: swing 160 after 100 ticks gives 50. The largest
// swing, 255, stays below 80 percent, so at a steady tempo the late step still comes before the
// next grid point. Small products round down to 0, meaning no delay.
uint16_t swingDelay(uint8_t swing, uint16_t ticksSinceStep) {
    return uint16_t(unsigned(swing) * ticksSinceStep / 320u);
}

// ---- Walking the held (note, channel) pairs -----------------------------------

// The held positions (note * 16 + channel) between lo and hi, both included.
struct Window {
    // Note 60 on channel 2 is position 962, and pos >> 4 and pos & 15 take it apart again. Order
    // is therefore by pitch, then by channel. The table is held by reference, so a window sees
    // keys pressed or released since the last step.
    const HeldNoteTable& t;
    int lo, hi;

    bool empty() const { return first() == NONE; }
    bool holds(uint16_t pos) const {
        return int(pos) >= lo && int(pos) <= hi && t.isHeld(uint8_t(pos >> 4), uint8_t(pos & 15));
    }
    uint16_t first() const {
        // An inverted window is a normal case: the keys below position 0 make hi equal to -1. It
        // is answered before the table is asked for an index outside its range.
        if (hi < lo) return NONE;
        uint16_t p = t.nextFrom(unsigned(lo));
        return int(p) <= hi ? p : NONE;
    }
    uint16_t last() const {
        if (hi < lo) return NONE;
        uint16_t p = t.prevFrom(hi);
        return p != HeldNoteTable::END && int(p) >= lo ? p : NONE;
    }
    uint16_t above(uint16_t pos) const {
        // The starting position need not be held any more, nor lie inside the window. A released
        // key still leads to its upper neighbour, and a position below lo enters at lo.
        int from = int(pos) + 1 < lo ? lo : int(pos) + 1;
        if (from > hi) return NONE;
        uint16_t p = t.nextFrom(unsigned(from));
        return int(p) <= hi ? p : NONE;
    }
    uint16_t below(uint16_t pos) const {
        int from = int(pos) - 1 > hi ? hi : int(pos) - 1;
        if (from < lo) return NONE;
        uint16_t p = t.prevFrom(from);
        return p != HeldNoteTable::END && int(p) >= lo ? p : NONE;
    }
    uint16_t next(uint16_t pos, bool up) const { return up ? above(pos) : below(pos); }
    // Where a run in the given direction begins: the lowest key going up, the highest going down.
    uint16_t end(bool up) const { return up ? first() : last(); }
};

// wrapped reports that a round has been completed; step uses it to move to the next octave.
struct Move {
    uint16_t pos;
    bool wrapped;
};

// Round and round in one direction.
Move cycle(const Window& w, uint16_t pos, bool up) {
    // With 60, 64 and 67 held, going up yields 60, 64, 67, then 60 again with wrapped set. The
    // very first note is not a wrap.
    if (pos == NONE) return {w.end(up), false};
    uint16_t n = w.next(pos, up);
    if (n != NONE) return {n, false};
    return {w.end(up), true};
}

// Back and forth; incl plays each end note twice at its turn. The cycle wraps
// when the direction turns back to the starting one.
Move bounce(const Window& w, uint16_t pos, bool startUp, bool incl, uint8_t& flags) {
    bool wrapped = false;
    // The direction is not stored itself: AS_REVERSED says whether it differs from the starting
    // one, and it survives between steps in the caller's flags. Held 60, 64, 67 going up give 60
    // 64 67 64 60 without incl and 60 64 67 67 64 60 60 with it.
    bool up = startUp != ((flags & AS_REVERSED) != 0);
    auto turn = [&] {
        flags ^= AS_REVERSED;
        up = !up;
        if (up == startUp) wrapped = true;
    };
    if (pos == NONE) {
        flags &= uint8_t(~AS_REVERSED);
        up = startUp;
        pos = w.first();
        if (pos == NONE) return {NONE, false};
        if (startUp) {
            // A single held key has no neighbour, so the turn is made now, just as it is for an
            // end note further down.
            if (!incl && w.next(pos, up) == NONE) turn();
            return {pos, false};
        }
        // Starting downwards from the lowest note turns at once.
    }
    uint16_t n = w.next(pos, up);
    if (n == NONE) {
        turn();
        // With incl the end note is taken again; otherwise the walk goes straight to its
        // neighbour, or stays when there is none.
        n = incl ? pos : w.next(pos, up);
        if (n == NONE) n = pos;
    }
    // n may be the remembered position, whose key can have been released since the last step. The
    // walk then restarts from the end that suits the new direction.
    if (!w.holds(n)) n = w.end(up);
    // Without incl the turn happens as the end note is chosen, not one step later. The wrap is
    // thus reported with the note that opens the new round, and step can already play it in the
    // next octave.
    if (n != NONE && !incl && w.next(n, up) == NONE) turn();
    return {n, wrapped};
}

bool startsUp(uint8_t type) {
    return !(type == ARP_DOWN || type == ARP_DOWN_UP || type == ARP_DOWN_UP_INCL || type == ARP_ENTIRELY_DOWN_UP);
}

void octaveAdvance(ArpState& a, int range) {
    // Range 2 gives octaves 0, 1, 2, 0 and range -2 gives 0, -1, -2, 0. An octave left outside a
    // narrowed range moves towards it by one per call.
    if (range == 0) return;
    if (a.octave == range)
        a.octave = 0;
    else
        a.octave = int8_t(a.octave + (range > a.octave ? 1 : -1));
}

// Limits for the clamp in setParam. Range -2 allows -2 to 0, or -2 to 2 for the two types that run
// through the octaves in both directions.
void octaveBounds(uint8_t type, int range, int& lo, int& hi) {
    if (type == ARP_ENTIRELY_UP_DOWN || type == ARP_ENTIRELY_DOWN_UP) {
        lo = -(range < 0 ? -range : range);
        hi = -lo;
    } else {
        lo = range < 0 ? range : 0;
        hi = range > 0 ? range : 0;
    }
}

// Used when a step finds nothing to play. Clearing the flags makes the next step count as a first
// one. The octave returns to 0 only with retrigger bit 2 set; otherwise the next keys continue in
// the octave reached.
void resetSequence(ArpState& a, const pipe_t& p) {
    a.repeatCountdown = 0;
    if (arpeggiatorGetRetrigger(p) & 0x02) a.octave = 0;
    a.stepFlags = 0;
    a.stepPos = 0;
}

uint8_t stepVelocity(const RepeaterState& r, const pipe_t& p, bool accent) {
    return accent ? NoteRepeaterPipe::accented(r.velocity, noteRepeaterGetAccent(p)) : r.velocity;
}

// Plays held note n of channel c at the current octave.
void playSource(const PipeContext& ctx, ArpState& a, uint8_t n, uint8_t c, bool accent) {
    // The key's own pitch is kept apart from the sounding pitch in lastNote, because stopNotes
    // compares them and step repeats from the key.
    a.sourceNote = n;
    a.sourceChannel = c;
    int m = a.octave * 12 + n;
    uint8_t v = stepVelocity(a.r, *ctx.pipe, accent);
    // A note transposed out of the MIDI range is left silent: key 120 one octave up would be 132.
    // lastChannel 0 records that there is nothing to switch off.
    if (m < 0 || m > 127 || v == 0) {
        a.lastChannel = 0;
        return;
    }
    emitEvent(ctx, makeEvent(0x09, uint8_t(0x90 | c), uint8_t(m), v));
    a.lastNote = uint8_t(m);
    // Stored one higher than the channel, which leaves 0 free to mean no note.
    a.lastChannel = uint8_t(c + 1);
    a.r.flags |= RS_SOUNDING;
}
void playPos(const PipeContext& ctx, ArpState& a, uint16_t pos, bool accent) {
    playSource(ctx, a, uint8_t(pos >> 4), uint8_t(pos & 15), accent);
}

// Types 12 and 13: every octave of the range in one direction, then back.
Move entirely(const Window& w, ArpState& a, uint16_t pos, uint8_t type, int range) {
    // With range 1 and keys 60 and 64, the upward start plays 60 64 72 76 72 64 60 64. The octave
    // is changed here, so wrapped stays false and step does not advance it a second time.
    bool startUp = type == ARP_ENTIRELY_UP_DOWN;
    bool up = startUp != ((a.stepFlags & AS_REVERSED) != 0);
    int lo = range < 0 ? range : 0, hi = range > 0 ? range : 0;
    if (pos == NONE) return {w.end(up), false};
    uint16_t n = w.next(pos, up);
    if (n != NONE) return {n, false};
    // The keys are used up in this direction but octaves remain, so the walk re-enters at the near
    // end of the keys, one octave on.
    if (up && a.octave < hi) {
        ++a.octave;
        return {w.first(), false};
    }
    if (!up && a.octave > lo) {
        --a.octave;
        return {w.last(), false};
    }
    // The end of the range: turn, without playing the end note twice.
    a.stepFlags ^= AS_REVERSED;
    up = !up;
    n = w.next(pos, up);
    // With no neighbour the same key sounds again, or the end key of the new direction if it was
    // released.
    if (n == NONE) n = w.holds(pos) ? pos : w.end(up);
    return {n, false};
}

void step(const PipeContext& ctx, ArpState& a, bool accent) {
    const pipe_t& p = *ctx.pipe;
    const HeldNoteTable& t = a.r.held;
    Window all{t, 0, 2047};
    if (all.empty()) {
        resetSequence(a, p);
        a.lastChannel = 0;
        return;
    }
    // playStep has already counted down once. With 3 repetitions a new note sets 3, the next two
    // steps see 2 and 1 and repeat it, and the third sees 0 and moves on. Releasing the key cuts
    // the repeats short.
    if (a.repeatCountdown > 0 && t.isHeld(a.sourceNote, a.sourceChannel)) {
        playSource(ctx, a, a.sourceNote, a.sourceChannel, accent);
        return;
    }
    uint8_t type = arpeggiatorGetType(p);
    int range = arpeggiatorGetOctaveRange(p);
    // stepPos holds the position plus one, so a zeroed state means no position yet.
    uint16_t pos = a.stepPos ? uint16_t(a.stepPos - 1) : NONE;
    Move mv{NONE, false};
    uint16_t play = NONE;
    switch (type) {
    case ARP_DOWN:
        mv = cycle(all, pos, false);
        break;
    case ARP_UP_DOWN:
    case ARP_DOWN_UP:
        mv = bounce(all, pos, startsUp(type), false, a.stepFlags);
        break;
    case ARP_UP_DOWN_INCL:
    case ARP_DOWN_UP_INCL:
        mv = bounce(all, pos, startsUp(type), true, a.stepFlags);
        break;
    case ARP_LOW_UP:
    case ARP_LOW_UP_DOWN: {
        uint16_t lowest = all.first();
        // The lowest key alternates with a walk over the keys above it: 60, 64, 67 give 60 64 60
        // 67 60 64. On the lowest key's turn the walk's position is carried through unchanged.
        if (!(a.stepFlags & AS_ALTERNATE)) {
            a.stepFlags |= AS_ALTERNATE;
            play = lowest;
            mv = {pos, false};
            break;
        }
        a.stepFlags &= uint8_t(~AS_ALTERNATE);
        Window others{t, lowest + 1, 2047};
        mv = type == ARP_LOW_UP ? cycle(others, pos, true) : bounce(others, pos, true, false, a.stepFlags);
        // A lone key leaves the others window empty, so it fills both turns.
        if (mv.pos == NONE) play = lowest;
        break;
    }
    case ARP_HIGH_UP:
    case ARP_HIGH_UP_DOWN: {
        // The mirror case, except that the walk goes first: 60, 64, 67 give 60 67 64 67, as
        // AS_ALTERNATE marks the highest key's turn here.
        uint16_t highest = all.last();
        if (a.stepFlags & AS_ALTERNATE) {
            a.stepFlags &= uint8_t(~AS_ALTERNATE);
            play = highest;
            mv = {pos, false};
            break;
        }
        a.stepFlags |= AS_ALTERNATE;
        Window others{t, 0, int(highest) - 1};
        mv = type == ARP_HIGH_UP ? cycle(others, pos, true) : bounce(others, pos, true, false, a.stepFlags);
        if (mv.pos == NONE) play = highest;
        break;
    }
    case ARP_ENTIRELY_UP_DOWN:
    case ARP_ENTIRELY_DOWN_UP:
        mv = entirely(all, a, pos, type, range);
        break;
    default:
        // Also the fallback for types without a case of their own; playStep has already taken out
        // chords and random.
        mv = cycle(all, pos, true);
        break;
    }
    // An empty result keeps the old position, from which the walk resumes once there are keys
    // again.
    if (mv.pos != NONE) a.stepPos = uint16_t(mv.pos + 1);
    if (play == NONE) play = mv.pos;
    // Done before playing, so the note that opens a new round already sounds in the new octave. A
    // wrap on the first step after a reset does not count.
    if (mv.wrapped && (a.stepFlags & AS_RUNNING)) octaveAdvance(a, range);
    a.stepFlags |= AS_RUNNING;
    a.repeatCountdown = uint8_t(arpeggiatorGetRepetitions(p));
    if (play != NONE) playPos(ctx, a, play, accent);
}

void chords(const PipeContext& ctx, ArpState& a, bool accent) {
    const pipe_t& p = *ctx.pipe;
    unsigned reps = arpeggiatorGetRepetitions(p);
    // The chord about to play is counted at once. With 2 repetitions the first sets 1, the second
    // arrives with 0 and moves the octave, and the counter is then loaded with 2. Here the octave
    // changes after playing, not before as in step.
    if (!(a.stepFlags & AS_RUNNING)) a.repeatCountdown = uint8_t(reps - 1);
    uint8_t v = stepVelocity(a.r, p, accent);
    bool sent = false;
    if (v != 0) {
        for (auto it = a.r.held.begin(); it != a.r.held.end(); ++it) {
            int m = it.note() + a.octave * 12;
            // Notes are dropped one by one, so the rest of the chord still sounds when an octave
            // shift pushes its outer notes out of range.
            if (m < 0 || m > 127) continue;
            emitEvent(ctx, ownEvent(0x09, uint8_t(0x90 | it.channel()), uint8_t(m), v));
            sent = true;
        }
    }
    // Reached with no keys held, with velocity 0 or with every note out of range; the sequence
    // then starts afresh.
    if (!sent) {
        resetSequence(a, p);
        return;
    }
    a.r.flags |= RS_SOUNDING;
    if (a.repeatCountdown == 0) {
        octaveAdvance(a, arpeggiatorGetOctaveRange(p));
        a.repeatCountdown = uint8_t(reps);
    }
    a.stepFlags |= AS_RUNNING;
}

void randomNote(const PipeContext& ctx, ArpState& a, bool accent) {
    const pipe_t& p = *ctx.pipe;
    // A new key and octave are drawn when the repetitions have run out. Until then the stored
    // lastNote and lastChannel are played again.
    if (a.repeatCountdown == 0) {
        unsigned k = a.r.held.heldCount();
        if (k == 0) {
            resetSequence(a, p);
            a.lastChannel = 0;
            return;
        }
        // Two numbers are drawn, one for the key and one for the octave. Without a random source
        // both are 0, which picks the first held key at its own pitch.
        IMidiRandomSource* random = ctx.host ? ctx.host->randomSource() : nullptr;
        uint32_t t = random ? random->next() : 0;
        uint32_t u = random ? random->next() : 0;
        auto it = a.r.held.begin();
        for (unsigned i = t % k; i > 0; --i) ++it;
        int range = arpeggiatorGetOctaveRange(p);
        int size = range < 0 ? -range : range;
        // The size + 1 makes both ends reachable: range -2 takes u % 3 and gives 0, -1 or -2
        // octaves.
        int offset = range == 0 ? 0 : int(u % unsigned(size + 1)) * (range < 0 ? -1 : 1);
        int m = it.note() + offset * 12;
        a.sourceNote = it.note();
        a.sourceChannel = it.channel();
        if (m >= 0 && m <= 127) {
            a.lastNote = uint8_t(m);
            a.lastChannel = uint8_t(it.channel() + 1);
        } else {
            // A draw outside the MIDI range is a rest, and it lasts for all its repetitions
            // because the countdown is loaded all the same.
            a.lastChannel = 0;
        }
        a.repeatCountdown = uint8_t(arpeggiatorGetRepetitions(p));
    }
    uint8_t v = stepVelocity(a.r, p, accent);
    if (a.lastChannel == 0 || v == 0) return;
    emitEvent(ctx, makeEvent(0x09, uint8_t(0x90 | (a.lastChannel - 1)), a.lastNote, v));
    a.r.flags |= RS_SOUNDING;
}

}  // namespace

// ---- Note repeater --------------------------------------------------------------

uint8_t NoteRepeaterPipe::accented(uint8_t velocity, uint8_t accent) {
    // Accent 128 keeps velocity 100 at 100 (25600 / 255), 64 gives 50, and 255 gives 200, which is
    // cut to 127. Accent 0 gives 0, a silent step.
    unsigned v = unsigned(accent) * velocity * 2u / 255u;  // accent x v / 127.5
    return uint8_t(v > 127 ? 127 : v);
}

// The next grid point becomes an even step without swing. clockPos is left alone, so the grid
// itself does not shift.
void NoteRepeaterPipe::resetSteps(const PipeContext& ctx) const {
    RepeaterState* r = stateOf<RepeaterState>(ctx);
    if (!r) return;
    r->swingCountdown = 0;
    r->ticksSinceStep = 0;
    r->flags &= uint8_t(~RS_ODD_STEP);
}

void NoteRepeaterPipe::playStep(const PipeContext& ctx, bool accent) const {
    RepeaterState* r = stateOf<RepeaterState>(ctx);
    if (!r) return;
    uint8_t v = stepVelocity(*r, *ctx.pipe, accent);
    if (v == 0) return;
    for (auto it = r->held.begin(); it != r->held.end(); ++it) {
        emitEvent(ctx, ownEvent(0x09, uint8_t(0x90 | it.channel()), it.note(), v));
        // Set once something has really been sent, so a step without held keys leaves stopNotes
        // nothing to do.
        r->flags |= RS_SOUNDING;
    }
}

void NoteRepeaterPipe::stopNotes(const PipeContext& ctx) const {
    RepeaterState* r = stateOf<RepeaterState>(ctx);
    // The flag makes a second call harmless: a reset goes out once for a sounding step.
    if (!r || !(r->flags & RS_SOUNDING)) return;
    r->flags &= uint8_t(~RS_SOUNDING);
    sendNotesResetAll(ctx.transport);
}

void NoteRepeaterPipe::stopAndReset(const PipeContext& ctx) const {
    stopNotes(ctx);
    resetSteps(ctx);
    // Without this a leftover length could run out later and cut off a new step.
    if (RepeaterState* r = stateOf<RepeaterState>(ctx)) r->lengthCountdown = 0;
}

namespace {

// Spreads a 0-127 controller value over 0-255: 64 becomes 128 and 127 becomes 255.
int mapLevel(const pipe_t&, uint8_t v) { return v * 255 / 127; }

// A row holds the parameter's index, its getter, its setter and the conversion from a mapped
// controller value.
const ParamRule kRepeaterParams[] = {
    // The division is a modulus: at least 1.
    {NR_DIVISION, paramGet<noteRepeaterGetTimeDivision>,
     [](pipe_t& p, int v) { noteRepeaterSetTimeDivision(p, uint16_t(v) == 0 ? uint16_t(1) : uint16_t(v)); },
     [](const pipe_t&, uint8_t v) { return int(syncDivision(v)); }},
    {NR_LENGTH, paramGet<noteRepeaterGetNoteLength>, paramSet<noteRepeaterSetNoteLength>,
     [](const pipe_t& p, uint8_t v) {
         // The same controller value means clocks or timer ticks, depending on the quantize switch
         // at that moment.
         return noteRepeaterGetQuantizeNoteEnds(p) ? int(syncDivision(v)) : int(squareMap(v, 12496, 4));
     }},
    // Quantized ends count the length in clocks: each unit starts from its default.
    {NR_QUANTIZE, paramGet<noteRepeaterGetQuantizeNoteEnds>,
     [](pipe_t& p, int v) {
         noteRepeaterSetQuantizeNoteEnds(p, v != 0);
         // This overwrites a length set earlier, so a caller that sets both must set the switch
         // first.
         noteRepeaterSetNoteLength(p, v != 0 ? 12 : 312);
     },
     mapSwitch},
    {NR_SWING, paramGet<noteRepeaterGetSwing>, paramSet<noteRepeaterSetSwing>, mapLevel},
    {NR_ACCENT, paramGet<noteRepeaterGetAccent>, paramSet<noteRepeaterSetAccent>, mapLevel},
};

// The two retrigger switches share the top bits of byte 8: bit 7 octave, bit 6 repetitions.
void setRetriggerBit(pipe_t& p, uint8_t bit, bool on) {
    // bit uses the getter's form, 2 for octave and 1 for repetitions. The other switch is read and
    // written back unchanged.
    const uint8_t bits = arpeggiatorGetRetrigger(p);
    arpeggiatorSetRetrigger(p, uint8_t(on ? (bits | bit) : (bits & ~bit)));
}

const ParamRule kArpeggiatorParams[] = {
    {ARP_TYPE, paramGet<arpeggiatorGetType>,
     [](pipe_t& p, int v) {
         // Other values are ignored. The mapping below spreads a controller over types 0 to 13: 64
         // gives 7 and 127 gives 13 (1785 >> 7).
         if (v >= 0 && v <= ARP_ENTIRELY_DOWN_UP) arpeggiatorSetType(p, uint8_t(v));
     },
     [](const pipe_t&, uint8_t v) { return (v * 14 + 7) >> 7; }},
    // Set as 0-15, read back as the stored signed range -8..7; mapped apart.
    {ARP_OCTAVES, paramGet<arpeggiatorGetOctaveRange>,
     [](pipe_t& p, int v) {
         // 0 stores -8, 8 stores 0 and 15 stores 7. The missing conversion is made up for in
         // ArpeggiatorPipe::applyMapping.
         if (v >= 0 && v <= 15) arpeggiatorSetOctaveRange(p, int8_t(v - 8));
     },
     nullptr},
    {ARP_REPETITIONS, paramGet<arpeggiatorGetRepetitions>,
     [](pipe_t& p, int v) {
         // Zero is refused because chords loads its counter with repetitions - 1.
         if (v >= 1 && v <= 16) arpeggiatorSetRepetitions(p, uint8_t(v));
     },
     [](const pipe_t&, uint8_t v) { return v >= 128 ? 16 : (v >> 3) + 1; }},
    {ARP_RETRIGGER_OCTAVE, [](const pipe_t& p) { return int(arpeggiatorGetRetrigger(p) >> 1); },
     [](pipe_t& p, int v) { setRetriggerBit(p, 2, v != 0); }, mapSwitch},
    // The device reports this switch as on whatever its bit holds, so setting 1
    // is taken as no change and only a mapped value below 64 (clearing it) commits.
    {ARP_RETRIGGER_REPETITIONS, [](const pipe_t&) { return 1; },
     [](pipe_t& p, int v) { setRetriggerBit(p, 1, v != 0); },
     [](const pipe_t&, uint8_t v) { return v < 64 ? 0 : NOT_MAPPED; }},
};

}  // namespace

NoteRepeaterPipe::NoteRepeaterPipe() : BasePipe(kRepeaterParams) {}
// Lets a derived pipe pass a larger table that includes the repeater's rows.
NoteRepeaterPipe::NoteRepeaterPipe(ParamTable params) : BasePipe(params) {}

// Bypass ends what is sounding and starts the grid over.
void NoteRepeaterPipe::setParam(const PipeContext& ctx, int index, int value) const {
    // Index 0 is the bypass switch. The stop runs on the change from active to bypassed, before
    // the new value is stored.
    if (index == 0 && ctx.pipe && value != 0 && !pipeGetBypass(*ctx.pipe) && ctx.state && ctx.transport)
        stopAndReset(ctx);
    BasePipe::setParam(ctx, index, value);
}

bool NoteRepeaterPipe::process(const PipeContext& ctx, midi_event_t event) const {
    RepeaterState* r = stateOf<RepeaterState>(ctx);
    if (!r) {
        emitEvent(ctx, event);
        return false;
    }
    pipe_t& p = *ctx.pipe;
    // Tracked even while inactive, so keys pressed during bypass are known when the pipe starts
    // playing.
    trackHeldNote(r->held, event);
    uint16_t div = division(p);
    if (!isActive(ctx) || !ctx.host) {
        // An inactive pipe still follows the clock, so it comes back in phase with the song. A
        // song position counts units of 6 clocks: position 5 is clock 30, which is 6 into a
        // division of 24.
        if (isSongPositionEvent(event))
            r->clockPos = uint16_t(songPosition(event) * 6u % div);
        else if (isClockEvent(event))
            r->clockPos = uint16_t((r->clockPos + 1u) % CLOCK_CYCLE);
        else if (isStartEvent(event))
            r->clockPos = 0;
        emitEvent(ctx, event);
        return false;
    }
    switch (eventKind(event)) {
    case MK_NOTE_ON:
        // The latest key's velocity serves for all the held notes.
        r->velocity = eventData2(event);
        return false;  // it sounds at the next step
    case MK_CHANNEL_PRESSURE:
        // Pressure 0 is raised to 1, since a velocity of 0 would silence the steps.
        r->velocity = eventData1(event) ? eventData1(event) : 1;
        break;
    case MK_POLY_AFTERTOUCH:
        r->velocity = eventData2(event) ? eventData2(event) : 1;
        break;
    case MK_SONG_POSITION:
        // After a jump the old step's notes and countdowns no longer fit the new place, so the
        // grid restarts with an even step.
        stopNotes(ctx);
        r->ticksSinceStep = 0;
        r->lengthCountdown = 0;
        r->swingCountdown = 0;
        r->flags &= uint8_t(~RS_ODD_STEP);
        r->clockPos = uint16_t(songPosition(event) * 6u % div);
        break;
    case MK_CLOCK: {
        bool quantized = noteRepeaterGetQuantizeNoteEnds(p);
        // Counted before this clock's step, so a length of n ends n clocks after its start.
        if (quantized && r->lengthCountdown > 0 && --r->lengthCountdown == 0) stopNotes(ctx);
        if (r->clockPos % div == 0) {
            if (!(r->flags & RS_ODD_STEP)) {
                r->ticksSinceStep = 0;
                // The old step ends before the new one starts; stopping afterwards would cut off
                // the notes just played.
                stopNotes(ctx);
                playStep(ctx, false);
                r->flags |= RS_ODD_STEP;
                r->lengthCountdown = noteRepeaterGetNoteLength(p);
            } else {
                // tick has measured the time since the even step, so swing follows the real tempo:
                // swing 80 after 240 ticks delays by 60.
                uint16_t delay = swingDelay(noteRepeaterGetSwing(p), r->ticksSinceStep);
                if (delay == 0) {
                    stopNotes(ctx);
                    playStep(ctx, true);
                    r->lengthCountdown = noteRepeaterGetNoteLength(p);
                } else {
                    // tick plays this step when the delay has run out, and loads its note length
                    // then.
                    r->swingCountdown = delay;
                }
                // Cleared even while the swung note is still pending, because the next grid point
                // is an even step either way.
                r->flags &= uint8_t(~RS_ODD_STEP);
            }
        }
        // Advanced after the test, so the first clock after a start sees position 0 and plays a
        // step.
        r->clockPos = uint16_t((r->clockPos + 1u) % CLOCK_CYCLE);
        break;
    }
    case MK_START:
        r->clockPos = 0;
        resetSteps(ctx);
        break;
    default:
        break;
    }
    // Forwarded after the notes this event caused, so a clock follows its own step on the way out.
    emitEvent(ctx, event);
    return false;
}

void NoteRepeaterPipe::tick(const PipeContext& ctx, uint32_t time) const {
    RepeaterState* r = stateOf<RepeaterState>(ctx);
    if (!r || !ctx.host || !ctx.pipe) return;
    const pipe_t& p = *ctx.pipe;
    unsigned elapsed = elapsedTicks(time);
    // The running length is handled before the swing. In the other order, a swung note started
    // below would at once lose time that passed before it began. Quantized lengths are counted in
    // clocks by process instead.
    if (!noteRepeaterGetQuantizeNoteEnds(p) && r->lengthCountdown > 0) {
        if (elapsed >= r->lengthCountdown) {
            r->lengthCountdown = 0;
            stopNotes(ctx);
        } else {
            r->lengthCountdown = uint16_t(r->lengthCountdown - elapsed);
        }
    }
    if (r->swingCountdown > 0) {
        if (elapsed >= r->swingCountdown) {
            r->swingCountdown = 0;
            stopNotes(ctx);
            playStep(ctx, true);
            r->lengthCountdown = noteRepeaterGetNoteLength(p);
        } else {
            r->swingCountdown = uint16_t(r->swingCountdown - elapsed);
        }
    }
    unsigned since = r->ticksSinceStep + elapsed;
    // Held at 65535 instead of wrapping, so a long pause cannot pass for a short interval in the
    // swing calculation.
    r->ticksSinceStep = uint16_t(since > 0xFFFF ? 0xFFFF : since);
}

const NoteRepeaterPipe& NoteRepeaterPipe::instance() {
    // One object can serve many pipes, because settings and playing state come in through the
    // context.
    static const NoteRepeaterPipe pipe;
    return pipe;
}

// ---- Arpeggiator ------------------------------------------------------------------

void ArpeggiatorPipe::resetSteps(const PipeContext& ctx) const {
    ArpState* a = stateOf<ArpState>(ctx);
    if (!a) return;
    NoteRepeaterPipe::resetSteps(ctx);
    // Direction and alternation are cleared but AS_RUNNING is kept, and the octave stays where it
    // was.
    a->stepFlags &= AS_RUNNING;
    a->stepPos = 0;
    a->repeatCountdown = 0;
}

void ArpeggiatorPipe::playStep(const PipeContext& ctx, bool accent) const {
    ArpState* a = stateOf<ArpState>(ctx);
    if (!a) return;
    // Counted here for all types, so step, chords and randomNote see 0 when it is time for
    // something new.
    if (a->repeatCountdown > 0) --a->repeatCountdown;
    switch (arpeggiatorGetType(*ctx.pipe)) {
    case ARP_CHORDS:
        chords(ctx, *a, accent);
        break;
    case ARP_RANDOM:
        randomNote(ctx, *a, accent);
        break;
    default:
        step(ctx, *a, accent);
        break;
    }
}

void ArpeggiatorPipe::stopNotes(const PipeContext& ctx) const {
    ArpState* a = stateOf<ArpState>(ctx);
    if (!a || !(a->r.flags & RS_SOUNDING)) return;
    a->r.flags &= uint8_t(~RS_SOUNDING);
    uint8_t type = arpeggiatorGetType(*ctx.pipe);
    // Returning here also keeps lastNote and lastChannel, which randomNote needs to repeat its
    // note. The single-note path below clears lastChannel.
    if (type == ARP_CHORDS || type == ARP_RANDOM) {
        sendNotesResetAll(ctx.transport);
        return;
    }
    if (a->lastChannel == 0) return;
    uint8_t c = uint8_t(a->lastChannel - 1);
    a->lastChannel = 0;
    // A released key's own note-off has ended the note only when it sounded at
    // the key's pitch; an octave-shifted note still needs its note-off.
    if (a->lastNote != a->sourceNote || a->r.held.isHeld(a->sourceNote, c))
        emitEvent(ctx, makeEvent(0x08, uint8_t(0x80 | c), a->lastNote, 0));
}

ArpeggiatorPipe::ArpeggiatorPipe() : NoteRepeaterPipe(ParamTable(kRepeaterParams, kArpeggiatorParams)) {}

// An equal value changes nothing (for the octave range: value - 8 against the
// stored range). Bypass, a new type and a narrower octave range first end
// what they would leave sounding.
void ArpeggiatorPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    // The state may be missing; the parameter is then stored without any notes to end.
    ArpState* a = stateOf<ArpState>(ctx);
    if (index == ARP_OCTAVES) {
        if (value < 0 || value > 15 || value - 8 == arpeggiatorGetOctaveRange(p)) return;
    } else if (getParam(ctx, index) == value) {
        return;
    }
    switch (index) {
    case 0:
        if (value != 0 && !pipeGetBypass(p) && a && ctx.transport) {
            // Must come before the fields are cleared, as stopNotes reads lastNote and lastChannel
            // to send the note-off.
            stopAndReset(ctx);
            a->stepPos = 0;
            a->lastNote = 0;
            a->lastChannel = 0;
            a->repeatCountdown = 0;
            a->octave = 0;
            a->stepFlags = 0;
        }
        break;
    case ARP_TYPE:
        if (value < 0 || value > ARP_ENTIRELY_DOWN_UP) return;
        if (a && ctx.transport) {
            // Done while the old type is still stored. stopNotes chooses its method by the stored
            // type, so it could not end a chord after a change to a single-note type.
            sendNotesResetAll(ctx.transport);
            a->r.flags &= uint8_t(~RS_SOUNDING);
            a->lastChannel = 0;
        }
        break;
    case ARP_OCTAVES:
        if (a) {
            int lo, hi;
            octaveBounds(arpeggiatorGetType(p), value - 8, lo, hi);
            // At octave 2, a new value of 9 means range 1 and pulls the octave down to 1, ending
            // the note first. An octave that still fits leaves the note sounding.
            int o = a->octave < lo ? lo : a->octave > hi ? hi : a->octave;
            if (o != a->octave) {
                stopNotes(ctx);
                a->octave = int8_t(o);
            }
        }
        break;
    default:
        break;
    }
    // Goes past NoteRepeaterPipe::setParam, whose bypass handling has already been done above.
    BasePipe::setParam(ctx, index, value);
}

bool ArpeggiatorPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                   uint32_t word1, uint8_t value) const {
    if (!ctx.pipe) return false;
    int index = mappingParamIndex(word1);
    // The octave range reads back in another form than it is set: the table's
    // compare-then-commit cannot see a change.
    if (index == ARP_OCTAVES) {
        // Controller values 0, 64 and 127 give 1, 8 and 15, which are ranges -7, 0 and 7. The
        // lowest range, -8, can be set directly but not reached from a controller.
        const int v = value * 14 / 127 + 1;
        if (v - 8 == arpeggiatorGetOctaveRange(*ctx.pipe)) return false;
        commitAlways(*this, ctx, index, v);
        return true;
    }
    return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
}

const ArpeggiatorPipe& ArpeggiatorPipe::instance() {
    static const ArpeggiatorPipe pipe;
    return pipe;
}

}  // namespace engine
