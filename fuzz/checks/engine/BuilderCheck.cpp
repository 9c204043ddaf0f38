/*
 * Drives a PipesBuilder with a program of operations decoded from fuzz input, in one of two modes
 * chosen by the first byte. One mode passes arbitrary ids and records to a builder on an arbitrary
 * image and checks little beyond survival. The other starts from a reset image, picks its targets
 * from a fresh walk of the image before each operation, and predicts from the fill level whether
 * an insert must succeed. After an operation it hands the image to sound(), which derives chains
 * and pipelines again from the raw records and compares them with the builder's counts and port
 * graph. Snapshots taken before the operation show whether a refused insert or a query left
 * traces.
 */
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/DefaultPipes.h"
#include "engine/MidiPipeline.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"
#include "engine/PortGraph.h"
#include "fuzz/checks/engine/EngineChecks.h"

namespace fuzzcheck {

using namespace engine;

namespace {

// The port sits in the low four bits of the first byte, so 0x2B gives port 11; the high bits are
// masked away.
uint8_t portOf(const pipe_t& p) { return p.bytes[0] & 0x0F; }

// Takes 13 input bytes: one that steers, then one for each of the record's 12 positions. With an
// odd steering byte the low six bits of the type are folded below PIPE_TYPE_COUNT while the top
// two bits stay, so known types turn up often; with an even one the type stays as read, known or
// not.
pipe_t anyRecord(Input& in) {
    pipe_t p{};
    const uint8_t how = in.u8();
    for (size_t k = 0; k < 12; ++k) p.setAt(k, in.u8());
    if (how & 1) p.type = uint8_t((p.type & 0xC0) | (p.type & 0x3F) % PIPE_TYPE_COUNT);
    return p;
}

// Ports 0 to 7 must be flagged as allowed whatever pipe or port the query was about; ports 8 and
// up may be refused and are not looked at here.
Result portsAllowedBelow8(const PortFlags& flags) {
    for (unsigned k = 0; k < 8; ++k) FUZZ_EXPECT(flags[k] == 1, "a physical port was refused");
    return {};
}

// Any operation with any arguments on any image: the sanitizers and the time
// limit do the checking.
Result anyImage(Input& in) {
    std::unique_ptr<FuzzImage> img = readImage(in);
    PipesBuilder b;
    // The builder starts either through create or through open, so both ways of taking over an
    // arbitrary image get exercised.
    if (in.flag())
        PipesBuilder::create(b, &img->image);
    else
        b.open(&img->image);
    PortFlags flags;
    // At most 48 steps, which bounds the run time; the program also ends as soon as the input is
    // used up.
    for (int step = 0; step < 48 && !in.empty(); ++step) {
        const uint8_t op = in.u8() % 16;
        // Both arguments are read before the operation is chosen, so each step takes at least
        // three bytes even where an operation ignores one of them.
        const pipe_id_t a = in.u8();
        const uint8_t c = in.u8();
        switch (op) {
        case 0:
            b.insert(a, anyRecord(in));
            break;
        case 1:
            // The same byte serves as an output port and, read as signed, as a transposition: 0xFF
            // is port argument 255 and a shift of -1.
            b.add(a, anyRecord(in)).appendOutput(c).appendDelay().appendTranspose(int8_t(c));
            break;
        case 2:
            b.remove(a, c);
            break;
        case 3:
            b.removePipeline(a);
            break;
        case 4:
            b.replace(a, anyRecord(in));
            break;
        case 5:
            b.previous(a, c);
            break;
        case 6: {
            uint8_t order = 0;
            b.nextOrder(order);
            b.hasOrder(c);
            break;
        }
        case 7:
            b.setParam(a, c, int32_t(in.u32()));
            break;
        case 8:
            b.setPort(a, c);
            break;
        case 9:
            b.allowedInputPorts(flags, a);
            FUZZ_TRY(portsAllowedBelow8(flags));
            b.allowedOutputPorts(flags, a);
            FUZZ_TRY(portsAllowedBelow8(flags));
            b.allowedOutputPortsFrom(flags, c);
            FUZZ_TRY(portsAllowedBelow8(flags));
            break;
        case 10:
            b.getParam(a, c);
            // The second call reads a parameter from a record that is in no image, so its type and
            // contents can be anything.
            pipeGetParam(anyRecord(in), c);
            break;
        case 11:
            b.updatePortGraph();
            break;
        case 12:
            // The second argument selects among the appending calls here, which is why the one
            // that needs a further id reads another byte.
            switch (c % 5) {
            case 0:
                b.addInput(a);
                break;
            case 1:
                b.addInputAfter(a, in.u8());
                break;
            case 2:
                b.addLFOSource().appendArpeggiator();
                break;
            case 3:
                b.addCCBank().appendCC();
                break;
            default:
                b.addNRPN().appendOutput(a);
                break;
            }
            break;
        case 13: {
            PortGraph g;
            b.buildPortGraph(g, a);
            FUZZ_EXPECT(b.freeCount() <= b.capacity(), "more free records than records");
            const pipe_id_t f = b.firstFree();
            // Id 0 stands for no free record. The range test has to come before the lookup, since
            // the records are indexed directly and a wrong id would otherwise read past them.
            FUZZ_EXPECT(f == 0 || (f < img->count && isEmptyPipe(img->records[f])), "first free record is not free");
            break;
        }
        case 14:
            MidiPipeline::validateImage(&img->image);
            break;
        default:
            PipesBuilder::create(b, &img->image);
            break;
        }
    }
    return {};
}

// ---- An image the builder made itself, used within its contract

struct Walk {
    std::vector<pipe_id_t> members[CHAIN_COUNT];  // chain members in link order
    std::vector<pipe_id_t> pipelineRecords;       // every record of every pipeline
};

// Chains through links and pipelines through nexts, each walk bounded.
Walk walk(const MidiPipes& image) {
    Walk w;
    const unsigned count = image.size();
    for (unsigned j = 0; j < CHAIN_COUNT; ++j) {
        pipe_id_t m = image.head(j);
        // The step limit ends the walk on links that form a loop. Members met twice are then
        // listed twice, which sound() reports as a record in two chains.
        for (unsigned steps = 0; m != 0 && m < count && steps < count; ++steps) {
            const pipe_t& p = *image.pipe(m);
            if (isEmptyPipe(p)) break;
            w.members[j].push_back(m);
            // Pipelines are followed from their sources only. A modifier that is also a chain
            // member is reached through its own source, so starting from it as well would list its
            // records twice.
            if (isSourcePipe(p)) {
                pipe_id_t q = m;
                // Follows next until 0, an empty record or an id out of range: a source 3 whose
                // next is 5, with 5 ending the pipeline, contributes 3 and 5. The count limit
                // stops a loop of nexts.
                for (unsigned k = 0; q != 0 && q < count && k < count; ++k) {
                    if (isEmptyPipe(*image.pipe(q))) break;
                    w.pipelineRecords.push_back(q);
                    q = image.pipe(q)->next;
                }
            }
            m = pipeLink(p);
        }
    }
    return w;
}

// A copy of all records and chain heads, so that a later comparison does not depend on the live
// image. Pipe states are not part of it.
struct Snapshot {
    explicit Snapshot(const MidiPipes& image) : records(image.pipes(), image.pipes() + image.size()) {
        std::memcpy(heads, image.heads(), CHAIN_COUNT);
    }
    bool operator==(const Snapshot& o) const {
        return records == o.records && std::memcmp(heads, o.heads, CHAIN_COUNT) == 0;
    }
    std::vector<pipe_t> records;
    uint8_t heads[CHAIN_COUNT];
};

// After every operation: the image validates, every record in use belongs to
// exactly one pipeline, every record that keeps a link to its chain, orders are
// unique, the counts agree and the port graph covers every real edge.
Result sound(const PipesBuilder& b, MidiPipes& image, const std::string& after) {
    // Validation comes first because the walks below look records up by the ids stored in the
    // image.
    const MidiPipeline::Status st = MidiPipeline::validateImage(&image);
    FUZZ_EXPECT(st == MidiPipeline::OK, "status " + std::to_string(int(st)) + " after " + after);
    // The builder's own count is compared with the one the image reports, so bookkeeping that
    // drifts from the records is noticed at the operation that caused it.
    FUZZ_EXPECT(b.usedCount() == image.usedCount(), "used count " + std::to_string(b.usedCount()) + " vs " +
                                                        std::to_string(image.usedCount()) + " after " + after);
    const Walk w = walk(image);
    std::set<pipe_id_t> inPipelines(w.pipelineRecords.begin(), w.pipelineRecords.end());
    // The set drops repeated ids, so a smaller size than the list means that some record was
    // reached twice.
    FUZZ_EXPECT(inPipelines.size() == w.pipelineRecords.size(), "a record in two pipelines after " + after);
    // The added one is record 0, which counts as used but is never walked because id 0 ends a
    // list. Three records in pipelines therefore mean a used count of 4, and an image just reset
    // has 1.
    FUZZ_EXPECT(inPipelines.size() + 1 == image.usedCount(), "a record in use outside every pipeline after " + after);
    std::set<pipe_id_t> linked;
    std::set<uint8_t> orders;
    // Sources are counted over all chains together, so an order must be unique in the whole image
    // and not merely within its chain. The order is byte 1 of the source.
    size_t sources = 0;
    for (unsigned j = 0; j < CHAIN_COUNT; ++j) {
        for (pipe_id_t m : w.members[j]) {
            const pipe_t& p = *image.pipe(m);
            FUZZ_EXPECT(linked.insert(m).second, "a record in two chains after " + after);
            FUZZ_EXPECT(chainOf(p) == j, "a pipe in the wrong chain after " + after);
            if (isSourcePipe(p)) {
                ++sources;
                orders.insert(p.bytes[1]);
            }
        }
    }
    FUZZ_EXPECT(orders.size() == sources, "two pipelines share an order after " + after);
    // Starts at 1 because id 0 means none. This catches the reverse of the walk above: a record
    // that should hang in a chain but cannot be reached from a head.
    for (unsigned i = 1; i < image.size(); ++i) {
        const pipe_t& p = *image.pipe(pipe_id_t(i));
        if (!isEmptyPipe(p) && usesLink(p))
            FUZZ_EXPECT(linked.count(pipe_id_t(i)) == 1, "a pipe that keeps a link is in no chain after " + after);
    }
    // Real edges: unmarked virtual Input to the unmarked virtual Output its pipeline ends at.
    const PortGraph& g = b.portGraph();
    FUZZ_EXPECT(portGraphIsAcyclic(g), "the editing layer holds a loop after " + after);
    for (unsigned j = 8; j < 16; ++j) {
        for (pipe_id_t m : w.members[j]) {
            const pipe_t& in = *image.pipe(m);
            // Other sources and Inputs marked invalid demand no edge, so they are passed over.
            if (pipeTypeId(in) != PT_INPUT || pipeGetInvalid(in)) continue;
            pipe_id_t q = in.next;
            for (unsigned k = 0; q != 0 && k < image.size(); ++k) {
                const pipe_t& p = *image.pipe(q);
                if (pipeTypeId(p) == PT_OUTPUT) {
                    if (!pipeGetInvalid(p) && isVirtualPort(portOf(p)))
                        FUZZ_EXPECT(g.hasEdge(portOf(in), portOf(p)),
                                    "edge " + std::to_string(portOf(in)) + " -> " + std::to_string(portOf(p)) +
                                        " missing from the port graph after " + after);
                    // The first Output ends the search even when it is marked or physical. A
                    // pipeline without an Output demands no edge, and surplus edges in the graph
                    // are not reported, only missing ones.
                    break;
                }
                q = p.next;
            }
        }
    }
    return {};
}

// Maps a byte to one of 30 kinds of record, so 37 gives case 7. Some kinds take further input
// bytes as arguments and others use fixed ones. BPM and LFO records are made with true here, where
// builtImage passes false for those it inserts as sources.
pipe_t modifier(uint8_t which, Input& in) {
    switch (which % 30) {
    case 0:
        return makeTransposePipe(int8_t(in.u8()));
    case 1:
        return makeNoteRemapPipe(10, 20, 30, 40);
    case 2:
        return makeFilterTypePipe(in.u32());
    case 3:
        return makeVelocityAmpPipe(in.u16());
    case 4:
        return makeChannelRemapPipe(0, 15, 1, 2);
    case 5:
        return makeTempoDividerPipe(in.u16());
    case 6:
        return makeTempoDelayPipe(in.u16());
    case 7:
        return makeScaleRemapPipe(in.u8(), nullptr);
    case 8:
        return makeMicroScalePipe(in.u8(), in.u8(), in.u16());
    case 9:
        return makeBPMPipe(true);
    case 10:
        return builder_records::lfo(true);
    case 11:
        return makeSustainPipe();
    case 12:
        return makeFilterChannelPipe(in.u16());
    case 13:
        return makeCCRemapPipe(1, 2, 3, 4);
    case 14:
        return makeLimiterPipe();
    case 15:
        return makeTransformPipe();
    case 16:
        return makeDispatcherPipe();
    case 17:
        return makeChancePipe();
    case 18:
        return makeRandomizerPipe();
    case 19:
        return makeEqualizerPipe();
    case 20:
        return makeRescalePipe();
    case 21:
        return makeFilterRangeNotesPipe();
    case 22:
        return makeFilterRangeChannelsPipe(in.u16());
    case 23:
        return makeNoteRepeaterPipe();
    case 24:
        return makeArpeggiatorPipe();
    case 25:
        return makeDelayPipe();
    case 26:
        return makeNoteLengthPipe();
    case 27:
        return makeSyncShiftMsPipe();
    case 28:
        return makeCCBankPipe(true);
    default:
        return makeNRPNPipe(true);
    }
}

template <class T>
T pick(const std::vector<T>& v, uint8_t k) {
    // An empty list gives a zero value, which callers treat as no pipe to work on. Otherwise the
    // byte wraps round the list: 7 on three entries picks index 1.
    return v.empty() ? T() : v[k % v.size()];
}

Result builtImage(Input& in) {
    // Gives 2 to 256 records, so there is room for at least one pipe besides record 0. The type is
    // 16 bits wide because 256 does not fit in a byte.
    const uint16_t count = uint16_t(2 + in.u8() % 255);
    FuzzImage img(count);
    MidiPipes& image = img.image;
    PipesBuilder b;
    FUZZ_EXPECT(PipesBuilder::reset(b, &image), "reset refused an image with records");
    FUZZ_TRY(sound(b, image, "reset"));
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const uint8_t op = in.u8() % 10;
        const uint8_t k = in.u8();
        const uint8_t v = in.u8();
        // Walked anew at each step, because the previous operation may have freed, added or moved
        // records and old ids could point at nothing.
        const Walk w = walk(image);
        // Targets for the operations below: the sources, the pipes that may be followed by another
        // (no Outputs), and everything in a pipeline.
        std::vector<pipe_id_t> sources, inner, all;
        for (unsigned j = 0; j < CHAIN_COUNT; ++j)
            for (pipe_id_t m : w.members[j])
                if (isSourcePipe(*image.pipe(m))) sources.push_back(m);
        for (pipe_id_t id : w.pipelineRecords) {
            all.push_back(id);
            if (pipeTypeId(*image.pipe(id)) != PT_OUTPUT) inner.push_back(id);
        }
        // Both are taken before the operation, as the checks compare its outcome with the state it
        // started from.
        const Snapshot before(image);
        const bool full = b.usedCount() == b.capacity();
        std::string what;
        switch (op) {
        case 0: {  // a new pipeline
            what = "new pipeline";
            pipe_id_t id = 0;
            switch (v % 6) {
            case 0:
            case 1:
                id = b.addInput(k % 16).id();
                break;
            case 2:
                id = b.addLFOSource().id();
                break;
            case 3:
                id = b.addCCBank().id();
                break;
            case 4:
                id = b.addNRPN().id();
                break;
            default:
                id = b.insert(0, makeBPMPipe(false));
                break;
            }
            // Checks both directions at once: id 0 is right exactly when the table was full
            // beforehand, and a real id exactly when it was not.
            FUZZ_EXPECT((id == 0) == full, "a source refused with room, or taken without: " + what);
            break;
        }
        case 1: {  // a source after another of its chain
            what = "source after a source";
            const pipe_id_t after = pick(sources, k);
            // With no target the step is skipped along with the checks after the switch, since
            // nothing has changed.
            if (after == 0) continue;
            const pipe_t& a = *image.pipe(after);
            // A new Input gets the port of the one it follows, so that both belong to the same
            // chain. After a source of another kind an LFO is inserted instead.
            const pipe_id_t id = pipeTypeId(a) == PT_INPUT ? b.addInputAfter(after, portOf(a)).id()
                                                           : b.insert(after, builder_records::lfo(false));
            FUZZ_EXPECT((id == 0) == full, "a source refused with room, or taken without: " + what);
            break;
        }
        case 2:
        case 3: {  // a modifier after a pipe that is not an Output
            const pipe_id_t after = pick(inner, k);
            if (after == 0) continue;
            const pipe_t rec = modifier(v, in);
            what = "modifier " + std::to_string(pipeTypeId(rec)) + " after " + std::to_string(after);
            const pipe_id_t id = b.insert(after, rec);
            FUZZ_EXPECT((id == 0) == full, "a modifier refused with room, or taken without: " + what);
            break;
        }
        case 4: {  // an Output at the end of a pipeline
            pipe_id_t end = pick(sources, k);
            if (end == 0) continue;
            // Walks to the last record of the pipeline, since an Output may only go there; a
            // pipeline that already ends in one is skipped below.
            for (unsigned n = 0; image.pipe(end)->next != 0 && n < count; ++n) end = image.pipe(end)->next;
            if (pipeTypeId(*image.pipe(end)) == PT_OUTPUT) continue;
            what = "Output " + std::to_string(v % 16) + " after " + std::to_string(end);
            const pipe_id_t id = b.insert(end, makeOutputPipe(v % 16));
            FUZZ_EXPECT((id == 0) == full, "an Output refused with room, or taken without: " + what);
            break;
        }
        case 5: {  // remove a pipe, or a source with its pipeline
            const pipe_id_t id = pick(all, k);
            if (id == 0) continue;
            what = "remove " + std::to_string(id);
            // Removal needs the predecessor as well as the pipe, so it is looked up in the current
            // image just before the call.
            FUZZ_EXPECT(b.remove(b.previous(id), id), "remove refused: " + what);
            break;
        }
        case 6: {
            const pipe_id_t id = pick(sources, k);
            if (id == 0) continue;
            what = "remove pipeline " + std::to_string(id);
            FUZZ_EXPECT(b.removePipeline(id), "remove pipeline refused: " + what);
            break;
        }
        case 7: {  // a port change of an Input or Output
            std::vector<pipe_id_t> ported;
            for (pipe_id_t id : all) {
                const uint8_t t = pipeTypeId(*image.pipe(id));
                if (t == PT_INPUT || t == PT_OUTPUT) ported.push_back(id);
            }
            const pipe_id_t id = pick(ported, k);
            if (id == 0) continue;
            PortFlags flags;
            if (pipeTypeId(*image.pipe(id)) == PT_INPUT)
                b.allowedInputPorts(flags, id);
            else
                b.allowedOutputPorts(flags, id);
            FUZZ_TRY(portsAllowedBelow8(flags));
            what = "port " + std::to_string(v % 16) + " for " + std::to_string(id);
            // The port is tried even if the flags refuse it, and the outcome is not checked here.
            // What counts is that sound() afterwards finds no loop in the port graph.
            b.setPort(id, v % 16);
            break;
        }
        case 8: {  // any parameter of any pipe
            const pipe_id_t id = pick(all, k);
            if (id == 0) continue;
            // A copy, not a reference, because setParam may change the record in place and the
            // comparison below needs the old type and flags.
            const pipe_t old = *image.pipe(id);
            const int value = int32_t(in.u32());
            what = "parameter " + std::to_string(v) + " of " + std::to_string(id);
            b.setParam(id, v, value);
            const pipe_t& now = *image.pipe(id);
            // A parameter that turns a source into a modifier or back changes what
            // the record is; the editor never offers that.
            if (pipeTypeId(now) != pipeTypeId(old) || isSourcePipe(now) != isSourcePipe(old) ||
                usesLink(now) != usesLink(old))
                return {};
            break;
        }
        default: {
            what = "queries";
            uint8_t order = 0;
            // The order of the two calls matters: nextOrder first writes a value, which hasOrder
            // must then report as unused.
            FUZZ_EXPECT(b.nextOrder(order) && !b.hasOrder(order), "no free order");
            PortFlags flags;
            // Ranges over 0 to 16, one value beyond the sixteen ports that fit in four bits.
            b.allowedOutputPortsFrom(flags, v % 17);
            FUZZ_TRY(portsAllowedBelow8(flags));
            const pipe_id_t f = b.firstFree();
            FUZZ_EXPECT(full ? f == 0 : (f != 0 && isEmptyPipe(*image.pipe(f))), "first free record");
            FUZZ_EXPECT(b.freeCount() == b.capacity() - b.usedCount(), "free count");
            b.updatePortGraph();
            // Covers all the calls of this case, including the port graph update, which must leave
            // records and heads as they were.
            FUZZ_EXPECT(before == Snapshot(image), "a query changed the image");
            break;
        }
        }
        // Operations 0 to 4 are the ones that insert. On a full table a returned 0 is not enough;
        // the records and heads must also be untouched.
        if (full && (op <= 4)) FUZZ_EXPECT(before == Snapshot(image), "a refused insert changed the image: " + what);
        FUZZ_TRY(sound(b, image, what));
    }
    return {};
}

}  // namespace

// Input: a mode byte (bit 0: any image and any operation), then the image or
// the image's size, then a program of operations.
Result checkPipesBuilder(const uint8_t* data, size_t size) {
    // The pipe types are registered before either mode runs, since both work with typed records
    // from their first step.
    registerPipeTypes();
    Input in(data, size);
    return (in.u8() & 1) ? anyImage(in) : builtImage(in);
}

}  // namespace fuzzcheck
