#pragma once
// One MIDI mapping node: the device's 8-byte memory format, little-endian.
//   byte 0: port (bits 4-7), channel (bits 0-3)
//   byte 1: pipe id, 0 = free node
//   byte 2, 3: low and high end of the output range
//   byte 4: kind (bits 0-1), mode (bits 5-6), drop (bit 7)
//   byte 5: parameter index
//   bytes 6-7: next node of the bucket (bits 0-14), applying guard (bit 15)

#include <cstdint>

#include "engine/Pipe.h"

namespace engine {

enum MappingMode : uint8_t { MM_SCALE = 0, MM_TOGGLE = 1, MM_CLIP = 2, MM_SLICE = 3 };
enum MappingKind : uint8_t { MK_MAP_CC = 0, MK_MAP_NOTE_ON = 1, MK_MAP_NOTE_ON_OFF = 2, MK_MAP_NONE = 3 };

constexpr unsigned MAX_PARAM_INDEX = 68;
constexpr unsigned MAPPING_BUCKETS = 128;

struct ParamMapping {
    uint8_t bytes[8] = {0, 0, 0, 0x7F, 0, 0, 0, 0};

    ParamMapping() = default;
    ParamMapping(uint8_t port, uint8_t channel, pipe_id_t pipe, uint8_t param, uint8_t mode, uint8_t kind, bool drop) {
        bytes[0] = uint8_t((port & 0x0F) << 4 | (channel & 0x0F));
        bytes[1] = pipe;
        bytes[4] = packModeByte(kind, mode, drop);
        bytes[5] = param;
    }
    static ParamMapping fromWords(uint32_t w0, uint32_t w1) {
        ParamMapping m;
        m.setWords(w0, w1);
        return m;
    }

    static uint8_t packModeByte(uint8_t kind, uint8_t mode, bool drop) {
        return uint8_t(((mode << 5) & 0x7F) | (kind & 3) | (drop ? 0x80 : 0));
    }

    uint8_t port() const { return bytes[0] >> 4; }
    uint8_t channel() const { return bytes[0] & 0x0F; }
    pipe_id_t pipeId() const { return bytes[1]; }
    void setPipeId(pipe_id_t id) { bytes[1] = id; }
    uint8_t low() const { return bytes[2]; }
    uint8_t high() const { return bytes[3]; }
    uint8_t kind() const { return bytes[4] & 3; }
    uint8_t mode() const { return (bytes[4] >> 5) & 3; }
    bool drop() const { return (bytes[4] & 0x80) != 0; }
    uint8_t param() const { return bytes[5]; }
    uint16_t nextWord() const { return uint16_t(bytes[6] | bytes[7] << 8); }
    uint16_t next() const { return nextWord() & 0x7FFF; }
    void setNext(uint16_t n) {
        uint16_t w = uint16_t((nextWord() & 0x8000) | (n & 0x7FFF));
        bytes[6] = uint8_t(w);
        bytes[7] = uint8_t(w >> 8);
    }
    bool applying() const { return (nextWord() & 0x8000) != 0; }
    void setApplying(bool on) {
        uint16_t w = on ? uint16_t(nextWord() | 0x8000) : uint16_t(nextWord() & 0x7FFF);
        bytes[6] = uint8_t(w);
        bytes[7] = uint8_t(w >> 8);
    }

    // The node as two little-endian 32-bit words (bytes 0-3, bytes 4-7).
    uint32_t word0() const {
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    uint32_t word1() const {
        return uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    }
    void setWords(uint32_t w0, uint32_t w1) {
        for (int i = 0; i < 4; ++i) {
            bytes[i] = uint8_t(w0 >> (8 * i));
            bytes[4 + i] = uint8_t(w1 >> (8 * i));
        }
    }
    // The node as one little-endian 64-bit value (its form on the device link).
    uint64_t value64() const { return uint64_t(word0()) | uint64_t(word1()) << 32; }
    static ParamMapping fromValue64(uint64_t v) { return fromWords(uint32_t(v), uint32_t(v >> 32)); }

    // Two nodes are the same mapping when bytes 0-5 agree.
    bool sameMapping(const ParamMapping& o) const {
        for (int i = 0; i < 6; ++i)
            if (bytes[i] != o.bytes[i]) return false;
        return true;
    }
    friend bool operator==(const ParamMapping& a, const ParamMapping& b) { return a.sameMapping(b); }
    friend bool operator!=(const ParamMapping& a, const ParamMapping& b) { return !a.sameMapping(b); }
};
static_assert(sizeof(ParamMapping) == 8, "ParamMapping is the device's 8-byte node");

}  // namespace engine
