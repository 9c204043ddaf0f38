// Rows of the velocity amplifier, limiter, rescaler, equalizer, randomizer,
// clock generator, clock shapers and LFOs.

#include "properties/PipeParamsTestKit.h"

#include "properties/Enumerations.h"

namespace {

using namespace engine;

// Checks how value, clock and LFO rows turn stored numbers into texts and editor values, and how
// edits turn back into stored numbers. Builders make records with known fields, read tables check
// the display side, and edit tables check the written pairs, including edits that must be ignored.
// Several rows change their meaning with another field, such as an id that is a note, a channel or
// not applicable depending on the kind, so the same stored number appears under different kinds.
// The last test also runs the action that an edit hands to the pane.
pipe_t limiter(uint8_t kind, uint8_t id, bool anyId) {
    pipe_t p = makeLimiterPipe();
    limiterSetKind(p, kind);
    limiterSetId(p, id);
    limiterSetAnyId(p, anyId);
    return p;
}

// The id is 5 for every kind, so a table shows how the kind alone changes its row: 5 as a note
// under kind 3, channel 6 under kind 4, N/A under kind 0. A band of 64 is 100%.
pipe_t equalizer(uint8_t kind, uint8_t low = 64) {
    pipe_t p = makeEqualizerPipe();
    equalizerSetKind(p, kind);
    equalizerSetBand(p, 0, low);
    equalizerSetId(p, 5);
    return p;
}

// The negative bound is stored as a positive size, so 10 is shown as -10. The controller number is
// stored whatever the parameter is, though its row reads N/A under parameter 0 and applies under
// parameter 4.
pipe_t randomizer(uint8_t parameter, uint8_t positive, uint8_t negative, uint8_t cc) {
    pipe_t p = makeRandomizerPipe();
    randomizerSetParameter(p, parameter);
    randomizerSetPositive(p, positive);
    randomizerSetNegative(p, negative);
    randomizerSetCC(p, cc);
    return p;
}

TEST(ValueRows, ReadTheRecord) {
    // Note texts follow a global display style. With numbers chosen, note 60 reads "60" instead of
    // a note name.
    NoteStyleGuard style(NoteValue::NOTE_NUMBER);
    // Passing no id pointer makes a rescaler that matches any id, so its id row reads N/A and its
    // flag reads Yes.
    pipe_t rescale = makeRescalePipeWith(10, 100, 0, 127, nullptr, 1);
    // Gain is stored in 256ths and cut when read: 65535 * 100 / 256 = 25599.6 gives 25599%, which
    // is also the editor's upper bound. A positive bound of 200 keeps its true text while its
    // editor value stops at 127. A kind or parameter beyond the name list gives an empty text
    // instead of a wrong name.
    expectReads({
        {"unity gain", makeVelocityAmpPipe(256), 1, "Amplification", "100%", integerVariant(100, 0, 25599)},
        {"largest gain", makeVelocityAmpPipe(65535), 1, "Amplification", "25599%"},
        {"limiter kind", limiter(3, 0, false), 1, "Kind", "Channel Pressure"},
        {"channel id", limiter(3, 0, false), 4, "Id", "1", integerVariant(1, 1, 16)},
        {"note id", limiter(0, 60, false), 4, "Id", "60", noteVariant(60, 0, 127, 1)},
        {"any id", limiter(1, 7, true), 4, "Id", "N/A", integerVariant(7, 0, 127), 1},
        {"any id flag", limiter(1, 7, true), 5, "Any Id?", "Yes"},
        {"limiter kind past the list", limiter(9, 0, false), 1, "Kind", ""},
        {"rescale in low", rescale, 2, "In Low", "10"},
        {"rescale any id", rescale, 6, "Id", "N/A"},
        {"rescale any id flag", rescale, 7, "Any Id?", "Yes"},
        {"band of 64", equalizer(1), 1, "Low", "100%", integerVariant(100, 0, 200)},
        {"kind 0 any id", equalizer(0), 5, "Any Id?", "N/A"},
        {"kind 0 id", equalizer(0), 6, "Id", "N/A"},
        {"kind 4 renames", equalizer(4), 5, "Any Channel?", "Yes"},
        {"kind 4 channel", equalizer(4), 6, "Channel", "6", integerVariant(6, 1, 16)},
        {"kind 3 note", equalizer(3), 6, "Id", "5", noteVariant(5, 0, 127, 1)},
        {"negative", randomizer(0, 20, 10, 0), 3, "Negative", "-10", integerVariant(-10, -127, 0)},
        {"positive", randomizer(0, 20, 10, 0), 2, "Positive", "+20"},
        {"positive bit 7", randomizer(0, 200, 10, 0), 2, "Positive", "+200", integerVariant(127, 0, 127)},
        {"cc not applicable", randomizer(0, 20, 10, 74), 4, "CC", "N/A"},
        {"cc", randomizer(4, 20, 10, 74), 4, "CC", "74", integerVariant(74, 0, 127)},
        {"target past the list", randomizer(9, 0, 0, 0), 1, "Parameter", ""},
    });
    // The equalizer's value of a kind without an id is invalid.
    const auto ui = createModelPipe(equalizer(0), nullptr);
    EXPECT_FALSE(rowOf(*ui, 6)->value(equalizer(0)).isValid());
}

TEST(ValueRows, EditsWriteTheirPairs) {
    // Gain is rounded when written: 1% is 2.56 and becomes 3. Channels are shown from 1 and stored
    // from 0, so 16 is written as 15. A limiter id may still be edited while any id is on, but the
    // id of equalizer kind 0 and a controller that doesn't apply are ignored. The equalizer id
    // also refuses a bare int, since it expects one of the parameter value types. A negative of
    // -30 is stored as 30.
    expectEdits({
        {"gain 100", makeVelocityAmpPipe(300), 1, integerVariant(100, 0, 25599), {{1, 256}}},
        {"gain 1", makeVelocityAmpPipe(300), 1, integerVariant(1, 0, 25599), {{1, 3}}},
        {"gain unchanged", makeVelocityAmpPipe(256), 1, integerVariant(100, 0, 25599), {}},
        {"channel id shown", limiter(3, 0, false), 4, integerVariant(1, 1, 16), {}},
        {"channel id 16", limiter(3, 0, false), 4, integerVariant(16, 1, 16), {{4, 15}}},
        {"id edited under any id", limiter(1, 7, true), 4, integerVariant(9, 0, 127), {{4, 9}}},
        {"limiter kind", limiter(0, 0, false), 1, comboVariant(limiterSources(4), 2), {{1, 2}}},
        {"limiter kind past the list", limiter(0, 0, false), 1, comboVariant(limiterSources(4), 4), {}},
        {"limiter minimum", limiter(0, 0, false), 2, integerVariant(5, 0, 127), {{2, 5}}},
        {"rescale out high", makeRescalePipe(), 5, integerVariant(100, 0, 127), {{5, 100}}},
        {"rescale id", makeRescalePipeWith(0, 127, 0, 127, nullptr, 3), 6, integerVariant(2, 1, 16), {{6, 1}}},
        {"band 50", equalizer(1), 1, integerVariant(50, 0, 200), {{1, 32}}},
        {"band unchanged", equalizer(1), 1, integerVariant(100, 0, 200), {}},
        {"eq kind", equalizer(0), 4, comboVariant(equalizerSources(6), 4), {{4, 4}}},
        {"eq channel", equalizer(4), 6, integerVariant(3, 1, 16), {{6, 2}}},
        {"eq channel unchanged", equalizer(4), 6, integerVariant(6, 1, 16), {}},
        {"eq note", equalizer(3), 6, noteVariant(60, 0, 127, 1), {{6, 60}}},
        {"eq id of kind 0", equalizer(0), 6, integerVariant(3, 0, 127), {}},
        {"eq id as a plain number", equalizer(1), 6, QVariant(3), {}},
        {"negative unchanged", randomizer(0, 20, 10, 0), 3, integerVariant(-10, -127, 0), {}},
        {"negative", randomizer(0, 20, 10, 0), 3, integerVariant(-30, -127, 0), {{3, 30}}},
        {"cc ignored", randomizer(0, 20, 10, 74), 4, integerVariant(3, 0, 127), {}},
        {"cc", randomizer(4, 20, 10, 74), 4, integerVariant(3, 0, 127), {{4, 3}}},
    });
}

TEST(ClockRows, ReadTheRecord) {
    pipe_t bpm = makeBPMPipe(false);
    // Tempo is stored in steps of 1/32 BPM, so 120 * 32 = 3840, and the 9920 below is 310 BPM.
    bpmSetTempo(bpm, 3840);
    // A copy of the record, so changing its tempo leaves bpm at 120 for the other rows.
    pipe_t fast = bpm;
    bpmSetTempo(fast, 9920);
    pipe_t syncShift = makeSyncShiftMsPipe();
    syncShiftMsSetDelay(syncShift, 313);
    // Out-of-range records show two policies. A tempo of 310 keeps its text and only the editor
    // value is limited to 300, but a divider of 0 reads as 1 and a delay of -30 as -24 in the text
    // too. The delay is passed as an unsigned 16-bit number and must be read back as signed.
    expectReads({
        {"tempo", bpm, 1, "BPM", "120.0", realVariant(120, 0.1, 300, 1, 1)},
        {"tempo above 300", fast, 1, "BPM", "310.0", realVariant(300, 0.1, 300, 1, 1)},
        {"start", bpm, 19, "Manual Start", "Start", buttonVariant("Start")},
        {"continue", bpm, 20, "Manual Continue", "Continue"},
        {"stop", bpm, 21, "Manual Stop", "Stop"},
        {"tap", bpm, 24, "Tap Tempo", "Tap..."},
        {"nudge up", bpm, 25, "Nudge Up", "+"},
        {"nudge down", bpm, 26, "Nudge Down", "-"},
        {"divider 0", makeTempoDividerPipe(0), 1, "Divide by", "1", integerVariant(1, 1, 65535)},
        {"delay -30", makeTempoDelayPipe(uint16_t(-30)), 1, "Delay by", "-24", integerVariant(-24, -24, 32767)},
        {"sync shift", syncShift, 1, "Delay by", "100.16 ms"},
    });
    const auto ui = createModelPipe(bpm, nullptr);
    std::vector<int> order;
    // Packs the index and the flags into one number, so 2402 is parameter 24 with flags 2. This
    // works as long as flags stay below 100.
    for (const IParam* p : ui->params()) order.push_back(p->paramIndex() * 100 + p->flags());
    EXPECT_EQ(order, (std::vector<int>{0, 100, 200, 1900, 2000, 2100, 2200, 2300, 2402, 2502, 2602}));
}

TEST(ClockRows, EditsAndTransportButtons) {
    pipe_t bpm = makeBPMPipe(false);
    bpmSetTempo(bpm, 3840);
    // Sets the raw byte, so the index has to follow if the layout of the record changes.
    bpm.bytes[9] = 0;  // measure duration stored as 0 ...
    // Tempo always writes, even when unchanged, and is rounded: 120.5 * 32 = 3856, and 0.1 * 32 =
    // 3.2 becomes 3. Start acts only on the press, while nudge needs both edges, 1 to begin and 0
    // to end. Measure compares with the stored 0, not with the shown 1, so choosing 1 still
    // writes. The sync shift rounds 312.5 ticks up to 313, where the delay's time row cuts to 312.
    expectEdits({
        {"120.5 bpm", bpm, 1, realVariant(120.5, 0.1, 300, 1, 1), {{1, 3856}}},
        {"0.1 bpm", bpm, 1, realVariant(0.1, 0.1, 300, 1, 1), {{1, 3}}},
        {"same tempo always", bpm, 1, realVariant(120, 0.1, 300, 1, 1), {{1, 3840}}},
        {"start pressed", bpm, 19, QVariant(true), {{19, 1}}, true},
        {"start released", bpm, 19, QVariant(false), {}},
        {"stop pressed", bpm, 21, QVariant(true), {{21, 1}}, true},
        {"tap pressed", bpm, 24, QVariant(true), {{24, 1}}, true},
        {"nudge up pressed", bpm, 25, QVariant(true), {{25, 1}}, true},
        {"nudge up released", bpm, 25, QVariant(false), {{25, 0}}, true},
        {"nudge down released", bpm, 26, QVariant(false), {{26, 0}}, true},
        {"measure 1 over a stored 0", bpm, 22, integerVariant(1, 1, 32), {{22, 1}}},
        {"beat duration", bpm, 23, comboVariant(powersOfTwo(5), 3), {{23, 3}}},
        {"beat duration past the list", bpm, 23, comboVariant(powersOfTwo(5), 5), {}},
        {"divider", makeTempoDividerPipe(1), 1, integerVariant(4, 1, 65535), {{1, 4}}},
        {"divider unchanged", makeTempoDividerPipe(4), 1, integerVariant(4, 1, 65535), {}},
        {"delay negative", makeTempoDelayPipe(0), 1, integerVariant(-5, -24, 32767), {{1, -5}}},
        {"delay unchanged", makeTempoDelayPipe(uint16_t(-5)), 1, integerVariant(-5, -24, 32767), {}},
        {"sync shift 100 ms", makeSyncShiftMsPipe(), 1, realVariant(100, 0, 1000, 0.32, 2), {{1, 313}}},
    });
    // The shown measure of a stored 0 is 1.
    const auto ui = createModelPipe(bpm, nullptr);
    EXPECT_EQ(rowOf(*ui, 22)->value(bpm), integerVariant(1, 1, 32));
}

// Starts from a source record and overwrites the type, so sources and modifiers share the same
// field values. A rate of 1024 is 1 Hz when free, a phase of 64 is 64 * 360 / 256 = 90 degrees,
// and a duty cycle of 128 is 128 / 255 = 50.20%.
pipe_t lfo(uint8_t type, uint8_t wave, uint8_t mode = 0) {
    pipe_t p = withType(makeLFOSourcePipe(), type);
    lfoSetWaveform(p, wave);
    lfoSetMode(p, mode);
    lfoSetRate(p, 1024);
    lfoSetPhase(p, 64);
    lfoSetDutyCycle(p, 128);
    lfoSetDepth(p, 255);
    return p;
}

TEST(LfoRows, ReadTheRecordAndWhatApplies) {
    const pipe_t sine = lfo(PT_LFO_SOURCE, 2);
    pipe_t synced = sine;
    // Sync changes the unit of the rate field from 1/1024 Hz to clocks, so the rate is set anew:
    // 24 clocks are a quarter note.
    lfoSetSyncToBpm(synced, true);
    lfoSetRate(synced, 24);
    // Which rows apply depends on the waveform: phase is N/A for waveform 6, and duty cycle is N/A
    // for the sine but shown for waveform 4. Depth 255 is a plain number for the sine, 200% for
    // waveform 7 in mode 1, and N/A for the same waveform in mode 0.
    expectReads({
        {"free rate", sine, 3, "Rate", "1 Hz", realVariant(1, 1.0 / 1024, 30, 1, 3)},
        {"synced rate", synced, 3, "Rate", "1/4"},
        {"phase", sine, 4, "Phase", QStringLiteral("90.0\u00B0"), realVariant(90, 0, 359, 1, 1)},
        {"phase of noise", lfo(PT_LFO_SOURCE, 6), 4, "Phase", "N/A"},
        {"duty of sine", sine, 7, "Duty Cycle", "N/A"},
        {"duty of pwm", lfo(PT_LFO_SOURCE, 4), 7, "Duty Cycle", "50.20%"},
        {"depth", sine, 5, "Depth", "255"},
        {"waveform", sine, 6, "Waveform", "Sine"},
        {"retrigger button", sine, 15, "Manual Retrigger", "Retrigger"},
        {"depth of free s&h", lfo(PT_LFO_MODIFIER, 7, 0), 5, "Depth", "N/A"},
        {"depth of modulating s&h", lfo(PT_LFO_MODIFIER, 7, 1), 5, "Depth", "200%", integerVariant(200, 0, 200)},
        {"depth of modifier sine", lfo(PT_LFO_MODIFIER, 2, 1), 5, "Depth", "255"},
        {"mode", lfo(PT_LFO_MODIFIER, 2, 1), 10, "Mode", "Active Mod."},
        {"retrigger", lfo(PT_LFO_MODIFIER, 2, 1), 11, "Retrigger", "None"},
        {"sync", lfo(PT_LFO_MODIFIER, 2, 1), 12, "Sync to BPM", "No"},
        {"syscommon", lfo(PT_LFO_MODIFIER, 2, 1), 13, "Retrigger on SysCommon", "Yes"},
        {"modifier keeps source names", lfo(PT_LFO_MODIFIER, 2, 1), 17, "14-Bit", "No"},
    });
    const auto synced24 = createModelPipe(synced, nullptr);
    EXPECT_EQ(rowOf(*synced24, 3)->value(synced).value<ComboValue>().index, 9);
    // The row was built for a synced sine but is asked about a waveform 6 record. Its answer must
    // come from the record passed in, not from the one it was built with.
    EXPECT_FALSE(rowOf(*synced24, 4)->value(lfo(PT_LFO_SOURCE, 6)).isValid());

    // Lists rows in display order, packed as index * 100 + flags.
    auto listOf = [](const pipe_t& p) {
        std::vector<int> out;
        const auto ui = createModelPipe(p, nullptr);
        for (const IParam* param : ui->params()) out.push_back(param->paramIndex() * 100 + param->flags());
        return out;
    };
    // Parameter 8 comes straight after 0, ahead of 1. A source has no rows 10 to 14, and its
    // retrigger button, row 15, carries flags 2.
    EXPECT_EQ(listOf(sine), (std::vector<int>{0, 800, 100, 200, 300, 400, 500, 600, 700, 900, 1502, 1600, 1700}));
    std::vector<int> modifier = {0};
    // A modifier has all the rows from 0 to 17 with flags 0, again with 8 moved to the front.
    for (int i : {8, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17}) modifier.push_back(i * 100);
    EXPECT_EQ(listOf(lfo(PT_LFO_MODIFIER, 2)), modifier);
}

TEST(LfoRows, EditsWriteEveryTime) {
    const pipe_t sine = lfo(PT_LFO_SOURCE, 2);
    pipe_t synced = sine;
    lfoSetSyncToBpm(synced, true);
    lfoSetRate(synced, 24);
    const QVariant rates = comboVariant(timeDivisionList(), 9);
    // Rate, phase and the started flag write even when the number is already stored; depth in
    // percent is the exception and drops a repeated 200. Phase 359 becomes 359 * 256 / 360 =
    // 255.3, stored as 255, and a duty cycle of 50% is 127.5, cut to 127. A rate value of the
    // wrong type for the sync mode is ignored, as are rows that don't apply.
    expectEdits({
        {"free rate", sine, 3, realVariant(0.5, 1.0 / 1024, 30, 1, 3), {{3, 512}}},
        {"same rate still writes", sine, 3, realVariant(1, 1.0 / 1024, 30, 1, 3), {{3, 1024}}},
        {"free rate from a choice", sine, 3, rates, {}},
        {"synced rate", synced, 3, combo(rates, int(timeDivisionList().indexOf("1 bar"))), {{3, 96}}},
        {"synced rate from a number", synced, 3, realVariant(1, 0, 30, 1, 3), {}},
        {"phase 90", sine, 4, realVariant(90, 0, 359, 1, 1), {{4, 64}}},
        {"phase 359", sine, 4, realVariant(359, 0, 359, 1, 1), {{4, 255}}},
        {"phase of noise", lfo(PT_LFO_SOURCE, 6), 4, realVariant(90, 0, 359, 1, 1), {}},
        {"duty of pwm", lfo(PT_LFO_SOURCE, 4), 7, realVariant(50, 0, 100, 1, 2), {{7, 127}}},
        {"duty of sine", sine, 7, realVariant(50, 0, 100, 1, 2), {}},
        {"waveform", sine, 6, comboVariant(lfoWaveforms(8), 7), {{6, 7}}},
        {"depth in percent", lfo(PT_LFO_MODIFIER, 7, 1), 5, integerVariant(100, 0, 200), {{5, 128}}},
        {"depth in percent unchanged", lfo(PT_LFO_MODIFIER, 7, 1), 5, integerVariant(200, 0, 200), {}},
        {"depth of free s&h", lfo(PT_LFO_MODIFIER, 7, 0), 5, integerVariant(100, 0, 255), {}},
        {"mode", lfo(PT_LFO_MODIFIER, 2, 0), 10, comboVariant(lfoModifierModes(3), 0), {{10, 0}}},
        {"sync", lfo(PT_LFO_MODIFIER, 2, 0), 12, boolVariant(true), {{12, 1}}},
        {"started", sine, 8, boolVariant(lfoGetStarted(sine)), {{8, lfoGetStarted(sine) ? 1 : 0}}},
    });
}

TEST(LfoRows, RetriggerAndResolutionRestartThePreview) {
    const pipe_t sine = lfo(PT_LFO_SOURCE, 2);
    const auto ui = createModelPipe(sine, nullptr);
    RecordingActions pane;
    // The change only describes the edit: it holds the pair to write and an action for the pane.
    // The test runs that action itself, which is when the reset is counted.
    const ParamChange retrigger = rowOf(*ui, 15)->setValue(sine, QVariant(true));
    EXPECT_EQ(retrigger.values, (ParamChange::Values{{15, 1}}));
    EXPECT_TRUE(retrigger.preview);
    ASSERT_TRUE(retrigger.action);
    retrigger.action(pane);
    EXPECT_EQ(pane.previewResets, 1);
    // Letting the button go must write nothing, or one click would retrigger twice.
    EXPECT_EQ(rowOf(*ui, 15)->setValue(sine, QVariant(false)).values, emptyParamChange.values);

    const ParamChange bits = rowOf(*ui, 17)->setValue(sine, boolVariant(true));
    EXPECT_EQ(bits.values, (ParamChange::Values{{17, 1}}));
    // Changing the resolution also resets the preview through its action, but the change is not
    // marked as a preview the way the retrigger is.
    EXPECT_FALSE(bits.preview);
    ASSERT_TRUE(bits.action);
    bits.action(pane);
    // The same recorder is used for both actions, so the count goes on from 1.
    EXPECT_EQ(pane.previewResets, 2);
}

}  // namespace
