/*
 * Binds incoming note and controller messages to pipe parameters and applies them as events
 * arrive. Nodes sit in a fixed pool and are chained by index from one head per message number;
 * index 0 ends a chain, and a node with pipe id 0 is free. An event enters through process, which
 * walks one bucket and hands matching nodes to applyMapping; that shapes the value and lets the
 * pipe change a copy of its record. The add, remove and clear methods report to the listener,
 * while setHead, setMapping and copyFrom write silently. Storage belongs to the caller and must be
 * attached before use.
 */
#include "engine/MidiMappings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/BasePipe.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"

namespace engine {

namespace {

// Brackets the notifications of one change; the end is sent on every way out.
class UpdateBracket {
public:
    explicit UpdateBracket(MidiMappings::IParamListener* listener) : listener_(listener) {
        if (listener_) listener_->onBeginUpdate();
    }
    ~UpdateBracket() {
        if (listener_) listener_->onEndUpdate();
    }
    // A copy would send a second onEndUpdate for a single onBeginUpdate.
    UpdateBracket(const UpdateBracket&) = delete;
    UpdateBracket& operator=(const UpdateBracket&) = delete;

private:
    MidiMappings::IParamListener* listener_;
};

// Counts what a processor emits during a mapped change and passes it on.
class CountingTransport : public IMidiEventTransport {
public:
    explicit CountingTransport(IMidiEventTransport* target) : target_(target) {}
    void send(midi_event_t event) override {
        ++count;
        // Without a target the events are still counted, but go nowhere.
        if (target_) target_->send(event);
    }
    uint16_t count = 0;

private:
    IMidiEventTransport* target_;
};

}  // namespace

MidiMappings::MidiMappings(MidiPipes* pipes, IPipeHost* host, ParamMapping* nodes, uint16_t capacity, uint16_t* heads,
                           uint8_t* values)
    : host_(host) {
    attach(pipes, nodes, capacity, heads, values);
}

void MidiMappings::attach(MidiPipes* pipes, ParamMapping* nodes, uint16_t capacity, uint16_t* heads, uint8_t* values) {
    pipes_ = pipes;
    nodes_ = nodes;
    // A null pool forces the capacity to 0, so methods that only compare an index with capacity_
    // are also protected from a null nodes_.
    capacity_ = nodes ? capacity : 0;
    heads_ = heads;
    values_ = values;
    // Only the value bytes are reset; nodes and heads already in the storage are taken over as
    // they stand.
    fillValues();
}

void MidiMappings::setValueBuffer(uint8_t* values) {
    // The buffer must hold at least capacity_ bytes, as that many are written here. Passing null
    // turns process off.
    values_ = values;
    fillValues();
}

// Nodes and value bytes stay untouched. After a reduction, a chain that links to an index at or
// above the new capacity ends there.
void MidiMappings::setCapacity(uint16_t capacity) { capacity_ = nodes_ ? capacity : 0; }

void MidiMappings::fillValues() {
    if (values_ && capacity_) std::memset(values_, NO_VALUE, capacity_);
}

bool MidiMappings::copyFrom(const MidiMappings& other) {
    if (&other == this) return true;
    // The arrays are copied whole and the links are plain indexes, so both pools must be the same
    // size for every link to keep its meaning.
    if (other.capacity_ != capacity_ || !nodes_ || !heads_) return false;
    if (capacity_) std::copy(other.nodes_, other.nodes_ + capacity_, nodes_);
    if (values_ && capacity_) {
        // Old value bytes belong to the nodes just overwritten, so they are wiped when the source
        // has none to offer.
        if (other.values_)
            std::memcpy(values_, other.values_, capacity_);
        else
            std::memset(values_, NO_VALUE, capacity_);
    }
    for (unsigned b = 0; b < BUCKETS; ++b) heads_[b] = other.heads_ ? other.heads_[b] : 0;
    return true;
}

// Visits the nodes of a bucket in chain order; stops when visit returns false.
// Bounded by the capacity, so a looped chain read from elsewhere cannot hang.
template <class Visit>
void MidiMappings::walkBucket(unsigned number, Visit visit) const {
    if (!heads_ || !nodes_ || number >= BUCKETS) return;
    uint16_t node = heads_[number];
    // A sound chain has at most capacity_ - 1 nodes, since index 0 is never part of one, so the
    // step limit does not cut it short.
    for (unsigned steps = 0; node != 0 && node < capacity_ && steps < capacity_; ++steps) {
        // The link is read before the visit, so a visitor that rewrites the node cannot divert the
        // walk.
        uint16_t next = nodes_[node].next();
        if (!visit(node)) return;
        node = next;
    }
}

uint16_t MidiMappings::count() const {
    // A looped chain is counted once per step, in up to 128 buckets, so the sum can outgrow 16
    // bits and is capped on return.
    unsigned n = 0;
    for (unsigned b = 0; b < BUCKETS; ++b)
        walkBucket(b, [&](uint16_t node) {
            if (nodes_[node].pipeId() != 0) ++n;
            return true;
        });
    return uint16_t(std::min(n, 0xFFFFu));
}

uint16_t MidiMappings::freeCount() const {
    // The extra one is node 0, which is never handed out: a capacity of 64 with 10 mappings leaves
    // 53 free.
    unsigned used = count() + 1u;
    return capacity_ > used ? uint16_t(capacity_ - used) : 0;
}

bool MidiMappings::isEmpty() const {
    if (!heads_) return true;
    // Looks at heads only, so a bucket holding nothing but nodes with pipe id 0 makes the table
    // non-empty although count() is 0.
    for (unsigned b = 0; b < BUCKETS; ++b)
        if (heads_[b]) return false;
    return true;
}

// A capacity of 0 or 1 has no usable node, so such a table is full and can be empty at the same
// time.
bool MidiMappings::isFull() const { return count() >= maxCount(); }

uint16_t MidiMappings::head(unsigned number) const { return heads_ && number < BUCKETS ? heads_[number] : 0; }

bool MidiMappings::setHead(unsigned number, uint16_t node) {
    // Node 0 is accepted and empties the bucket, provided the capacity is not 0.
    if (!heads_ || number >= BUCKETS || node >= capacity_) return false;
    heads_[number] = node;
    return true;
}

bool MidiMappings::mapping(uint16_t node, ParamMapping& out) const {
    if (node >= capacity_) return false;
    out = nodes_[node];
    return true;
}

bool MidiMappings::setMapping(uint16_t node, const ParamMapping& m) {
    if (node >= capacity_) return false;
    // The link is overwritten along with the rest, so the caller must supply the right next index
    // or the chain breaks. The value byte is kept.
    nodes_[node] = m;
    return true;
}

bool MidiMappings::setMapping(uint16_t node, uint32_t word0, uint32_t word1) {
    return setMapping(node, ParamMapping::fromWords(word0, word1));
}

uint16_t MidiMappings::previous(unsigned number, uint16_t node) const {
    // The answer 0 covers both a node that heads its bucket and one that is not in it; head()
    // tells the two apart.
    if (node == 0 || node >= capacity_) return 0;
    uint16_t prev = 0, found = 0;
    walkBucket(number, [&](uint16_t n) {
        if (n == node) {
            found = prev;
            return false;
        }
        prev = n;
        return true;
    });
    return found;
}

uint16_t MidiMappings::firstFree() const {
    // Takes the lowest free index by a linear scan. Only the pipe id is tested, not whether a
    // chain still leads to the node.
    for (unsigned i = 1; i < capacity_; ++i)
        if (nodes_[i].pipeId() == 0) return uint16_t(i);
    return 0;
}

bool MidiMappings::hasMappings(pipe_id_t pipe) const {
    if (pipe == 0 || !heads_ || !nodes_) return false;
    // Asked for every pipe cell of every repaint: four empty buckets cost one load.
    static_assert(BUCKETS % 4 == 0, "buckets are scanned four at a time");
    for (unsigned first = 0; first < BUCKETS; first += 4) {
        uint64_t four;
        // Copying the bytes needs no 8-byte alignment of heads_, and byte order is irrelevant
        // because the word is only compared with 0.
        std::memcpy(&four, heads_ + first, sizeof four);
        if (four == 0) continue;
        for (unsigned b = first; b < first + 4; ++b) {
            if (heads_[b] == 0) continue;
            bool found = false;
            // The assignment inside the return ends the walk at the first match.
            walkBucket(b, [&](uint16_t node) { return !(found = nodes_[node].pipeId() == pipe); });
            if (found) return true;
        }
    }
    return false;
}

std::vector<MidiMappings::param_info_t> MidiMappings::mappingsOf(pipe_id_t pipe) const {
    std::vector<param_info_t> list;
    if (pipe == 0) return list;
    for (unsigned b = 0; b < BUCKETS; ++b)
        walkBucket(b, [&](uint16_t node) {
            if (nodes_[node].pipeId() == pipe) {
                param_info_t info;
                info.mapping = nodes_[node];
                info.node = node;
                info.number = uint8_t(b);
                list.push_back(info);
            }
            return true;
        });
    // Nodes 5 and 9 chained in bucket 3 and node 2 in bucket 7 are gathered as 5, 9, 2 and
    // returned as 2, 9, 5.
    std::reverse(list.begin(), list.end());
    return list;
}

uint16_t MidiMappings::add(pipe_id_t pipe, unsigned number, const ParamMapping& node, uint16_t* chainedAfter) {
    if (chainedAfter) *chainedAfter = 0;
    if (pipe == 0 || number >= BUCKETS || capacity_ <= 1 || !heads_) return 0;
    ParamMapping fresh = node;
    fresh.setPipeId(pipe);
    // An equal mapping is found before the pool is asked for room, so re-adding
    // one answers the same whether or not the pool is full.
    uint16_t last = 0, existing = 0, beforeExisting = 0;
    // Unless an equal mapping stops the walk, last ends up as the tail of the chain, or 0 for an
    // empty bucket; the new node is linked there.
    walkBucket(number, [&](uint16_t n) {
        if (nodes_[n].sameMapping(fresh)) {
            existing = n;
            beforeExisting = last;
            return false;
        }
        last = n;
        return true;
    });
    if (existing) {
        if (chainedAfter) *chainedAfter = beforeExisting;
        return existing;
    }
    // Searched before the bracket opens, so a full pool sends the listener nothing.
    const uint16_t i = firstFree();
    if (i == 0) return 0;

    UpdateBracket bracket(listener_);
    if (last) {
        ParamMapping before = nodes_[last];
        ParamMapping after = before;
        after.setNext(i);
        // Listeners are called before the write, so reading the table from the callback still
        // shows the old node.
        if (listener_) listener_->onMappingChanged(last, before, after);
        nodes_[last] = after;
    } else {
        if (listener_) listener_->onHeadChanged(uint8_t(number), heads_[number], i);
        heads_[number] = i;
    }
    ParamMapping before = nodes_[i];
    // The caller's node may carry a link of its own, for example when it came from mappingsOf; as
    // the new tail it must end the chain.
    fresh.setNext(0);
    // A byte left by an earlier user of this slot would otherwise pass for this mapping's last
    // value or toggle state.
    if (values_) values_[i] = NO_VALUE;
    if (listener_) listener_->onMappingChanged(i, before, fresh);
    nodes_[i] = fresh;
    if (chainedAfter) *chainedAfter = last;
    return i;
}

uint16_t MidiMappings::addMapping(pipe_id_t pipe, unsigned number, uint8_t port, uint8_t channel, uint8_t param,
                                  uint8_t mode, uint8_t kind, bool drop) {
    // Out-of-range input is refused with 0, the same answer a full pool gives.
    if (port > 15 || channel > 15 || param > MAX_PARAM_INDEX) return 0;
    return add(pipe, number, ParamMapping(port, channel, pipe, param, mode, kind, drop));
}

bool MidiMappings::remove(unsigned number, uint16_t node) {
    if (node == 0 || node >= capacity_ || number >= BUCKETS || !heads_) return false;
    UpdateBracket bracket(listener_);
    uint16_t prev = 0;
    bool found = false;
    walkBucket(number, [&](uint16_t n) {
        // Stops with prev still at the predecessor; prev stays 0 when the node is the head.
        if (n == node) return !(found = true);
        prev = n;
        return true;
    });
    if (!found) return false;
    const uint16_t next = nodes_[node].next();
    // In a chain 4, 7, 9, removing 7 links 4 to 9, while removing 4 makes 7 the head. This happens
    // before the node is emptied, so the chain never runs through a wiped link.
    if (prev) {
        ParamMapping before = nodes_[prev];
        ParamMapping after = before;
        after.setNext(next);
        if (listener_) listener_->onMappingChanged(prev, before, after);
        nodes_[prev] = after;
    } else {
        if (listener_) listener_->onHeadChanged(uint8_t(number), heads_[number], next);
        heads_[number] = next;
    }
    ParamMapping before = nodes_[node];
    const ParamMapping empty;
    if (values_) values_[node] = NO_VALUE;
    if (listener_) listener_->onMappingChanged(node, before, empty);
    nodes_[node] = empty;
    return true;
}

void MidiMappings::clear() {
    UpdateBracket bracket(listener_);
    fillValues();
    if (nodes_) {
        std::memset(static_cast<void*>(nodes_), 0, sizeof(ParamMapping) * capacity_);
        if (heads_) std::fill(heads_, heads_ + BUCKETS, uint16_t(0));
    }
    // One call stands for the whole clearing, with no notice per node or head, and it still falls
    // inside the bracket.
    if (listener_) listener_->onCleared();
}

bool MidiMappings::process(IMidiProcessor* processor, IMidiEventTransport* transport, midi_event_t event) {
    // Without value bytes no mapping is applied and no event is dropped, so a table attached with
    // a null buffer needs setValueBuffer first.
    if (!values_) return false;
    uint8_t mask, value;
    switch (eventCin(event)) {
    case 0x8:
        mask = 4;
        value = 0;
        break;
    case 0x9:
        value = eventData2(event);
        // A note-on with velocity 0 counts as a note-off, as MIDI defines it. The mask bits are 1
        // for a controller, 2 for note-on and 4 for note-off.
        mask = value ? 2 : 4;
        break;
    case 0xB:
        mask = 1;
        value = eventData2(event);
        break;
    default:
        return false;
    }
    const unsigned number = eventData1(event) & 0x7F;
    const uint8_t channel = eventStatus(event) & 0x0F;
    const uint8_t port = eventCable(event);
    // Indexed by the node's kind: 0 takes controllers, 1 note-ons, 2 note-ons and note-offs, 3
    // nothing.
    static const uint8_t accepts[4] = {1, 2, 2 | 4, 0};
    bool drop = false;
    walkBucket(number, [&](uint16_t node) {
        ParamMapping& m = nodes_[node];
        // A node being applied is skipped, so events its pipe emits cannot apply it again when
        // they lead back here; this ends the recursion.
        if (m.pipeId() == 0 || m.applying()) return true;
        if (m.channel() != channel || m.port() != port || !(accepts[m.kind()] & mask)) return true;
        // Decided before the pipe is looked up, so a matching node drops the event even if its
        // pipe id is outside the image.
        if (m.drop()) drop = true;
        if (pipes_ && m.pipeId() < pipes_->size()) {
            m.setApplying(true);
            applyMapping(processor, transport, event, node, value);
            nodes_[node].setApplying(false);
        }
        return true;
    });
    return drop;
}

void MidiMappings::applyMapping(IMidiProcessor* processor, IMidiEventTransport* transport, midi_event_t event,
                                uint16_t node, uint8_t value) {
    if (node == 0 || node >= capacity_ || !pipes_) return;
    // Taken by value, so the mapping stays the same here even if the pool node is changed while
    // the pipe runs.
    const ParamMapping m = nodes_[node];
    const pipe_id_t id = m.pipeId();
    if (!pipes_->contains(id)) return;
    const IPipe* pipe = pipeProcessorOf(*pipes_->pipe(id));
    if (pipe == nullptr) return;

    // The pipe works on a copy, and the image gets it only if the pipe reports a change. The
    // context points at this copy and at the local counter, so it is valid for this call only.
    pipe_t copy = *pipes_->pipe(id);
    CountingTransport counter(transport);
    PipeContext ctx;
    ctx.image = pipes_;
    ctx.host = host_;
    ctx.mappings = this;
    ctx.transport = &counter;
    ctx.state = pipes_->pipeState(id);
    ctx.pipe = &copy;
    ctx.id = id;

    const Shaped shaped = shapeValue(m, values_ ? values_[node] : NO_VALUE, value);
    if (shaped.apply && pipe->applyMapping(ctx, editor_, node, m.word0(), m.word1(), shaped.value)) {
        // With an editor set, the record is changed through it rather than directly in the image.
        if (editor_)
            editor_->replace(id, copy);
        else
            pipes_->setPipe(id, copy);
        if (changed_) changed_->pipeChanged(id);
    }
    // Stored even when nothing was applied: a toggle must see the controller fall below 64 before
    // the next rise can count.
    if (values_) values_[node] = shaped.stored;
    // The processor is told how many events the pipe emitted, so it can continue from that pipe;
    // with none there is nothing to continue.
    if (counter.count > 0 && processor) processor->process(CONTINUE_MAPPED, event, 0, id, counter.count);
}

MidiMappings::Shaped MidiMappings::shapeValue(const ParamMapping& m, uint8_t e, uint8_t value) {
    const uint8_t low = m.low(), high = m.high();
    // A node's low may exceed its high, which reverses the range; lo and hi are the same bounds in
    // ascending order.
    const uint8_t lo = std::min(low, high), hi = std::max(low, high);
    Shaped s;
    s.apply = true;
    uint8_t v = value;
    switch (m.mode()) {
    case MM_SCALE:
        // With low 10 and high 20, a value of 64 gives 10 * 64 / 127 + 10 = 15.04, so 15. With low
        // 127 and high 0, a value of 127 gives 0.
        if (v < 128 && high != low)
            v = uint8_t(lroundf(float(high - low) * (float(v) / 127.0f) + float(low)));
        else if (high == low)
            v = low;
        s.stored = v;
        break;
    case MM_TOGGLE: {
        // Bit 7 of the kept byte is the toggle state, the rest the last value; a
        // controller toggles only on a rising edge through 64.
        const uint8_t t = (e & 0x80) ? 0 : 0x80;
        if (m.kind() == MK_MAP_CC) {
            // Bit 6 of the kept byte means the last value was 64 or more, so the controller is
            // still up. Such a value, or one below 64, is remembered without flipping the state.
            if ((e & 0x40) || v < 64) {
                s.stored = uint8_t((e & 0x80) | v);
                s.apply = false;
            } else {
                s.stored = uint8_t(t | v);
            }
        } else if (m.kind() == MK_MAP_NONE) {
            s.stored = uint8_t((e & 0x80) | v);
            s.apply = false;
        } else {
            s.stored = uint8_t(t | v);
        }
        // Chosen by the state before the flip. Starting from NO_VALUE, a note-on with velocity 100
        // stores 0x64 and gives high; the next one stores 0xE4 and gives low.
        v = (e & 0x80) ? high : low;
        break;
    }
    case MM_CLIP:
        v = std::min(std::max(v, lo), hi);
        // Source and target ranges differ only when low exceeds high; the target then runs
        // backwards.
        remapRange(v, lo, hi, low, high);
        s.stored = v;
        break;
    default:  // MM_SLICE
        // Outside the range the node keeps its previous byte, unlike clipping, which pulls the
        // value to the nearest bound.
        if (v < lo || v > hi) {
            s.stored = e;
            s.apply = false;
        } else {
            remapRange(v, lo, hi, low, high);
            s.stored = v;
        }
        break;
    }
    // Filled in even when apply is false, so callers must test apply before using it.
    s.value = v;
    return s;
}

// Bytes from 0x80 up do not count as a value: that covers NO_VALUE and toggle nodes whose state
// bit is set.
bool MidiMappings::hasValue(uint16_t node) const { return values_ && node < capacity_ && values_[node] < 0x80; }

// Returns the raw byte, so for a toggle node bit 7 is the state and not part of the value.
uint8_t MidiMappings::value(uint16_t node) const { return values_ && node < capacity_ ? values_[node] : NO_VALUE; }

// ---- HeapPipes

HeapPipes::HeapPipes(uint16_t recordCount, uint16_t nodeCount)
    : recordCount_(std::min<uint16_t>(recordCount, MAX_PIPES)),
      nodeCount_(std::min<uint16_t>(nodeCount, MidiMappings::MAX_NODES)) {
    // At least one record is allocated, so the image gets a non-null pointer even for a count of
    // 0; the parentheses zero the records.
    recordStore_.reset(new pipe_t[recordCount_ ? recordCount_ : 1]());
    const uint8_t heads[CHAIN_COUNT] = {};
    MidiPipes::attach(recordStore_.get(), recordCount_, heads, nullptr);
    if (nodeCount_) nodeStore_.reset(new ParamMapping[nodeCount_]);
    // The null value buffer leaves process inactive until one is set. With no nodes the pool
    // pointer is null and the capacity becomes 0.
    MidiMappings::attach(this, nodeStore_.get(), nodeCount_, bucketHeads_, nullptr);
}

HeapPipes::~HeapPipes() {
    // The stores are members and are freed before the base classes are destroyed, so both bases
    // are detached first and hold no pointers to released memory.
    const uint8_t heads[CHAIN_COUNT] = {};
    MidiPipes::attach(nullptr, 0, heads, nullptr);
    MidiMappings::attach(nullptr, nullptr, 0, nullptr, nullptr);
}

}  // namespace engine
