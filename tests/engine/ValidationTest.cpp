/*
 * Checks the validator that decides whether an image of pipe records can be run. Small images
 * written by hand pin down each status and which fault is reported when there are several. Then
 * thousands of random images go through both validateImage() and referenceValidate(), a plain
 * version of the same rules, and the answers must agree. A change to the rules or to their order
 * therefore has to be made in both. The last test fills an image completely to try the longest
 * pipeline.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "BuilderFixture.h"
#include "engine/DefaultPipes.h"
#include "engine/MidiPipeline.h"
#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"

using namespace engine;
using namespace edit_test;

namespace {

using S = MidiPipeline;

// One hand-written image: its number of records, the records to place by id, and the heads as
// pairs of chain number and first record. Chains 0 to 15 belong to the input ports; chain 16 takes
// no Input.
struct ValidationCase {
    const char* name;
    uint16_t count;
    std::vector<std::pair<pipe_id_t, pipe_t>> records;
    std::vector<std::pair<uint8_t, pipe_id_t>> heads;
    MidiPipeline::Status expected;
};

// A pipe has two ways onward: next leads to the following pipe of its pipeline, byte 2 links to
// the next member of its chain. Id 0 ends either one.
pipe_t input(uint8_t port, pipe_id_t link = 0, pipe_id_t next = 0, bool invalid = false) {
    pipe_t p = makeInputPipe(port);
    p.bytes[2] = link;
    p.next = next;
    pipeSetInvalid(p, invalid);
    return p;
}
pipe_t output(uint8_t port, bool invalid = false) {
    pipe_t p = makeOutputPipe(port);
    pipeSetInvalid(p, invalid);
    return p;
}
pipe_t withNext(pipe_t p, pipe_id_t next) {
    p.next = next;
    return p;
}
// Writes byte 2 whatever the type, so a case can also put a large number where the type keeps a
// parameter.
pipe_t withLink(pipe_t p, pipe_id_t link) {
    p.bytes[2] = link;
    return p;
}

TEST(Validation, StatusesInTheOrderTheChecksRun) {
    const pipe_t delay = makeDelayPipe();
    // The virtual loop shows how feedback arises: Input 8 leads to Output 9 and Input 9 to Output
    // 8, giving the edges 8 to 9 and 9 to 8. Marking one of these pipes invalid removes its edge
    // and with it the loop.
    const ValidationCase cases[] = {
        {"no records", 0, {}, {}, S::NO_PIPES},
        {"only record 0", 1, {}, {}, S::OK},
        {"record 0 used", 4, {{0, makeTransposePipe(1)}}, {}, S::FIRST_NOT_EMPTY},
        {"next beyond the records", 4, {{3, withNext(makeTransposePipe(0), 4)}}, {}, S::LINK_OUT_OF_RANGE},
        {"link beyond the records", 4, {{2, withLink(delay, 9)}}, {}, S::LINK_OUT_OF_RANGE},
        {"byte 2 of a pipe without link is a parameter", 4, {{2, withLink(makeTransposePipe(0), 200)}}, {}, S::OK},
        {"an Output with a next decides before a later range fault",
         4,
         {{1, withNext(output(0), 2)}, {3, withNext(makeTransposePipe(0), 9)}},
         {},
         S::OUTPUT_NOT_LAST},
        {"head beyond the records", 4, {}, {{2, 4}}, S::LINK_OUT_OF_RANGE},
        {"head on an empty record", 4, {}, {{2, 3}}, S::WRONG_MEMBER},
        {"transpose heading chain 16", 4, {{1, makeTransposePipe(0)}}, {{16, 1}}, S::WRONG_MEMBER},
        {"Input of port 3 heading chain 5", 4, {{1, input(3)}}, {{5, 1}}, S::WRONG_MEMBER},
        {"Input of port 3 later in chain 5", 4, {{1, input(5, 2)}, {2, input(3)}}, {{5, 1}}, S::WRONG_MEMBER},
        {"Input in chain 16", 4, {{1, input(0)}}, {{16, 1}}, S::WRONG_MEMBER},
        {"links pointing at each other",
         4,
         {{1, withLink(delay, 2)}, {2, withLink(delay, 1)}},
         {{16, 1}},
         S::LINK_CYCLE},
        {"link onto itself", 4, {{1, input(6, 1)}}, {{6, 1}}, S::LINK_CYCLE},
        {"last pipe's next back to the source",
         5,
         {{1, input(0, 0, 2)}, {2, withNext(makeTransposePipe(0), 3)}, {3, withNext(makeTransposePipe(1), 1)}},
         {{0, 1}},
         S::NEXT_CYCLE},
        {"wrong member of chain 0 before a link loop in chain 1",
         5,
         {{1, input(0, 2)}, {2, input(1)}, {3, input(1, 4)}, {4, input(1, 3)}},
         {{0, 1}, {1, 3}},
         S::WRONG_MEMBER},
        {"next loop of the head before its wrong member",
         6,
         {{1, input(0, 2, 3)}, {2, input(1)}, {3, withNext(makeTransposePipe(0), 3)}},
         {{0, 1}},
         S::NEXT_CYCLE},
        {"virtual loop 8 -> 9 -> 8",
         5,
         {{1, input(8, 0, 2)}, {2, output(9)}, {3, input(9, 0, 4)}, {4, output(8)}},
         {{8, 1}, {9, 3}},
         S::PORT_FEEDBACK},
        {"virtual loop with one Output marked",
         5,
         {{1, input(8, 0, 2)}, {2, output(9)}, {3, input(9, 0, 4)}, {4, output(8, true)}},
         {{8, 1}, {9, 3}},
         S::OK},
        {"virtual loop with one Input marked",
         5,
         {{1, input(8, 0, 2, true)}, {2, output(9)}, {3, input(9, 0, 4)}, {4, output(8)}},
         {{8, 1}, {9, 3}},
         S::OK},
        {"a port onto itself", 3, {{1, input(12, 0, 2)}, {2, output(12)}}, {{12, 1}}, S::PORT_FEEDBACK},
        {"a delay with link 0 ends chain 16",
         5,
         {{1, makeLFOSourcePipe()}, {2, withLink(makeLFOSourcePipe(), 3)}, {3, delay}},
         {{16, 2}},
         S::OK},
    };
    for (const ValidationCase& c : cases) {
        // Records that a case doesn't list stay empty, which the case with a head on an empty
        // record relies on.
        TestImage img(c.count, false);
        for (auto& r : c.records) img.rec(r.first) = r.second;
        for (auto& h : c.heads) img.image.setHead(h.first, h.second, false);
        EXPECT_EQ(MidiPipeline::validateImage(&img.image), c.expected) << c.name;
    }
    EXPECT_EQ(MidiPipeline::validateImage(nullptr), S::NO_IMAGE);
}

// The checks as written out step by step: every chain member runs its own loop
// tests. The validator must answer exactly the same.
MidiPipeline::Status referenceValidate(MidiPipes* image) {
    if (!image) return S::NO_IMAGE;
    const unsigned count = image->size();
    if (count == 0) return S::NO_PIPES;
    const pipe_t* r = image->pipes();
    // Id 0 means "none", so record 0 has to be empty: the walks below stop when they reach an
    // empty record.
    if (!isEmptyPipe(r[0])) return S::FIRST_NOT_EMPTY;
    // The three checks run together, record by record, so a fault in record 1 is reported before
    // another kind of fault in record 3. Once they have passed, following next or a link can't
    // leave the array.
    for (unsigned i = 0; i < count; ++i) {
        if (r[i].next >= count) return S::LINK_OUT_OF_RANGE;
        // Types without a link keep a parameter in byte 2, which may be larger than the record
        // count.
        if (usesLink(r[i]) && r[i].bytes[2] >= count) return S::LINK_OUT_OF_RANGE;
        if (pipeTypeId(r[i]) == PT_OUTPUT && r[i].next != 0) return S::OUTPUT_NOT_LAST;
    }
    auto link = [&](pipe_id_t id) { return pipeLink(r[id]); };
    auto next = [&](pipe_id_t id) { return r[id].next; };
    auto empty = [&](pipe_id_t id) { return isEmptyPipe(r[id]); };
    // Two walkers start one step apart and the fast one takes two steps for each step of the slow
    // one. They meet if the path runs into a loop, even one that doesn't lead back to m. For 1 ->
    // 2 -> 1 the pair (slow, fast) goes from (1, 2) to (2, 1), and the second fast step makes it
    // (2, 2).
    auto loops = [&](pipe_id_t m, auto step) {
        pipe_id_t slow = m, fast = step(m);
        while (!empty(slow) && !empty(fast)) {
            if (slow == fast) return true;
            slow = step(slow);
            fast = step(fast);
            if (empty(fast)) break;
            if (slow == fast) return true;
            fast = step(fast);
        }
        return false;
    };
    // Sources and timed pipes may be chain members, but an Input has to be of the port its chain
    // is for. Its port is four bits wide, so it can't equal 16 and no Input fits chain 16.
    auto member = [&](pipe_id_t id, unsigned j) {
        return (isSourcePipe(r[id]) || isTimedPipe(r[id])) &&
               (pipeTypeId(r[id]) != PT_INPUT || (r[id].bytes[0] & 0x0F) == j);
    };
    // Collects edges over all chains, since a loop may start in one port's chain and close in
    // another's.
    PortGraph graph;
    for (unsigned j = 0; j < CHAIN_COUNT; ++j) {
        pipe_id_t m = image->head(j);
        if (m == 0) continue;
        // Heads are stored apart from the records, so the loop above hasn't checked their range.
        if (m >= count) return S::LINK_OUT_OF_RANGE;
        if (!member(m, j)) return S::WRONG_MEMBER;
        for (;;) {
            // This test comes before the chain is followed, because a link loop would keep the
            // outer loop running forever. Likewise the next test has to precede the search for an
            // Output below.
            if (loops(m, link)) return S::LINK_CYCLE;
            if (loops(m, next)) return S::NEXT_CYCLE;
            const pipe_t& in = r[m];
            if (pipeTypeId(in) == PT_INPUT && !pipeGetInvalid(in) && isVirtualPort(in.bytes[0] & 0x0F)) {
                // The search runs along next to the first Output or to the end. An Input without
                // an Output, or with an invalid one, adds no edge.
                pipe_id_t q = m;
                while (!empty(q) && (q == m || pipeTypeId(r[q]) != PT_OUTPUT)) q = next(q);
                if (!empty(q) && !pipeGetInvalid(r[q]) && isVirtualPort(r[q].bytes[0] & 0x0F))
                    portGraphAddEdge(graph, in.bytes[0] & 0x0F, r[q].bytes[0] & 0x0F);
            }
            m = link(m);
            if (empty(m)) break;
            // A later member is checked after the loop tests of the one before it, so a next loop
            // at the head is reported before a wrong second member.
            if (!member(m, j)) return S::WRONG_MEMBER;
        }
    }
    return portGraphIsAcyclic(graph) ? S::OK : S::PORT_FEEDBACK;
}

// Random images over a small set of types, their ids mostly inside the image,
// some made sound by the builder and then damaged a little.
class RandomImages {
public:
    // The seed fixes the whole series of images, so a failing round number leads to the same image
    // again.
    explicit RandomImages(uint32_t seed) : rng_(seed) {}

    void fill(TestImage& img) {
        const unsigned count = img.image.size();
        if (rng_() % 3 == 0) {
            fillByBuilder(img);
        } else {
            // Types listed twice are drawn twice as often, since Inputs and Outputs are what the
            // port checks need.
            static const uint8_t types[] = {PT_NULL,  PT_INPUT,      PT_INPUT, PT_OUTPUT, PT_OUTPUT,  PT_TRANSPOSE,
                                            PT_DELAY, PT_LFO_SOURCE, PT_BPM,   PT_CC,     PT_CC_BANK, 45};
            for (unsigned i = 1; i < count; ++i) {
                pipe_t& p = img.rec(pipe_id_t(i));
                // All bytes get random values first; those that carry the structure are then
                // overwritten with more likely ones.
                for (unsigned b = 0; b < 12; ++b) p.setAt(b, uint8_t(rng_()));
                p.type = uint8_t(types[rng_() % sizeof types] | (rng_() % 8 == 0 ? PIPE_INVALID_BIT : 0));
                // A third of the draws are limited to ports 8 to 10, so that virtual ports meet
                // often enough to form loops.
                p.bytes[0] = uint8_t(rng_() % 3 == 0 ? 8 + rng_() % 3 : rng_() % 16);
                p.bytes[2] = id(count);
                p.next = rng_() % 3 == 0 ? 0 : id(count);
                // Three of four Outputs get next 0. Otherwise nearly every image would stop at
                // OUTPUT_NOT_LAST and the later checks would hardly be reached.
                if (pipeTypeId(p) == PT_OUTPUT && rng_() % 4) p.next = 0;
            }
            for (unsigned h = 0; h < CHAIN_COUNT; ++h) img.image.setHead(h, rng_() % 2 ? 0 : id(count), false);
        }
        if (rng_() % 20 == 0) img.rec(0).type = PT_TRANSPOSE;
    }

private:
    pipe_id_t id(unsigned count) {
        if (rng_() % 50 == 0) return pipe_id_t(count + rng_() % 4);  // now and then out of range
        return pipe_id_t(rng_() % count);
    }

    void fillByBuilder(TestImage& img) {
        PipesBuilder b;
        PipesBuilder::reset(b, &img.image);
        // Twelve pipelines of three pipes need 36 records besides record 0, so smaller images fill
        // up on the way and the remaining additions have no room.
        for (int i = 0; i < 12; ++i) {
            PipesBuilder::Cursor c = rng_() % 4 ? b.addInput(uint8_t(8 + rng_() % 4)) : b.addLFOSource();
            c = rng_() % 2 ? c.appendDelay() : c.appendTranspose(1);
            c.appendOutput(uint8_t(8 + rng_() % 4));
        }
        // A few damaged bytes, or an invalid mark taken away.
        const unsigned count = img.image.size();
        for (int k = int(rng_() % 3); k > 0; --k) {
            // Record 0 is left out. The image needs at least two records here, or the modulus
            // would be 0.
            pipe_t& p = img.rec(pipe_id_t(1 + rng_() % (count - 1)));
            switch (rng_() % 3) {
            case 0:
                p.next = pipe_id_t(rng_() % count);
                break;
            case 1:
                p.bytes[2] = pipe_id_t(rng_() % count);
                break;
            default:
                // Clearing a mark can bring an edge back into the port graph and so close a
                // feedback loop.
                pipeSetInvalid(p, false);
                break;
            }
        }
    }

    std::mt19937 rng_;
};

TEST(Validation, AgreesWithTheStepByStepChecksAndNeverChangesOrOverreadsTheImage) {
    RandomImages gen(7);
    std::mt19937 sizes(11);
    std::map<int, int> seen;
    for (int round = 0; round < 20000; ++round) {
        // Exactly `count` records on the heap: a read past them trips the sanitizer.
        const uint16_t count = uint16_t(round % 50 == 0 ? 256 : 2 + sizes() % 40);
        TestImage img(count, false);
        gen.fill(img);
        // The copy taken before the call shows whether validation wrote to the image.
        Snapshot before(img.image);
        const MidiPipeline::Status status = MidiPipeline::validateImage(&img.image);
        ASSERT_EQ(status, referenceValidate(&img.image)) << "round " << round;
        ASSERT_TRUE(Snapshot(img.image) == before) << "round " << round;
        ++seen[status];
    }
    // Agreement means little for a status that hardly occurs, so each one listed must turn up more
    // than 20 times. NO_IMAGE and NO_PIPES can't: every image here exists and has at least two
    // records.
    for (int s : {0, 3, 4, 5, 6, 7, 8, 9}) EXPECT_GT(seen[s], 20) << "status " << s << " too rare";
}

TEST(Validation, ImagesOfEveryLengthOfChainStaySound) {
    registerPipeTypes();
    TestImage img(256, false);
    PipesBuilder b;
    ASSERT_TRUE(PipesBuilder::reset(b, &img.image));
    // The pipeline grows until the cursor turns false, with one Input and 254 delays in the 255
    // records after record 0. It has no Output, so virtual port 8 adds no edge.
    PipesBuilder::Cursor c = b.addInput(8);
    while (c) c = c.appendDelay();
    EXPECT_EQ(b.freeCount(), 0);
    EXPECT_EQ(MidiPipeline::validateImage(&img.image), S::OK);
    EXPECT_EQ(referenceValidate(&img.image), S::OK);
}

}  // namespace
