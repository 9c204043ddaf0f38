/*
 * Implements two records of held notes: a ring of packed entries with hold counts and keep flags,
 * and a bit table with one word per note. In the ring, noteOn raises counts and noteOff lowers
 * them; an entry left at count 0 can be raised again or removed by flushReleased. The table's
 * searches treat its 128 words as one line of 2048 positions, which its iterators step along.
 */
#include "engine/PipeState.h"

#include "engine/IPipe.h"

namespace engine {

int NoteEntryRing::noteOn(uint8_t channel, uint8_t note) {
    bool metFull = false;
    for (uint16_t p = head(); p != tail(); p = nextPos(p)) {
        const uint16_t e = get(p);
        if (!noteentry::sameKey(e, channel, note)) continue;
        if (noteentry::count(e) < 15) {
            set(p, noteentry::withCount(e, noteentry::count(e) + 1u));
            return NOTE_ALREADY_HELD;
        }
        metFull = true;
    }
    // Reached when no entry matches or each match stands at 15, the most four bits hold. A
    // sixteenth note-on without a release opens a second entry with count 1 and still reports
    // NOTE_ALREADY_HELD.
    if (!pushBack(noteentry::make(channel, note, 1))) return NOTE_RING_FULL;
    return metFull ? NOTE_ALREADY_HELD : NOTE_NEW;
}

int NoteEntryRing::noteOff(uint8_t channel, uint8_t note, bool drop) {
    // The loop uses the raw positions, and would never reach a writePos outside the ring.
    fix();
    bool matched = false;
    bool allRemoved = true;
    uint16_t out = readPos;
    for (uint16_t p = readPos; p != writePos; p = nextPos(p)) {
        uint16_t e = get(p);
        if (noteentry::sameKey(e, channel, note)) {
            matched = true;
            const uint8_t c = noteentry::count(e);
            if (c == 1 && drop && !noteentry::keep(e)) continue;  // removed
            allRemoved = false;
            // An entry at 0 is left alone: withCount masks to four bits, so 0 - 1 would become 15.
            if (c >= 1) e = noteentry::withCount(e, c - 1u);
        }
        set(out, e);
        out = nextPos(out);
    }
    writePos = out;
    if (!matched) return NOTE_OFF_UNKNOWN;
    return allRemoved ? NOTE_OFF_REMOVED : NOTE_OFF_KEPT;
}

void NoteEntryRing::keepAll(bool onlyCounted) {
    for (uint16_t p = head(); p != tail(); p = nextPos(p)) {
        const uint16_t e = get(p);
        if (!onlyCounted || noteentry::count(e) > 0) set(p, noteentry::withKeep(e, true));
    }
}

// Clears only the flag. A released entry stays in the ring, and flushReleased then skips it when
// flaggedOnly is set.
void NoteEntryRing::unkeep(uint8_t channel, uint8_t note) {
    for (uint16_t p = head(); p != tail(); p = nextPos(p)) {
        const uint16_t e = get(p);
        if (noteentry::sameKey(e, channel, note)) set(p, noteentry::withKeep(e, false));
    }
}

unsigned NoteEntryRing::countHeld() const {
    unsigned n = 0;
    for (uint16_t p = head(); p != tail(); p = nextPos(p))
        if (noteentry::count(get(p)) > 0) ++n;
    return n;
}

unsigned NoteEntryRing::flushReleased(IMidiEventTransport* transport, bool flaggedOnly) {
    return removeIf([&](uint16_t e) {
        if (noteentry::count(e) != 0 || (flaggedOnly && !noteentry::keep(e))) return false;
        // Runs inside removeIf, before writePos is updated, so send must not change this ring.
        // With a null transport the entries go without a note-off.
        if (transport) transport->send(noteOffEvent(noteentry::channel(e), noteentry::note(e)));
        return true;
    });
}

uint16_t HeldNoteTable::channelsHeld() const {
    uint16_t m = 0;
    for (uint16_t w : words) m = uint16_t(m | w);
    return m;
}

unsigned HeldNoteTable::releaseChannels(uint16_t mask) {
    unsigned cleared = 0;
    for (uint16_t& w : words) {
        cleared += popCount16(uint16_t(w & mask));
        w = uint16_t(w & ~mask);
    }
    return cleared;
}

unsigned HeldNoteTable::heldCount() const {
    unsigned n = 0;
    for (uint16_t w : words) n += popCount16(w);
    return n;
}

uint16_t HeldNoteTable::nextFrom(unsigned pos) const {
    for (unsigned n = pos >> 4; n < 128; ++n) {
        unsigned w = words[n];
        // Only the starting word is masked. For pos 37, note 2 on channel 5, this drops bits 0-4.
        if (n == (pos >> 4)) w &= ~((1u << (pos & 15)) - 1);
        if (w) return uint16_t(n * 16 + unsigned(__builtin_ctz(w)));
    }
    return END;
}

uint16_t HeldNoteTable::prevFrom(int pos) const {
    if (pos < 0) return END;
    if (pos > 2047) pos = 2047;
    for (int n = pos >> 4; n >= 0; --n) {
        unsigned w = words[n];
        // Keeps the bits up to and including the position: channel 5 gives 63, channel 15 gives
        // 65535, the full word.
        if (n == (pos >> 4)) w &= (2u << (pos & 15)) - 1;
        if (w) return uint16_t(n * 16 + (31 - __builtin_clz(w)));
    }
    return END;
}

}  // namespace engine
