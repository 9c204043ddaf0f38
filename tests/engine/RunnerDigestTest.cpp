// The runner's whole output pinned as one digest: a full image of every type
// in random pipelines across physical and virtual ports, with mappings, driven
// by a seeded stream of events, ticks and parameter changes. Any change in
// what leaves a port, in which order, or in what the records and states end
// up holding, changes the digest.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "EngineTestKit.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"

using namespace testkit;

namespace {

// Running hash that XORs in each byte before multiplying, so the order of the bytes matters as
// well as their values.
struct Fnv {
    uint64_t h = 1469598103934665603ull;
    // Feeds the low byte first by shifting, so an event hashes the same whatever the byte order of
    // the machine.
    void word(uint32_t w) {
        for (int i = 0; i < 4; ++i) {
            h ^= (w >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    // Hashes memory as it lies, so the layout of the hashed types is part of the digest: moving or
    // adding a field changes it.
    void block(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
};

// A 32-bit xorshift generator that depends on nothing but its seed. The seed must not be 0, which
// would stay 0. Every draw advances the one stream, so adding, removing or reordering a draw
// changes all that follow, and with them the digest.
struct Seeded {
    uint32_t s;
    explicit Seeded(uint32_t seed) : s(seed) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // n must not be 0. The slight bias of the remainder does no harm here, as only repeatability
    // counts.
    unsigned below(unsigned n) { return next() % n; }
};

// Changes the type id alone and keeps the other bytes, which lets a record made for one type serve
// a sibling type.
pipe_t retyped(pipe_t p, uint8_t type) {
    pipeSetTypeId(p, type);
    return p;
}

// Every modifier type, from its default record.
std::vector<std::function<pipe_t(Seeded&)>> modifiers() {
    // build() picks from this list by index, so the order and number of entries are part of the
    // recorded result. The entries are functions because several draw their settings from the
    // seeded stream at the moment a pipe is added.
    return {
        [](Seeded& r) { return makeTransposePipe(int8_t(int(r.below(25)) - 12)); },
        [](Seeded& r) { return makeVelocityAmpPipe(uint16_t(128 + r.below(256))); },
        [](Seeded&) { return makeNoteRemapPipe(30, 90, 40, 100); },
        [](Seeded& r) { return makeFilterTypePipe(r.next() & 0x0FFF); },
        [](Seeded&) { return makeChannelRemapPipe(0, 7, 8, 15); },
        [](Seeded& r) { return makeTempoDividerPipe(uint16_t(1 + r.below(4))); },
        [](Seeded&) { return makeTempoDelayPipe(6); },
        [](Seeded&) {
            const int8_t iv[] = {4, 7};
            return makeHarmonizerPipe(iv, 2);
        },
        [](Seeded& r) { return makeScaleRemapPipe(uint8_t(r.below(12)), nullptr); },
        [](Seeded&) { return makeMicroScalePipe(0, 2, 0x00FF); },
        [](Seeded&) { return makeBPMPipe(true); },
        [](Seeded&) { return retyped(makeLFOSourcePipe(), PT_LFO_MODIFIER); },
        [](Seeded&) { return makeSustainPipe(); },
        [](Seeded& r) { return makeFilterChannelPipe(uint16_t(r.next())); },
        [](Seeded&) { return makeCCRemapPipe(0, 63, 64, 127); },
        [](Seeded&) { return makeLimiterPipe(); },
        [](Seeded&) { return makeTransformPipe(); },
        [](Seeded&) { return makeDispatcherPipe(); },
        [](Seeded&) { return makeChancePipe(); },
        [](Seeded&) { return makeRandomizerPipe(); },
        [](Seeded&) { return makeEqualizerPipe(); },
        [](Seeded&) { return makeRescalePipe(); },
        [](Seeded&) { return makeFilterRangeNotesPipe(); },
        [](Seeded&) { return makeFilterRangeCCPipe(); },
        [](Seeded& r) { return makeFilterRangeChannelsPipe(uint16_t(r.next())); },
        [](Seeded&) { return makeNoteRepeaterPipe(); },
        [](Seeded&) { return makeArpeggiatorPipe(); },
        [](Seeded&) { return makeDelayPipe(); },
        [](Seeded&) { return makeNoteLengthPipe(); },
        [](Seeded&) { return makeSyncShiftMsPipe(); },
        [](Seeded&) { return makeCCBankPipe(true); },
        [](Seeded&) { return makeCCPipe(); },
        [](Seeded&) { return retyped(makeNRPNPipe(true), PT_RPN); },
        [](Seeded&) { return makeNRPNPipe(true); },
    };
}

midi_event_t randomEvent(Seeded& r) {
    const uint8_t cable = uint8_t(r.below(16));
    // Just four channels and 80 notes, so that note-offs often meet a note that is held and pipes
    // find notes to combine.
    const uint8_t ch = uint8_t(r.below(4));
    const uint8_t d1 = uint8_t(24 + r.below(80)), d2 = uint8_t(r.below(128));
    // Of twelve outcomes three are note-ons, two note-offs and two controllers. Pitch bend,
    // program change, the two kinds of pressure and realtime get one each.
    switch (r.below(12)) {
    case 0:
    case 1:
    case 2:
        // Setting the lowest bit keeps the velocity above 0, since a note-on with velocity 0 means
        // note-off in MIDI.
        return eventWithCable(noteOnEvent(ch, d1, uint8_t(d2 | 1)), cable);
    case 3:
    case 4:
        return eventWithCable(noteOffEvent(ch, d1), cable);
    case 5:
    case 6:
        return eventWithCable(controlChangeEvent(ch, uint8_t(r.below(12)), d2), cable);
    case 7:
        // The first byte holds the cable in its upper half and the USB MIDI message code in its
        // lower half.
        return makeEvent(uint8_t(cable << 4 | 0xE), uint8_t(0xE0 | ch), d1, d2);
    case 8:
        return makeEvent(uint8_t(cable << 4 | 0xC), uint8_t(0xC0 | ch), d1, 0);
    case 9:
        return makeEvent(uint8_t(cable << 4 | 0xD), uint8_t(0xD0 | ch), d2, 0);
    case 10:
        return makeEvent(uint8_t(cable << 4 | 0xA), uint8_t(0xA0 | ch), d1, d2);
    default: {
        // Clock fills half of the list, so the tempo-driven pipes see far more clocks than starts,
        // continues and stops.
        static const uint8_t realtime[] = {0xF8, 0xF8, 0xF8, 0xFA, 0xFB, 0xFC};
        return makeEvent(uint8_t(cable << 4 | 0xF), realtime[r.below(6)], 0, 0);
    }
    }
}

// Holds one complete run: the rig, the ids that were placed and the digest so far. build() hands
// the host a pointer to the random member, so a copied or moved object would leave the host using
// the old one.
struct DigestRun {
    Rig rig{512};
    Xoshiro128StarStarRNG random;
    std::vector<pipe_id_t> pipes;
    Fnv f;
    size_t sent = 0;
    uint32_t portsReached = 0;

    bool build(Seeded& r) {
        const uint32_t seed[4] = {11, 22, 33, 44};
        random.setState(seed);
        rig.host.random = &random;
        const auto kinds = modifiers();
        unsigned k = 0;
        // A pipeline needs at least a head and an output, so building goes on while two slots are
        // free.
        while (rig.builder.freeCount() > 1) {
            PipesBuilder::Cursor c;
            // Six of ten pipelines begin with an input on a random port; the others begin with one
            // of the four source kinds.
            switch (r.below(10)) {
            case 0:
                c = rig.builder.addLFOSource();
                break;
            case 1:
                c = rig.builder.add(0, makeBPMPipe(false));
                break;
            case 2:
                c = rig.builder.addCCBank();
                break;
            case 3:
                c = rig.builder.addNRPN();
                break;
            default:
                c = rig.builder.addInput(uint8_t(r.below(16)));
                break;
            }
            // Id 0 means that nothing was added. For a head this ends the building, while for a
            // modifier below it fails the whole build.
            if (c.id() == 0) break;
            pipes.push_back(c.id());
            const unsigned length = 1 + r.below(9);
            // Stops with one slot left, which the output then takes, so the last pipeline is cut
            // short but still closed.
            for (unsigned m = 0; m < length && rig.builder.freeCount() > 1; ++m) {
                // k walks through the list, and the random offset of 0 to 2 varies the neighbours,
                // so a full image meets the kinds broadly instead of by luck.
                c = c.append(kinds[(k++ + r.below(3)) % kinds.size()](r));
                if (c.id() == 0) return false;
                pipes.push_back(c.id());
            }
            c = c.appendOutput(uint8_t(r.below(16)));
            if (c.id() != 0) pipes.push_back(c.id());
        }
        for (unsigned m = 0; m < 24; ++m) {
            const pipe_id_t target = pipes[r.below(unsigned(pipes.size()))];
            rig.mappings.addMapping(target, r.below(12), uint8_t(r.below(16)), uint8_t(r.below(4)), uint8_t(r.below(4)),
                                    uint8_t(r.below(2)), uint8_t(r.below(3)), r.below(4) == 0);
        }
        return rig.start() == MidiPipeline::OK;
    }

    void fold(const Events& out) {
        // Marks the start of each call's output. Without it, an event that moved from one step to
        // the next would give the same digest, and an empty result would leave no trace.
        f.word(0xFFFFFFFFu);
        for (midi_event_t e : out) {
            f.word(e);
            // One bit per port that let at least one event out.
            portsReached |= 1u << eventCable(e);
        }
        sent += out.size();
    }

    uint64_t run(Seeded& r, unsigned steps) {
        uint32_t time = 0;
        for (unsigned s = 0; s < steps; ++s) {
            switch (r.below(8)) {
            case 0: {
                // Time moves by 1 to 200 ticks. The host clocks are set before the tick runs, so
                // pipes that read them see the same moment as the tick.
                time += 1 + r.below(200);
                rig.host.ticks = uint16_t(time);
                // A tick is 8/25 ms, or 0.32 ms, so 100 ticks are 32 ms. The product is formed in
                // 32 bits and cut to 16 afterwards; in a long run both clocks wrap, which timed
                // pipes have to cope with.
                rig.host.ms = uint16_t(time * 8 / 25);
                fold(rig.tick(time));
                break;
            }
            case 1: {
                const pipe_id_t id = pipes[r.below(unsigned(pipes.size()))];
                // Index 0 is among the choices, so pipes are bypassed and re-enabled while notes
                // sound, and the note-offs this releases enter the digest too.
                fold(rig.setParam(id, int(r.below(6)), int(r.below(128))));
                break;
            }
            default:
                fold(rig.input(randomEvent(r)));
                break;
            }
        }
        // Hashing the memory at the end also catches a change that never reached a port, such as a
        // different counter in a state block.
        f.block(rig.records.get(), 256 * sizeof(pipe_t));
        f.block(rig.states.get(), 256 * sizeof(PipeState));
        f.block(rig.values, sizeof rig.values);
        f.block(rig.numbers, sizeof rig.numbers);
        return f.h;
    }
};

TEST(RunnerDigest, SeededStreamThroughAFullMixedImageGivesTheRecordedOutput) {
    Seeded r(20260512);
    DigestRun d;
    ASSERT_TRUE(d.build(r));
    // Makes sure the image is nearly full, since a build that ended early would test far less.
    EXPECT_GE(d.rig.builder.usedCount(), 250);
    // A recorded value, not a derived one. A deliberate change in behaviour needs a new number
    // both here and in the test below.
    EXPECT_EQ(d.run(r, 40000), 6083896113485362857ull);
    // The stream must exercise the image, not pass through an empty one.
    EXPECT_GT(d.sent, 10000u);
    // Outputs are placed on ports 0 to 15, but exactly 0 to 7 must show up: each of them is
    // reached, and nothing leaves on a higher one.
    EXPECT_EQ(d.portsReached, 0xFFu);
}

// Watching a pipe takes the runner's checked way through every pipeline
// (stopping at the watched pipe, or never meeting an id that is unused): what
// it does must not change.
TEST(RunnerDigest, WatchingAPipeChangesNothingTheRunnerDoes) {
    for (const bool watchUnused : {false, true}) {
        SCOPED_TRACE(watchUnused ? "an unused id" : "a pipe in the middle of the image");
        // The same seed and a new DigestRun in each round rebuild the identical image, so watching
        // is the only difference from the test above.
        Seeded r(20260512);
        DigestRun d;
        ASSERT_TRUE(d.build(r));
        pipe_id_t watched = d.pipes[d.pipes.size() / 2];
        if (watchUnused) {
            watched = 255;
            while (pipeTypeId(d.rig.rec(watched)) != PT_NULL) --watched;
        }
        // Set after build() has started the pipeline and before the first event, so the whole
        // stream runs under watch.
        d.rig.pipeline.setMonitor(watched, &d.rig.monitor);
        EXPECT_EQ(d.run(r, 40000), 6083896113485362857ull);
        // Reports must arrive for the pipe in the image, which proves that the watch was active,
        // and none for the unused id.
        EXPECT_EQ(d.rig.monitor.reports.empty(), watchUnused);
    }
}

}  // namespace
