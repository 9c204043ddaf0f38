// Every type's parameter rules pinned as digests: for each parameter index
// (and one past either end), values across and just outside every range, set,
// read back and mapped on the zero record and on seeded random records and
// states. A digest changes when any record byte, state byte, emitted event,
// answer or commit flag does. The digests were taken from the hand-written
// accessors of each type; any rewrite of how parameters are stored must keep
// them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "EngineTestKit.h"
#include "tests/support/PinnedDigests.h"

using namespace testkit;

namespace {

// Running 64-bit hash. The start value, the multiplier and the order of folding are all part of
// the pinned digests, so changing any of them invalidates the whole table.
struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void byte(uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    }
    void bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) byte(static_cast<const uint8_t*>(p)[i]);
    }
    // Hashes the bytes as they lie in memory, so the digests depend on the byte order of the host.
    void word(uint32_t w) { bytes(&w, sizeof w); }
    // Large blocks a word at a time: the sweep folds a whole state per probe.
    void block(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (; n >= 8; n -= 8, b += 8) {
            uint64_t w;
            std::memcpy(&w, b, 8);
            h = (h ^ w) * 1099511628211ull;
            // Multiplication carries changes only towards higher bits. The shift brings them back
            // down, so that the high bytes of a word also reach the low half of the hash.
            h ^= h >> 29;
        }
        bytes(b, n);
    }
};

// Mapping values the table reports for nodes, so the live-value paths run too.
struct FixedMappings : IMappingsInfo {
    // Nodes divisible by 3 have no value and answer 255. Others give a fixed 7-bit value, for
    // example node 4: 148 & 0x7F = 20.
    bool hasValue(uint16_t node) const override { return node % 3 != 0; }
    uint8_t value(uint16_t node) const override { return node % 3 != 0 ? uint8_t((node * 37) & 0x7F) : 255; }
};

// Every value from -2 to 130 covers 7-bit fields and their edges. The list adds neighbours of
// wider limits and negative values. The order matters too, because results are folded in sequence.
std::vector<int> sweptValues() {
    std::vector<int> v;
    for (int x = -2; x <= 130; ++x) v.push_back(x);
    for (int c : {191,   192,   254,   255,   256,   257,   383,   384,   511,  512,  767,  768,   1023,
                  1024,  1025,  1535,  1536,  1537,  2047,  2048,  4095,  4096, 8191, 8192, 8193,  12499,
                  12500, 12501, 16383, 16384, 32767, 32768, 65535, 65536, -127, -128, -129, -32768})
        v.push_back(c);
    return v;
}

// One isolated trial: its own copy of record and state, plus a transport that records what is
// sent. The context holds pointers into this same object, so a Probe must not be copied or moved
// after it is built.
struct Probe {
    explicit Probe(const pipe_t& record, const PipeState& initial) : pipe(record), state(initial) {
        ctx.transport = &out;
        ctx.state = &state;
        ctx.pipe = &pipe;
        ctx.mappings = &mappings;
        ctx.id = 7;
    }
    void fold(Fnv& f) const {
        f.bytes(&pipe, sizeof pipe);
        f.block(&state, sizeof state);
        // The count goes in before the events, so an empty list and a change in length both leave
        // a trace.
        f.word(uint32_t(out.events.size()));
        for (midi_event_t e : out.events) f.word(e);
    }
    pipe_t pipe;
    PipeState state;
    FixedMappings mappings;
    RecordingTransport out;
    PipeContext ctx;
};

constexpr int kLowestIndex = -1;
constexpr int kHighestIndex = 72;

uint64_t typeDigest(unsigned typeId) {
    // Type ids without a processor give 0. The test computes all 64 ids but compares just the
    // listed ones.
    const IPipe* processor = pipeProcessor(typeId);
    if (!processor) return 0;
    const std::vector<int> values = sweptValues();
    // Seeded per type, so each type has its own repeatable sequence. Adding or dropping one draw
    // below shifts all later ones and changes the digest.
    pinned::Xorshift32 rnd(0x9E3779B9u ^ typeId);
    Fnv f;
    // Round 0 uses a zero record and zero state. Rounds 1 to 8 use random records, and the even
    // ones also get a sparse random state in which roughly a third of the bytes are drawn.
    for (unsigned r = 0; r < 9; ++r) {
        pipe_t base{};
        PipeState initial;
        std::memset(&initial, 0, sizeof initial);
        if (r > 0) {
            uint8_t raw[sizeof(pipe_t)];
            for (uint8_t& b : raw) b = uint8_t(rnd.next());
            std::memcpy(&base, raw, sizeof base);
            if (r % 2 == 0)
                for (uint8_t& b : initial.bytes) b = uint8_t(rnd.next() % 3 == 0 ? rnd.next() : 0);
        }
        // Must follow the random fill, which overwrites the type as well.
        pipeSetTypeId(base, uint8_t(typeId));
        const uint32_t word0 = rnd.next();
        for (int index = kLowestIndex; index <= kHighestIndex; ++index) {
            {
                Probe p(base, initial);
                f.word(uint32_t(processor->getParam(p.ctx, index)));
            }
            for (int v : values) {
                // A fresh probe for each value, so one setting cannot influence the next.
                Probe p(base, initial);
                processor->setParam(p.ctx, index, v);
                f.word(uint32_t(processor->getParam(p.ctx, index)));
                p.fold(f);
            }
            // Steps by one up to 130, then 155, 180, 205, 230 and exactly 255.
            for (int v = 0; v <= 255; v += (v < 130 ? 1 : 25)) {
                Probe p(base, initial);
                // Cycles through nodes 1 to 5. Node 3 is the one without a live value, so both
                // answers of the mapping table are met.
                const uint16_t node = uint16_t(1 + (v % 5));
                // The parameter index travels in bits 8 to 15 of the second mapping word, so index
                // -1 arrives as 255.
                const bool committed =
                    processor->applyMapping(p.ctx, nullptr, node, word0, uint32_t(uint8_t(index)) << 8, uint8_t(v));
                f.byte(committed ? 1 : 0);
                p.fold(f);
            }
        }
    }
    // Without a record every operation is a no-op.
    PipeContext none;
    for (int index = kLowestIndex; index <= kHighestIndex; ++index) {
        processor->setParam(none, index, 1);
        f.word(uint32_t(processor->getParam(none, index)));
        f.byte(processor->applyMapping(none, nullptr, 1, 0, uint32_t(uint8_t(index)) << 8, 127) ? 1 : 0);
    }
    return f.h;
}

struct Expected {
    unsigned type;
    uint64_t digest;
};

// One row per type that has a processor, in the format that the test prints on a mismatch.
const Expected kExpected[] = {
    {0, 0x03ba483a1f048702ull},  {1, 0x9922971032d83dc9ull},  {2, 0xfd36b2948e9c2315ull},  {3, 0xfc4e8d0bb2457c5full},
    {4, 0x1ba100c7a5251b15ull},  {5, 0x84cd88192eef0a0aull},  {6, 0xf02bc6d023c32873ull},  {7, 0xd71138d0319f29d8ull},
    {8, 0xdbc04541db7cea03ull},  {9, 0x2f5c7946d02f84cbull},  {10, 0x8f684dc3843ac474ull}, {11, 0x3a166dfee9c20c43ull},
    {12, 0x7433a0fee7776e78ull}, {13, 0xf2332e2034a4fd24ull}, {14, 0xd027ee8b0c773619ull}, {15, 0x21a618c131d6000eull},
    {16, 0x862550a85559d493ull}, {17, 0x9e1e1c6b59c4f71bull}, {18, 0x7f92d7f4c4e025f1ull}, {19, 0x2b1c483a1d4363a5ull},
    {20, 0x0893644cd15a0e53ull}, {21, 0x8899cb1d4403ec13ull}, {22, 0x0d9237a419ad45b9ull}, {23, 0x93ea66321abe8947ull},
    {24, 0x8d7c90a3eb15e208ull}, {25, 0x5454bb8afa02ea56ull}, {26, 0xa1cb995ba606e71eull}, {27, 0xd5ced33dd1f04d6eull},
    {28, 0x71837f54122b7a61ull}, {29, 0xb72017c8112d0e12ull}, {30, 0x13d45116e2d4a3bfull}, {31, 0x5a1c5216eedfa3ceull},
    {32, 0x16e7cb81d216a721ull}, {33, 0xb02df1a6950ed6a6ull}, {34, 0x9ab8254bc57cba7dull}, {35, 0x6f3cdb68a7b9c511ull},
    {36, 0x058410819a1fe9eeull}, {37, 0x6478f7985d4dca98ull},
};

TEST(ParamRules, EveryTypeSetsReadsAndMapsItsParametersAsBefore) {
    // Needed before the first lookup, since typeDigest gives 0 for a type whose processor is not
    // found.
    registerPipeTypes();
    std::vector<uint64_t> actual(64, 0);
    for (unsigned t = 0; t < 64; ++t) actual[t] = typeDigest(t);
    bool same = true;
    unsigned covered = 0;
    for (const Expected& e : kExpected) {
        ASSERT_TRUE(pipeProcessor(e.type)) << "type " << e.type;
        ++covered;
        EXPECT_EQ(actual[e.type], e.digest) << "type " << e.type;
        same = same && actual[e.type] == e.digest;
    }
    unsigned withProcessor = 0;
    for (unsigned t = 0; t < 64; ++t) withProcessor += pipeProcessor(t) ? 1 : 0;
    // Each listed type was found to have a processor, so equal counts mean that no type lacks a
    // row, as long as no type is listed twice.
    EXPECT_EQ(covered, withProcessor) << "a type without a pinned digest";
    // Prints a complete replacement table. Pasting it in accepts the new behaviour of every type,
    // so do that just for an intended change.
    if (!same) {
        std::printf("const Expected kExpected[] = {\n");
        for (unsigned t = 0; t < 64; ++t)
            if (pipeProcessor(t)) std::printf("    {%u, 0x%016llxull},\n", t, (unsigned long long)actual[t]);
        std::printf("};\n");
    }
}

}  // namespace
