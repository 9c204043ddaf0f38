#pragma once
// A mapping operation's answer as the properties pane would take it, recorded.

#include "app/MappingController.h"

struct RecordedMappingReply {
    int applied = -1;  // the op applied; -1 for none
    uint32_t event = 0;
    engine::MidiMappings::param_info_t entry{};
    int ended = 0;

    void clear() { *this = RecordedMappingReply(); }
    MappingReply reply() {
        return {[this](int op, const uint32_t* e, const engine::MidiMappings::param_info_t* record) {
                    applied = op;
                    if (e) event = *e;
                    if (record) entry = *record;
                },
                [this] { ++ended; }};
    }
};
