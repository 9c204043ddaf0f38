/*
 * Decodes an arbitrary pipeline image from the input and compares two verdicts on it: the status
 * from MidiPipeline::validateImage and the one from Reference, a slow walk over the same records
 * and heads. checkImageValidation copies the records and heads first, since validation must leave
 * them as they were, and finally binds a MidiPipeline to the image, which must report the same
 * status. The statuses must be equal, not merely both failures, so the order of the tests in
 * Reference matters as much as the tests.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engine/MidiPipeline.h"
#include "engine/PortGraph.h"
#include "fuzz/checks/engine/EngineChecks.h"

namespace fuzzcheck {

using namespace engine;

// For n of 0 both arrays still get one value-initialized element, while attach is told the true
// size 0.
FuzzImage::FuzzImage(uint16_t n) : count(n), records(new pipe_t[n ? n : 1]()), states(new PipeState[n ? n : 1]()) {
    image.attach(records.get(), n, nullptr, states.get());
}

std::unique_ptr<FuzzImage> readImage(Input& in) {
    const uint8_t flags = in.u8();
    // Bit 1 of the flags gives an empty image and reads no count byte; otherwise a byte of 0 to
    // 255 gives 1 to 256 records.
    const uint16_t count = (flags & 2) ? 0 : uint16_t(in.u8() + 1);
    const bool fold = (flags & 1) != 0;
    std::unique_ptr<FuzzImage> img(new FuzzImage(count));
    uint8_t heads[CHAIN_COUNT];
    for (uint8_t& h : heads) {
        h = in.u8();
        // Folding brings ids into range, so the image gets past the range tests: with 5 records,
        // head 13 becomes 3. The test of count avoids a modulo by zero.
        if (fold && count) h = uint8_t(h % count);
    }
    for (uint16_t i = 0; i < count; ++i) {
        pipe_t& p = img->records[i];
        for (size_t k = 0; k < 12; ++k) p.setAt(k, in.u8());
        if (fold) {
            // The top two bits stay as read; only the low six are folded into the known types.
            p.type = uint8_t((p.type & 0xC0) | (p.type & 0x3F) % PIPE_TYPE_COUNT);
            p.next = uint8_t(p.next % count);
            p.bytes[2] = uint8_t(p.bytes[2] % count);
        }
    }
    if (fold && count) img->records[0] = pipe_t{};
    img->image.attach(img->records.get(), count, heads, img->states.get());
    return img;
}

namespace {

using S = MidiPipeline;

uint8_t portOf(const pipe_t& p) { return p.bytes[0] & 0x0F; }

// Validation written out as a list of steps, every chain member running its own
// loop tests.
class Reference {
public:
    Reference(const pipe_t* records, unsigned count, const uint8_t* heads)
        : r_(records), count_(count), heads_(heads) {}

    // Returns the first fault in a fixed order, so an image with several faults depends on that
    // order. All records are tested before any head, whether a chain reaches them or not.
    S::Status run() const {
        if (count_ == 0) return S::NO_PIPES;
        if (!isEmptyPipe(r_[0])) return S::FIRST_NOT_EMPTY;
        for (unsigned i = 0; i < count_; ++i) {
            if (r_[i].next >= count_) return S::LINK_OUT_OF_RANGE;
            if (usesLink(r_[i]) && r_[i].bytes[2] >= count_) return S::LINK_OUT_OF_RANGE;
            if (pipeTypeId(r_[i]) == PT_OUTPUT && r_[i].next != 0) return S::OUTPUT_NOT_LAST;
        }
        PortGraph graph;
        for (unsigned j = 0; j < CHAIN_COUNT; ++j) {
            const unsigned h = heads_[j];
            if (h == 0) continue;
            if (h >= count_) return S::LINK_OUT_OF_RANGE;
            if (!mayStand(h, j)) return S::WRONG_MEMBER;
            for (unsigned m = h, steps = 0;; ++steps) {
                if (steps > count_) return S::LINK_CYCLE;  // cannot happen after the loop test
                // Links are tested before next ids, so a member on both kinds of loop gives
                // LINK_CYCLE.
                if (loop(m, true)) return S::LINK_CYCLE;
                if (loop(m, false)) return S::NEXT_CYCLE;
                const pipe_t& mp = r_[m];
                if (pipeTypeId(mp) == PT_INPUT && isVirtualPort(portOf(mp)) && !pipeGetInvalid(mp)) {
                    // Follows next to the pipe that ends this member's row. Only an output that is
                    // valid and on a virtual port adds an edge from the input's port to its own.
                    unsigned q = mp.next;
                    for (unsigned k = 0; k <= count_ && !isEmptyPipe(r_[q]) && pipeTypeId(r_[q]) != PT_OUTPUT; ++k)
                        q = r_[q].next;
                    if (!isEmptyPipe(r_[q]) && pipeTypeId(r_[q]) == PT_OUTPUT && !pipeGetInvalid(r_[q]) &&
                        isVirtualPort(portOf(r_[q])))
                        portGraphAddEdge(graph, portOf(mp), portOf(r_[q]));
                }
                m = pipeLink(mp);
                if (isEmptyPipe(r_[m])) break;
                if (!mayStand(m, j)) return S::WRONG_MEMBER;
            }
        }
        // Judged after all chains, because a feedback loop can span them: one chain leads from
        // port a to b, another from b to a.
        return portGraphIsAcyclic(graph) ? S::OK : S::PORT_FEEDBACK;
    }

private:
    bool mayStand(unsigned id, unsigned chain) const {
        const pipe_t& p = r_[id];
        if (!isSourcePipe(p) && !isTimedPipe(p)) return false;
        return pipeTypeId(p) != PT_INPUT || portOf(p) == chain;
    }
    unsigned step(unsigned id, bool links) const { return links ? pipeLink(r_[id]) : r_[id].next; }

    // A slow walker from m, a fast one from m's successor.
    bool loop(unsigned m, bool links) const {
        unsigned slow = m, fast = step(m, links);
        // Needs every id in range, which run() has tested. For 1 -> 2 -> 1 the walkers start at 1
        // and 2, move to 2 and 1, then fast steps to 2 and they meet. Reaching an empty pipe means
        // no loop.
        while (!isEmptyPipe(r_[slow]) && !isEmptyPipe(r_[fast])) {
            if (slow == fast) return true;
            slow = step(slow, links);
            fast = step(fast, links);
            if (isEmptyPipe(r_[fast])) break;
            if (slow == fast) return true;
            fast = step(fast, links);
        }
        return false;
    }

    const pipe_t* r_;
    unsigned count_;
    const uint8_t* heads_;
};

}  // namespace

Result checkImageValidation(const uint8_t* data, size_t size) {
    Input in(data, size);
    std::unique_ptr<FuzzImage> img = readImage(in);
    const uint16_t count = img->count;
    const std::vector<pipe_t> before(img->records.get(), img->records.get() + count);
    uint8_t heads[CHAIN_COUNT];
    std::memcpy(heads, img->image.heads(), CHAIN_COUNT);

    const S::Status got = S::validateImage(&img->image);
    FUZZ_EXPECT(std::equal(before.begin(), before.end(), img->records.get()) &&
                    std::memcmp(heads, img->image.heads(), CHAIN_COUNT) == 0,
                "validation changed the image");
    // The records were just shown to be unchanged, so both verdicts concern the same bytes.
    const S::Status expected = Reference(img->records.get(), count, heads).run();
    FUZZ_EXPECT(got == expected, "status " + std::to_string(int(got)) + ", the steps give " +
                                     std::to_string(int(expected)) + " (" + std::to_string(count) + " records)");
    MidiPipeline pipeline(&img->image, nullptr);
    FUZZ_EXPECT(pipeline.status() == got && pipeline.validate() == got, "a bound pipeline answers another status");
    return {};
}

}  // namespace fuzzcheck
