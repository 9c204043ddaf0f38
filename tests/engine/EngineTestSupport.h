#pragma once
// Small helpers shared by the engine tests: records from hex text and a
// transport that records what it is sent.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/IPipe.h"
#include "engine/Pipe.h"

namespace enginetest {

// "83 00 0e" -> record with bytes 0-2 set, the rest 0 (up to 12 bytes, byte 10 = type).
inline engine::pipe_t rec(const char* hex) {
    engine::pipe_t p{};
    size_t n = 0;
    const char* s = hex;
    while (*s && n < 12) {
        while (*s == ' ') ++s;
        if (!*s) break;
        char* end = nullptr;
        unsigned long v = std::strtoul(s, &end, 16);
        p.setAt(n++, uint8_t(v));
        s = end;
    }
    return p;
}

inline std::string hex(const engine::pipe_t& p) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < 12; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p.at(i));
        out += buf;
    }
    return out;
}

struct RecordingTransport : engine::IMidiEventTransport {
    std::vector<engine::midi_event_t> events;
    void send(engine::midi_event_t e) override { events.push_back(e); }
};

}  // namespace enginetest
