#include "engine/PipesBuilder.h"

#include <cstring>

#include "engine/IPipe.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"
#include "engine/PipeState.h"

namespace engine {

namespace {

uint8_t portOf(const pipe_t& p) { return p.bytes[0] & 0x0F; }
bool isInput(const pipe_t& p) { return pipeTypeId(p) == PT_INPUT; }
bool isOutput(const pipe_t& p) { return pipeTypeId(p) == PT_OUTPUT; }

// The edge a pipeline from Input in to Output out puts into the port graph:
// both valid and both on virtual ports.
PortEdge edgeOf(const pipe_t& in, const pipe_t* out) {
    if (!out || !isInput(in) || !isOutput(*out) || pipeGetInvalid(in) || pipeGetInvalid(*out)) return PortEdge();
    if (!isVirtualPort(portOf(in)) || !isVirtualPort(portOf(*out))) return PortEdge();
    return PortEdge{portOf(in), portOf(*out)};
}

pipe_t withoutMark(pipe_t p) {
    pipeSetInvalid(p, false);
    return p;
}

// Visits a chain from its head through the links while each member keeps a
// link; stops when visit returns false. Bounded by the record count, so a link
// loop in an image that was never validated cannot hang the editor.
template <class Visit>
void walkChain(MidiPipes& image, uint8_t chain, Visit visit) {
    const unsigned count = image.size();
    pipe_id_t id = image.head(chain);
    if (id == 0 || id >= count || !usesLink(*image.pipe(id))) return;
    for (unsigned steps = 0; steps < count; ++steps) {
        if (!visit(id)) return;
        pipe_id_t link = image.pipe(id)->bytes[2];
        if (link == 0 || link >= count || !usesLink(*image.pipe(link))) return;
        id = link;
    }
}

template <class Visit>
void walkAllChains(MidiPipes& image, Visit visit) {
    for (uint8_t chain = 0; chain < CHAIN_COUNT; ++chain) {
        bool go = true;
        walkChain(image, chain, [&](pipe_id_t id) { return go = visit(id); });
        if (!go) return;
    }
}

}  // namespace

int pipeGetParam(const pipe_t& record, int param) {
    const IPipe* processor = pipeProcessorOf(record);
    if (processor == nullptr) return 0;
    pipe_t copy = record;
    PipeContext ctx;
    ctx.pipe = &copy;
    return processor->getParam(ctx, param);
}

// ---- opening and counts

void PipesBuilder::open(MidiPipes* image) {
    image_ = image;
    updatePortGraph();
}

bool PipesBuilder::create(PipesBuilder& out, MidiPipes* image) {
    out = PipesBuilder();
    if (image == nullptr || image->size() == 0) return false;
    out.open(image);
    return true;
}

bool PipesBuilder::reset(PipesBuilder& out, MidiPipes* image) {
    out = PipesBuilder();
    if (image == nullptr || image->size() == 0) return false;
    image->beginUpdate();
    image->clear();
    image->setPipe(0, pipe_t{});
    out.open(image);
    std::memset(image->dirtyMap(), 0, 8 * sizeof(uint32_t));
    image->endUpdate();
    return true;
}

uint16_t PipesBuilder::capacity() const { return image_ ? image_->size() : 0; }

uint16_t PipesBuilder::freeCount() const {
    uint16_t cap = capacity();
    return cap > used_ ? uint16_t(cap - used_) : 0;
}

pipe_id_t PipesBuilder::firstFree() const {
    if (!image_) return 0;
    unsigned end = image_->size() < MAX_PIPES ? image_->size() : MAX_PIPES;
    for (unsigned id = freeFloor_; id < end; ++id)
        if (isEmptyPipe(*image_->pipe(pipe_id_t(id)))) return freeFloor_ = pipe_id_t(id);
    return 0;
}

void PipesBuilder::updatePortGraph() {
    used_ = image_ ? image_->usedCount() : 0;
    rebuildCaches();
}

// What the builder keeps between edits to stay quick: the predecessor and tail
// hints (checked before use), the lowest possibly free record, and the pipelines
// behind each edge of the port graph.
void PipesBuilder::rebuildCaches() const {
    freeFloor_ = 1;
    std::memset(prevHint_, 0, sizeof prevHint_);
    std::memset(tailHint_, 0, sizeof tailHint_);
    std::memset(edges_, 0, sizeof edges_);
    std::memset(knownHeads_, 0, sizeof knownHeads_);
    sourcesKnown_ = false;
    graph_ = PortGraph();
    acyclic_ = true;
    if (!image_) return;
    std::memcpy(knownHeads_, image_->heads(), CHAIN_COUNT);
    const unsigned count = image_->size() < MAX_PIPES ? image_->size() : MAX_PIPES;
    for (unsigned i = count; i-- > 1;) {
        const pipe_t& p = *image_->pipe(pipe_id_t(i));
        if (!isEmptyPipe(p) && p.next != 0) prevHint_[p.next] = pipe_id_t(i);
    }
    for (uint8_t chain = 0; chain < PORT_COUNT; ++chain)
        walkChain(*image_, chain, [&](pipe_id_t m) {
            const pipe_t& in = *image_->pipe(m);
            if (isInput(in)) addEdge(edgeOf(in, endRecord(in.next)));
            return true;
        });
}

// A device change sets chain heads without a word to the builder; whatever it
// remembers about the chains is rebuilt then.
void PipesBuilder::catchUp() const {
    if (image_ && std::memcmp(knownHeads_, image_->heads(), CHAIN_COUNT) != 0) rebuildCaches();
}

void PipesBuilder::setChainHead(uint8_t chain, pipe_id_t id) {
    image_->setHead(chain, id, true);
    if (chain < CHAIN_COUNT) knownHeads_[chain] = id;
}

const PortGraph& PipesBuilder::portGraph() const {
    catchUp();
    return graph_;
}

// Every record write of the builder comes here: the used count, the free floor
// and the predecessor hints follow each write.
void PipesBuilder::commit(pipe_id_t id, const pipe_t& record) {
    bool wasUsed = id != 0 && !isEmptyPipe(*image_->pipe(id));
    bool isUsed = id != 0 && !isEmptyPipe(record);
    image_->setPipe(id, record);
    if (isUsed && !wasUsed) ++used_;
    if (wasUsed && !isUsed) {
        if (used_ > 1) --used_;
        if (id < freeFloor_) freeFloor_ = id;
    }
    if (isUsed && record.next != 0) prevHint_[record.next] = id;
    // The builder writes sources only where they stand in a chain.
    if (isSourcePipe(record))
        sources_[id >> 5] |= 1u << (id & 31);
    else
        sources_[id >> 5] &= ~(1u << (id & 31));
}

void PipesBuilder::addEdge(PortEdge e) const {
    if (!e.valid() || edges_[e.to - 8][e.from - 8]++ != 0) return;
    portGraphAddEdge(graph_, e.from, e.to);
    acyclic_ = portGraphIsAcyclic(graph_);
}

void PipesBuilder::dropEdge(PortEdge e) const {
    if (!e.valid() || edges_[e.to - 8][e.from - 8] == 0 || --edges_[e.to - 8][e.from - 8] != 0) return;
    portGraphRemoveEdge(graph_, e.from, e.to);
    acyclic_ = portGraphIsAcyclic(graph_);
}

// Gives the pipeline its new edge when that closes no loop; false when it would.
bool PipesBuilder::acceptEdge(PortEdge e) const {
    if (!e.valid() || graph_.hasEdge(e.from, e.to)) {
        if (!acyclic_) return false;
        addEdge(e);
        return true;
    }
    PortGraph g = graph_;
    portGraphAddEdge(g, e.from, e.to);
    if (!portGraphIsAcyclic(g)) return false;
    addEdge(e);
    return true;
}

const pipe_t* PipesBuilder::endRecord(pipe_id_t from) const {
    const pipe_id_t q = pipelineEnd(from);
    return q != 0 ? image_->pipe(q) : nullptr;
}

// ---- chains and pipelines

// The hint is taken when it still ends its chain; the walk decides otherwise.
pipe_id_t PipesBuilder::lastInChain(uint8_t chain) const {
    if (!image_ || chain >= CHAIN_COUNT) return 0;
    const pipe_id_t hint = tailHint_[chain];
    if (hint != 0 && image_->head(chain) != 0 && image_->contains(hint)) {
        const pipe_t& t = *image_->pipe(hint);
        const pipe_id_t link = pipeLink(t);
        if (!isEmptyPipe(t) && usesLink(t) && chainOf(t) == chain &&
            (link == 0 || link >= image_->size() || !usesLink(*image_->pipe(link))))
            return hint;
    }
    pipe_id_t last = 0;
    walkChain(*image_, chain, [&](pipe_id_t id) { return last = id, true; });
    return tailHint_[chain] = last;
}

pipe_id_t PipesBuilder::chainPredecessor(uint8_t chain, pipe_id_t id) const {
    pipe_id_t found = 0;
    walkChain(*image_, chain, [&](pipe_id_t m) {
        if (image_->pipe(m)->bytes[2] == id) found = m;
        return found == 0;
    });
    return found;
}

// Follows next bytes from `from` to the first Output or empty record and returns
// where it stopped (0 at the end of the records or after count steps).
pipe_id_t PipesBuilder::pipelineEnd(pipe_id_t from) const {
    const unsigned count = image_->size();
    pipe_id_t q = from;
    for (unsigned steps = 0; steps <= count; ++steps) {
        if (q == 0 || q >= count) return 0;
        const pipe_t& p = *image_->pipe(q);
        if (isEmptyPipe(p) || isOutput(p)) return q;
        q = p.next;
    }
    return 0;
}

pipe_id_t PipesBuilder::pipelineSource(pipe_id_t id) const {
    pipe_id_t cur = id;
    for (unsigned steps = 0; steps < image_->size() && cur != 0; ++steps) {
        if (isSourcePipe(*image_->pipe(cur))) return cur;
        cur = previous(cur);
    }
    return 0;
}

pipe_id_t PipesBuilder::previous(pipe_id_t id, uint8_t chain) const {
    if (!image_ || !image_->contains(id)) return 0;
    const pipe_t& p = *image_->pipe(id);
    if (isSourcePipe(p)) {
        uint8_t c = chain == 255 ? chainOf(p) : chain;
        if (c >= CHAIN_COUNT || image_->head(c) == id) return 0;
        return chainPredecessor(c, id);
    }
    // The hint holds the last pipe written with this next; it counts only while true.
    const pipe_id_t hint = prevHint_[id];
    if (hint != 0 && image_->contains(hint)) {
        const pipe_t& q = *image_->pipe(hint);
        if (q.next == id && !isEmptyPipe(q)) return hint;
    }
    const unsigned count = image_->size() < MAX_PIPES ? image_->size() : MAX_PIPES;
    for (unsigned i = 1; i < count; ++i) {
        const pipe_t& q = *image_->pipe(pipe_id_t(i));
        if (q.next == id && !isEmptyPipe(q)) return pipe_id_t(i);
    }
    return 0;
}

// Marks the orders of the sources of the chains. The set of chained sources is
// remembered between edits; a member that is no longer a source sends it back
// to the walk.
void PipesBuilder::takenOrders(uint32_t (&taken)[8]) const {
    std::memset(taken, 0, sizeof taken);
    catchUp();
    for (unsigned w = 0; w < 8 && sourcesKnown_; ++w)
        for (uint32_t bits = sources_[w]; bits && sourcesKnown_; bits &= bits - 1) {
            const pipe_id_t id = pipe_id_t(w * 32 + unsigned(__builtin_ctz(bits)));
            const pipe_t* p = image_->contains(id) ? image_->pipe(id) : nullptr;
            sourcesKnown_ = p && isSourcePipe(*p);
            if (sourcesKnown_) taken[p->bytes[1] >> 5] |= 1u << (p->bytes[1] & 31);
        }
    if (sourcesKnown_) return;
    std::memset(taken, 0, sizeof taken);
    std::memset(sources_, 0, sizeof sources_);
    walkAllChains(*image_, [&](pipe_id_t id) {
        const pipe_t& p = *image_->pipe(id);
        if (isSourcePipe(p)) {
            taken[p.bytes[1] >> 5] |= 1u << (p.bytes[1] & 31);
            sources_[id >> 5] |= 1u << (id & 31);
        }
        return true;
    });
    sourcesKnown_ = true;
}

bool PipesBuilder::nextOrder(uint8_t& order) const {
    if (!image_) return false;
    uint32_t taken[8];
    takenOrders(taken);
    for (unsigned w = 0; w < 8; ++w) {
        if (taken[w] == 0xFFFFFFFFu) continue;
        order = uint8_t(w * 32 + unsigned(__builtin_ctz(~taken[w])));
        return true;
    }
    return false;
}

bool PipesBuilder::hasOrder(uint8_t order) const {
    if (!image_) return false;
    uint32_t taken[8];
    takenOrders(taken);
    return (taken[order >> 5] >> (order & 31) & 1) != 0;
}

// ---- structure

pipe_id_t PipesBuilder::insert(pipe_id_t after, const pipe_t& record) {
    if (!image_) return 0;
    catchUp();
    const unsigned count = image_->size();
    if (used_ >= count || after >= count || isEmptyPipe(record)) return 0;
    const bool source = isSourcePipe(record);
    if (!source && after == 0) return 0;
    if (after != 0) {
        // A modifier follows a pipe of a pipeline; a source follows a member of its own chain.
        const pipe_t& a = *image_->pipe(after);
        // An Output ends its pipeline: nothing may follow it, and it goes nowhere
        // but at a pipeline's end.
        if (isEmptyPipe(a) || (!source && isOutput(a))) return 0;
        if (isOutput(record) && a.next != 0) return 0;
        if (source && (!usesLink(a) || chainOf(a) != chainOf(record))) return 0;
    }
    // The used count may be stale after outside changes: the free record decides.
    const pipe_id_t d = firstFree();
    if (d == 0) return 0;

    pipe_t rec = record;
    if (source) {
        uint8_t order;
        if (!nextOrder(order)) return 0;
        rec.bytes[1] = order;
        rec.next = 0;
        if (after != 0) {
            pipe_t a = *image_->pipe(after);
            rec.bytes[2] = pipeLink(a);
            a.bytes[2] = d;
            commit(after, a);
            if (rec.bytes[2] == 0) tailHint_[chainOf(rec)] = d;
        } else {
            uint8_t chain = chainOf(rec);
            rec.bytes[2] = image_->head(chain);
            setChainHead(chain, d);
        }
        replace(d, rec);
        return d;
    }

    pipe_t a = *image_->pipe(after);
    rec.next = a.next;
    a.next = d;
    commit(after, a);
    if (isTimedPipe(rec)) {
        pipe_id_t last = lastInChain(PORTLESS_CHAIN);
        if (last != 0) {
            pipe_t l = *image_->pipe(last);
            rec.bytes[2] = l.bytes[2];
            l.bytes[2] = d;
            commit(last, l);
        } else {
            rec.bytes[2] = 0;
            setChainHead(PORTLESS_CHAIN, d);
        }
        tailHint_[PORTLESS_CHAIN] = d;
    }
    // Written over an empty record, the new type starts from a zero state.
    replace(d, rec);
    return d;
}

PipesBuilder::Cursor PipesBuilder::add(pipe_id_t after, const pipe_t& record) {
    return Cursor(this, insert(after, record));
}

bool PipesBuilder::unlinkFromChain(uint8_t chain, pipe_id_t id) {
    const pipe_id_t link = pipeLink(*image_->pipe(id));
    if (image_->head(chain) == id) {
        setChainHead(chain, link);
        return true;
    }
    pipe_id_t pred = chainPredecessor(chain, id);
    if (pred == 0) return false;
    pipe_t p = *image_->pipe(pred);
    p.bytes[2] = link;
    replace(pred, p);
    return true;
}

bool PipesBuilder::removeModifier(pipe_id_t previous, pipe_id_t id) {
    const pipe_t rec = *image_->pipe(id);
    // Found while the pipeline still leads to it.
    if (isOutput(rec)) dropEdge(edgeIntoOutput(id, rec));
    if (isTimedPipe(rec)) unlinkFromChain(PORTLESS_CHAIN, id);
    pipe_t prev = *image_->pipe(previous);
    prev.next = rec.next;
    commit(previous, prev);
    commit(id, pipe_t{});
    return true;
}

bool PipesBuilder::remove(pipe_id_t previous, pipe_id_t id) {
    if (!image_ || !image_->contains(id) || previous >= image_->size()) return false;
    catchUp();
    const pipe_t& rec = *image_->pipe(id);
    if (isEmptyPipe(rec)) return false;
    if (isSourcePipe(rec)) return removePipeline(id);
    // previous must really lead to id, or the pipeline would be cut in the wrong place.
    const pipe_t& prev = *image_->pipe(previous);
    if (previous == 0 || isEmptyPipe(prev) || prev.next != id) return false;
    return removeModifier(previous, id);
}

bool PipesBuilder::removePipeline(pipe_id_t source) {
    if (!image_ || !image_->contains(source)) return false;
    catchUp();
    const pipe_t& src = *image_->pipe(source);
    if (!isSourcePipe(src)) return false;
    for (unsigned steps = 0; steps < image_->size(); ++steps) {
        pipe_id_t n = image_->pipe(source)->next;
        if (n == 0 || n >= image_->size() || n == source) break;
        const pipe_t& np = *image_->pipe(n);
        // Only the pipeline's own modifiers go; a broken next into a source or an
        // empty record ends it.
        if (isEmptyPipe(np) || isSourcePipe(np)) break;
        removeModifier(source, n);
    }
    unlinkFromChain(chainOf(*image_->pipe(source)), source);
    replace(source, pipe_t{});
    return true;
}

bool PipesBuilder::replace(pipe_id_t id, const pipe_t& record) {
    if (!image_ || !image_->contains(id)) return false;
    catchUp();
    pipe_t rec = record;
    const pipe_t old = *image_->pipe(id);
    // A record that stops being an Input or an Output takes its edge along.
    if (isInput(old) && !isInput(rec)) dropEdge(edgeOf(old, endRecord(old.next)));
    if (isOutput(old) && !isOutput(rec)) dropEdge(edgeIntoOutput(id, old));
    switch (pipeTypeId(rec)) {
    case PT_INPUT:
        acceptInput(id, old, rec);
        break;
    case PT_OUTPUT:
        acceptOutput(id, old, rec);
        break;
    default:
        pipeSetInvalid(rec, false);
        break;
    }
    commit(id, rec);
    return true;
}

void PipesBuilder::acceptInput(pipe_id_t id, const pipe_t& old, pipe_t& rec) {
    const bool wasInput = isInput(old);
    const PortEdge oldEdge = wasInput ? edgeOf(old, endRecord(old.next)) : PortEdge();
    if (wasInput && portOf(old) == portOf(rec)) {
        // Same port: the record keeps the mark it came with.
        dropEdge(oldEdge);
        addEdge(edgeOf(rec, endRecord(rec.next)));
        return;
    }
    if (wasInput) {
        // Moved to another port: out of the old chain, into the new one, with its
        // order and its pipeline.
        const uint8_t oldPort = portOf(old), newPort = portOf(rec);
        const pipe_id_t p = previous(id, oldPort);
        pipe_t cut = old;
        cut.next = 0;
        commit(id, cut);
        removePipeline(id);
        rec = old;
        rec.type = uint8_t(PT_INPUT | (old.type & 0xC0));
        if (p != 0 && portOf(*image_->pipe(p)) == newPort) {
            pipe_t pr = *image_->pipe(p);
            rec.bytes[2] = pr.bytes[2];
            pr.bytes[2] = id;
            commit(p, pr);
        } else {
            rec.bytes[2] = image_->head(newPort);
            setChainHead(newPort, id);
        }
        rec.bytes[0] = newPort;
        commit(id, rec);
    }
    // Feedback test: the old edge goes, the new one comes unless it closes a loop.
    dropEdge(oldEdge);
    pipeSetInvalid(rec, !acceptEdge(edgeOf(withoutMark(rec), endRecord(rec.next))));
}

void PipesBuilder::acceptOutput(pipe_id_t id, const pipe_t& old, pipe_t& rec) {
    const pipe_id_t source = pipelineSource(id);
    // Without an Input in front (a generator pipeline) no loop can pass here.
    if (source == 0 || !isInput(*image_->pipe(source))) return;
    const pipe_t& in = *image_->pipe(source);
    if (isOutput(old)) dropEdge(edgeOf(in, &old));
    const pipe_t candidate = withoutMark(rec);
    pipeSetInvalid(rec, !acceptEdge(edgeOf(in, &candidate)));
}

PortEdge PipesBuilder::edgeIntoOutput(pipe_id_t id, const pipe_t& out) const {
    const pipe_id_t source = pipelineSource(id);
    return source != 0 ? edgeOf(*image_->pipe(source), &out) : PortEdge();
}

pipe_id_t PipesBuilder::buildPortGraph(PortGraph& graph, pipe_id_t skip) const {
    graph = PortGraph();
    pipe_id_t result = 0;
    if (!image_) return 0;
    for (uint8_t chain = 0; chain < PORT_COUNT; ++chain) {
        walkChain(*image_, chain, [&](pipe_id_t m) {
            const pipe_t& in = *image_->pipe(m);
            if (!isInput(in)) return true;
            const pipe_id_t q = pipelineEnd(in.next);
            if (skip != 0 && q == skip) {
                result = image_->head(chain);
                return true;
            }
            const PortEdge e = edgeOf(in, q != 0 ? image_->pipe(q) : nullptr);
            if (e.valid()) portGraphAddEdge(graph, e.from, e.to);
            return true;
        });
    }
    return result;
}

// ---- parameters

void PipesBuilder::setParam(pipe_id_t id, int param, int value, IMidiEventTransport* transport, PipeState* state) {
    if (!image_ || !image_->contains(id)) return;
    PipeContext ctx;
    ctx.image = image_;
    ctx.transport = transport;
    ctx.state = state;
    ctx.id = id;
    const pipe_t& rec = *image_->pipe(id);
    if (isInput(rec) || isOutput(rec)) {
        // On a copy, so that a port change goes through replace and is tested.
        pipe_t copy = rec;
        ctx.pipe = &copy;
        image_->setPipeParam(ctx, param, value);
        replace(id, copy);
    } else {
        // A hybrid pipe may turn from source into modifier or back.
        const bool wasSource = isSourcePipe(rec);
        ctx.pipe = image_->pipe(id);
        image_->setPipeParam(ctx, param, value);
        if (isSourcePipe(*image_->pipe(id)) != wasSource) sourcesKnown_ = false;
    }
}

void PipesBuilder::setPort(pipe_id_t id, uint8_t port, IMidiEventTransport* transport, PipeState* state) {
    if (!image_ || !image_->contains(id)) return;
    PipeContext ctx;
    ctx.image = image_;
    ctx.transport = transport;
    ctx.state = state;
    ctx.id = id;
    pipe_t copy = *image_->pipe(id);
    ctx.pipe = &copy;
    image_->setPipeParam(ctx, 1, port);
    replace(id, copy);
}

int PipesBuilder::getParam(pipe_id_t id, int param) const {
    if (!image_ || !image_->contains(id)) return 0;
    const IPipe* processor = pipeProcessorOf(*image_->pipe(id));
    if (processor == nullptr) return 0;
    pipe_t copy = *image_->pipe(id);
    PipeContext ctx;
    ctx.image = image_;
    ctx.pipe = &copy;
    ctx.id = id;
    return processor->getParam(ctx, param);
}

// ---- ports

namespace {
void allowAll(PortFlags& flags) {
    for (uint8_t& f : flags) f = 1;
}
}  // namespace

void PipesBuilder::allowedInputPorts(PortFlags& flags, pipe_id_t pipe) const {
    allowAll(flags);
    if (!image_ || !image_->contains(pipe)) return;
    catchUp();
    const pipe_t& rec = *image_->pipe(pipe);
    const pipe_id_t out = isOutput(rec) ? pipe : pipelineEnd(rec.next);
    if (out == 0 || !isOutput(*image_->pipe(out))) return;
    const uint8_t outPort = portOf(*image_->pipe(out));
    if (!isVirtualPort(outPort)) return;
    for (uint8_t k = 8; k < PORT_COUNT; ++k) {
        PortGraph g = graph_;
        portGraphAddEdge(g, k, outPort);
        flags[k] = portGraphIsAcyclic(g) ? 1 : 0;
    }
}

void PipesBuilder::allowedOutputPorts(PortFlags& flags, pipe_id_t pipe) const {
    allowAll(flags);
    if (!image_ || !image_->contains(pipe)) return;
    const pipe_id_t source = pipelineSource(pipe);
    if (source == 0 || !isInput(*image_->pipe(source))) return;
    allowedOutputPortsFrom(flags, portOf(*image_->pipe(source)));
}

void PipesBuilder::allowedOutputPortsFrom(PortFlags& flags, uint8_t port) const {
    allowAll(flags);
    if (port >= PORT_COUNT) return;
    catchUp();
    for (uint8_t k = 8; k < PORT_COUNT; ++k) {
        if (k == port) {
            flags[k] = 0;
            continue;
        }
        PortGraph g = graph_;
        portGraphAddEdge(g, port, k);
        flags[k] = portGraphIsAcyclic(g) ? 1 : 0;
    }
}

// ---- source builders

PipesBuilder::Cursor PipesBuilder::addInput(uint8_t port) {
    return add(lastInChain(port & 0x0F), builder_records::input(port));
}

PipesBuilder::Cursor PipesBuilder::addInputAfter(pipe_id_t after, uint8_t port) {
    return add(after, builder_records::input(port));
}

PipesBuilder::Cursor PipesBuilder::addLFOSource() { return add(0, builder_records::lfo(false)); }
PipesBuilder::Cursor PipesBuilder::addCCBank() { return add(0, builder_records::ccBank(false)); }
PipesBuilder::Cursor PipesBuilder::addNRPN() { return add(0, builder_records::nrpn(false)); }

}  // namespace engine
