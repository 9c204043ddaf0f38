/*
 * Withholds note-offs while the pedal parameter is on, tracking notes as 16-bit words in a ring
 * inside the pipe's state. process() adds a word or raises its key count on note-on, and lowers
 * the count or removes the word on note-off. setParam() and paramWritten() send the withheld
 * note-offs when bypass is set or the pedal goes up; paramWritten() also sets the keep bit by
 * which the sostenuto modes hold notes.
 */
#include "engine/SustainPipe.h"

#include "engine/PipeFields.h"

namespace engine {

namespace {

using SustainRing = StaticRing<138, uint16_t>;
static_assert(fitsPipeState<SustainRing>(), "the sustain ring lives in a state");

SustainRing* ringOf(const PipeContext& ctx) { return ctx.state ? &ctx.state->as<SustainRing>() : nullptr; }

// Sends a note-off for every word the predicate picks and removes it, keeping the order of the rest.
template <class Pred>
void releaseWords(SustainRing& ring, IMidiEventTransport* transport, Pred pick) {
    ring.removeIf([&](uint16_t w) {
        if (!pick(w)) return false;
        if (transport) transport->send(makeEvent(0x08, uint8_t(0x80 | noteentry::channel(w)), noteentry::note(w), 0));
        return true;
    });
}

bool keyUp(uint16_t w) { return noteentry::count(w) == 0; }

void captureAll(SustainRing& ring, bool onlyDown) {
    for (uint16_t i = 0; i < ring.size(); ++i) {
        const uint16_t w = ring.at(i);
        if (!onlyDown || noteentry::count(w) != 0) ring.setAt(i, noteentry::withKeep(w, true));
    }
}

bool isSostenuto(uint8_t mode) { return mode == SUSTAIN_SEMI_SOSTENUTO || mode == SUSTAIN_SOSTENUTO; }

}  // namespace

namespace {

const ParamRule kSustainParams[] = {
    // Only 1 presses and only 0 lifts the pedal.
    {SUSTAIN_PARAM_PEDAL, paramGet<sustainGetPedalOn>,
     [](pipe_t& p, int v) {
         if (v == 1 && !sustainGetPedalOn(p))
             sustainSetPedalOn(p, 1);
         else if (v == 0 && sustainGetPedalOn(p))
             sustainSetPedalOn(p, 0);
     },
     mapSwitch},
    {SUSTAIN_PARAM_MODE, paramGet<sustainGetMode>,
     [](pipe_t& p, int v) {
         if (v >= 0 && v <= 3) sustainSetMode(p, uint8_t(v));
     },
     [](const pipe_t&, uint8_t v) { return v / 32; }},
};

}  // namespace

SustainPipe::SustainPipe() : BasePipe(kSustainParams) {}

const SustainPipe& SustainPipe::instance() {
    static const SustainPipe pipe;
    return pipe;
}

// Bypass lets go of the notes held for released keys.
void SustainPipe::setParam(const PipeContext& ctx, int index, int value) const {
    SustainRing* ring = ringOf(ctx);
    // Must come before the base call, because the test reads the old bypass flag. Words with a key
    // still down stay in the ring, since their own note-offs are yet to arrive.
    if (index == 0 && ctx.pipe && value != 0 && !pipeGetBypass(*ctx.pipe) && ring && ctx.transport)
        releaseWords(*ring, ctx.transport, keyUp);
    BasePipe::setParam(ctx, index, value);
}

// The pedal going down captures what sostenuto keeps; going up releases what
// it held. A sostenuto mode captures the keys down when it is chosen.
void SustainPipe::paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const {
    SustainRing* ring = ringOf(ctx);
    const pipe_t& p = *ctx.pipe;
    if (!ring) return;
    if (index == SUSTAIN_PARAM_MODE) {
        // Words with the key already up are captured too: in a sostenuto mode, lifting the pedal
        // releases captured words only, so a note held under mode 0 would otherwise stay on.
        if (value >= 0 && value <= 3 && isSostenuto(uint8_t(value))) captureAll(*ring, false);
        return;
    }
    const bool was = sustainGetPedalOn(before), is = sustainGetPedalOn(p);
    if (is && !was && isSostenuto(sustainGetMode(p))) {
        captureAll(*ring, true);
    } else if (was && !is && pipeIsActive(p) && ctx.transport) {
        const bool sostenuto = isSostenuto(sustainGetMode(p));
        releaseWords(*ring, ctx.transport,
                     [sostenuto](uint16_t w) { return keyUp(w) && (!sostenuto || noteentry::keep(w)); });
    }
}

bool SustainPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    SustainRing* ring = ringOf(ctx);
    const MessageKind kind = eventKind(e);
    if (!ring || (kind != MK_NOTE_ON && kind != MK_NOTE_OFF)) {
        emitEvent(ctx, e);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    // An inactive pipe still runs the bookkeeping below, so the counts go on following the keys,
    // but it withholds no note-off.
    const bool active = pipeIsActive(p);
    const bool pedal = sustainGetPedalOn(p);
    const uint8_t mode = sustainGetMode(p);
    const uint8_t note = eventData1(e) & 0x7F, channel = eventStatus(e) & 0x0F;
    auto sameKey = [note, channel](uint16_t w) { return noteentry::sameKey(w, channel, note); };

    if (kind == MK_NOTE_ON) {
        // A new chord starts when no tracked key is down. With C, E and G held by the pedal,
        // playing F first sends three note-offs; adding A while F is down sends none.
        if (mode == SUSTAIN_CHORD && pedal && ring->findFirst([](uint16_t w) { return !keyUp(w); }) < 0 && active)
            releaseWords(*ring, ctx.transport, keyUp);
        // The note still sounds (held or doubled): end it before striking it again.
        const midi_event_t restrikeOff = (e & ~midi_event_t(0x0001)) & ~midi_event_t(0x1000);
        const int pos = ring->findFirst([&](uint16_t w) { return sameKey(w) && noteentry::count(w) < 15; });
        if (pos >= 0) {
            const uint16_t w = ring->get(uint16_t(pos));
            ring->set(uint16_t(pos), noteentry::withCount(w, noteentry::count(w) + 1u));
            // Semi-sostenuto gives up the capture of a key that is struck again, so its last
            // release ends the note. Full sostenuto leaves the flag set.
            if (mode == SUSTAIN_SEMI_SOSTENUTO) {
                for (uint16_t i = 0; i < ring->size(); ++i)
                    if (sameKey(ring->at(i))) ring->setAt(i, noteentry::withKeep(ring->at(i), false));
            }
            emitEvent(ctx, restrikeOff);
            emitEvent(ctx, e);
            return false;
        }
        const bool atLimit = ring->findFirst(sameKey) >= 0;  // only words at the count limit remain
        // If the ring refuses the word, the note-on is swallowed, so no untracked note starts to
        // sound.
        if (!ring->pushBack(noteentry::make(channel, note, 1))) return false;
        if (atLimit) emitEvent(ctx, restrikeOff);
        emitEvent(ctx, e);
        return false;
    }

    const bool pedalHolds = active && pedal && (mode == SUSTAIN_ALL || mode == SUSTAIN_CHORD);
    bool matched = false, stayed = false;
    ring->removeIf([&](uint16_t w) {
        if (!sameKey(w)) return false;
        matched = true;
        const uint8_t count = noteentry::count(w);
        if (count > 1) {
            stayed = true;
            return false;
        }
        if (noteentry::keep(w) || pedalHolds) {
            stayed = true;
            return false;
        }
        return true;
    });
    // Lower the key counts of the words that stayed.
    for (uint16_t i = 0; i < ring->size(); ++i) {
        // The removeIf callback gets its words by value, hence this second pass. The zero test
        // stops a key-up word from wrapping.
        const uint16_t w = ring->at(i);
        if (sameKey(w) && noteentry::count(w) > 0) ring->setAt(i, noteentry::withCount(w, noteentry::count(w) - 1u));
    }
    // Pedal down in mode 0, count 1: the word stays, drops to 0 and the note-off is withheld.
    // Pedal up, count 2: the word stays as well, but the note-off goes out. A note-off that
    // matches no word passes.
    if (!matched || !stayed || !(active && pedal)) emitEvent(ctx, e);
    return false;
}

}  // namespace engine
