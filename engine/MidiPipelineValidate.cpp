#include "engine/MidiPipeline.h"

#include "engine/MidiPipes.h"
#include "engine/PortGraph.h"

namespace engine {

namespace {

// Every test below runs in linear time: a loop reachable from a chain member is
// reachable from the chain's head, and pipelines that share a tail share the
// answer, so each record is walked at most once per check.
class Validator {
public:
    explicit Validator(MidiPipes& image) : image_(image), count_(image.size()) {}

    MidiPipeline::Status run() {
        if (count_ == 0) return MidiPipeline::NO_PIPES;
        if (!isEmptyPipe(*image_.pipe(0))) return MidiPipeline::FIRST_NOT_EMPTY;
        for (unsigned i = 0; i < count_; ++i) {
            const pipe_t& p = records(i);
            if (p.next >= count_) return MidiPipeline::LINK_OUT_OF_RANGE;
            if (usesLink(p) && p.bytes[2] >= count_) return MidiPipeline::LINK_OUT_OF_RANGE;
            if (pipeTypeId(p) == PT_OUTPUT && p.next != 0) return MidiPipeline::OUTPUT_NOT_LAST;
        }
        // From here on every id read from a record or a checked head is below the count.
        PortGraph graph;
        for (unsigned j = 0; j < CHAIN_COUNT; ++j) {
            pipe_id_t h = image_.head(j);
            if (h == 0) continue;
            if (h >= count_) return MidiPipeline::LINK_OUT_OF_RANGE;
            if (!mayStandInChain(h, j)) return MidiPipeline::WRONG_MEMBER;
            if (linkLoopFrom(h)) return MidiPipeline::LINK_CYCLE;
            // Without a link loop the walk ends within count steps.
            for (pipe_id_t m = h;;) {
                if (nextLoopFrom(m)) return MidiPipeline::NEXT_CYCLE;
                const pipe_t& mp = at(m);
                if (pipeTypeId(mp) == PT_INPUT && !pipeGetInvalid(mp) && isVirtualPort(mp.bytes[0] & 0x0F)) {
                    pipe_id_t out = end_[m];
                    if (out != 0 && !pipeGetInvalid(at(out)) && isVirtualPort(at(out).bytes[0] & 0x0F))
                        portGraphAddEdge(graph, mp.bytes[0] & 0x0F, at(out).bytes[0] & 0x0F);
                }
                m = pipeLink(mp);
                if (isEmptyPipe(at(m))) break;
                if (!mayStandInChain(m, j)) return MidiPipeline::WRONG_MEMBER;
            }
        }
        return portGraphIsAcyclic(graph) ? MidiPipeline::OK : MidiPipeline::PORT_FEEDBACK;
    }

private:
    const pipe_t& records(unsigned i) const { return image_.pipes()[i]; }
    const pipe_t& at(pipe_id_t id) const { return *image_.pipe(id); }

    bool mayStandInChain(pipe_id_t id, unsigned chain) const {
        const pipe_t& p = at(id);
        if (!isSourcePipe(p) && !isTimedPipe(p)) return false;
        return pipeTypeId(p) != PT_INPUT || (p.bytes[0] & 0x0F) == chain;
    }

    // Floyd's test over links, ending at an empty record.
    bool linkLoopFrom(pipe_id_t m) const {
        pipe_id_t slow = m, fast = pipeLink(at(m));
        while (!isEmptyPipe(at(slow)) && !isEmptyPipe(at(fast))) {
            if (slow == fast) return true;
            slow = pipeLink(at(slow));
            fast = pipeLink(at(fast));
            if (isEmptyPipe(at(fast))) break;
            if (slow == fast) return true;
            fast = pipeLink(at(fast));
        }
        return false;
    }

    // True when the next bytes from m come back to a record already on the path.
    // Records whose path is known to end are remembered with the Output it ends at.
    bool nextLoopFrom(pipe_id_t m) {
        pipe_id_t path[MAX_PIPES];
        unsigned n = 0;
        pipe_id_t r = m;
        while (!isEmptyPipe(at(r)) && state_[r] == UNSEEN) {
            state_[r] = ON_PATH;
            path[n++] = r;
            r = at(r).next;
        }
        if (!isEmptyPipe(at(r)) && state_[r] == ON_PATH) return true;
        pipe_id_t out = 0;
        if (!isEmptyPipe(at(r)))
            out = end_[r];  // a record already known to end
        else if (n > 0 && pipeTypeId(at(path[n - 1])) == PT_OUTPUT)
            out = path[n - 1];
        while (n > 0) {
            pipe_id_t q = path[--n];
            state_[q] = ENDS;
            // The first Output on a path is its last record: Outputs have no next here.
            end_[q] = pipeTypeId(at(q)) == PT_OUTPUT ? q : out;
        }
        return false;
    }

    enum : uint8_t { UNSEEN = 0, ON_PATH = 1, ENDS = 2 };

    MidiPipes& image_;
    unsigned count_;
    uint8_t state_[MAX_PIPES] = {};
    pipe_id_t end_[MAX_PIPES] = {};  // Output a path ends at, 0 for none
};

}  // namespace

MidiPipeline::Status MidiPipeline::validateImage(MidiPipes* image) {
    if (image == nullptr) return NO_IMAGE;
    return Validator(*image).run();
}

}  // namespace engine
