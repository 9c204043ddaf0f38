#pragma once
// The edit mirror: listens to the edited document's pipes image and mapping
// table, queues one operation per change, and sends the queue as one device
// transaction when the outermost update bracket of either container closes
// while the synchroniser is SYNCHRONIZED; otherwise the queue is dropped.
// Both listener sides share the queue and the bracket depth.

#include <cstdint>
#include <deque>

#include "device/SyncResults.h"
#include "engine/MidiMappings.h"
#include "engine/MidiPipes.h"

class VelmoraSync;

class VelmoraSynchronizer : public engine::MidiPipes::IListener, public engine::MidiMappings::IParamListener {
public:
    enum OpKind : uint32_t {
        OP_SET_PIPE = 0,
        OP_SET_CHAIN_HEAD = 1,
        OP_SET_ORDER = 2,
        OP_RESET_PIPES = 3,
        OP_RESET_MAPPINGS = 4,
        OP_SET_MAPPING_HEAD = 5,
        OP_SET_MAPPING_NODE = 6,
        OP_SET_PARAM = 7,
    };

    struct Operation {
        uint32_t kind = OP_SET_PIPE;
        uint16_t index = 0;  // pipe id, head, bucket number or node index
        uint32_t value = 0;  // first pipe, order, first node, or a parameter's value
        uint8_t param = 0;
        engine::pipe_t pipe{};
        engine::ParamMapping mapping;
    };

    explicit VelmoraSynchronizer(VelmoraSync& owner) : owner_(owner) {}
    VelmoraSynchronizer(const VelmoraSynchronizer&) = delete;
    VelmoraSynchronizer& operator=(const VelmoraSynchronizer&) = delete;
    virtual ~VelmoraSynchronizer() = default;

    // Appends, merging a record change into a directly preceding one of the same pipe.
    void enqueue(const Operation& op);
    // Sends the queue inside the device's edit bracket; failures disconnect.
    void flush();
    void clear() { queue_.clear(); }
    // Drops what is queued; a batch open now ends without a transaction, as
    // what it held was meant for a preset the device no longer runs.
    void discard() {
        queue_.clear();
        discarding_ = depth_ > 0;
    }
    const std::deque<Operation>& queue() const { return queue_; }
    int depth() const { return depth_; }

    // MidiPipes::IListener
    void onPipeChanged(engine::pipe_id_t id, engine::pipe_t oldPipe, engine::pipe_t newPipe) override;
    void onParamChanged(engine::pipe_id_t id, int param, int value) override;
    void onHeadChanged(uint8_t head, engine::pipe_id_t first) override;
    void onOrderChanged(engine::pipe_id_t id, uint8_t order) override;
    void onReset() override;
    // Both containers' brackets.
    void onBeginUpdate() override;
    void onEndUpdate() override;

    // MidiMappings::IParamListener
    void onHeadChanged(uint8_t number, uint16_t oldFirst, uint16_t newFirst) override;
    void onMappingChanged(uint16_t node, const engine::ParamMapping& oldNode,
                          const engine::ParamMapping& newNode) override;
    void onCleared() override;

    static int failureCode(uint32_t kind);

private:
    // One operation's request through the executor; false when it failed.
    bool send(const Operation& op);

    VelmoraSync& owner_;
    std::deque<Operation> queue_;
    int depth_ = 0;
    bool discarding_ = false;
};
