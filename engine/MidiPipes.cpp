/*
 * Edits and walks a preset image held in storage that the caller lends. A record edit checks the
 * id, tells the listener while the old bytes still stand, writes, then sets the pipe's dirty bit;
 * head changes have no such bit. The iterators turn a bad id or an overlong walk into id 0, their
 * end value. Reordering is kept in free functions over plain arrays, which setOrder calls with the
 * image's own records, heads and dirty map.
 */
#include "engine/MidiPipes.h"

#include <cstring>

#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"

namespace engine {

MidiPipes::MidiPipes() = default;

MidiPipes::MidiPipes(pipe_t* records, uint16_t count, const uint8_t* heads, PipeState* states) {
    attach(records, count, heads, states);
}

void MidiPipes::attach(pipe_t* records, uint16_t count, const uint8_t* heads, PipeState* states) {
    records_ = records;
    // Without records the count is forced to 0, so the id checks refuse every id and nothing
    // indexes the null array.
    count_ = records ? count : 0;
    if (heads)
        std::memcpy(heads_, heads, sizeof heads_);
    else
        std::memset(heads_, 0, sizeof heads_);
    states_ = states;
}

uint16_t MidiPipes::usedCount() const {
    // Starts at 1 for record 0, so even an image of size 0 reports 1.
    uint16_t used = 1;
    for (uint16_t i = 1; i < count_; ++i)
        if (!isEmptyPipe(records_[i])) ++used;
    return used;
}

void MidiPipes::setPipe(pipe_id_t id, const pipe_t& record) {
    if (id >= count_) return;
    pipe_t& old = records_[id];
    if (listener_) listener_->onPipeChanged(id, old, record);
    // Compared before the write, because old refers to the very slot that is about to be
    // overwritten.
    const bool typeChanged = pipeTypeId(old) != pipeTypeId(record);
    old = record;
    if (typeChanged && states_) states_[id].clear();
    markDirty(id);
}

void MidiPipes::setPipeParam(const PipeContext& ctx, int param, int value) {
    if (ctx.id >= count_) return;
    if (listener_) listener_->onParamChanged(ctx.id, param, value);
    // A type without a processor ends here: the listener has been told, but nothing is written or
    // marked dirty.
    const IPipe* processor = pipeProcessorOf(ctx.pipe);
    if (!processor) return;
    processor->setParam(ctx, param, value);
    markDirty(ctx.id);
}

void MidiPipes::setParam(pipe_id_t id, int param, int value, IMidiEventTransport* transport, PipeState* state) {
    if (id >= count_) return;
    PipeContext ctx;
    ctx.image = this;
    ctx.transport = transport;
    // The state is the caller's; the image's own state array is not consulted.
    ctx.state = state;
    ctx.pipe = &records_[id];
    ctx.id = id;
    setPipeParam(ctx, param, value);
}

void MidiPipes::clearDirtyMap() { std::memset(dirty_, 0, sizeof dirty_); }

void MidiPipes::setHead(unsigned n, pipe_id_t id, bool notify) {
    if (n >= CHAIN_COUNT) return;
    if (notify && listener_) listener_->onHeadChanged(uint8_t(n), id);
    heads_[n] = id;
}

void MidiPipes::setOrder(pipe_id_t id, uint8_t order) {
    // Tested here too, so that the listener hears nothing of a call that changes nothing.
    if (!isOrderChange(records_, count_, id, order)) return;
    if (listener_) listener_->onOrderChanged(id, order);
    applySourceOrder(records_, count_, heads_, id, order, dirty_);
}

void MidiPipes::beginUpdate() {
    // Set before the callback, so isUpdating() is already true inside onBeginUpdate, and likewise
    // already false inside onEndUpdate. Edits made in between still notify one by one.
    updating_ = true;
    if (listener_) listener_->onBeginUpdate();
}

void MidiPipes::endUpdate() {
    updating_ = false;
    if (listener_) listener_->onEndUpdate();
}

void MidiPipes::clear() {
    std::memset(heads_, 0, sizeof heads_);
    if (records_) std::memset(static_cast<void*>(records_), 0, size_t(count_) * sizeof(pipe_t));
    clearDirtyMap();
    if (states_)
        for (uint16_t i = 0; i < count_; ++i) states_[i].clear();
    if (listener_) listener_->onReset();
}

// ---- Iterators ------------------------------------------------------------

MidiPipes::PipelineIterator MidiPipes::HeadIterator::pipelines() const {
    return PipelineIterator(image_, image_->head(pos_));
}

MidiPipes::PipelineIterator::PipelineIterator(const MidiPipes* image, pipe_id_t id) : image_(image), id_(id) {
    const pipe_t* p = image_ ? image_->pipe(id_) : nullptr;
    if (!p || !usesLink(*p)) id_ = 0;
}

MidiPipes::PipelineIterator& MidiPipes::PipelineIterator::operator++() {
    const pipe_t* p = image_->pipe(id_);
    pipe_id_t next = 0;
    // Counting before the test lets an image of 4 records advance 3 times, so a looped chain
    // yields at most 4 ids.
    if (id_ != 0 && p && usesLink(*p) && ++steps_ < image_->size()) {
        const pipe_t* linked = image_->pipe(p->bytes[2]);
        if (p->bytes[2] != 0 && linked && usesLink(*linked)) next = p->bytes[2];
    }
    id_ = next;
    return *this;
}

MidiPipes::PipeIterator::PipeIterator(const MidiPipes* image, pipe_id_t id) : image_(image), id_(id) {
    if (!image_ || !image_->pipe(id_)) id_ = 0;
}

MidiPipes::PipeIterator& MidiPipes::PipeIterator::operator++() {
    const pipe_t* p = image_->pipe(id_);
    pipe_id_t next = 0;
    if (id_ != 0 && p && ++steps_ < image_->size() && image_->pipe(p->next)) next = p->next;
    id_ = next;
    return *this;
}

// ---- Order ----------------------------------------------------------------

bool isOrderChange(const pipe_t* records, uint16_t count, pipe_id_t id, uint8_t order) {
    if (!records || id == 0 || id >= count) return false;
    const pipe_t& p = records[id];
    return isSourcePipe(p) && sourceGetOrder(p) != order;
}

bool applySourceOrder(pipe_t* records, uint16_t count, const uint8_t* heads, pipe_id_t id, uint8_t order,
                      uint32_t* dirtyMap) {
    if (!isOrderChange(records, count, id, order) || !heads) return false;
    auto mark = [dirtyMap](pipe_id_t p) {
        // One bit per pipe, 32 to a word: pipe 37 is bit 5 of word 1.
        if (dirtyMap) dirtyMap[p >> 5] |= 1u << (p & 31);
    };

    bool taken = false;
    forEachChainMember(records, count, heads, [&](pipe_id_t m) {
        if (m != id && isSourcePipe(records[m]) && sourceGetOrder(records[m]) == order) taken = true;
    });

    // Read before the overwrite, since the direction and range of the shift depend on it.
    const uint8_t old = sourceGetOrder(records[id]);
    records[id].bytes[1] = order;
    mark(id);
    // A free order is simply taken; shifting the others there could duplicate
    // orders once the sequence has gaps.
    if (!taken) return true;

    forEachChainMember(records, count, heads, [&](pipe_id_t m) {
        // The moved pipe already carries its new order and would otherwise be shifted along with
        // the others.
        if (m == id || !isSourcePipe(records[m])) return;
        uint8_t& g = records[m].bytes[1];
        // Moving up: with orders 0, 1, 2, 3, giving the last pipe order 1 turns 1 into 2 and 2
        // into 3, leaving 0, 2, 3, 1. Only order bytes change, not links, so the walk in progress
        // is undisturbed.
        if (order < old && g >= order && g < old && g != 255) {
            ++g;
            mark(m);
        } else if (order > old && g > old && g <= order && g != 0) {
            --g;
            mark(m);
        }
    });
    return true;
}

}  // namespace engine
