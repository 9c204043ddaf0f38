#pragma once
// Images with their own storage, a listener that writes down what it is told,
// and whole-image snapshots, for the editing-layer, validation and mapping tests.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/MidiPipes.h"
#include "engine/Pipe.h"
#include "engine/PipeState.h"
#include "engine/PipesBuilder.h"

namespace edit_test {

using namespace engine;

// An image of `count` records on the heap, exactly that many, so that reading
// past them shows up under the address sanitizer.
struct TestImage {
    explicit TestImage(uint16_t count = 256, bool withStates = true)
        : records(new pipe_t[count ? count : 1]()), states(withStates ? new PipeState[count ? count : 1]() : nullptr) {
        image.attach(records.get(), count, nullptr, states.get());
    }
    pipe_t& rec(pipe_id_t id) { return records[id]; }

    std::unique_ptr<pipe_t[]> records;
    std::unique_ptr<PipeState[]> states;
    MidiPipes image;
};

// Records, heads: everything a structural change can touch.
struct Snapshot {
    explicit Snapshot(const MidiPipes& image) : records(image.pipes(), image.pipes() + image.size()) {
        std::memcpy(heads, image.heads(), CHAIN_COUNT);
    }
    friend bool operator==(const Snapshot& a, const Snapshot& b) {
        return a.records == b.records && std::memcmp(a.heads, b.heads, CHAIN_COUNT) == 0;
    }
    std::vector<pipe_t> records;
    uint8_t heads[CHAIN_COUNT];
};

class RecordingListener : public MidiPipes::IListener {
public:
    void onPipeChanged(pipe_id_t id, pipe_t, pipe_t newPipe) override {
        log.push_back("pipe " + std::to_string(id) + " " + std::to_string(pipeTypeId(newPipe)));
    }
    void onParamChanged(pipe_id_t id, int param, int value) override {
        log.push_back("param " + std::to_string(id) + " " + std::to_string(param) + " " + std::to_string(value));
    }
    void onHeadChanged(uint8_t head, pipe_id_t first) override {
        log.push_back("head " + std::to_string(head) + " " + std::to_string(first));
    }
    void onOrderChanged(pipe_id_t id, uint8_t order) override {
        log.push_back("order " + std::to_string(id) + " " + std::to_string(order));
    }
    void onReset() override { log.push_back("reset"); }
    void onBeginUpdate() override { log.push_back("begin"); }
    void onEndUpdate() override { log.push_back("end"); }

    std::vector<std::string> log;
};

inline pipe_t record(uint8_t type, std::initializer_list<uint8_t> bytes = {}, uint8_t next = 0) {
    pipe_t p{};
    p.type = type;
    size_t i = 0;
    for (uint8_t b : bytes) p.bytes[i++] = b;
    p.next = next;
    return p;
}

// Members of a chain in link order, bounded.
inline std::vector<pipe_id_t> chainMembers(const MidiPipes& image, uint8_t chain) {
    std::vector<pipe_id_t> out;
    for (auto it = image.pipelinesFrom(image.head(chain)); !it.atEnd(); ++it) out.push_back(*it);
    return out;
}

// Pipes of a pipeline in next order, bounded.
inline std::vector<pipe_id_t> pipelineMembers(const MidiPipes& image, pipe_id_t source) {
    std::vector<pipe_id_t> out;
    for (auto it = image.pipesFrom(source); !it.atEnd(); ++it) out.push_back(*it);
    return out;
}

}  // namespace edit_test
