/*
 * Gives each incoming note an output channel and remembers the pairing until the note is released.
 * allocate() works out which channels of the mask are free, lets the algorithm pick one and
 * appends a voice; release() finds that voice by its key and frees the channel again. The used
 * mask mirrors the output channels of the voices, so both have to change together. Voices stay in
 * order of arrival, which makes index 0 the one to steal.
 */
#include "engine/ChannelAllocator.h"

#include "engine/Random.h"

namespace engine {

namespace {

// Lowest set bit of mask at or above from, or 16.
uint8_t lowestFrom(uint16_t mask, unsigned from) {
    for (unsigned c = from; c < 16; ++c)
        if (mask & (1u << c)) return uint8_t(c);
    return 16;
}
// Highest set bit of mask at or below from, or 16.
uint8_t highestUpTo(uint16_t mask, int from) {
    for (int c = from; c >= 0; --c)
        if (mask & (1u << c)) return uint8_t(c);
    return 16;
}
// Each round clears the lowest set bit, so 0x16 goes to 0x14, 0x10 and 0 and gives 3.
uint8_t countBits(uint16_t v) {
    uint8_t n = 0;
    for (; v; v &= uint16_t(v - 1)) ++n;
    return n;
}

// Needs a nonzero free mask. With channels 0 and 2 free and the pointer at 1 it takes 2 and leaves
// the pointer at 3; the next search from 3 wraps round to 0.
uint8_t chooseRotating(ChannelAllocator& a, uint16_t free) {
    uint8_t c = lowestFrom(free, a.pointer & 0x0F);
    if (c == 16) c = lowestFrom(free, 0);
    a.pointer = uint8_t((c + 1) & 0x0F);
    return c;
}

// The free mask must not be 0, since the draw is taken modulo the number of free channels. With
// channels 1, 2 and 4 free, a draw of 5 gives 5 % 3 = 2 and so channel 4. Without a source the
// lowest free channel is taken.
uint8_t chooseRandom(IMidiRandomSource* random, uint16_t free) {
    uint8_t r = countBits(free);
    uint32_t t = random ? random->next() : 0;
    unsigned nth = t % r;  // 0-based: the (nth + 1)-th lowest free channel
    for (uint8_t c = 0; c < 16; ++c) {
        if (!(free & (1u << c))) continue;
        if (nth == 0) return c;
        --nth;
    }
    return lowestFrom(free, 0);
}

// With channels 0-2 free at each call the order is 0, 1, 2, 1, 0, 1. The direction flips as soon
// as the chosen channel is the last free one on its side, so an end is not played twice in a row.
uint8_t choosePingPong(ChannelAllocator& a, uint16_t free) {
    bool up = a.direction != 0xFF;
    uint8_t c;
    if (up) {
        c = lowestFrom(free, a.pointer & 0x0F);
        if (c == 16) {
            c = highestUpTo(free, 15);
            up = false;
        } else if (lowestFrom(free, c + 1u) == 16) {
            up = false;
        }
    } else {
        c = highestUpTo(free, a.pointer & 0x0F);
        if (c == 16) {
            c = lowestFrom(free, 0);
            up = true;
        } else if (c == 0 || highestUpTo(free, c - 1) == 16) {
            up = true;
        }
    }
    a.direction = up ? 1 : 0xFF;
    a.pointer = uint8_t((c + (up ? 1 : -1)) & 0x0F);
    return c;
}

// Closing the gap by shifting keeps the voices oldest first. The index must be below count.
void removeVoice(ChannelAllocator& a, unsigned i) {
    for (unsigned j = i + 1; j < a.count; ++j) a.voices[j - 1] = a.voices[j];
    --a.count;
}

}  // namespace

uint8_t ChannelAllocator::allocate(ChannelAllocator& a, uint16_t& stolenKey, IMidiRandomSource* random, uint16_t mask,
                                   uint8_t algorithm, uint16_t graceValue, uint8_t surplus, uint16_t key,
                                   uint8_t velocity) {
    stolenKey = 0;
    if (!voiceKeyValid(key)) return CA_NO_CHANNEL;
    if (a.count > 16) a.count = 16;
    uint16_t free = uint16_t(mask & ~a.used);
    bool chord = algorithm >= CA_CHORD && algorithm <= CA_CHORD_DESC;
    // A chord takes more notes only while its grace timer runs. Once that is 0 and voices remain,
    // later notes are treated as surplus.
    bool groupClosed = chord && a.used != 0 && a.grace == 0;

    // A nonzero free mask is what the choosers rely on, and count below 16 keeps the append inside
    // voices.
    if (!groupClosed && free != 0 && a.count < 16) {
        uint8_t c;
        switch (algorithm) {
        case CA_RANDOM:
            c = chooseRandom(random, free);
            break;
        case CA_PING_PONG:
            c = choosePingPong(a, free);
            break;
        case CA_CHORD:
            a.grace = graceValue;
            c = chooseRotating(a, free);
            break;
        default:
            c = chooseRotating(a, free);
            break;
        }
        a.used = uint16_t(a.used | (1u << c));
        a.voices[a.count++] = ChannelVoice{voiceKeyChannel(key), c, voiceKeyNote(key), velocity};
        // These two hold the notes back until the mask is full: with three channels in it, two
        // calls return CA_NO_CHANNEL and the third CA_CHORD_COMPLETE.
        if (algorithm == CA_CHORD_ASC || algorithm == CA_CHORD_DESC) {
            if (mask & ~a.used) {
                a.grace = graceValue;
                return CA_NO_CHANNEL;
            }
            a.grace = 0;
            return CA_CHORD_COMPLETE;
        }
        return c;
    }

    if (a.count == 0) return CA_NO_CHANNEL;
    // The new voice inherits the channel of the oldest, so used stays as it is. Stealing note 60
    // on output channel 3 reports 0x30BC.
    if (surplus & 0x80) {
        ChannelVoice old = a.voices[0];
        stolenKey = uint16_t((old.outChannel & 0x0F) << 12 | 0x80 | (old.note & 0x7F));
        removeVoice(a, 0);
        a.voices[a.count++] = ChannelVoice{voiceKeyChannel(key), old.outChannel, voiceKeyNote(key), velocity};
        return old.outChannel;
    }
    return surplus < 16 ? surplus : CA_NO_CHANNEL;
}

uint8_t ChannelAllocator::release(ChannelAllocator& a, uint16_t key, uint8_t algorithm) {
    if (a.count > 16) a.count = 16;
    for (unsigned i = 0; i < a.count; ++i) {
        const ChannelVoice& v = a.voices[i];
        if (v.note != voiceKeyNote(key) || v.inChannel != voiceKeyChannel(key)) continue;
        // Copied before removeVoice(), which moves the next voice into the slot v refers to.
        uint8_t c = v.outChannel & 0x0F;
        a.used = uint16_t(a.used & ~(1u << c));
        if (a.used == 0) {
            a.grace = 0;
            if (algorithm >= CA_CHORD && algorithm <= CA_CHORD_DESC) a.pointer = 0;
        }
        removeVoice(a, i);
        return c;
    }
    return CA_NOT_FOUND;
}

uint16_t ChannelAllocator::channelsOf(const ChannelAllocator& a, uint16_t key) {
    uint16_t mask = 0;
    unsigned n = a.count > 16 ? 16 : a.count;
    for (unsigned i = 0; i < n; ++i) {
        const ChannelVoice& v = a.voices[i];
        if (v.note == voiceKeyNote(key) && v.inChannel == voiceKeyChannel(key))
            mask = uint16_t(mask | (1u << (v.outChannel & 0x0F)));
    }
    return mask;
}

void ChannelAllocator::reset(ChannelAllocator& a) {
    a = ChannelAllocator{};
    a.direction = 1;
}

}  // namespace engine
