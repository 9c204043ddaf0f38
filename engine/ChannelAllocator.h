#pragma once
// Spreads the notes of one input over several output channels, one voice per
// channel. Kept at the start of the PipeState of the micro scale and the
// dispatcher; plain data, so a zeroed state is a valid empty allocator.

#include <cstdint>

namespace engine {

class IMidiRandomSource;

// Results of ChannelAllocator::allocate beside a channel 0-15.
constexpr uint8_t CA_CHORD_COMPLETE = 16;  // chord algorithms: the chord is full, send it
constexpr uint8_t CA_NO_CHANNEL = 17;      // nothing to send now
constexpr uint8_t CA_NOT_FOUND = 0xFF;     // release: no voice has the key

enum ChannelAlgorithm : uint8_t {
    CA_ROUND_ROBIN = 0,
    CA_RANDOM = 1,
    CA_PING_PONG = 2,
    CA_CHORD = 3,
    CA_CHORD_ASC = 4,
    CA_CHORD_DESC = 5,
};

// An incoming note: note | 0x80 in the low byte, input channel << 4 in the high byte.
inline uint16_t voiceKey(uint8_t channel, uint8_t note) {
    return uint16_t((channel & 0x0F) << 12 | 0x80 | (note & 0x7F));
}
inline uint8_t voiceKeyNote(uint16_t key) { return uint8_t(key & 0x7F); }
inline uint8_t voiceKeyChannel(uint16_t key) { return uint8_t(key >> 12); }
inline bool voiceKeyValid(uint16_t key) { return (key & 0x80) != 0; }

struct ChannelVoice {
    uint8_t inChannel;
    uint8_t outChannel;
    uint8_t note;
    uint8_t velocity;
};

struct ChannelAllocator {
    uint8_t count;      // voices held, 0-16
    uint8_t pointer;    // next channel to try for the rotating algorithms
    uint8_t direction;  // 1 up, 0xFF down (0, as zeroed, counts as up)
    uint8_t reserved;
    uint16_t used;            // bit c: channel c carries a voice
    uint16_t grace;           // chord grace timer, ticks
    ChannelVoice voices[16];  // oldest first

    // A channel 0-15, CA_CHORD_COMPLETE or CA_NO_CHANNEL. stolenKey gets bit 7
    // of its low byte set when the oldest voice was stolen; it then carries the
    // stolen note and (high byte) the stolen voice's output channel << 4.
    // Bit 7 of surplus chooses stealing; otherwise a surplus below 16 is
    // returned as the channel for notes that find none.
    static uint8_t allocate(ChannelAllocator& a, uint16_t& stolenKey, IMidiRandomSource* random, uint16_t mask,
                            uint8_t algorithm, uint16_t graceValue, uint8_t surplus, uint16_t key, uint8_t velocity);
    // Removes the oldest voice with the key: its output channel, or CA_NOT_FOUND.
    static uint8_t release(ChannelAllocator& a, uint16_t key, uint8_t algorithm);
    // Output channels of every voice with the key.
    static uint16_t channelsOf(const ChannelAllocator& a, uint16_t key);
    static void reset(ChannelAllocator& a);
};
static_assert(sizeof(ChannelAllocator) == 72, "allocator layout");

}  // namespace engine
