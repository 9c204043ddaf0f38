// Rows of the CC bank, CC, RPN and NRPN pipes (with their live rows) and of
// the transform pipe, whose rows rename themselves with the message kinds.

#include "properties/PipeParamsTestKit.h"

#include "properties/Enumerations.h"
#include "properties/PipeParams.h"
#include "properties/RangeText.h"

namespace {

using namespace engine;

// Builds an NRPN pipe with known fields. Resolution is the index into the controller resolutions:
// 0 is 7-bit MSB, 1 is 7-bit LSB and 2 is 14-bit. The bounds are stored in 14-bit units whatever
// the resolution, so a coarse bound of 10 has to be passed as 10 * 128 = 1280.
pipe_t nrpn(uint8_t resolution, uint16_t from = 0, uint16_t to = 16383) {
    pipe_t p = makeNRPNPipe(true);
    ccNrpnSetResolution(p, resolution);
    ccNrpnSetValueFrom(p, from);
    ccNrpnSetValueTo(p, to);
    // Parameter MSB 1 and LSB 2 join to 1 * 128 + 2 = 130, the number that the 14-bit parameter
    // row shows in the tests below.
    ccNrpnSetParamMsb(p, 1);
    ccNrpnSetParamLsb(p, 2);
    // Channels are stored from 0 and shown from 1, so this one reads as channel 5.
    ccNrpnSetChannel(p, 4);
    return p;
}

TEST(ControllerRows, SettingsReadAndWrite) {
    const pipe_t msb = nrpn(0, 1280, 16383);
    // The bounds follow the resolution: with 7-bit MSB the stored 1280 is shown as 1280 / 128 = 10
    // in 0 to 127, while with 14 bits the stored number is shown as it is. Expected values whose
    // default comes from the make functions are read from the pipe instead of being written out
    // here.
    expectReads({
        {"param 14 bit", nrpn(2), 3, "Param 14bit", "130", integerVariant(130, 0, 16383)},
        {"param msb", nrpn(2), 1, "Param MSB", "1"},
        {"cc msb", makeCCPipe(), 1, "CC MSB", QString::number(ccNrpnGetParamMsb(makeCCPipe()))},
        {"channel", nrpn(2), 5, "Channel", "5", integerVariant(5, 1, 16)},
        {"min in coarse steps", msb, 6, "Min", "10", integerVariant(10, 0, 127)},
        {"max in 14 bits", nrpn(2), 7, "Max", "16383", integerVariant(16383, 0, 16383)},
        {"resolution", msb, 16, "Resolution", "7-bit MSB"},
        {"update on", msb, 12, "Update On", "MSB and LSB"},
        {"emit end", msb, 15, "Always Emit End", ccNrpnGetEmitFlags(msb) & 4 ? "Yes" : "No"},
    });
    // The last braces hold the expected writes as row index and raw value; empty braces mean that
    // the edit writes nothing. Setting the shown value again is such a case, and so is a coarse
    // minimum of 128, which does not fit 7 bits. A coarse 11 is written as 11 * 128 = 1408, and a
    // shown channel 1 as 0.
    expectEdits({
        {"param 14 bit unchanged", nrpn(2), 3, integerVariant(130, 0, 16383), {}},
        {"param 14 bit", nrpn(2), 3, integerVariant(131, 0, 16383), {{3, 131}}},
        {"min unchanged", msb, 6, integerVariant(10, 0, 127), {}},
        {"min in coarse steps", msb, 6, integerVariant(11, 0, 127), {{6, 1408}}},
        {"min in 14 bits", nrpn(2), 6, integerVariant(300, 0, 16383), {{6, 300}}},
        {"min beyond 7 bits", msb, 6, integerVariant(128, 0, 128), {}},
        {"channel", nrpn(2), 5, integerVariant(1, 1, 16), {{5, 0}}},
        {"resolution", nrpn(2), 16, comboVariant(controllerResolutions(3), 1), {{16, 1}}},
        {"emit select",
         nrpn(2),
         13,
         boolVariant(!(ccNrpnGetEmitFlags(nrpn(2)) & 1)),
         {{13, ccNrpnGetEmitFlags(nrpn(2)) & 1 ? 0 : 1}}},
        {"coarse cc", nrpn(2), 9, integerVariant(20, 0, 127), {{9, 20}}},
    });
}

// Pins the order in which rows are listed, which is not the order of their indexes. A CC pipe
// leaves out rows 3, 4 and 8 to 15, which RPN has. Its 58 rows are the 10 checked here plus 48
// more, which is three live rows for each of 16 channels.
TEST(ControllerRows, ListsByClassAndMode) {
    // Only the indexes are returned, since the parameters belong to the model pipe, which is
    // destroyed when the lambda ends.
    auto indexes = [](const pipe_t& p) {
        std::vector<int> out;
        const auto ui = createModelPipe(p, nullptr);
        for (const IParam* param : ui->params()) out.push_back(param->paramIndex());
        return out;
    };
    pipe_t cc = makeCCPipe();
    ccNrpnSetModifier(cc, false);
    const std::vector<int> ccList = indexes(cc);
    EXPECT_EQ(std::vector<int>(ccList.begin(), ccList.begin() + 10),
              (std::vector<int>{0, 16, 1, 2, 6, 7, 5, 17, 18, 19}));
    EXPECT_EQ(ccList.size(), 58u);
    const std::vector<int> rpn = indexes(withType(makeNRPNPipe(true), PT_RPN));
    EXPECT_EQ(std::vector<int>(rpn.begin(), rpn.begin() + 20),
              (std::vector<int>{0, 16, 1, 2, 3, 6, 7, 4, 5, 17, 18, 19, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(rpn.back(), 67);
}

// Live rows come in threes: coarse, fine and 14-bit. Rows 17 to 19 show the selected channel, and
// rows 20 to 67 show channels 1 to 16, so channel n starts at 20 + 3 * (n - 1). The resolution
// decides which of the three are enabled.
TEST(ControllerRows, LiveRowsByResolution) {
    const pipe_t wide = nrpn(2);
    const auto ui = createModelPipe(wide, nullptr);
    auto* pipe = dynamic_cast<CCNRPNPipe*>(ui.get());
    // A failed cast has to end the test here, because the pointer is used on the next line.
    ASSERT_NE(pipe, nullptr);
    // Channel 5 is the selected one (stored 4).
    pipe->channelLive(5)->setLiveValue(8300);
    // The first of the three rows of channel 5, which is row 32.
    const int coarse5 = 20 + 3 * 4;
    // One live value feeds all three rows: 8300 = 64 * 128 + 108, so coarse is 64, fine is 108 and
    // the 14-bit row shows the whole number.
    EXPECT_EQ(rowOf(*ui, coarse5)->value(wide), integerVariant(64, 0, 127));
    EXPECT_EQ(rowOf(*ui, coarse5 + 1)->value(wide), integerVariant(108, 0, 127));
    EXPECT_EQ(rowOf(*ui, coarse5 + 2)->value(wide), integerVariant(8300, 0, 16383));
    // Channel 5 is selected, so rows 17 and 19 show the same live value as the channel's own rows
    // 32 and 34.
    EXPECT_EQ(rowOf(*ui, 19)->value(wide), integerVariant(8300, 0, 16383));
    EXPECT_EQ(rowOf(*ui, 17)->value(wide), integerVariant(64, 0, 127));
    EXPECT_EQ(rowOf(*ui, 23)->name(wide), QStringLiteral("Ch. 2 Value Coarse"));
    EXPECT_EQ(rowOf(*ui, 67)->name(wide), QStringLiteral("Ch. 16 Value 14bit"));
    EXPECT_EQ(rowOf(*ui, 19)->name(wide), QStringLiteral("Selected Ch. 5 Value 14bit"));
    EXPECT_EQ(rowOf(*ui, 18)->name(wide), QStringLiteral("Selected Ch. 5 Value Fine"));
    EXPECT_EQ(rowOf(*ui, 19)->flags(), 0x7);
    for (int i = 17; i <= 67; ++i) EXPECT_TRUE(rowOf(*ui, i)->isEnabled(wide)) << i;
    // An edit of a live row goes to the engine only.
    const ParamChange live = rowOf(*ui, coarse5)->setValue(wide, integerVariant(3, 0, 127));
    // The change carries the shown coarse value 3 under the row's own index, not 3 * 128, and it
    // is marked as a preview.
    EXPECT_EQ(live.values, (ParamChange::Values{{coarse5, 3}}));
    EXPECT_TRUE(live.preview);

    // Coarse values within the bounds; with 7-bit MSB the fine part is 0.
    const pipe_t narrow = nrpn(0, 1280, 2560);
    // The bounds 1280 and 2560 are 10 and 20 in coarse steps. The coarse part of 8300 is 64, above
    // the upper bound, so row 20 shows 20.
    const auto msb = createModelPipe(narrow, nullptr);
    dynamic_cast<CCNRPNPipe*>(msb.get())->channelLive(1)->setLiveValue(8300);
    EXPECT_EQ(rowOf(*msb, 20)->value(narrow), integerVariant(20, 10, 20));
    EXPECT_EQ(rowOf(*msb, 21)->value(narrow), integerVariant(0, 0, 127));
    EXPECT_TRUE(rowOf(*msb, 20)->isEnabled(narrow));
    EXPECT_FALSE(rowOf(*msb, 21)->isEnabled(narrow));
    EXPECT_FALSE(rowOf(*msb, 20)->toolTip(narrow).isValid());

    // With 7-bit LSB only the fine row of a channel applies. The loop takes the coarse and 14-bit
    // rows of the selected channel, channel 1 and channel 16, which must be disabled and say why;
    // row 21, the fine row of channel 1, stays enabled.
    const pipe_t lsb = nrpn(1);
    const auto fine = createModelPipe(lsb, nullptr);
    for (int i : {17, 19, 20, 22, 65, 67}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(rowOf(*fine, i)->isEnabled(lsb));
        EXPECT_EQ(rowOf(*fine, i)->toolTip(lsb).toString(), QStringLiteral("Not applicable for 7-bit LSB resolution."));
    }
    EXPECT_TRUE(rowOf(*fine, 21)->isEnabled(lsb));
    // Settings rows have no tool tip and are always enabled.
    EXPECT_FALSE(rowOf(*fine, 5)->toolTip(lsb).isValid());
    EXPECT_TRUE(rowOf(*fine, 5)->isEnabled(lsb));
}

// Slots count from 0 in the setters, while the rows are offset: slot 2 has its CC id in row 3 and
// its live value in row 11. The name of the live row is made from the CC id stored in the slot,
// here 74.
TEST(ControllerRows, BankSlotsAndLiveValues) {
    pipe_t bank = makeCCBankPipe(false);
    ccBankSetCC(bank, 2, 74);
    ccBankSetChannel(bank, 3);
    const auto ui = createModelPipe(bank, nullptr);
    auto* pipe = dynamic_cast<CCBankPipe*>(ui.get());
    ASSERT_NE(pipe, nullptr);
    // 300 is beyond the 7-bit range on purpose; row 11 must show it as 127.
    pipe->liveParam(2)->setLiveValue(300);
    expectReads({
        {"channel", bank, 17, "Channel", "4", integerVariant(4, 1, 16)},
        {"mode", bank, 18, "Mode", enumerationName(NameList::BankSwitchModes, ccBankGetMode(bank))},
        {"third slot", bank, 3, "3rd CC Id", "74", integerVariant(74, 0, 127)},
    });
    EXPECT_EQ(rowOf(*ui, 11)->name(bank), QStringLiteral("CC 74 Value"));
    EXPECT_EQ(rowOf(*ui, 11)->value(bank), integerVariant(127, 0, 127));
    EXPECT_EQ(rowOf(*ui, 11)->flags(), 0x6);
    EXPECT_TRUE(rowOf(*ui, 11)->isValid());
    // The channel row differs from the slot rows: setting the channel already shown still writes
    // it, as 4 - 1 = 3, where an unchanged slot writes nothing. A mode index of 2 is one past the
    // two-entry list and writes nothing.
    expectEdits({
        {"slot unchanged", bank, 3, integerVariant(74, 0, 127), {}},
        {"slot", bank, 3, integerVariant(75, 0, 127), {{3, 75}}},
        {"channel always", bank, 17, integerVariant(4, 1, 16), {{17, 3}}},
        {"live value", bank, 11, integerVariant(64, 0, 127), {{11, 64}}, true},
        {"mode past the list", bank, 18, comboVariant(bankSwitchModes(2), 2), {}},
    });
}

// Builds a transform pipe from indexes into the choice lists: mode 0 is Replace and 3 is Drop, and
// what and into are message types, with 0 being Note On. The two ranges get four different bounds,
// so a row that reads the wrong one shows up. Source 0 is "Arg 1", 1 is "Arg 2" and 5 is "Incoming
// Ch.".
pipe_t transform(int mode, int what, int into) {
    pipe_t p = makeTransformPipe();
    transformSetMode(p, uint8_t(mode));
    transformSetWhat(p, what);
    transformSetInto(p, into);
    transformSetFirstRange(p, 10, 20);
    transformSetSecondRange(p, 30, 40);
    transformSetArg1Source(p, 0);
    transformSetArg2Source(p, 1);
    transformSetChannelSource(p, 5);
    return p;
}

// The "what" kind names the range rows 13 to 18, and the "into" kind names the rows 4, 5 and 12
// that fill the new message.
TEST(TransformRows, NamesFollowTheMessageKinds) {
    pipe_t ccToNote = transform(0, 3, 0);
    transformSetAnyChannel(ccToNote, false);
    pipe_t anyChannel = ccToNote;
    transformSetAnyChannel(anyChannel, true);
    transformSetChannel(anyChannel, 4);
    // A program change has one data byte and a clock message has none, nor a channel, so the rows
    // for the absent parts are named "(Unused)" yet still read their stored values. Under any
    // channel, row 9 shows "N/A" as text while its editor value keeps the stored channel, 4 + 1 =
    // 5.
    expectReads({
        {"into note: first byte", ccToNote, 4, "Set Note Number to", "Arg 1"},
        {"into note: second byte", ccToNote, 5, "Set Velocity to", "Arg 2"},
        {"into note: channel", ccToNote, 12, "Set Channel to", "Incoming Ch."},
        {"what cc: first range", ccToNote, 13, "Work with CC Number in Range Low", "10"},
        {"what cc: second range", ccToNote, 15, "Work with Value in Range Low", "30"},
        {"what cc: outside", ccToNote, 18, "Use Value", "Inside Range"},
        {"program change: second range", transform(0, 4, 0), 15, "(Unused)", "30"},
        {"program change: second high", transform(0, 4, 0), 16, "(Unused)", "40"},
        {"program change: first range", transform(0, 4, 0), 13, "Work with Program Number in Range Low", "10"},
        {"program change: second use", transform(0, 4, 0), 18, "(Unused)", "Inside Range"},
        {"into clock: first byte", transform(0, 3, 14), 4, "(Unused)", "Arg 1"},
        {"into clock: second byte", transform(0, 3, 14), 5, "(Unused)", "Arg 2"},
        {"into clock: channel", transform(0, 3, 14), 12, "(Unused)", "Incoming Ch."},
        {"into clock: real time", transform(0, 3, 14), 8, "Prioritize Real-Time", "N/A"},
        {"into start: real time", transform(0, 3, 8), 8, "Prioritize Real-Time",
         transformGetPrioritizeRealTime(transform(0, 3, 8)) ? "Yes" : "No"},
        {"drop", transform(3, 3, 0), 3, "Into", "N/A"},
        {"into", transform(0, 3, 0), 3, "Into", "Note On"},
        {"any channel", anyChannel, 9, "Work with Channel", "N/A", integerVariant(5, 1, 16)},
        {"channel", ccToNote, 9, "Work with Channel", QString::number(transformGetChannel(ccToNote) + 1)},
    });
    // Rows stay editable when their text is "N/A", as the channel under any channel shows. The
    // list of 17 message types ends at index 16, so index 17 writes nothing. The upper bound 3 is
    // written although the lower bound is 10: the row does not put the two in order.
    expectEdits({
        {"channel under any channel", anyChannel, 9, integerVariant(1, 1, 16), {{9, 0}}},
        {"outside", ccToNote, 17, comboVariant({"Inside Range", "Outside Range"}, 1), {{17, 1}}},
        {"inside unchanged", ccToNote, 17, comboVariant({"Inside Range", "Outside Range"}, 0), {}},
        {"into", ccToNote, 3, comboVariant(messageTypes(17), 3), {{3, 3}}},
        {"into past the list", ccToNote, 3, comboVariant(messageTypes(17), 17), {}},
        {"source", ccToNote, 4, comboVariant(transformFieldNames(6, 3), 4), {{4, 4}}},
        {"channel argument", ccToNote, 11, integerVariant(16, 1, 16), {{11, 15}}},
        {"first range high", ccToNote, 14, integerVariant(3, 0, 127), {{14, 3}}},
    });
}

// When a Note On is made, the argument that supplies its first byte is a note number and is shown
// as a note; the other one stays a plain number. Both arguments hold 60, so only the source
// setting can cause the difference.
TEST(TransformRows, ArgumentsBecomeNotesByTheirSource) {
    // The note style is global, and the expected "C4" for note 60 holds only under this one, so it
    // is set before any row is read.
    NoteStyleGuard style(NoteValue::MIDDLE_C4);
    pipe_t fromArg1 = transform(0, 3, 0);
    transformSetArg1Source(fromArg1, 0);
    transformSetArg1(fromArg1, 60);
    transformSetArg2(fromArg1, 60);
    // The copy takes its note number from argument 2, which swaps the two displays: argument 1 now
    // reads "60" and argument 2 reads "C4".
    pipe_t fromArg2 = fromArg1;
    transformSetArg1Source(fromArg2, 1);
    const QVariant note = noteVariant(60, 0, 127, NoteValue::NOTE_NUMBER_KIND);
    const QVariant number = integerVariant(60, 0, 127);
    expectReads({
        {"arg 1 from arg 1", fromArg1, 6, "Argument 1", "C4", note},
        {"arg 2 from arg 1", fromArg1, 7, "Argument 2", "60", number},
        {"arg 1 from arg 2", fromArg2, 6, "Argument 1", "60", number},
        {"arg 2 from arg 2", fromArg2, 7, "Argument 2", "C4", note},
        {"into cc", transform(0, 3, 3), 6, "Argument 1", QString::number(transformGetArg1(transform(0, 3, 3)))},
    });
    // What is a note: the first range is shown in notes.
    pipe_t notes = transform(0, 0, 0);
    transformSetFirstRange(notes, 60, 72);
    const auto ui = createModelPipe(notes, nullptr);
    EXPECT_EQ(rowOf(*ui, 13)->value(notes), note);
    EXPECT_EQ(rowOf(*ui, 13)->toolTip(notes).toString(), QStringLiteral("Note Number: 60"));
    // The second range holds velocities, so it stays an integer even when the first range is shown
    // in notes.
    EXPECT_EQ(rowOf(*ui, 15)->value(notes).userType(), registerIntegerValue());
    // A note edit writes the bare note number, 62 here, in the same form as a number edit.
    expectEdits({
        {"note argument", fromArg1, 6, noteVariant(62, 0, 127, 1), {{6, 62}}},
        {"number argument", fromArg1, 7, integerVariant(61, 0, 127), {{7, 61}}},
        {"argument unchanged", fromArg1, 6, note, {}},
    });
}

}  // namespace
