#pragma once
// The engine's view of one preset: a record array with its 17 chain heads, the
// run-time states, a map of changed pipes and one change listener. It owns no
// storage; every change goes through it so that the listener sees each change
// once, before it is written.

#include <cstdint>

#include "engine/IPipe.h"
#include "engine/Pipe.h"
#include "engine/PipeState.h"

namespace engine {

class MidiPipes {
public:
    // Each operation is called before the change it reports is written, so the
    // old state can still be read; onReset comes after the reset.
    class IListener {
    public:
        virtual void onPipeChanged(pipe_id_t id, pipe_t oldPipe, pipe_t newPipe) = 0;
        virtual void onParamChanged(pipe_id_t id, int param, int value) = 0;
        virtual void onHeadChanged(uint8_t head, pipe_id_t first) = 0;
        virtual void onOrderChanged(pipe_id_t id, uint8_t order) = 0;
        virtual void onReset() = 0;
        virtual void onBeginUpdate() = 0;
        virtual void onEndUpdate() = 0;
        virtual ~IListener() = default;
    };

    class PipelineIterator;

    // Positions 0-17 over the chain heads.
    class HeadIterator {
    public:
        HeadIterator(const MidiPipes* image, uint8_t pos) : image_(image), pos_(pos) {}
        uint8_t index() const { return pos_; }
        pipe_id_t operator*() const { return image_->head(pos_); }
        HeadIterator& operator++() {
            if (pos_ < CHAIN_COUNT) ++pos_;
            return *this;
        }
        // The chain of this head, or the end when its first pipe keeps no link.
        PipelineIterator pipelines() const;
        friend bool operator==(const HeadIterator& a, const HeadIterator& b) {
            return a.image_ == b.image_ && a.pos_ == b.pos_;
        }
        friend bool operator!=(const HeadIterator& a, const HeadIterator& b) { return !(a == b); }

    private:
        const MidiPipes* image_;
        uint8_t pos_;
    };

    // Walks a chain through the link bytes; the end is id 0. It stops before a
    // pipe that keeps no link and after as many steps as the image has records,
    // so a damaged image cannot make it spin.
    class PipelineIterator {
    public:
        PipelineIterator(const MidiPipes* image, pipe_id_t id);
        pipe_id_t operator*() const { return id_; }
        pipe_id_t id() const { return id_; }
        bool atEnd() const { return id_ == 0; }
        PipelineIterator& operator++();
        friend bool operator==(const PipelineIterator& a, const PipelineIterator& b) {
            return a.image_ == b.image_ && a.id_ == b.id_;
        }
        friend bool operator!=(const PipelineIterator& a, const PipelineIterator& b) { return !(a == b); }

    private:
        const MidiPipes* image_;
        pipe_id_t id_;
        uint16_t steps_ = 0;
    };

    // Walks a pipeline through the next bytes; the end is id 0. Bounded like
    // PipelineIterator.
    class PipeIterator {
    public:
        PipeIterator(const MidiPipes* image, pipe_id_t id);
        pipe_id_t operator*() const { return id_; }
        pipe_id_t id() const { return id_; }
        bool atEnd() const { return id_ == 0; }
        PipeIterator& operator++();
        friend bool operator==(const PipeIterator& a, const PipeIterator& b) {
            return a.image_ == b.image_ && a.id_ == b.id_;
        }
        friend bool operator!=(const PipeIterator& a, const PipeIterator& b) { return !(a == b); }

    private:
        const MidiPipes* image_;
        pipe_id_t id_;
        uint16_t steps_ = 0;
    };

    MidiPipes();
    // heads: 17 bytes (16 port heads, then the portless head), copied; may be null for all 0.
    MidiPipes(pipe_t* records, uint16_t count, const uint8_t* heads, PipeState* states);
    MidiPipes(const MidiPipes&) = delete;
    MidiPipes& operator=(const MidiPipes&) = delete;
    virtual ~MidiPipes() = default;

    // Rebinds storage; the dirty map, listener and updating flag stay as they are.
    void attach(pipe_t* records, uint16_t count, const uint8_t* heads, PipeState* states);
    void setListener(IListener* listener) { listener_ = listener; }
    IListener* listener() const { return listener_; }
    void setSize(uint16_t count) { count_ = count; }

    // ---- Records
    // Record id, or null for an id outside the image.
    pipe_t* pipe(pipe_id_t id) { return id < count_ ? &records_[id] : nullptr; }
    const pipe_t* pipe(pipe_id_t id) const { return id < count_ ? &records_[id] : nullptr; }
    pipe_t* pipes() { return records_; }
    const pipe_t* pipes() const { return records_; }
    uint16_t size() const { return count_; }
    bool contains(pipe_id_t id) const { return id != 0 && id < count_; }
    // Record 0 counts as used.
    uint16_t usedCount() const;
    // Ignored when id is outside the image. A new type id zeroes the pipe's state.
    void setPipe(pipe_id_t id, const pipe_t& record);
    // Notifies, runs the type's processor on ctx.pipe (which may be a copy the
    // caller commits) and marks the pipe dirty. Ignored for ctx.id outside the image.
    void setPipeParam(const PipeContext& ctx, int param, int value);
    // setPipeParam on the image's own record without host or mappings.
    void setParam(pipe_id_t id, int param, int value, IMidiEventTransport* transport, PipeState* state);
    // Null when the image has no state array or id is outside it.
    PipeState* pipeState(pipe_id_t id) { return states_ && id < count_ ? &states_[id] : nullptr; }
    PipeState* states() { return states_; }

    void markDirty(pipe_id_t id) { dirty_[id >> 5] |= 1u << (id & 31); }
    bool isDirty(pipe_id_t id) const { return (dirty_[id >> 5] >> (id & 31)) & 1; }
    const uint32_t* dirtyMap() const { return dirty_; }
    uint32_t* dirtyMap() { return dirty_; }
    void clearDirtyMap();

    // ---- Heads and order
    // 0 beyond head 16.
    pipe_id_t head(unsigned n) const { return n < CHAIN_COUNT ? heads_[n] : pipe_id_t(0); }
    const uint8_t* heads() const { return heads_; }
    void setHead(unsigned n, pipe_id_t id, bool notify = true);
    // Moves a source pipe to another pipeline order, keeping orders unique.
    void setOrder(pipe_id_t id, uint8_t order);

    // ---- Batches and reset (batches do not nest)
    void beginUpdate();
    void endUpdate();
    bool isUpdating() const { return updating_; }
    // Zeroes heads, records, dirty map and states, then calls onReset.
    void clear();

    // ---- Iteration
    HeadIterator beginHeads() const { return HeadIterator(this, 0); }
    HeadIterator endHeads() const { return HeadIterator(this, CHAIN_COUNT); }
    PipelineIterator pipelinesFrom(pipe_id_t id) const { return PipelineIterator(this, id); }
    PipelineIterator pipelinesEnd() const { return PipelineIterator(this, 0); }
    PipeIterator pipesFrom(pipe_id_t id) const { return PipeIterator(this, id); }
    PipeIterator pipesEnd() const { return PipeIterator(this, 0); }

private:
    pipe_t* records_ = nullptr;
    uint16_t count_ = 0;
    uint8_t heads_[CHAIN_COUNT] = {};
    PipeState* states_ = nullptr;
    uint32_t dirty_[8] = {};
    IListener* listener_ = nullptr;
    bool updating_ = false;
};

// ---- Pipeline order, shared by everything that mirrors an image ------------

// True when setOrder(id, order) on this image would change anything: id names
// a source pipe inside the image whose order differs.
bool isOrderChange(const pipe_t* records, uint16_t count, pipe_id_t id, uint8_t order);

// Gives source pipe id the order and keeps orders unique among the source
// pipes of the chains. When another pipeline holds the order, the pipelines
// between the old and the new place shift by one toward the old place; a free
// order is simply taken. Every record written is marked in dirtyMap (eight
// words, may be null). No listener is involved: a mirror of an image (the
// device or its simulator) runs this on its own storage. Returns false and
// changes nothing when isOrderChange is false.
bool applySourceOrder(pipe_t* records, uint16_t count, const uint8_t* heads, pipe_id_t id, uint8_t order,
                      uint32_t* dirtyMap = nullptr);

// Visits every member of every chain, heads 0-16 in turn, in link order; the
// walk of each chain is bounded by the record count.
template <class F>
void forEachChainMember(const pipe_t* records, uint16_t count, const uint8_t* heads, F visit) {
    for (unsigned h = 0; h < CHAIN_COUNT; ++h) {
        pipe_id_t id = heads[h];
        if (id == 0 || id >= count || !usesLink(records[id])) continue;
        for (unsigned steps = 0; steps < count; ++steps) {
            visit(id);
            const pipe_id_t link = records[id].bytes[2];
            if (link == 0 || link >= count || !usesLink(records[link])) break;
            id = link;
        }
    }
}

}  // namespace engine
