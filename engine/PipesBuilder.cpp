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
    for (unsigned id = 1; id < end; ++id)
        if (isEmptyPipe(*image_->pipe(pipe_id_t(id)))) return pipe_id_t(id);
    return 0;
}

void PipesBuilder::recount() { used_ = image_ ? image_->usedCount() : 0; }

void PipesBuilder::updatePortGraph() {
    recount();
    graph_ = PortGraph();
    if (image_) buildPortGraph(graph_, 0);
}

// The used count follows every write, so it stays right whatever path changes
// a record's emptiness.
void PipesBuilder::commit(pipe_id_t id, const pipe_t& record) {
    bool wasUsed = id != 0 && !isEmptyPipe(*image_->pipe(id));
    bool isUsed = id != 0 && !isEmptyPipe(record);
    image_->setPipe(id, record);
    if (isUsed && !wasUsed) ++used_;
    if (wasUsed && !isUsed && used_ > 1) --used_;
}

void PipesBuilder::zeroState(pipe_id_t id) {
    if (PipeState* state = image_->pipeState(id)) state->clear();
}

// ---- chains and pipelines

pipe_id_t PipesBuilder::lastInChain(uint8_t chain) const {
    pipe_id_t last = 0;
    if (image_) walkChain(*image_, chain, [&](pipe_id_t id) { return last = id, true; });
    return last;
}

pipe_id_t PipesBuilder::chainPredecessor(uint8_t chain, pipe_id_t id) const {
    pipe_id_t found = 0;
    walkChain(*image_, chain, [&](pipe_id_t m) {
        if (image_->pipe(m)->bytes[2] == id) found = m;
        return found == 0;
    });
    return found;
}

bool PipesBuilder::inChain(uint8_t chain, pipe_id_t id) const {
    bool found = false;
    walkChain(*image_, chain, [&](pipe_id_t m) { return !(found = m == id); });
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
    const unsigned count = image_->size() < MAX_PIPES ? image_->size() : MAX_PIPES;
    for (unsigned i = 1; i < count; ++i) {
        const pipe_t& q = *image_->pipe(pipe_id_t(i));
        if (q.next == id && !isEmptyPipe(q)) return pipe_id_t(i);
    }
    return 0;
}

bool PipesBuilder::nextOrder(uint8_t& order) const {
    if (!image_) return false;
    uint32_t taken[8] = {};
    walkAllChains(*image_, [&](pipe_id_t id) {
        const pipe_t& p = *image_->pipe(id);
        if (isSourcePipe(p)) taken[p.bytes[1] >> 5] |= 1u << (p.bytes[1] & 31);
        return true;
    });
    for (unsigned w = 0; w < 8; ++w) {
        if (taken[w] == 0xFFFFFFFFu) continue;
        for (unsigned b = 0; b < 32; ++b)
            if (!(taken[w] >> b & 1)) {
                order = uint8_t(w * 32 + b);
                return true;
            }
    }
    return false;
}

bool PipesBuilder::hasOrder(uint8_t order) const {
    bool found = false;
    if (image_)
        walkAllChains(*image_, [&](pipe_id_t id) {
            const pipe_t& p = *image_->pipe(id);
            found = isSourcePipe(p) && p.bytes[1] == order;
            return !found;
        });
    return found;
}

// ---- structure

pipe_id_t PipesBuilder::insert(pipe_id_t after, const pipe_t& record) {
    if (!image_) return 0;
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
        } else {
            uint8_t chain = chainOf(rec);
            rec.bytes[2] = image_->head(chain);
            image_->setHead(chain, d, true);
        }
        replace(d, rec);
        return d;
    }

    pipe_t a = *image_->pipe(after);
    rec.next = a.next;
    a.next = d;
    commit(after, a);
    zeroState(d);
    if (isTimedPipe(rec)) {
        pipe_id_t last = lastInChain(PORTLESS_CHAIN);
        if (last != 0) {
            pipe_t l = *image_->pipe(last);
            rec.bytes[2] = l.bytes[2];
            l.bytes[2] = d;
            commit(last, l);
        } else {
            rec.bytes[2] = 0;
            image_->setHead(PORTLESS_CHAIN, d, true);
        }
    }
    replace(d, rec);
    return d;
}

PipesBuilder::Cursor PipesBuilder::add(pipe_id_t after, const pipe_t& record) {
    return Cursor(this, insert(after, record));
}

bool PipesBuilder::unlinkFromChain(uint8_t chain, pipe_id_t id) {
    const pipe_id_t link = pipeLink(*image_->pipe(id));
    if (image_->head(chain) == id) {
        image_->setHead(chain, link, true);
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
    if (isTimedPipe(rec)) unlinkFromChain(PORTLESS_CHAIN, id);
    pipe_t prev = *image_->pipe(previous);
    prev.next = rec.next;
    commit(previous, prev);
    replace(id, pipe_t{});
    if (isOutput(rec)) {
        graph_ = PortGraph();
        buildPortGraph(graph_, 0);
    }
    return true;
}

bool PipesBuilder::remove(pipe_id_t previous, pipe_id_t id) {
    if (!image_ || !image_->contains(id) || previous >= image_->size()) return false;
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
    pipe_t rec = record;
    switch (pipeTypeId(rec)) {
    case PT_INPUT: {
        const pipe_t old = *image_->pipe(id);
        const uint8_t oldPort = isInput(old) ? portOf(old) : uint8_t(255);
        if (oldPort != portOf(rec)) {
            if (isInput(old)) {
                const uint8_t newPort = portOf(rec);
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
                    image_->setHead(newPort, id, true);
                }
                rec.bytes[0] = newPort;
                commit(id, rec);
            }
            acceptInputPort(rec, oldPort);
        }
        break;
    }
    case PT_OUTPUT:
        acceptOutputPort(rec, id);
        break;
    default:
        pipeSetInvalid(rec, false);
        break;
    }
    commit(id, rec);
    return true;
}

void PipesBuilder::acceptInputPort(pipe_t& rec, uint8_t oldPort) {
    const pipe_id_t out = pipelineEnd(rec.next);
    const bool reachesOutput = out != 0 && isOutput(*image_->pipe(out));
    PortGraph base = graph_;
    // A moved Input takes its old edge along.
    if (reachesOutput && oldPort != 255) scanPortGraph(base, out, nullptr);
    PortGraph g = base;
    if (reachesOutput && !pipeGetInvalid(*image_->pipe(out)))
        portGraphAddEdge(g, portOf(rec), portOf(*image_->pipe(out)));
    const bool acyclic = portGraphIsAcyclic(g);
    graph_ = acyclic ? g : base;
    pipeSetInvalid(rec, !acyclic);
}

void PipesBuilder::acceptOutputPort(pipe_t& rec, pipe_id_t id) {
    PortGraph base;
    pipe_id_t feeder = 0;
    const pipe_id_t s = scanPortGraph(base, id, &feeder);
    if (s == 0 || !isInput(*image_->pipe(s))) return;
    PortGraph g = base;
    // An invalid Input feeds nothing, so it adds no edge.
    if (feeder != 0 && !pipeGetInvalid(*image_->pipe(feeder)))
        portGraphAddEdge(g, portOf(*image_->pipe(feeder)), portOf(rec));
    const bool acyclic = portGraphIsAcyclic(g);
    // Either way the graph no longer holds this Output's old edge.
    graph_ = acyclic ? g : base;
    pipeSetInvalid(rec, !acyclic);
}

pipe_id_t PipesBuilder::buildPortGraph(PortGraph& graph, pipe_id_t skip) const {
    return scanPortGraph(graph, skip, nullptr);
}

pipe_id_t PipesBuilder::scanPortGraph(PortGraph& graph, pipe_id_t skip, pipe_id_t* feeder) const {
    graph = PortGraph();
    pipe_id_t result = 0;
    if (!image_) return 0;
    for (uint8_t chain = 0; chain < PORT_COUNT; ++chain) {
        walkChain(*image_, chain, [&](pipe_id_t m) {
            const pipe_t& in = *image_->pipe(m);
            if (!isInput(in)) return true;
            pipe_id_t q = pipelineEnd(in.next);
            if (skip != 0 && q == skip) {
                result = image_->head(chain);
                if (feeder) *feeder = m;
                return true;
            }
            if (q == 0) return true;
            const pipe_t& out = *image_->pipe(q);
            if (isOutput(out) && !pipeGetInvalid(in) && !pipeGetInvalid(out))
                portGraphAddEdge(graph, portOf(in), portOf(out));
            return true;
        });
    }
    return result;
}

// ---- parameters

void PipesBuilder::setParam(pipe_id_t id, int param, int value, IMidiEventTransport* transport,
                            PipeState* state) {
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
        ctx.pipe = image_->pipe(id);
        image_->setPipeParam(ctx, param, value);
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
