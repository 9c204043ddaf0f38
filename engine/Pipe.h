#pragma once
// The 12-byte pipe record: the device's memory format of one pipe, shared by the
// engine, the device link and the files. Little-endian throughout.

#include <cstddef>
#include <cstdint>

namespace engine {

using pipe_id_t = uint8_t;  // 0 = none; record 0 of an image is always empty
using port_t = uint8_t;     // 0-3 MIDI A-D, 4-7 USB A-D, 8-15 virtual A-H

constexpr port_t PORT_COUNT = 16;
constexpr uint8_t CHAIN_COUNT = 17;  // 16 port chains + the portless chain
constexpr uint8_t PORTLESS_CHAIN = 16;
constexpr unsigned MAX_PIPES = 256;

enum PipeTypeId : uint8_t {
    PT_NULL = 0,
    PT_INPUT = 1,
    PT_OUTPUT = 2,
    PT_NOTE_REMAP = 3,
    PT_FILTER_TYPE = 4,
    PT_TRANSPOSE = 5,
    PT_VELOCITY_AMP = 6,
    PT_CHANNEL_REMAP = 7,
    PT_TEMPO_DIVIDER = 8,
    PT_TEMPO_DELAY = 9,
    PT_HARMONIZER = 10,
    PT_SCALE_REMAP = 11,
    PT_MICRO_SCALE = 12,
    PT_BPM = 13,
    PT_LFO_SOURCE = 14,
    PT_LFO_MODIFIER = 15,
    PT_SUSTAIN = 16,
    PT_FILTER_CHANNEL = 17,
    PT_CC_REMAP = 18,
    PT_LIMITER = 19,
    PT_TRANSFORM = 20,
    PT_DISPATCHER = 21,
    PT_CHANCE = 22,
    PT_RANDOMIZER = 23,
    PT_EQUALIZER = 24,
    PT_RESCALE = 25,
    PT_FILTER_RANGE_NOTES = 26,
    PT_FILTER_RANGE_CC = 27,
    PT_FILTER_RANGE_CHANNELS = 28,
    PT_NOTE_REPEATER = 29,
    PT_ARPEGGIATOR = 30,
    PT_DELAY = 31,
    PT_NOTE_LENGTH = 32,
    PT_SYNC_SHIFT_MS = 33,
    PT_CC_BANK = 34,
    PT_CC = 35,
    PT_RPN = 36,
    PT_NRPN = 37,
};

constexpr unsigned PIPE_TYPE_COUNT = 38;  // ids 38-63 name no type

struct pipe_t {
    uint8_t bytes[10];  // per-type parameters; byte 1 order, byte 2 link where kept
    uint8_t type;       // bits 0-5 type id, bit 6 invalid mark, bit 7 bypass
    uint8_t next;       // next pipe of the pipeline, 0 ends it

    // Bytes 0-3 as one little-endian 32-bit value.
    uint32_t i32() const {
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }

    // Byte n of the whole record (0-11), for code that treats it as 12 raw bytes.
    uint8_t at(size_t n) const { return n < 10 ? bytes[n] : (n == 10 ? type : next); }
    void setAt(size_t n, uint8_t v) {
        if (n < 10)
            bytes[n] = v;
        else if (n == 10)
            type = v;
        else
            next = v;
    }

    friend bool operator==(const pipe_t& a, const pipe_t& b) {
        for (size_t i = 0; i < 12; ++i)
            if (a.at(i) != b.at(i)) return false;
        return true;
    }
    friend bool operator!=(const pipe_t& a, const pipe_t& b) { return !(a == b); }
};
static_assert(sizeof(pipe_t) == 12, "pipe_t is the device's 12-byte record");

// Little-endian field access inside a record.
inline uint16_t pipeWord(const pipe_t& p, size_t n) { return uint16_t(p.at(n) | (p.at(n + 1) << 8)); }
inline void pipeSetWord(pipe_t& p, size_t n, uint16_t v) {
    p.setAt(n, uint8_t(v));
    p.setAt(n + 1, uint8_t(v >> 8));
}
inline uint32_t pipeDword(const pipe_t& p, size_t n) {
    return uint32_t(pipeWord(p, n)) | uint32_t(pipeWord(p, n + 2)) << 16;
}
inline void pipeSetDword(pipe_t& p, size_t n, uint32_t v) {
    pipeSetWord(p, n, uint16_t(v));
    pipeSetWord(p, n + 2, uint16_t(v >> 16));
}

// Type byte.
constexpr uint8_t PIPE_INVALID_BIT = 0x40;
constexpr uint8_t PIPE_BYPASS_BIT = 0x80;

inline uint8_t pipeTypeId(const pipe_t& p) { return p.type & 0x3F; }
inline void pipeSetTypeId(pipe_t& p, uint8_t id) { p.type = uint8_t((p.type & 0xC0) | (id & 0x3F)); }
inline bool pipeIsActive(const pipe_t& p) { return p.type < 64; }
inline bool pipeGetBypass(const pipe_t& p) { return (p.type & PIPE_BYPASS_BIT) != 0; }
inline void pipeSetBypass(pipe_t& p, bool on) {
    p.type = on ? uint8_t(p.type | PIPE_BYPASS_BIT) : uint8_t(p.type & ~PIPE_BYPASS_BIT);
}
inline bool pipeGetInvalid(const pipe_t& p) { return (p.type & PIPE_INVALID_BIT) != 0; }
inline void pipeSetInvalid(pipe_t& p, bool on) {
    p.type = on ? uint8_t(p.type | PIPE_INVALID_BIT) : uint8_t(p.type & ~PIPE_INVALID_BIT);
}
inline bool isVirtualPort(unsigned port) { return (port & 0x08) != 0; }

// Classification of a record (type id in byte 10 bits 0-5, some look at a mode bit).
inline bool isEmptyPipe(const pipe_t* p) { return p == nullptr || pipeTypeId(*p) == PT_NULL; }
inline bool isEmptyPipe(const pipe_t& p) { return pipeTypeId(p) == PT_NULL; }
inline bool isBpmPipe(const pipe_t& p) { return pipeTypeId(p) == PT_BPM; }

inline bool isSourcePipe(const pipe_t& p) {
    switch (pipeTypeId(p)) {
    case PT_INPUT:
    case PT_LFO_SOURCE:
        return true;
    case PT_BPM:
        return (p.bytes[8] & 0x02) == 0;
    case PT_CC_BANK:
        return (p.bytes[3] & 0x80) == 0;
    case PT_CC:
    case PT_RPN:
    case PT_NRPN:
        return (p.bytes[8] & 0x10) == 0;
    default:
        return false;
    }
}

inline bool isTimedPipe(const pipe_t& p) {
    switch (pipeTypeId(p)) {
    case PT_BPM:
    case PT_LFO_SOURCE:
    case PT_LFO_MODIFIER:
    case PT_DISPATCHER:
    case PT_CHANCE:
    case PT_NOTE_REPEATER:
    case PT_ARPEGGIATOR:
    case PT_DELAY:
    case PT_NOTE_LENGTH:
    case PT_SYNC_SHIFT_MS:
        return true;
    default:
        return false;
    }
}

// True for every id but the pure sources, the empty record and unknown ids included.
inline bool isModifierPipe(const pipe_t& p) {
    switch (pipeTypeId(p)) {
    case PT_INPUT:
    case PT_LFO_SOURCE:
        return false;
    case PT_BPM:
    case PT_CC_BANK:
    case PT_CC:
    case PT_RPN:
    case PT_NRPN:
        return !isSourcePipe(p);
    default:
        return true;
    }
}

inline bool usesLink(const pipe_t& p) { return isSourcePipe(p) || isTimedPipe(p); }

inline bool isHybridPipe(const pipe_t& p) {
    switch (pipeTypeId(p)) {
    case PT_BPM:
    case PT_LFO_SOURCE:
    case PT_LFO_MODIFIER:
    case PT_CC_BANK:
    case PT_CC:
    case PT_RPN:
    case PT_NRPN:
        return true;
    default:
        return false;
    }
}

// Byte 2 when the pipe keeps a link, 0 otherwise.
inline pipe_id_t pipeLink(const pipe_t& p) { return usesLink(p) ? p.bytes[2] : 0; }

// The chain a pipe belongs to: an Input's port, the portless chain for the rest.
inline uint8_t chainOf(const pipe_t& p) {
    return pipeTypeId(p) == PT_INPUT ? uint8_t(p.bytes[0] & 0x0F) : PORTLESS_CHAIN;
}

}  // namespace engine
