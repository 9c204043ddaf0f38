#pragma once
// The editing layer: the one way to change the structure of an image. It keeps
// chains, links, pipeline orders and the used-record count consistent, and marks
// an Input or Output pipe invalid when its port would close a feedback loop
// through virtual ports.

#include <cstdint>

#include "engine/Pipe.h"
#include "engine/PortGraph.h"

namespace engine {

class MidiPipes;
class IMidiEventTransport;
struct PipeState;

// 16 flags, one per port; 1 = the port may be chosen.
using PortFlags = uint8_t[PORT_COUNT];

// A parameter of a record outside any image, through its processor; 0 for ids
// that have no processor.
int pipeGetParam(const pipe_t& record, int param);

class PipesBuilder {
public:
    class Cursor;

    PipesBuilder() = default;

    // Binds the image, counts its records and builds the port graph.
    void open(MidiPipes* image);
    // An opened builder and true when the image has records; else an empty builder.
    static bool create(PipesBuilder& out, MidiPipes* image);
    // Empties the image inside one batch and opens the builder on it.
    static bool reset(PipesBuilder& out, MidiPipes* image);

    MidiPipes* image() const { return image_; }
    uint16_t capacity() const;
    uint16_t usedCount() const { return used_; }
    uint16_t freeCount() const;
    pipe_id_t firstFree() const;

    // A source after 0 starts its chain, after a member of its chain follows it;
    // any other pipe follows `after` in its pipeline (timed pipes also join the
    // end of the portless chain). The new id, or 0 with nothing changed: no free
    // record or order, `after` out of range or empty, a modifier after nothing or
    // after an Output, an Output anywhere but at a pipeline's end.
    pipe_id_t insert(pipe_id_t after, const pipe_t& record);
    Cursor add(pipe_id_t after, const pipe_t& record);
    // previous must be the pipe whose next is id; a source takes its pipeline along.
    bool remove(pipe_id_t previous, pipe_id_t id);
    bool removePipeline(pipe_id_t source);
    // Writes a record: relinks an Input whose port changes and tests Input and
    // Output ports for feedback, marking the pipe invalid when it closes a loop.
    bool replace(pipe_id_t id, const pipe_t& record);
    // The pipe before id: in its chain for a source (chain 255 = its own chain),
    // in its pipeline for any other pipe; 0 when none.
    pipe_id_t previous(pipe_id_t id, uint8_t chain = 255) const;
    bool nextOrder(uint8_t& order) const;
    bool hasOrder(uint8_t order) const;

    void setParam(pipe_id_t id, int param, int value, IMidiEventTransport* transport = nullptr,
                  PipeState* state = nullptr);
    void setPort(pipe_id_t id, uint8_t port, IMidiEventTransport* transport = nullptr, PipeState* state = nullptr);
    int getParam(pipe_id_t id, int param) const;

    // Sources that start or extend a chain.
    Cursor addInput(uint8_t port);  // after the last Input of that port
    Cursor addInputAfter(pipe_id_t after, uint8_t port);
    Cursor addLFOSource();
    Cursor addCCBank();
    Cursor addNRPN();

    // Ports 0-7 are always allowed.
    void allowedInputPorts(PortFlags& flags, pipe_id_t pipe) const;
    void allowedOutputPorts(PortFlags& flags, pipe_id_t pipe) const;
    // For a pipeline fed from port p; 16 (no port) allows every port.
    void allowedOutputPortsFrom(PortFlags& flags, uint8_t port) const;

    const PortGraph& portGraph() const;
    // Graph of the image leaving out the pipeline that ends at Output skip; returns
    // the head of the chain that holds that pipeline, 0 when none.
    pipe_id_t buildPortGraph(PortGraph& graph, pipe_id_t skip) const;
    // Call after records changed through another path (device changes): rebuilds
    // the graph and recounts the records in use. Head changes are noticed anyway.
    void updatePortGraph();

private:
    void commit(pipe_id_t id, const pipe_t& record);
    pipe_id_t lastInChain(uint8_t chain) const;
    void takenOrders(uint32_t (&taken)[8]) const;
    pipe_id_t chainPredecessor(uint8_t chain, pipe_id_t id) const;
    pipe_id_t pipelineEnd(pipe_id_t from) const;
    const pipe_t* endRecord(pipe_id_t from) const;
    pipe_id_t pipelineSource(pipe_id_t id) const;
    bool unlinkFromChain(uint8_t chain, pipe_id_t id);
    bool removeModifier(pipe_id_t previous, pipe_id_t id);
    void acceptInput(pipe_id_t id, const pipe_t& old, pipe_t& record);
    void acceptOutput(pipe_id_t id, const pipe_t& old, pipe_t& record);
    PortEdge edgeIntoOutput(pipe_id_t id, const pipe_t& output) const;
    void addEdge(PortEdge e) const;
    void dropEdge(PortEdge e) const;
    bool acceptEdge(PortEdge e) const;
    void rebuildCaches() const;
    void catchUp() const;
    void setChainHead(uint8_t chain, pipe_id_t id);

    MidiPipes* image_ = nullptr;
    uint16_t used_ = 0;  // records in use, record 0 included
    // Kept between edits, rebuilt whenever the image changed elsewhere.
    mutable PortGraph graph_;  // the edges of edges_, as bits
    mutable bool acyclic_ = true;
    // Pipelines per edge (to - 8, from - 8): an edge leaves with its last pipeline.
    mutable uint16_t edges_[8][8] = {};
    // The pipe last written with next = id; checked before use.
    mutable pipe_id_t prevHint_[MAX_PIPES] = {};
    // The last member of each chain as last seen; checked before use.
    mutable pipe_id_t tailHint_[CHAIN_COUNT] = {};
    // No free record below it as far as the builder's own writes go.
    mutable pipe_id_t freeFloor_ = 1;
    // The sources standing in chains, once the walk has found them.
    mutable uint32_t sources_[8] = {};
    mutable bool sourcesKnown_ = false;
    // The chain heads as the builder last left them.
    mutable uint8_t knownHeads_[CHAIN_COUNT] = {};
};

class PipesBuilder::Cursor {
public:
    Cursor() = default;
    Cursor(PipesBuilder* builder, pipe_id_t id) : builder_(builder), id_(id) {}

    pipe_id_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    PipesBuilder* builder() const { return builder_; }

    Cursor append(const pipe_t& record) const;
    Cursor appendOutput(uint8_t port) const;
    Cursor appendTranspose(int8_t semitones) const;
    Cursor appendNoteRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) const;
    Cursor appendChannelRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) const;
    Cursor appendVelocityAmp(uint16_t factor) const;
    Cursor appendFilterType(uint32_t mask) const;
    Cursor appendFilterChannel(uint16_t mask) const;
    Cursor appendTempoDivider(uint16_t divisor) const;
    Cursor appendTempoDelay(uint16_t delay) const;
    Cursor appendHarmonizer(const int8_t* intervals, unsigned count) const;
    // degrees: twelve values, or null for the identity
    Cursor appendScaleRemap(uint8_t base, const uint8_t* degrees = nullptr) const;
    // id: null for any id
    Cursor appendRescale(uint8_t kind, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh,
                         const uint8_t* id = nullptr) const;
    Cursor appendMicroScale(uint8_t scale, uint8_t pitchBendDepth, uint16_t channelMask) const;
    Cursor appendLFO(bool modifier = true) const;
    Cursor appendBPM(bool modifier = true) const;
    Cursor appendSustain() const;
    Cursor appendLimiter() const;
    Cursor appendTransform() const;
    Cursor appendDispatcher() const;
    Cursor appendChance() const;
    Cursor appendRandomizer() const;
    Cursor appendEqualizer() const;
    Cursor appendFilterRangeNotes() const;
    Cursor appendFilterRangeCC() const;
    Cursor appendNoteRepeater() const;
    Cursor appendArpeggiator() const;
    Cursor appendDelay() const;
    Cursor appendNoteLength() const;
    Cursor appendSyncShiftMs() const;
    Cursor appendCCBank() const;
    Cursor appendCC() const;
    Cursor appendNRPN() const;

private:
    PipesBuilder* builder_ = nullptr;
    pipe_id_t id_ = 0;
};

// The records the cursor builders insert (all other bytes 0).
namespace builder_records {
pipe_t output(uint8_t port);
pipe_t input(uint8_t port);
pipe_t transpose(int8_t semitones);
pipe_t noteRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);
pipe_t channelRemap(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);
pipe_t velocityAmp(uint16_t factor);
pipe_t filterType(uint32_t mask);
pipe_t filterChannel(uint16_t mask);
pipe_t tempoDivider(uint16_t divisor);
pipe_t tempoDelay(uint16_t delay);
pipe_t harmonizer(const int8_t* intervals, unsigned count);
pipe_t scaleRemap(uint8_t base, const uint8_t* degrees);
pipe_t rescale(uint8_t kind, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh, const uint8_t* id);
pipe_t microScale(uint8_t scale, uint8_t pitchBendDepth, uint16_t channelMask);
pipe_t lfo(bool modifier);
pipe_t bpm(bool modifier);
pipe_t sustain();
pipe_t limiter();
pipe_t transform();
pipe_t dispatcher();
pipe_t chance();
pipe_t randomizer();
pipe_t equalizer();
pipe_t filterRangeNotes();
pipe_t filterRangeCC();
pipe_t noteRepeater();
pipe_t arpeggiator();
pipe_t delay();
pipe_t noteLength();
pipe_t syncShiftMs();
pipe_t ccBank(bool modifier);
pipe_t cc();
pipe_t nrpn(bool modifier);
}  // namespace builder_records

}  // namespace engine
