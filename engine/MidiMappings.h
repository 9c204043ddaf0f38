#pragma once
// The MIDI mapping table: controller and note messages bound to pipe
// parameters. Nodes live in a pool handed in by the owner, chained in 128
// buckets (one per controller or note number); every change is reported to one
// listener. HeapPipes owns the storage of one image and one table.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/IMidiProcessor.h"
#include "engine/IPipe.h"
#include "engine/MidiEvent.h"
#include "engine/MidiPipes.h"
#include "engine/ParamMapping.h"
#include "engine/Pipe.h"

namespace engine {

class PipesBuilder;

class MidiMappings : public IMappingsInfo {
public:
    // Each change passes the old and the new value, so a listener does not depend
    // on whether the table already holds the new one.
    class IParamListener {
    public:
        virtual void onHeadChanged(uint8_t number, uint16_t oldFirst, uint16_t newFirst) = 0;
        virtual void onMappingChanged(uint16_t node, const ParamMapping& oldNode, const ParamMapping& newNode) = 0;
        virtual void onCleared() = 0;  // after the clearing
        virtual void onBeginUpdate() = 0;
        virtual void onEndUpdate() = 0;

    protected:
        ~IParamListener() = default;
    };

    // Told after a mapping changed a pipe record.
    class IPipeChangedCallback {
    public:
        virtual void pipeChanged(pipe_id_t id) = 0;

    protected:
        ~IPipeChangedCallback() = default;
    };

    struct param_info_t {
        ParamMapping mapping;
        uint16_t node = 0;
        uint8_t number = 0;  // the bucket: controller or note number
        uint8_t spare = 0;
    };

    // What one incoming value does to a node: whether the pipe gets a value, the
    // value it gets and the byte the node keeps as its last value.
    struct Shaped {
        bool apply = false;
        uint8_t value = 0;
        uint8_t stored = 0;
    };
    // The mode arithmetic; previous is the node's last value byte (0xFF = none).
    static Shaped shapeValue(const ParamMapping& node, uint8_t previous, uint8_t value);

    static constexpr unsigned BUCKETS = MAPPING_BUCKETS;
    static constexpr uint8_t NO_VALUE = 0xFF;
    // Node indexes are 15 bits wide.
    static constexpr unsigned MAX_NODES = 0x8000;

    MidiMappings() = default;
    // heads: 128 words; values: capacity bytes or null.
    MidiMappings(MidiPipes* pipes, IPipeHost* host, ParamMapping* nodes, uint16_t capacity, uint16_t* heads,
                 uint8_t* values);
    virtual ~MidiMappings() = default;
    MidiMappings(const MidiMappings&) = delete;
    MidiMappings& operator=(const MidiMappings&) = delete;

    void attach(MidiPipes* pipes, ParamMapping* nodes, uint16_t capacity, uint16_t* heads, uint8_t* values);
    void setValueBuffer(uint8_t* values);  // filled with NO_VALUE
    void setCapacity(uint16_t capacity);   // within the bound storage
    void setEditor(PipesBuilder* editor) { editor_ = editor; }
    PipesBuilder* editor() const { return editor_; }
    void setListener(IParamListener* listener) { listener_ = listener; }
    IParamListener* listener() const { return listener_; }
    void setHost(IPipeHost* host) { host_ = host; }
    void setPipeChangedCallback(IPipeChangedCallback* callback) { changed_ = callback; }
    MidiPipes* pipes() const { return pipes_; }
    // Copies nodes, value bytes and heads without notifying; refused (false) when
    // the capacities differ.
    bool copyFrom(const MidiMappings& other);

    uint16_t capacity() const { return capacity_; }
    uint16_t maxCount() const { return capacity_ > 0 ? uint16_t(capacity_ - 1) : 0; }
    // Chained nodes that address a pipe.
    uint16_t count() const;
    uint16_t freeCount() const;
    bool isEmpty() const;
    bool isFull() const;
    uint16_t head(unsigned number) const;  // 0 for an empty bucket or number >= 128
    bool setHead(unsigned number, uint16_t node);
    bool mapping(uint16_t node, ParamMapping& out) const;
    bool setMapping(uint16_t node, const ParamMapping& m);
    bool setMapping(uint16_t node, uint32_t word0, uint32_t word1);
    uint16_t previous(unsigned number, uint16_t node) const;
    uint16_t firstFree() const;
    bool hasMappings(pipe_id_t pipe) const;
    // From the highest number to the lowest, each bucket from its chain's end.
    std::vector<param_info_t> mappingsOf(pipe_id_t pipe) const;

    // The node index (0 when refused or the pool is full); chainedAfter gets the
    // node it follows in its bucket, 0 when it is the head. An equal mapping
    // already chained is returned as it is.
    uint16_t add(pipe_id_t pipe, unsigned number, const ParamMapping& node, uint16_t* chainedAfter = nullptr);
    uint16_t addMapping(pipe_id_t pipe, unsigned number, uint8_t port, uint8_t channel, uint8_t param, uint8_t mode,
                        uint8_t kind, bool drop);
    bool remove(unsigned number, uint16_t node);
    void clear();

    // Applies an incoming event to its mappings; true when a matching node drops it.
    bool process(IMidiProcessor* processor, IMidiEventTransport* transport, midi_event_t event);
    // Shapes value by the node's mode and range and applies it to the node's pipe.
    void applyMapping(IMidiProcessor* processor, IMidiEventTransport* transport, midi_event_t event, uint16_t node,
                      uint8_t value);

    bool hasValue(uint16_t node) const override;
    uint8_t value(uint16_t node) const override;

private:
    template <class Visit>
    void walkBucket(unsigned number, Visit visit) const;
    void fillValues();

    IPipeChangedCallback* changed_ = nullptr;
    MidiPipes* pipes_ = nullptr;
    PipesBuilder* editor_ = nullptr;
    ParamMapping* nodes_ = nullptr;
    uint16_t capacity_ = 0;
    uint16_t* heads_ = nullptr;
    uint8_t* values_ = nullptr;
    IParamListener* listener_ = nullptr;
    IPipeHost* host_ = nullptr;
};

// Owns the records of one image and the nodes of one mapping table on the heap.
// There is no run-time state array and no value buffer.
class HeapPipes : public MidiPipes, public MidiMappings {
public:
    // Counts above what ids and node indexes can address are cut down to that.
    HeapPipes(uint16_t recordCount, uint16_t nodeCount);
    ~HeapPipes() override;
    HeapPipes(const HeapPipes&) = delete;
    HeapPipes& operator=(const HeapPipes&) = delete;

    MidiPipes& image() { return *this; }
    MidiMappings& mappings() { return *this; }
    uint16_t recordCount() const { return recordCount_; }
    uint16_t nodeCount() const { return nodeCount_; }

private:
    std::unique_ptr<pipe_t[]> recordStore_;
    uint16_t recordCount_ = 0;
    std::unique_ptr<ParamMapping[]> nodeStore_;
    uint16_t nodeCount_ = 0;
    uint16_t bucketHeads_[MAPPING_BUCKETS] = {};
};

}  // namespace engine
