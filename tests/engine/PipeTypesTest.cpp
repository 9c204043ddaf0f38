/*
 * Pins how a pipe record's type byte and mode bits decide its role, and how a type id leads to the
 * processor that handles it. Records are built zeroed with ofType, so a hybrid starts with its
 * mode bit clear, and single bytes are then changed to flip a role. The registry tests go from id
 * to processor and check the rule about parameter 0 that processors share. NullPipe is tested
 * apart because it ignores that rule.
 */
#include <gtest/gtest.h>

#include <set>

#include "EngineTestSupport.h"
#include "engine/BasePipe.h"
#include "engine/InOutPipes.h"
#include "engine/PipeRegistry.h"

using namespace engine;
using enginetest::RecordingTransport;

namespace {

pipe_t ofType(unsigned id) {
    pipe_t p{};
    p.type = uint8_t(id);
    return p;
}

TEST(PipeTypes, ClassificationOfEveryTypeId) {
    // Type 15 is listed as hybrid below but not here: it is a modifier even with its bits clear.
    const std::set<unsigned> sources = {1, 13, 14, 34, 35, 36, 37};  // hybrids with their mode bit clear
    const std::set<unsigned> timed = {13, 14, 15, 21, 22, 29, 30, 31, 32, 33};
    const std::set<unsigned> hybrid = {13, 14, 15, 34, 35, 36, 37};
    // The loop covers every value of the six-bit id, including ids without a processor. Whatever
    // is not a source counts as a modifier, even the empty type 0.
    for (unsigned id = 0; id < 64; ++id) {
        const pipe_t p = ofType(id);
        EXPECT_EQ(isSourcePipe(p), sources.count(id) == 1) << id;
        EXPECT_EQ(isModifierPipe(p), sources.count(id) == 0) << id;
        EXPECT_EQ(isTimedPipe(p), timed.count(id) == 1) << id;
        EXPECT_EQ(isHybridPipe(p), hybrid.count(id) == 1) << id;
        // A link is used by sources and by timed pipes, so a hybrid's use of it can change with
        // its mode bit.
        EXPECT_EQ(usesLink(p), sources.count(id) == 1 || timed.count(id) == 1) << id;
        EXPECT_EQ(isEmptyPipe(p), id == 0) << id;
    }
    EXPECT_TRUE(isEmptyPipe(static_cast<const pipe_t*>(nullptr)));
}

TEST(PipeTypes, ModeBitsTurnHybridsIntoModifiers) {
    struct Case {
        unsigned type;
        size_t byte;
        uint8_t bit;
        bool timed;
    };
    const Case cases[] = {{PT_BPM, 8, 0x02, true},
                          {PT_CC_BANK, 3, 0x80, false},
                          {PT_CC, 8, 0x10, false},
                          {PT_RPN, 8, 0x10, false},
                          {PT_NRPN, 8, 0x10, false}};
    for (const auto& c : cases) {
        pipe_t p = ofType(c.type);
        // Stores a link value in every case, so the last check can tell a link that is ignored
        // from one that was never set.
        p.bytes[2] = 7;
        p.setAt(c.byte, c.bit);
        EXPECT_FALSE(isSourcePipe(p)) << c.type;
        EXPECT_TRUE(isModifierPipe(p)) << c.type;
        // BPM stays timed as a modifier and keeps its link of 7. The other four lose the source
        // role without being timed, so their link reads as 0.
        EXPECT_EQ(isTimedPipe(p), c.timed) << c.type;
        EXPECT_EQ(usesLink(p), c.timed) << c.type;
        EXPECT_EQ(pipeLink(p), c.timed ? 7 : 0) << c.type;
    }
}

TEST(PipeTypes, ChainOfInputIsItsPort) {
    pipe_t in = ofType(PT_INPUT);
    // Only the low four bits are the port: 0x3B gives 0x0B, which is 11.
    in.bytes[0] = 0x3B;
    EXPECT_EQ(chainOf(in), 11);
    EXPECT_EQ(chainOf(ofType(PT_LFO_SOURCE)), PORTLESS_CHAIN);
    EXPECT_EQ(chainOf(ofType(PT_DELAY)), PORTLESS_CHAIN);
}

TEST(PipeRegistry, EveryTypeIdHasAProcessorAndNoOtherDoes) {
    registerPipeTypes();
    for (unsigned id = 0; id < PIPE_TYPE_COUNT; ++id) EXPECT_NE(pipeProcessor(id), nullptr) << id;
    // Running up to 299 passes 255, so an id that would match a real type if cut to a byte or to
    // six bits must still find nothing.
    for (unsigned id = PIPE_TYPE_COUNT; id < 300; ++id) EXPECT_EQ(pipeProcessor(id), nullptr) << id;
    EXPECT_EQ(pipeProcessorOf(ofType(0x3F)), nullptr);
    // Looking up by record ignores the two top bits of the type byte, one of which is the bypass
    // flag, so a bypassed pipe still finds its processor.
    EXPECT_EQ(pipeProcessorOf(ofType(0xC0 | PT_INPUT)), &InputPipe::instance());
    EXPECT_EQ(pipeProcessorOf(static_cast<const pipe_t*>(nullptr)), nullptr);
    EXPECT_EQ(pipeProcessor(PT_NULL), &NullPipe::instance());
    EXPECT_EQ(pipeProcessor(PT_OUTPUT), &OutputPipe::instance());
}

// Whatever a type's own rules, parameter 0 is its bypass bit.
TEST(PipeRegistry, EveryProcessorTreatsIndexZeroAsBypass) {
    // Starts at 1 because type 0 takes no parameters at all.
    for (unsigned id = 1; id < PIPE_TYPE_COUNT; ++id) {
        pipe_t p = ofType(id);
        PipeContext ctx;
        // Just the record is supplied, so writing the bypass bit must work without a transport or
        // a state block set here.
        ctx.pipe = &p;
        const IPipe* processor = pipeProcessor(id);
        ASSERT_NE(processor, nullptr);
        processor->setParam(ctx, 0, 1);
        // Bit 7 is the bypass flag. Comparing the whole byte also shows that the type id below it
        // survives both writes.
        EXPECT_EQ(p.type, 0x80 | id) << id;
        EXPECT_EQ(processor->getParam(ctx, 0), 1) << id;
        processor->setParam(ctx, 0, 0);
        EXPECT_EQ(p.type, id) << id;
        EXPECT_EQ(processor->getParam(ctx, 0), 0) << id;
    }
}

TEST(NullPipe, DropsEverythingAndTakesNoParameters) {
    const NullPipe& pipe = NullPipe::instance();
    pipe_t p{};
    RecordingTransport out;
    PipeContext ctx;
    ctx.pipe = &p;
    ctx.transport = &out;
    pipe.setParam(ctx, 0, 1);
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(pipe.getParam(ctx, 0), 0);
    EXPECT_FALSE(pipe.process(ctx, noteOnEvent(0, 60, 1)));
    // The null mapping must not be read: this pipe has no parameter to change, so it reports that
    // nothing was committed.
    EXPECT_FALSE(pipe.applyMapping(ctx, nullptr, 1, 0, 0, 127));
    pipe.tick(ctx, 5);
    EXPECT_TRUE(out.events.empty());
}

}  // namespace
