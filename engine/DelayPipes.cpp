/*
 * Two timed note pipes that keep their notes in rings inside the pipe state. The delay pipe turns
 * each played note into a line of echoes, and the note length pipe ends notes after a set time or
 * plays them at key release. Incoming events fill and change the rings, and a regular pass over
 * them sends what has come due. That pass runs on MIDI clocks when the pipe is synced and from
 * tick() otherwise. Times are 16-bit and wrap, so ages are taken as unsigned differences.
 */
#include "engine/DelayPipes.h"

#include "engine/PipeFields.h"
#include "engine/TimedPipeSupport.h"

namespace engine {

using namespace timed;

namespace {

using LineRing = StaticRing<34, EchoLine>;

// The low four bits of flags hold the channel, which is why flags are changed by setting or
// clearing single bits and not overwritten.
uint8_t lineChannel(const EchoLine& l) { return l.flags & 0x0F; }
midi_event_t lineNoteOff(uint8_t channel, uint8_t note) {
    return ownEvent(0x08, uint8_t(0x80 | (channel & 0x0F)), uint8_t(note & 0x7F), 0);
}

// The alive line of the pitch with the greatest start, -1 when none.
int newestOf(const LineRing& ring, uint8_t note, uint8_t channel) {
    int best = -1;
    uint16_t bestStart = 0;
    for (uint16_t p = ring.head(); p != ring.tail(); p = LineRing::nextPos(p)) {
        EchoLine l = ring.get(p);
        if (l.note != note || lineChannel(l) != channel) continue;
        // On equal starts the line nearer the tail wins, so a note played at the very moment of an
        // echo counts as the newer one.
        if (best < 0 || l.start >= bestStart) {
            best = p;
            bestStart = l.start;
        }
    }
    return best;
}

// A position of -1, meaning no line, counts as not taken over.
bool takenOver(const LineRing& ring, int pos) { return pos >= 0 && (ring.get(uint16_t(pos)).flags & EL_TAKEN_OVER); }

// The work of one call on the lines of one pipe. The time is fixed at construction, in clocks or
// host time as the sync setting says, and process() sets it anew after counting a clock.
struct DelayRun {
    const PipeContext& ctx;
    DelayState& s;
    const pipe_t& p;
    uint16_t now;

    LineRing& ring() { return s.lines; }

    // Only the newest line of a pitch ends its sounding note.
    void endNote(uint16_t pos) {
        EchoLine l = ring().get(pos);
        if (newestOf(ring(), l.note, lineChannel(l)) == int(pos) && (l.flags & EL_SOUNDING) &&
            !(l.flags & EL_TAKEN_OVER))
            emitEvent(ctx, lineNoteOff(lineChannel(l), l.note));
        l.flags &= uint8_t(~EL_SOUNDING);
        ring().set(pos, l);
    }

    // True when the newest line of the pitch is not taken over afterwards.
    bool releaseKey(uint8_t note, uint8_t channel, bool forNoteOff) {
        int pos = ring().findLast(
            [&](const EchoLine& l) { return l.note == note && lineChannel(l) == channel && l.held == 0; });
        bool fromKey = pos >= 0;
        if (!fromKey) pos = newestOf(ring(), note, channel);
        if (pos < 0) {
            emitEvent(ctx, lineNoteOff(channel, note));
            return true;
        }
        EchoLine l = ring().get(uint16_t(pos));
        if (forNoteOff) l.flags &= uint8_t(~EL_TAKEN_OVER);
        if (fromKey) {
            uint16_t held = uint16_t(now - l.start);
            // 0 is reserved for a key still down, so a release in the same time unit counts as 1.
            // With a start of 65530 and now at 4 the difference wraps to 10.
            l.held = held == 0 ? 1 : held;
            l.flags &= uint8_t(~EL_KEY_HELD);
        }
        ring().set(uint16_t(pos), l);
        endNote(uint16_t(pos));
        return !takenOver(ring(), newestOf(ring(), note, channel));
    }

    // Lines with a held or taken-over key get no note-off here: the player's own release sends it
    // later, as releaseKey() then finds no line.
    void releaseAll() {
        for (uint16_t q = ring().head(); q != ring().tail(); q = LineRing::nextPos(q)) {
            EchoLine l = ring().get(q);
            if ((l.flags & EL_SOUNDING) && !(l.flags & (EL_KEY_HELD | EL_TAKEN_OVER)))
                emitEvent(ctx, lineNoteOff(lineChannel(l), l.note));
        }
        ring().clear();
    }

    // One echo of the line at pos; true when the line is finished.
    bool echo(uint16_t pos) {
        EchoLine l = ring().get(pos);
        uint8_t ch = lineChannel(l);
        int newest = newestOf(ring(), l.note, ch);
        // A key pressed again on this pitch has its own line. The old line gives way without a
        // note-off, which would cut the note being played.
        if (newest >= 0 && newest != int(pos) && (ring().get(uint16_t(newest)).flags & EL_KEY_HELD)) return true;
        if (l.repetitionsLeft == 0) {
            endNote(pos);
            return true;
        }
        if (!delayGetInfinite(p)) {
            uint8_t left = uint8_t(l.repetitionsLeft - 1);
            // The cap lets a lowered setting reach lines under way: with 6 left and the setting
            // now 3, the line goes on with 3 and not 5. Infinite lines skip the countdown.
            l.repetitionsLeft = left < delayGetRepetitions(p) ? left : delayGetRepetitions(p);
        }
        // Feedback 128 keeps the level, less fades and more grows up to the cap of 127. A velocity
        // of 100 with feedback 64 becomes 50.
        unsigned v = unsigned(l.velocity) * delayGetFeedback(p) >> 7;
        l.velocity = uint8_t(v > 127 ? 127 : v);
        // Stored before the calls below, because endNote() and releaseKey() read the line from the
        // ring again and write it back.
        ring().set(pos, l);
        if (l.velocity == 0) {
            endNote(pos);
            return true;
        }
        uint8_t dryWet = delayGetDryWet(p);
        // Below 127 the wet level is scaled, so 64 turns a velocity of 100 into 50. The line keeps
        // the unscaled velocity, so the mix does not fade the echoes a second time.
        uint8_t wet = dryWet < 127 ? uint8_t(unsigned(l.velocity) * dryWet >> 7) : l.velocity;
        uint8_t oldNote = l.note;
        if (releaseKey(oldNote, ch, false)) {
            // releaseKey() may have changed the flags and held time of this line, so the copy is
            // read anew.
            l = ring().get(pos);
            int moved = int(l.note) + delayGetPitchShift(p);
            if (wet != 0 && moved >= 0 && moved <= 127) {
                l.note = uint8_t(moved);
                emitEvent(ctx, ownEvent(0x09, uint8_t(0x90 | ch), l.note, wet));
                l.flags |= EL_SOUNDING;
            } else {
                // An echo that is silent or shifted outside 0-127 is not sent, and the line ends
                // when it next comes due.
                l.repetitionsLeft = 0;
            }
        } else {
            // The player holds this pitch with overdub off, so the echo is counted but not sent,
            // and the played note goes on.
            l = ring().get(pos);
            if (wet != 0) l.flags |= EL_SOUNDING;
        }
        // This line is about to become the newest of its pitch. The taken-over mark has to move
        // with it, since releaseKey() and endNote() look for it on the newest line.
        if (newest >= 0 && newest != int(pos) && takenOver(ring(), newest)) {
            EchoLine other = ring().get(uint16_t(newest));
            other.flags &= uint8_t(~EL_TAKEN_OVER);
            ring().set(uint16_t(newest), other);
            l.flags |= EL_TAKEN_OVER;
        }
        // The next echo is measured from here, so the delay time is the gap between two echoes and
        // not the distance from the key press.
        l.start = now;
        ring().set(pos, l);
        return false;
    }

    void schedule() {
        uint16_t delayTime = delayGetDelayTime(p);
        if (delayTime == 0) return;  // lines echo only with a delay
        uint16_t q = ring().head();
        while (q != ring().tail()) {
            EchoLine l = ring().get(q);
            uint16_t d = uint16_t(now - l.start);
            if (d >= delayTime) {
                if (echo(q)) {
                    // The loop looks at the same position again after a removal, so the line that
                    // follows is not skipped.
                    ring().removeAt(q);
                    continue;
                }
            } else if ((delayGetFixedLength(p) && d >= delayGetNoteLength(p)) || (l.held != 0 && d >= l.held)) {
                endNote(q);
            }
            q = LineRing::nextPos(q);
        }
    }

    void noteOn(midi_event_t e) {
        uint8_t note = eventData1(e) & 0x7F, ch = eventStatus(e) & 0x0F, v = eventData2(e);
        uint8_t dryWet = delayGetDryWet(p);
        // Up to 127 the played note keeps its velocity; above that it fades. At 191 a velocity of
        // 100 gives 100 * 64 >> 7 = 50, and at 255 it gives 0.
        uint8_t dry = dryWet <= 127 ? v : uint8_t(unsigned(v) * (255u - dryWet) >> 7);
        if (delayGetDelayTime(p) != 0) {
            if (delayGetOverdub(p)) {
                // Room is made by giving up the oldest line. Its note-off goes out now because no
                // line is left to send it.
                if (ring().isFull()) {
                    EchoLine old;
                    ring().popFront(&old);
                    if (old.flags & (EL_SOUNDING | EL_KEY_HELD))
                        emitEvent(ctx, lineNoteOff(lineChannel(old), old.note));
                }
                // A held time of 0 marks the key as down. The line is marked as sounding only if
                // the dry note is sent. An infinite line gets a count of 1, which echo() does not
                // lower.
                EchoLine l{now,  0,
                           note, uint8_t(ch | EL_KEY_HELD | (dry ? EL_SOUNDING : 0)),
                           v,    uint8_t(delayGetInfinite(p) ? 1 : delayGetRepetitions(p))};
                ring().pushBack(l);
            } else {
                // Without overdub a played note starts no echoes of its own. It takes over the
                // newest line of its pitch, so that echoes neither cut nor repeat it until the key
                // is released.
                int newest = newestOf(ring(), note, ch);
                if (newest >= 0) {
                    EchoLine l = ring().get(uint16_t(newest));
                    l.flags |= EL_SOUNDING | EL_TAKEN_OVER;
                    ring().set(uint16_t(newest), l);
                }
            }
            if (dry) emitEvent(ctx, eventWithByte(e, 3, dry));
            return;
        }
        // No delay time: the whole line of echoes goes out at once.
        if (dry) emitEvent(ctx, eventWithByte(e, 3, dry));
        unsigned reps = delayGetRepetitions(p);
        if (reps == 0) return;
        // Clearing the low three bits turns the note-on code 0x09 into the note-off code 0x08 and
        // keeps the upper bits.
        uint8_t offByte = uint8_t(eventByte(e, 0) & ~0x07);
        emitEvent(ctx, makeEvent(offByte, uint8_t(0x80 | ch), note, 0));
        int n = note;
        unsigned c = v;
        for (unsigned i = 0; i < reps; ++i) {
            n += delayGetPitchShift(p);
            // Shift and feedback add up from echo to echo, so the first one out of range ends the
            // series: note 100 with a shift of 12 gives 112 and 124, then 136 stops it.
            if (n < 0 || n > 127) break;
            c = c * delayGetFeedback(p) >> 7;
            if (c > 127) c = 127;
            if (c == 0) break;
            uint8_t sent = dryWet < 127 ? uint8_t(c * dryWet >> 7) : uint8_t(c);
            if (sent == 0) continue;
            emitEvent(ctx, makeEvent(eventByte(e, 0), uint8_t(0x90 | ch), uint8_t(n), sent));
            emitEvent(ctx, makeEvent(offByte, uint8_t(0x80 | ch), uint8_t(n), 0));
        }
    }

    // A notes-reset lets go of the keys of its channel (or of all).
    void releaseKeys(uint8_t channel) {
        for (uint16_t q = ring().head(); q != ring().tail(); q = LineRing::nextPos(q)) {
            EchoLine l = ring().get(q);
            if (l.held != 0 || (channel != 0xFF && lineChannel(l) != channel)) continue;
            l.flags &= uint8_t(~(EL_TAKEN_OVER | EL_KEY_HELD));
            uint16_t held = uint16_t(now - l.start);
            l.held = held == 0 ? 1 : held;
            ring().set(q, l);
        }
    }
};

uint16_t delayNow(const PipeContext& ctx, const DelayState& s) {
    if (delayGetSync(*ctx.pipe)) return s.clockCount;
    return ctx.host ? ctx.host->now() : 0;
}

void releaseAllLines(const PipeContext& ctx) {
    DelayState* s = stateOf<DelayState>(ctx);
    if (!s || !ctx.transport) return;
    DelayRun run{ctx, *s, *ctx.pipe, delayNow(ctx, *s)};
    run.releaseAll();
}

}  // namespace

namespace {

// Spreads 0-127 over 0-255 with both ends exact: 1 gives 3, 64 gives 129 and 127 gives 255.
int mapLevel(const pipe_t&, uint8_t v) { return (v * 255 + 126) / 127; }

// Each row ties a parameter index to its getter, its setter and a function that turns a 7-bit
// value into the parameter's own range. Time and length read the sync setting first, because the
// same input means a clock division or a span of host time. Repetitions rise with the square of
// the input, for finer steps at the low end: 64 gives 64 and 127 gives 255. The pitch shift is
// centred, so 64 means none.
const ParamRule kDelayParams[] = {
    {DL_TIME, paramGet<delayGetDelayTime>, paramSet<delaySetDelayTime>,
     [](const pipe_t& p, uint8_t v) { return delayGetSync(p) ? int(syncDivision(v)) : int(squareMap(v, 12496, 4)); }},
    {DL_LENGTH, paramGet<delayGetNoteLength>, paramSet<delaySetNoteLength>,
     [](const pipe_t& p, uint8_t v) { return delayGetSync(p) ? int(syncDivision(v)) : int(squareMap(v, 12496, 4)); }},
    {DL_REPETITIONS, paramGet<delayGetRepetitions>, paramSet<delaySetRepetitions>,
     [](const pipe_t&, uint8_t v) { return (v * v * 255 + 126) / 16129; }},
    {DL_FEEDBACK, paramGet<delayGetFeedback>, paramSet<delaySetFeedback>, mapLevel},
    {DL_DRY_WET, paramGet<delayGetDryWet>, paramSet<delaySetDryWet>, mapLevel},
    {DL_INFINITE, paramGet<delayGetInfinite>, paramSet<delaySetInfinite>, mapSwitch},
    // A new time unit starts from its own default time and length.
    {DL_SYNC, paramGet<delayGetSync>,
     [](pipe_t& p, int v) {
         // Synced times count MIDI clocks, 24 to the quarter note; the other two defaults are in
         // units of the host's now().
         delaySetDelayTime(p, v != 0 ? 24 : 781);
         delaySetNoteLength(p, v != 0 ? 24 : 312);
         delaySetSync(p, v != 0);
     },
     mapSwitch},
    {DL_FIXED_LENGTH, paramGet<delayGetFixedLength>, paramSet<delaySetFixedLength>, mapSwitch},
    {DL_OVERDUB, paramGet<delayGetOverdub>, paramSet<delaySetOverdub>, mapSwitch},
    {DL_PITCH_SHIFT, paramGet<delayGetPitchShift>, paramSet<delaySetPitchShift>,
     [](const pipe_t&, uint8_t v) { return int(v) - 64; }},
};

}  // namespace

DelayPipe::DelayPipe() : BasePipe(kDelayParams) {}

// An equal value changes nothing. Bypass, a time of 0 and a new time unit end
// the lines under way first, by the record they were started with.
void DelayPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe || getParam(ctx, index) == value) return;
    // This must come before the write. With a time of 0 schedule() returns at once and would leave
    // notes sounding, a bypassed pipe only forwards events, and after a change of unit the stored
    // starts no longer compare with the current time.
    if ((index == 0 && value != 0 && !pipeGetBypass(*ctx.pipe)) || (index == DL_TIME && value == 0) || index == DL_SYNC)
        releaseAllLines(ctx);
    BasePipe::setParam(ctx, index, value);
}

bool DelayPipe::process(const PipeContext& ctx, midi_event_t event) const {
    DelayState* s = stateOf<DelayState>(ctx);
    // Without state or host, or when inactive, the pipe is transparent.
    if (!s || !ctx.host || !isActive(ctx)) {
        emitEvent(ctx, event);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    DelayRun run{ctx, *s, p, delayNow(ctx, *s)};
    switch (eventKind(event)) {
    case MK_NOTE_ON:
        run.noteOn(event);
        return false;
    case MK_NOTE_OFF:
        // The incoming note-off is not forwarded; releaseKey() decides whether one is due.
        run.releaseKey(eventData1(event) & 0x7F, eventStatus(event) & 0x0F, true);
        return false;
    case MK_CLOCK:
        if (delayGetSync(p)) {
            ++s->clockCount;
            s->lastClock = ctx.host->now();
            // The run was built with the count before this clock, so its time is brought up to
            // date before anything is scheduled. The echoes go out ahead of the clock event
            // itself.
            run.now = s->clockCount;
            run.schedule();
        }
        break;
    case MK_STOP:
        run.releaseAll();
        break;
    default: {
        uint8_t channel = 0;
        if (isNotesResetEvent(event, &channel)) run.releaseKeys(channel);
        if (eventByte(event, 0) == 0) return false;  // engine-internal words end here
        break;
    }
    }
    emitEvent(ctx, event);
    return false;
}

void DelayPipe::tick(const PipeContext& ctx, uint32_t) const {
    DelayState* s = stateOf<DelayState>(ctx);
    if (!s || !ctx.host || !ctx.pipe) return;
    uint16_t now = ctx.host->now();
    if (!delayGetSync(*ctx.pipe)) {
        DelayRun run{ctx, *s, *ctx.pipe, now};
        run.schedule();
        return;
    }
    // In sync mode only clocks move the lines, so a clock that stops without a stop message would
    // leave echoes sounding. Setting lastClock afterwards keeps this from running again at each
    // tick.
    if (uint16_t(now - s->lastClock) > 3124) {
        DelayRun run{ctx, *s, *ctx.pipe, s->clockCount};
        run.releaseAll();
        s->lastClock = now;
    }
}

const DelayPipe& DelayPipe::instance() {
    static const DelayPipe pipe;
    return pipe;
}

// ---- Note length ------------------------------------------------------------------

namespace {

using EntryRing = StaticRing<45, LengthEntry>;

midi_event_t entryNoteOff(const LengthEntry& e, uint8_t velocity) {
    return ownEvent(0x08, uint8_t(0x80 | (e.channel & 0x0F)), uint8_t(e.note & 0x7F), uint8_t(velocity & 0x7F));
}

// Ends the entry's note: its velocity, or 0 while the key is held.
void endEntry(const PipeContext& ctx, const LengthEntry& e) {
    emitEvent(ctx, entryNoteOff(e, (e.flags & LE_KEY_HELD) ? 0 : e.velocity));
}

// Ends everything through a notes reset on the transport and not entry by entry. Without a
// transport the entries are kept.
void purge(const PipeContext& ctx) {
    NoteLengthState* s = stateOf<NoteLengthState>(ctx);
    if (!s || !ctx.transport) return;
    sendNotesResetAll(ctx.transport);
    s->entries.clear();
}

void sweep(const PipeContext& ctx, NoteLengthState& s, uint16_t now) {
    const pipe_t& p = *ctx.pipe;
    // The gate runs from 0 to 255, with 255 for twice the length: at a length of 24, gate 64 gives
    // 12, 128 gives 24 and 255 gives 48.
    unsigned gate = unsigned(noteLengthGetGate(p)) * 2u * noteLengthGetLength(p) / 255u;
    EntryRing& ring = s.entries;
    uint16_t q = ring.head();
    while (q != ring.tail()) {
        LengthEntry e = ring.get(q);
        if ((e.flags & LE_SOUNDING) && uint16_t(now - e.start) >= gate) {
            emitEvent(ctx, entryNoteOff(e, e.velocity));
            if (!(e.flags & LE_KEY_HELD)) {
                ring.removeAt(q);
                continue;
            }
            // The entry outlives its note while the key is down, so that the coming note-off can
            // be recognized and swallowed.
            e.flags = uint8_t((e.flags & ~LE_SOUNDING) | LE_ENDED);
            ring.set(q, e);
        }
        q = EntryRing::nextPos(q);
    }
}

// A new entry at the back; a full ring gives up its oldest first.
uint16_t appendEntry(const PipeContext& ctx, EntryRing& ring, uint8_t note, uint8_t channel) {
    if (ring.isFull()) {
        LengthEntry old;
        ring.popFront(&old);
        if (old.flags & LE_SOUNDING) emitEvent(ctx, entryNoteOff(old, 0));
    }
    // Read after the oldest entry has been popped and before the push, so it is the position the
    // new entry gets.
    uint16_t at = ring.tail();
    ring.pushBack(LengthEntry{0, note, 0, channel, 0});
    return at;
}

int oldestEntry(const EntryRing& ring, uint8_t note, uint8_t channel) {
    return ring.findFirst([&](const LengthEntry& e) { return e.note == note && e.channel == channel; });
}

}  // namespace

namespace {

const ParamRule kNoteLengthParams[] = {
    {NL_LENGTH, paramGet<noteLengthGetLength>, paramSet<noteLengthSetLength>,
     [](const pipe_t& p, uint8_t v) {
         return noteLengthGetSync(p) ? int(syncDivision(v)) : int(squareMap(v, 3999, 1));
     }},
    {NL_GATE, paramGet<noteLengthGetGate>, paramSet<noteLengthSetGate>,
     [](const pipe_t&, uint8_t v) { return (v * 255 + 126) / 127; }},
    {NL_TRIGGER, paramGet<noteLengthGetTrigger>, [](pipe_t& p, int v) { noteLengthSetTrigger(p, v != 0 ? 1 : 0); },
     mapSwitch},
    // A new time unit starts from its own default length.
    {NL_SYNC, paramGet<noteLengthGetSync>,
     [](pipe_t& p, int v) {
         // 24 clocks are a quarter note; unsynced lengths are in milliseconds.
         noteLengthSetLength(p, v != 0 ? 24 : 250);
         noteLengthSetSync(p, v != 0);
     },
     mapSwitch},
    {NL_DECAY, paramGet<noteLengthGetDecay>, paramSet<noteLengthSetDecay>,
     [](const pipe_t&, uint8_t v) { return int(squareMap(v, 59999, 1)); }},
};

}  // namespace

NoteLengthPipe::NoteLengthPipe() : BasePipe(kNoteLengthParams) {}

// An equal value changes nothing. Bypass, another trigger and a new time unit
// end the notes under way first.
void NoteLengthPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe || getParam(ctx, index) == value) return;
    // The two trigger modes use start and velocity differently, and a new unit makes stored starts
    // meaningless, so no entry may survive either change.
    if ((index == 0 && value != 0 && !pipeGetBypass(*ctx.pipe)) || index == NL_TRIGGER || index == NL_SYNC) purge(ctx);
    BasePipe::setParam(ctx, index, value);
}

bool NoteLengthPipe::process(const PipeContext& ctx, midi_event_t event) const {
    NoteLengthState* s = stateOf<NoteLengthState>(ctx);
    if (!s || !ctx.host || !isActive(ctx)) {
        emitEvent(ctx, event);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    bool synced = noteLengthGetSync(p);
    bool atRelease = noteLengthGetTrigger(p) != 0;
    uint16_t nowMs = ctx.host->nowMs();
    uint16_t now = synced ? s->clockCount : nowMs;
    EntryRing& ring = s->entries;
    if (isNotesResetEvent(event)) return false;
    // Controller 123 is All Notes Off. The receiver silences the channel, so its entries are
    // forgotten without note-offs of their own.
    if (isControlChange(event) && eventData1(event) == 123) {
        uint8_t ch = eventStatus(event) & 0x0F;
        ring.removeIf([ch](const LengthEntry& e) { return e.channel == ch; });
        emitEvent(ctx, event);
        return false;
    }
    uint8_t note = eventData1(event) & 0x7F, ch = eventStatus(event) & 0x0F;
    switch (eventKind(event)) {
    case MK_NOTE_ON: {
        int old = oldestEntry(ring, note, ch);
        if (!atRelease) {
            // A pitch struck again while it sounds is ended first, and its new entry goes to the
            // back. An entry that has already ended is reused in place.
            if (old >= 0 && (ring.get(uint16_t(old)).flags & LE_SOUNDING)) {
                endEntry(ctx, ring.get(uint16_t(old)));
                ring.removeAt(uint16_t(old));
                old = -1;
            }
            uint16_t at = old >= 0 ? uint16_t(old) : appendEntry(ctx, ring, note, ch);
            // The velocity stays 0 until the key is released, so a note that runs out earlier ends
            // with release velocity 0.
            ring.set(at, LengthEntry{now, note, 0, ch, uint8_t(LE_KEY_HELD | LE_SOUNDING)});
            emitEvent(ctx, event);
            return false;
        }
        uint16_t at = old >= 0 ? uint16_t(old) : appendEntry(ctx, ring, note, ch);
        LengthEntry e = ring.get(at);
        e.flags |= LE_KEY_HELD;
        // In this mode the key press is silent and only starts the measurement. The hold is timed
        // in milliseconds even when the length is synced.
        e.start = nowMs;
        e.velocity = eventData2(event);
        e.note = note;
        e.channel = ch;
        ring.set(at, e);
        return false;
    }
    case MK_NOTE_OFF: {
        int pos = oldestEntry(ring, note, ch);
        // Without an entry, for example after a purge, the note-off is passed on as it came.
        if (pos < 0) break;
        LengthEntry e = ring.get(uint16_t(pos));
        if (!atRelease) {
            // The length ran out before the key came up, so the note-off has already been sent.
            // Otherwise the release velocity is kept and sweep() sends the note-off when the gate
            // time is over.
            if (e.flags & LE_ENDED) {
                ring.removeAt(uint16_t(pos));
            } else {
                e.velocity = eventData2(event);
                e.flags &= uint8_t(~LE_KEY_HELD);
                ring.set(uint16_t(pos), e);
            }
            return false;
        }
        uint16_t decay = noteLengthGetDecay(p);
        uint16_t h = uint16_t(nowMs - e.start);
        // A decay of 0 plays nothing rather than dividing by it.
        unsigned played = h < decay ? unsigned(decay - h) * e.velocity / decay : 0;
        // A previous note of the pitch must end before the new one starts, or its note-off would
        // cut the new note.
        if (e.flags & LE_SOUNDING) endEntry(ctx, e);
        if (played == 0) {
            ring.removeAt(uint16_t(pos));
            return false;
        }
        emitEvent(ctx, ownEvent(0x09, uint8_t(0x90 | ch), note, uint8_t(played)));
        // From here the entry describes the sounding note: the key is up, velocity now holds the
        // release velocity for the note-off, and start is in the unit sweep() compares with.
        e.flags = LE_SOUNDING;
        e.velocity = eventData2(event);
        e.start = now;
        ring.set(uint16_t(pos), e);
        return false;
    }
    case MK_CLOCK:
        if (synced) {
            ++s->clockCount;
            s->lastClock = nowMs;
            sweep(ctx, *s, s->clockCount);
        }
        break;
    default:
        break;
    }
    emitEvent(ctx, event);
    return false;
}

void NoteLengthPipe::tick(const PipeContext& ctx, uint32_t) const {
    NoteLengthState* s = stateOf<NoteLengthState>(ctx);
    if (!s || !ctx.host || !ctx.pipe) return;
    uint16_t nowMs = ctx.host->nowMs();
    // At most one pass per millisecond, however often tick() is called.
    if (nowMs == s->lastTick) return;
    s->lastTick = nowMs;
    if (noteLengthGetSync(*ctx.pipe)) {
        // After a second without a clock nothing would end the synced notes, so they are purged.
        // Resetting lastClock starts the next second of waiting.
        if (uint16_t(nowMs - s->lastClock) >= 1000) {
            if (!s->entries.isEmpty()) purge(ctx);
            s->lastClock = nowMs;
        }
        return;
    }
    sweep(ctx, *s, nowMs);
}

const NoteLengthPipe& NoteLengthPipe::instance() {
    static const NoteLengthPipe pipe;
    return pipe;
}

}  // namespace engine
