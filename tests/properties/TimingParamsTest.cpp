// Rows of the note repeater, arpeggiator, delay, note length, sustain, chance
// and dispatcher pipes, with the time rows that change type with their mode.

#include "properties/PipeParamsTestKit.h"

#include "properties/Enumerations.h"
#include "properties/ParamConventions.h"

namespace {

using namespace engine;

// Checks what each parameter row shows for a pipe record and what an edit of that row writes back.
// Small builders set the fields a case depends on, then two kinds of table run over the results:
// expectReads compares title, text and value, and expectEdits compares the index and value pairs
// an edit must produce, an empty list meaning the edit is dropped. Many time rows share one stored
// number between two units, so the same field is tested in its free and its synced mode, and also
// with an editor value left over from the other mode.
const QVariant syncChoices = comboVariant(timeDivisionList(), 0);
// Looks the position up by label, so the tables don't depend on the order of the list. An unknown
// label gives -1, which then ends up as the index of the combo.
int choiceOf(const char* name) { return int(timeDivisionList().indexOf(QString::fromUtf8(name))); }

// The division is fixed at 24 clocks, a quarter note. The unit of length depends on quantize: 313
// is 100.16 ms as free ticks of 0.32 ms, but 313 MIDI clocks when note ends are quantized.
pipe_t repeater(bool quantize, uint16_t length, uint8_t swing = 0, uint8_t accent = 0) {
    pipe_t p = makeNoteRepeaterPipe();
    noteRepeaterSetTimeDivision(p, 24);
    noteRepeaterSetQuantizeNoteEnds(p, quantize);
    noteRepeaterSetNoteLength(p, length);
    noteRepeaterSetSwing(p, swing);
    noteRepeaterSetAccent(p, accent);
    return p;
}

// One number goes into both the delay time and the note length, so both rows can be tested from
// the same record. With sync on it counts clocks, 24 being a quarter; with sync off it counts
// ticks of 0.32 ms, 3125 being 1000 ms.
pipe_t delay(bool sync, uint16_t time, uint8_t feedback = 0) {
    pipe_t p = makeDelayPipe();
    delaySetSync(p, sync);
    delaySetDelayTime(p, time);
    delaySetNoteLength(p, time);
    delaySetFeedback(p, feedback);
    return p;
}

// Unlike the delay, the free length is stored in whole milliseconds, so 300 reads as 300 ms. Decay
// is stored as 0, below the editor's minimum of 1, which the decay cases rely on.
pipe_t noteLength(bool sync, uint16_t length, uint8_t trigger) {
    pipe_t p = makeNoteLengthPipe();
    noteLengthSetSync(p, sync);
    noteLengthSetLength(p, length);
    noteLengthSetTrigger(p, trigger);
    noteLengthSetDecay(p, 0);
    return p;
}

// Text and editor value are worked out separately and may differ. Swing maps 0..255 onto 50..90,
// so a stored 1 is about 50.16: the text says 50% while the value is 51. A decay of 0 reads "0
// ms", but its editor value is raised to 1.
TEST(NoteTimeRows, ReadTheRecord) {
    pipe_t arp = makeArpeggiatorPipe();
    arpeggiatorSetOctaveRange(arp, -2);
    expectReads({
        {"division", repeater(false, 313), 1, "Time Division", "1/4"},
        {"free length", repeater(false, 313), 2, "Note Length", "100 ms", realVariant(100.16f, 1, 12500, 1, 0)},
        {"quantized length", repeater(true, 313), 2, "Note Length", "1 / 313 clocks"},
        {"swing 0", repeater(false, 313, 0), 4, "Swing", "50%", integerVariant(50, 50, 90)},
        {"swing 1", repeater(false, 313, 1), 4, "Swing", "50%", integerVariant(51, 50, 90)},
        {"accent 255", repeater(false, 313, 0, 255), 5, "Accent", "200%", integerVariant(200, 0, 200)},
        {"octave range", arp, 7, "Octave Range", "-2", integerVariant(-2, -7, 7)},
        {"arp type", arp, 6, "Type", enumerationName(NameList::ArpeggiatorPatterns, arpeggiatorGetType(arp))},
        {"repetitions", arp, 8, "Repetitions", QString::number(arpeggiatorGetRepetitions(arp))},
        {"arp keeps the repeater's rows", arp, 3, "Quantize Note Ends",
         noteRepeaterGetQuantizeNoteEnds(arp) ? "Yes" : "No"},
        {"delay feedback", delay(false, 1000, 128), 4, "Feedback", "100%", integerVariant(100, 0, 200)},
        {"free delay time", delay(false, 3125), 1, "Delay Time", "1000 ms"},
        {"synced delay time", delay(true, 24), 1, "Delay Time", "1/4"},
        {"free note length", noteLength(false, 300, 1), 1, "Length", "300 ms", integerVariant(300, 1, 60000)},
        {"synced note length", noteLength(true, 96, 1), 1, "Length", "1 bar"},
        {"decay on note off", noteLength(false, 300, 1), 5, "Decay", "0 ms", integerVariant(1, 1, 60000), 1},
        {"decay on note on", noteLength(false, 300, 0), 5, "Decay", "0 ms", integerVariant(1, 1, 60000), 0},
        {"trigger", noteLength(false, 300, 0), 3, "Trigger", "Note On", QVariant(), 1},
        {"pedal", makeSustainPipe(), 1, "Pedal On", sustainGetPedalOn(makeSustainPipe()) ? "On" : "Off"},
        {"sustain mode", makeSustainPipe(), 2, "Mode", "All"},
    });
    // No choice is 313 clocks long, so the text spells out the count while the combo still needs
    // an index. It lands on "4 bars", which is 384 clocks at 96 to the bar.
    const auto ui = createModelPipe(repeater(true, 313), nullptr);
    EXPECT_EQ(rowOf(*ui, 2)->value(repeater(true, 313)).value<ComboValue>().index, choiceOf("4 bars"));
}

TEST(NoteTimeRows, EditsAndStaleTypes) {
    // Both records store 313 and differ only in the mode, so a difference in the outcome of the
    // same edit comes from the mode.
    const pipe_t free = repeater(false, 313);
    const pipe_t quantized = repeater(true, 313);
    // Free times are cut down to whole ticks here: 100 / 0.32 = 312.5 is written as 312. A combo
    // value on a free row, or a number on a synced one, writes nothing, because its unit no longer
    // fits the field. Percentages are compared after conversion, so 100% feedback over a stored
    // 128 is no change. The octave range is not written as shown: 3 becomes 11.
    expectEdits({
        {"division 1/8", free, 1, combo(syncChoices, choiceOf("1/8")), {{1, 12}}},
        {"division unchanged", free, 1, combo(syncChoices, choiceOf("1/4")), {}},
        {"length truncated", free, 2, realVariant(100, 1, 12500, 1, 0), {{2, 312}}},
        {"length from a choice", free, 2, combo(syncChoices, 3), {}},
        {"quantized length", quantized, 2, combo(syncChoices, choiceOf("1/8")), {{2, 12}}},
        {"quantized length from a number", quantized, 2, realVariant(100, 1, 12500, 1, 0), {}},
        {"swing 90", free, 4, integerVariant(90, 50, 90), {{4, 255}}},
        {"accent 200", free, 5, integerVariant(200, 0, 200), {{5, 255}}},
        {"accent 1", free, 5, integerVariant(1, 0, 200), {{5, 1}}},
        {"octave range 3", makeArpeggiatorPipe(), 7, integerVariant(3, -7, 7), {{7, 11}}},
        {"retrigger octave",
         makeArpeggiatorPipe(),
         9,
         boolVariant(!(arpeggiatorGetRetrigger(makeArpeggiatorPipe()) & 2)),
         {{9, arpeggiatorGetRetrigger(makeArpeggiatorPipe()) & 2 ? 0 : 1}}},
        {"feedback 100", delay(false, 1000, 0), 4, integerVariant(100, 0, 200), {{4, 128}}},
        {"feedback unchanged", delay(false, 1000, 128), 4, integerVariant(100, 0, 200), {}},
        {"dry/wet", delay(false, 1000), 5, integerVariant(100, 0, 100), {{5, 255}}},
        {"delay time", delay(false, 1000), 1, realVariant(100, 0, 62500, 1, 0), {{1, 312}}},
        // The field holds 16-bit ticks: 21000 ms is written as the longest time, not as 28 ms.
        {"delay beyond the field", delay(false, 1000), 1, realVariant(21000, 0, 62500, 1, 0), {{1, 65535}}},
        {"note length beyond the field", delay(false, 1000), 2, realVariant(62500, 1, 62500, 1, 0), {{2, 65535}}},
        {"synced delay", delay(true, 24), 1, combo(syncChoices, choiceOf("1/8")), {{1, 12}}},
        {"synced delay from a number", delay(true, 24), 1, realVariant(100, 0, 62500, 1, 0), {}},
        {"free delay from a choice", delay(false, 1000), 1, combo(syncChoices, 2), {}},
        {"pitch shift", delay(false, 1000), 10, integerVariant(-12, -64, 63), {{10, -12}}},
        {"free note length", noteLength(false, 300, 1), 1, integerVariant(250, 1, 60000), {{1, 250}}},
        {"synced note length", noteLength(true, 96, 1), 1, combo(syncChoices, choiceOf("1/4")), {{1, 24}}},
        {"synced note length from a number", noteLength(true, 96, 1), 1, integerVariant(250, 1, 60000), {}},
        {"decay", noteLength(false, 300, 0), 5, integerVariant(40, 1, 60000), {{5, 40}}},
        {"trigger", noteLength(false, 300, 0), 3, comboVariant(noteEvents(2), 1), {{3, 1}}},
        {"pedal",
         makeSustainPipe(),
         1,
         boolVariant(!sustainGetPedalOn(makeSustainPipe()), "On", "Off"),
         {{1, sustainGetPedalOn(makeSustainPipe()) ? 0 : 1}}},
        {"sustain mode", makeSustainPipe(), 2, comboVariant(sustainModes(4), 3), {{2, 3}}},
        {"sustain mode past the list", makeSustainPipe(), 2, comboVariant(sustainModes(4), 4), {}},
    });
}

// The period counts clocks when synced and ticks of 0.32 ms otherwise. The chance value is stored
// as given, so a case can go above 100.
pipe_t chance(bool sync, uint16_t period, uint8_t value = 50) {
    pipe_t p = makeChancePipe();
    chanceSetSync(p, sync);
    chanceSetPeriod(p, period);
    chanceSetChance(p, value);
    return p;
}

// A surplus of -1 means reusing the oldest channel; from 0 up it is a zero-based channel. Grace
// counts ticks of 0.32 ms.
pipe_t dispatcher(int8_t surplus, uint16_t grace) {
    pipe_t p = makeDispatcherPipe();
    dispatcherSetSurplusChannel(p, surplus);
    dispatcherSetChordGracePeriod(p, grace);
    return p;
}

TEST(ChanceAndDispatcherRows, ReadTheRecord) {
    // A stored chance of 150 keeps its true text, but the editor value is limited to 100. Surplus
    // is shown one higher than stored, so -1 becomes 0 and channel 2 becomes 3. Rows 1 to 16 each
    // stand for one bit of the channel mask, which is why row 16 is checked against 0x8000.
    expectReads({
        {"chance above 100", chance(false, 3125, 150), 2, "Chance", "150%", integerVariant(100, 0, 100)},
        {"synced period", chance(true, 96), 4, "Period", "1 bar"},
        {"free period", chance(false, 3125), 4, "Period", "1000 ms", realVariant(1000, 0, 20000, 1, 2)},
        {"sync", chance(true, 96), 5, "Sync", "On"},
        {"surplus reuses", dispatcher(-1, 3125), 18, "Surplus Ch", "Reuse oldest", integerVariant(0, 0, 16)},
        {"surplus channel", dispatcher(2, 3125), 18, "Surplus Ch", "3", integerVariant(3, 0, 16)},
        {"grace", dispatcher(-1, 3125), 19, "Chord Grace Period", "1000 ms"},
        {"channel", dispatcher(-1, 3125), 16, "Use Ch 16",
         dispatcherGetChannelMask(makeDispatcherPipe()) & 0x8000 ? "Yes" : "No"},
        {"algorithm", dispatcher(-1, 3125), 17, "Algorithm",
         enumerationName(NameList::DispatcherAlgorithms, dispatcherGetAlgorithm(makeDispatcherPipe()))},
    });
    // A synced period of 5000 clocks has no matching choice, so the text gives the count and the
    // combo falls on its last entry.
    const auto ui = createModelPipe(chance(true, 5000), nullptr);
    EXPECT_EQ(rowOf(*ui, 4)->valueText(chance(true, 5000)).toString(), QStringLiteral("1 / 5000 clocks"));
    EXPECT_EQ(rowOf(*ui, 4)->value(chance(true, 5000)).value<ComboValue>().index, PERIOD_CHOICE_COUNT - 1);
    EXPECT_EQ(createModelPipe(makeDispatcherPipe(), nullptr)->actions().size(), 3);
}

TEST(ChanceAndDispatcherRows, EditsWriteTheirPairs) {
    // Made for 96 clocks, then reused with other indices: choice 0 stands for 1 clock and choice
    // 12 for 96.
    const QVariant periods = QVariant::fromValue(timeChoiceCombo(periodChoices, PERIOD_CHOICE_COUNT, 96));
    // Free periods are rounded, not cut: 1.5 / 0.32 = 4.69 is written as 5. Chance writes its pair
    // even when the number is the same, while surplus, grace and the channel switches stay silent
    // when nothing changes. Surplus goes back down by one on writing, so 3 is stored as 2 and 0 as
    // -1.
    expectEdits({
        {"chance always", chance(false, 3125, 50), 2, integerVariant(50, 0, 100), {{2, 50}}},
        {"first period", chance(true, 96), 4, combo(periods, 0), {{4, 1}}},
        {"free period", chance(false, 3125), 4, realVariant(1.5, 0, 20000, 1, 2), {{4, 5}}},
        // The period takes either kind, whatever the mode.
        {"number on a synced period", chance(true, 96), 4, realVariant(1000, 0, 20000, 1, 2), {{4, 3125}}},
        {"choice on a free period", chance(false, 3125), 4, combo(periods, 12), {{4, 96}}},
        {"period past the list", chance(true, 96), 4, combo(periods, PERIOD_CHOICE_COUNT), {}},
        {"use velocity", chance(true, 96), 6, boolVariant(true, "On", "Off"), {{6, 1}}},
        {"surplus 0 again", dispatcher(-1, 3125), 18, integerVariant(0, 0, 16), {}},
        {"surplus 3", dispatcher(-1, 3125), 18, integerVariant(3, 0, 16), {{18, 2}}},
        {"surplus back to reuse", dispatcher(2, 3125), 18, integerVariant(0, 0, 16), {{18, -1}}},
        {"grace unchanged", dispatcher(-1, 3125), 19, realVariant(1000, 1, 20000, 1, 0), {}},
        {"grace 10", dispatcher(-1, 3125), 19, realVariant(10, 1, 20000, 1, 0), {{19, 31}}},
        {"algorithm", dispatcher(-1, 3125), 17, comboVariant(dispatcherAlgorithms(6), 5), {{17, 5}}},
        {"channel",
         makeDispatcherPipe(),
         1,
         boolVariant(!(dispatcherGetChannelMask(makeDispatcherPipe()) & 1)),
         {{1, dispatcherGetChannelMask(makeDispatcherPipe()) & 1 ? 0 : 1}}},
        {"channel unchanged",
         makeDispatcherPipe(),
         1,
         boolVariant(dispatcherGetChannelMask(makeDispatcherPipe()) & 1),
         {}},
    });
}

}  // namespace
