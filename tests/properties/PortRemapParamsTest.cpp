// Rows of the Input, Output, filter, remap, transposer, harmonizer, scale
// remap and micro scale pipes.

#include "properties/PipeParamsTestKit.h"

#include <cmath>

#include "properties/ScalePresets.h"

namespace {

using namespace engine;

// Builds a note or CC range filter from raw list bytes. A byte with its top bit set opens a range
// that the next byte closes, so {60, 62 | 0x80, 64} means 60 and 62-64. The list may hold up to
// nine bytes, the size of the local buffer, and slots not given stay zero. The count is set from
// the number of bytes passed, not of ranges: three here for two ranges.
pipe_t noteRanges(std::initializer_list<uint8_t> bytes, bool cc = false) {
    pipe_t p = cc ? makeFilterRangeCCPipe() : makeFilterRangeNotesPipe();
    uint8_t in[9] = {};
    int n = 0;
    for (uint8_t b : bytes) in[n++] = b;
    filterRangeSetRanges(p, in);
    filterRangeSetRangeCount(p, uint8_t(n));
    return p;
}

TEST(PortAndFilterRows, ReadTheRecord) {
    // With note numbers as the global style, the note filter prints the same "60, 62-64" as the CC
    // filter; a middle C style would turn its bounds into note names.
    NoteStyleGuard style(NoteValue::NOTE_NUMBER);
    const pipe_t ccRanges = noteRanges({60, 62 | 0x80, 64}, true);
    // Each entry gives a record, a row's parameter index, its name, its text and, optionally, its
    // edit value. Mask rows sit one above their bit: bit 12 is row 13, so row 12 reads bit 11 and
    // shows "No". In the same way 0x800F has bits 0 to 3 and 15 set, which are channels 1-4 and
    // 16. The drop flag's expected text comes from the engine's own getter, so the test holds for
    // either default.
    expectReads({
        {"input port", makeInputPipe(3), 1, "Source", "MIDI D", portVariant(3)},
        {"output port", makeOutputPipe(5), 1, "Destination", "USB B", portVariant(5)},
        {"port name button", makeOutputPipe(5), 2, "Name", "Edit...", buttonVariant("Edit...")},
        {"clock is bit 12", makeFilterTypePipe(1u << 12), 13, "Clock", "Yes", boolVariant(true)},
        {"tune request", makeFilterTypePipe(1u << 12), 12, "Tune Request", "No"},
        {"first type", makeFilterTypePipe(1), 1, "Note On", "Yes"},
        {"last type", makeFilterTypePipe(0), 18, "Reset", "No"},
        {"channel 16", makeFilterChannelPipe(0x8000), 16, "Channel 16", "Yes"},
        {"cc ranges", ccRanges, 2, "Ranges", "60, 62-64"},
        {"note ranges as numbers", noteRanges({60, 62 | 0x80, 64}), 2, "Ranges", "60, 62-64"},
        {"no ranges", noteRanges({}), 2, "Ranges", "None"},
        {"channel ranges", makeFilterRangeChannelsPipe(0x800F), 2, "Ranges", "1-4, 16"},
        {"drop flag", makeFilterRangeChannelsPipe(0), 1, "Drop in range",
         filterRangeChannelsGetDropInRange(makeFilterRangeChannelsPipe(0)) ? "Yes" : "No"},
    });
    // The ranges row shows its whole list as tool tip.
    const auto ui = createModelPipe(ccRanges, nullptr);
    EXPECT_EQ(rowOf(*ui, 2)->toolTip(ccRanges).toString(), QStringLiteral("60, 62-64"));
    // Equality also rules out further flags, so this row is unmappable and nothing else.
    EXPECT_EQ(rowOf(*ui, 2)->flags(), PARAM_UNMAPPABLE);
}

TEST(PortAndFilterRows, EditsWriteTheirPairs) {
    // A range with two different ends takes two bytes and a single value takes one. The five
    // ranges need ten bytes, one more than a record holds, while shrinking the last to 13 alone
    // gives 4 * 2 + 1 = 9, which just fits.
    const RangeValue::Ranges five = {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 14}};
    const RangeValue::Ranges fourAndOne = {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 13}};
    // The last column lists the (parameter index, value) pairs an edit yields; an empty list means
    // it was refused or changes nothing. A new range list first sets the count at index 2 to zero,
    // then writes the bytes from index 3 on, then the real count, so pairs applied in order never
    // leave an old count over half-replaced bytes. In "note ranges" 190 is 62 + 128, the opening
    // byte of 62-64. An unchanged list is still written in full, while an unchanged channel mask,
    // port or flag yields nothing.
    expectEdits({
        {"source above 15", makeInputPipe(3), 1, portVariant(16), {}},
        {"current source", makeInputPipe(3), 1, portVariant(3), {}},
        {"new source", makeInputPipe(3), 1, portVariant(7), {{1, 7}}},
        {"destination as a number", makeOutputPipe(3), 1, QVariant(9), {{1, 9}}},
        {"type bit set", makeFilterTypePipe(0), 13, boolVariant(true), {{13, 1}}},
        {"type bit already set", makeFilterTypePipe(1u << 12), 13, boolVariant(true), {}},
        {"channel bit cleared", makeFilterChannelPipe(0xFFFF), 3, boolVariant(false), {{3, 0}}},
        {"note ranges",
         noteRanges({}),
         2,
         rangesOf({{60, 60}, {62, 64}}),
         {{2, 0}, {3, 60}, {4, 190}, {5, 64}, {2, 3}}},
        {"nine bytes",
         noteRanges({}),
         2,
         rangesOf(fourAndOne),
         {{2, 0}, {3, 129}, {4, 2}, {5, 132}, {6, 5}, {7, 135}, {8, 8}, {9, 138}, {10, 11}, {11, 13}, {2, 9}}},
        {"ten bytes", noteRanges({}), 2, rangesOf(five), {}},
        {"no ranges", noteRanges({60}), 2, rangesOf({}), {{2, 0}, {2, 0}}},
        {"unchanged list written again", noteRanges({60}), 2, rangesOf({{60, 60}}), {{2, 0}, {3, 60}, {2, 1}}},
        {"not a range list", noteRanges({}), 2, QVariant(5), {}},
        {"drop in range",
         noteRanges({}),
         1,
         boolVariant(!filterRangeGetDropInRange(noteRanges({}))),
         {{1, filterRangeGetDropInRange(noteRanges({})) ? 0 : 1}}},
        {"drop in range unchanged", noteRanges({}), 1, boolVariant(filterRangeGetDropInRange(noteRanges({}))), {}},
        {"channel mask", makeFilterRangeChannelsPipe(0), 2, rangesOf({{1, 4}, {16, 16}}), {{2, 0x800F}}},
        {"same channel mask", makeFilterRangeChannelsPipe(0x800F), 2, rangesOf({{1, 4}, {16, 16}}), {}},
        {"channel out of bounds", makeFilterRangeChannelsPipe(0), 2, rangesOf({{0, 4}}), {}},
    });
}

TEST(PortAndFilterRows, NameButtonAsksForTheDialogOncePerClick) {
    const pipe_t usbB = makeOutputPipe(5);
    const auto ui = createModelPipe(usbB, nullptr);
    const IParam* name = rowOf(*ui, 2);
    RecordingActions pane;
    // A button has no value to store, so the press yields no pairs but a callable, which the
    // caller runs against the pane. Setting the value opens nothing by itself.
    const ParamChange press = name->setValue(usbB, QVariant(true));
    EXPECT_TRUE(press.values.empty());
    ASSERT_TRUE(press.action);
    press.action(pane);
    // Names share one numbering in which the destinations follow the 16 sources: 16 + 5 = 21. A
    // source keeps its own port number, as the 3 below shows.
    EXPECT_EQ(pane.portNames, std::vector<int>{21});  // port 5 as a destination
    // The delegate also reports the release: that asks for nothing.
    const ParamChange release = name->setValue(usbB, QVariant(false));
    EXPECT_FALSE(release.action);
    EXPECT_EQ(release.values, emptyParamChange.values);

    const pipe_t input = makeInputPipe(3);
    const auto in = createModelPipe(input, nullptr);
    rowOf(*in, 2)->setValue(input, boolVariant(true)).action(pane);
    // The recorder keeps earlier requests, so the list shows both clicks in order.
    EXPECT_EQ(pane.portNames, (std::vector<int>{21, 3}));
}

TEST(PortAndFilterRows, FilterRunsAreInvertable) {
    // Bits 0 and 2 are set, which are rows 1 and 3.
    const pipe_t types = makeFilterTypePipe(0x5);
    const auto ui = createModelPipe(types, nullptr);
    EXPECT_EQ(ui->actions(), (QStringList{"Enable All", "Disable All", "Invert"}));
    ParamChange::Values inverted;
    // Invert must return a pair for each of the 18 types in row order: rows 1 and 3 go to 0 and
    // the other 16 go to 1.
    for (int i = 1; i <= 18; ++i) inverted.emplace_back(i, i == 1 || i == 3 ? 0 : 1);
    EXPECT_EQ(ui->triggerAction(types, QStringLiteral("Invert")).values, inverted);
    const auto channels = createModelPipe(makeFilterChannelPipe(0), nullptr);
    EXPECT_EQ(channels->triggerAction(makeFilterChannelPipe(0), QStringLiteral("Enable All")).values.size(), 16u);
    // This pipe also stores a channel mask, but shows it as one list row rather than a run of
    // switches, so there is nothing for the bulk actions to work on.
    EXPECT_TRUE(createModelPipe(makeFilterRangeChannelsPipe(0), nullptr)->actions().isEmpty());
}

TEST(RemapRows, ValuesByModeAndEdits) {
    NoteStyleGuard style(NoteValue::MIDDLE_C4);
    // -128 is a legal stored byte but lies below the row's range of -127 to 127, so it reads as
    // -127.
    pipe_t transposeLow = makeTransposePipe(-128);
    // The third slot holds -128 and also reads as -127. Only three intervals are given, so the
    // eighth row shows how a slot beyond them reads: "+0".
    int8_t intervals[] = {4, 7, -128};
    const pipe_t harmonizer = makeHarmonizerPipe(intervals, 3);
    // Channels are stored from 0 and shown from 1, so a stored 0 reads "1" with bounds 1 to 16; CC
    // numbers are shown as stored. Transpose and interval texts carry a sign, even for zero.
    expectReads({
        {"note out high", makeNoteRemapPipe(0, 127, 0, 127), 4, "Out High", "G9",
         noteVariant(127, 0, 127, NoteValue::NOTE_NUMBER_KIND)},
        {"channel in low", makeChannelRemapPipe(0, 15, 0, 15), 1, "In Low", "1", integerVariant(1, 1, 16)},
        {"cc in high", makeCCRemapPipe(0, 100, 0, 127), 2, "In High", "100", integerVariant(100, 0, 127)},
        {"transpose -128", transposeLow, 1, "Semitones", "-127", integerVariant(-127, -127, 127)},
        {"transpose 0", makeTransposePipe(0), 1, "Semitones", "+0"},
        {"transpose 5", makeTransposePipe(5), 1, "Semitones", "+5"},
        {"no interval", harmonizer, 3, "3rd interval", "-127", integerVariant(-127, -127, 127)},
        {"first interval", harmonizer, 1, "1st interval", "+4"},
        {"eighth interval", harmonizer, 8, "8th interval", "+0"},
        {"play root", harmonizer, 9, "Play Root Note?", "Yes"},
        {"inversion", harmonizer, 10, "Inversion", "0", integerVariant(0, -16, 16)},
    });
    const auto ui = createModelPipe(makeNoteRemapPipe(0, 127, 0, 127), nullptr);
    // The cell shows the name G9 under this style, so the tool tip adds the plain number.
    EXPECT_EQ(rowOf(*ui, 4)->toolTip(makeNoteRemapPipe(0, 127, 0, 127)).toString(), QStringLiteral("Note Number: 127"));

    // Whether an edit changes anything is judged against the stored value, not the shown one: -127
    // over a stored -128 is written although both read "-127". Channel edits are shifted back, so
    // choosing 1 over a stored 3 yields 0. The play root and inversion rows write even when the
    // value stays the same. Bounds are the row's own: 128 and 17 are refused although the edit
    // values passed in declare wider limits.
    expectEdits({
        {"channel shown value", makeChannelRemapPipe(0, 15, 0, 15), 1, integerVariant(1, 1, 16), {}},
        {"channel stored minus one", makeChannelRemapPipe(3, 15, 0, 15), 1, integerVariant(1, 1, 16), {{1, 0}}},
        {"note", makeNoteRemapPipe(0, 127, 0, 127), 3, noteVariant(60, 0, 127, 1), {{3, 60}}},
        {"note above 127", makeNoteRemapPipe(0, 127, 0, 127), 3, noteVariant(128, 0, 128, 1), {}},
        {"transpose -127 over -128", transposeLow, 1, integerVariant(-127, -127, 127), {{1, -127}}},
        {"transpose unchanged", makeTransposePipe(5), 1, integerVariant(5, -127, 127), {}},
        {"interval", harmonizer, 2, integerVariant(-12, -127, 127), {{2, -12}}},
        {"interval unchanged", harmonizer, 1, integerVariant(4, -127, 127), {}},
        {"play root always", harmonizer, 9, boolVariant(true), {{9, 1}}},
        {"inversion always", harmonizer, 10, integerVariant(0, -16, 16), {{10, 0}}},
        {"inversion out of range", harmonizer, 10, integerVariant(17, -16, 17), {}},
    });
}

// Pass exactly twelve degrees: the array has twelve slots and is not cleared first, so a shorter
// list would leave slots unset.
pipe_t scaleWith(std::initializer_list<uint8_t> degrees, uint8_t base = 0) {
    uint8_t d[12];
    int i = 0;
    for (uint8_t x : degrees) d[i++] = x;
    return makeScaleRemapPipe(base, d);
}

TEST(ScaleRemapRows, PresetsDegreesAndBase) {
    NoteStyleGuard style(NoteValue::MIDDLE_C4);
    // Position is the incoming semitone and the entry is where it goes, so semitone 1 falls to 0
    // and semitone 3 to 2. The custom scale differs in its second entry alone, which is enough to
    // match no preset.
    const pipe_t major = scaleWith({0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11});
    const pipe_t custom = scaleWith({0, 1, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11}, 11);
    const QStringList names = scalePresetNames();
    expectReads({
        {"major", major, 14, "Preset", "Major", comboVariant(names, int(names.indexOf("Major")))},
        {"custom", custom, 14, "Preset", "Custom", comboVariant(names, -1)},
        {"base B", custom, 13, "Base", "B", noteVariant(11, 0, 11, NoteValue::PITCH_CLASS)},
        {"transpose flag", major, 15, "Transpose C to Base", "Yes"},
        {"second degree", major, 2, "I#", "I", noteVariant(0, 0, 12, NoteValue::SCALE_DEGREE)},
        {"last degree", major, 12, "VII", "VII"},
    });
    const auto ui = createModelPipe(major, nullptr);
    EXPECT_EQ(rowOf(*ui, 14)->toolTip(major).toString(), QStringLiteral("Major"));
    EXPECT_FALSE(rowOf(*ui, 14)->isValid());
    // Display order: base, transpose, preset, then the twelve degrees.
    std::vector<int> order;
    for (const IParam* p : ui->params()) order.push_back(p->paramIndex());
    // The leading 0 is the entry params() puts ahead of the table's own rows.
    EXPECT_EQ(order, (std::vector<int>{0, 13, 15, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    const QVariant presets = rowOf(*ui, 14)->value(major);
    // A preset writes just the degrees that differ. Chromatic over Major changes positions 1, 3,
    // 6, 8 and 10, which are rows 2, 4, 7, 9 and 11, and leaves base and transpose alone. Valid
    // choices run from 0 to the list size minus one, so -1 and the size itself yield nothing.
    expectEdits({
        {"chromatic on major",
         major,
         14,
         combo(presets, int(names.indexOf("Chromatic"))),
         {{2, 1}, {4, 3}, {7, 6}, {9, 8}, {11, 10}}},
        {"the preset it matches", major, 14, combo(presets, int(names.indexOf("Major"))), {}},
        {"no item (Escape on a custom record)", custom, 14, combo(presets, -1), {}},
        {"past the list", custom, 14, combo(presets, int(names.size())), {}},
        {"degree", major, 2, noteVariant(1, 0, 12, 2), {{2, 1}}},
        {"degree unchanged", major, 3, noteVariant(2, 0, 12, 2), {}},
        {"base", major, 13, noteVariant(7, 0, 11, 0), {{13, 7}}},
        {"base above 11", major, 13, noteVariant(12, 0, 12, 0), {}},
        {"transpose off", major, 15, boolVariant(false), {{15, 0}}},
    });
}

// Enables channel 1 alone through the mask 0x0001. The depth byte is written directly over what
// the factory stored, so tests control the raw value: it is one less than the depth shown, so 0
// reads "1 semitone" and 1 reads "2 semitones".
pipe_t microScale(uint8_t scale, uint8_t depthByte, uint8_t baseNote) {
    pipe_t p = makeMicroScalePipe(scale, 2, 0x0001);
    p.bytes[3] = depthByte;
    microScaleSetBaseNote(p, baseNote);
    return p;
}

TEST(MicroScaleRows, ReadTheRecord) {
    const pipe_t p = microScale(1, 0, 69);
    // Channel rows start at index 3, so bit 0 is row 3 and bit 15 is row 18.
    expectReads({
        {"depth 1", p, 2, "Pitch Bend Depth", "1 semitone", integerVariant(1, 1, 63)},
        {"depth 2", microScale(1, 1, 69), 2, "Pitch Bend Depth", "2 semitones"},
        {"base frequency", p, 20, "Base Frequency", QString::number(double(DEFAULT_BASE_FREQUENCY), 'f', 6)},
        {"auto frequency", p, 31, "Auto Frequency", "Set", buttonVariant("Set")},
        {"always bend", p, 21, "Always Send Pitch Bend", "No"},
        {"first channel", p, 3, "Use Ch 1", "Yes"},
        {"last channel", p, 18, "Use Ch 16", "No"},
    });
    const auto ui = createModelPipe(p, nullptr);
    EXPECT_EQ(rowOf(*ui, 31)->flags(), PARAM_UNMAPPABLE);
    // The first six rows share index 1.
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(ui->params()[size_t(i)]->index(), 1);
    // Channel 1 is already on in this record and still leads the list, so Enable All does not skip
    // bits that are set.
    EXPECT_EQ(ui->triggerAction(p, QStringLiteral("Enable All")).values.front(), std::make_pair(3, 1));
}

TEST(MicroScaleRows, AutoFrequencyFromTheBaseNote) {
    // Note 57 is twelve semitones below 69, one octave, so its frequency is half of 440.
    for (auto c : {std::make_pair(69, 440.0f), std::make_pair(57, 220.0f)}) {
        const pipe_t p = microScale(0, 1, uint8_t(c.first));
        const auto ui = createModelPipe(p, nullptr);
        const IParam* button = rowOf(*ui, 31);
        // Pairs carry integers, so a frequency travels as the bit pattern of its float: 440.0f is
        // 0x43DC0000. The comparison is exact, so the computed float must match to the last bit.
        EXPECT_EQ(button->setValue(p, QVariant(true)).values,
                  (ParamChange::Values{{20, int(floatToIeeeBits(c.second))}}));
        EXPECT_EQ(button->setValue(p, QVariant(false)).values, emptyParamChange.values);
    }
    const pipe_t p = microScale(0, 1, 60);
    // Depth, base note and channel edits are written even when they repeat the record. The depth
    // pair carries the shown value: a stored byte of 1 reads as 2, and choosing 2 yields {2, 2}. A
    // frequency of 0 is refused although the edit value passed in allows it.
    expectEdits({
        {"frequency", p, 20, realVariant(440, 0.1, 22000, 1, 6), {{20, int(floatToIeeeBits(440.0f))}}},
        {"frequency out of range", p, 20, realVariant(0, 0, 22000, 1, 6), {}},
        {"depth always", microScale(0, 1, 60), 2, integerVariant(2, 1, 63), {{2, 2}}},
        {"base note always", p, 19, noteVariant(60, 0, 127, 1), {{19, 60}}},
        {"channel always", p, 3, boolVariant(true), {{3, 1}}},
    });
}

TEST(MicroScaleRows, ScaleSlotsFromTheDevice) {
    const pipe_t p = microScale(1, 1, 60);
    // Without a device: 8 slots, each unnamed.
    const auto bare = createModelPipe(p, nullptr);
    const QVariant none = rowOf(*bare, 1)->value(p);
    const ComboValue eight = none.value<ComboValue>();
    ASSERT_EQ(eight.items.size(), 8);
    EXPECT_EQ(eight.items.front(), QStringLiteral("1: None"));
    EXPECT_EQ(eight.items.back(), QStringLiteral("8: None"));
    // Slots are stored from 0 and labelled from 1, so a stored 1 selects the item "2: None".
    EXPECT_EQ(eight.index, 1);
    EXPECT_EQ(rowOf(*bare, 1)->valueText(p).toString(), QStringLiteral("2: None"));

    FakeTunings device;
    device.count = 16;
    for (int i = 0; i < 16; ++i) device.names.push_back(QStringLiteral("T%1").arg(i));
    device.names[1].clear();
    // Slot 2 has no record at all, while slot 1 above has one with an empty name. Both must read
    // "None".
    device.missing = {false, false, true};
    const auto ui = createModelPipe(p, nullptr, nullptr, &device);
    const IParam* scale = rowOf(*ui, 1);
    const ComboValue items = scale->value(p).value<ComboValue>();
    ASSERT_EQ(items.items.size(), 16);
    EXPECT_EQ(items.items[0], QStringLiteral("1: T0"));
    EXPECT_EQ(items.items[1], QStringLiteral("2: None"));  // an empty name
    EXPECT_EQ(items.items[2], QStringLiteral("3: None"));  // no record
    EXPECT_EQ(items.items[15], QStringLiteral("16: T15"));
    EXPECT_EQ(scale->toolTip(p).toString(), QStringLiteral("2: None"));
    EXPECT_EQ(scale->setValue(p, combo(scale->value(p), 15)).values, (ParamChange::Values{{1, 15}}));
    // Slot 1 is already stored, yet choosing it again still yields a write.
    EXPECT_EQ(scale->setValue(p, combo(scale->value(p), 1)).values, (ParamChange::Values{{1, 1}}));
    EXPECT_EQ(scale->setValue(p, combo(scale->value(p), 16)).values, emptyParamChange.values);
    EXPECT_EQ(scale->setValue(p, combo(scale->value(p), -1)).values, emptyParamChange.values);

    // A stored slot past the device's list selects nothing and reads without a name.
    device.count = 8;
    const pipe_t far = microScale(12, 1, 60);
    const auto small = createModelPipe(far, nullptr, nullptr, &device);
    EXPECT_EQ(rowOf(*small, 1)->value(far).value<ComboValue>().index, -1);
    EXPECT_EQ(rowOf(*small, 1)->valueText(far).toString(), QStringLiteral("13: None"));
}

}  // namespace
