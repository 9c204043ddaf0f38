// Choice lists, time names, the lower-bound choice index, unit conversions at
// their bounds and the recurring value texts.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include <cmath>
#include <limits>

#include "properties/Enumerations.h"
#include "properties/ParamConventions.h"

namespace {

// Checks each list by its size and both ends, so an entry added, dropped or moved to an end is
// noticed. The order matters because the index of a name is the raw value that the rows store.
TEST(Enumerations, ListsHaveTheirSizesAndEnds) {
    struct Case {
        NameList list;
        int size;
        const char* first;
        const char* last;
    } cases[] = {
        {NameList::ArpeggiatorPatterns, 14, "Up", "Entirely Down then Up"},
        {NameList::PowersOfTwo, 5, "1", "16"},
        {NameList::BankSwitchModes, 2, "Takeover", "Immediate"},
        {NameList::ControllerResolutions, 3, "7-bit MSB", "14-bit"},
        {NameList::ParameterNumberParts, 3, "MSB and LSB", "LSB"},
        {NameList::ChanceModes, 2, "Per Note", "Per Chord"},
        {NameList::DispatcherAlgorithms, 6, "Round Robin", "Chord Desc."},
        {NameList::EqualizerSources, 6, "Velocity (Note #)", "Pitch Bend"},
        {NameList::LfoModifierModes, 3, "Free Running", "Passive Mod."},
        {NameList::LfoRetriggerModes, 3, "None", "On Chord"},
        {NameList::LfoOutputRates, 4, "8 Hz", "128 Hz"},
        {NameList::LfoWaveforms, 8, "Saw Up", "Sample & Hold"},
        {NameList::NoteEvents, 2, "Note On", "Note Off"},
        {NameList::RandomizerTargets, 5, "Velocity", "CC Value"},
        {NameList::LimiterSources, 4, "Note Velocity", "Channel Pressure"},
        {NameList::SustainModes, 4, "All", "Sostenuto"},
        {NameList::MessageTypes, 17, "Note On", "Reset"},
        {NameList::TransformActions, 4, "Replace", "Drop"},
        {NameList::TransformValueSources, 6, "Arg 1", "Incoming Ch."},
        {NameList::MappingMessageTypes, 3, "CC", "Note On & Off"},
        {NameList::MappingModes, 4, "Scale", "Slice"},
    };
    // An index just outside the list on either side must give a null string, not merely an empty
    // one. The padded list is the opposite case: the builder returns exactly the size asked for,
    // and its extra entries are empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(nameListSize(c.list), c.size);
        EXPECT_EQ(enumerationName(c.list, 0), QString::fromUtf8(c.first));
        EXPECT_EQ(enumerationName(c.list, c.size - 1), QString::fromUtf8(c.last));
        EXPECT_TRUE(enumerationName(c.list, c.size).isNull());
        EXPECT_TRUE(enumerationName(c.list, -1).isNull());
        // A builder asked for more adds empty entries.
        const QStringList more = nameList(c.list, c.size + 2);
        EXPECT_EQ(more.size(), c.size + 2);
        EXPECT_TRUE(more.last().isEmpty());
    }
    // Asked for fewer names than the list has, the builder returns the first ones only: 3 of 17
    // here.
    EXPECT_EQ(messageTypes(3), (QStringList{"Note On", "Note Off", "Note On & Off"}));
    EXPECT_EQ(enumerationName(NameList::ArpeggiatorPatterns, 13), QStringLiteral("Entirely Down then Up"));
}

// A quarter is 24 clocks and a bar is 96. A dotted 1/16 is therefore 6 * 1.5 = 9 clocks, a whole
// triplet 96 * 2 / 3 = 64, and 6144 clocks are 64 bars. A count without a name, zero and negative
// ones included, falls back to the "1 / n clocks" form.
TEST(Enumerations, TimeNames) {
    struct Case {
        int clocks;
        const char* name;
    } cases[] = {
        {1, "1/64"},       {9, "1/16\u2022"}, {24, "1/4"},           {64, "1T"},          {96, "1 bar"},
        {144, "1.5 bars"}, {6144, "64 bars"}, {95, "1 / 95 clocks"}, {0, "1 / 0 clocks"}, {-4, "1 / -4 clocks"},
    };
    for (const Case& c : cases) EXPECT_EQ(timeDivisionName(c.clocks), QString::fromUtf8(c.name)) << c.clocks;
    const QStringList list = timeDivisionList();
    ASSERT_EQ(list.size(), SYNC_TIME_CHOICE_COUNT);
    EXPECT_EQ(list.first(), QStringLiteral("1/32T"));
    EXPECT_EQ(list.last(), QStringLiteral("16 bars"));
    // The fallback form contains "clocks", so this proves that every entry of the sync table has a
    // proper name.
    for (const QString& name : list) EXPECT_FALSE(name.contains(QStringLiteral("clocks"))) << name.toStdString();
}

// The index found is that of the first entry not below the value. 5 and 6 clocks both give index
// 3, which is 6 clocks or "1/16", and 100 moves up to 144 clocks, "1.5 bars". A value above the
// last entry gives the table length, which is no valid index, so a caller must check it before
// reading the table.
TEST(Conventions, ChoiceIndexIsTheLowerBound) {
    EXPECT_EQ(choiceIndex(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, 5), 3);
    EXPECT_EQ(timeDivisionList()[3], QStringLiteral("1/16"));
    EXPECT_EQ(choiceIndex(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, 6), 3);
    EXPECT_EQ(choiceIndex(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, 100), 16);  // "1.5 bars"
    EXPECT_EQ(choiceIndex(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, 0), 0);
    EXPECT_EQ(choiceIndex(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, 2000), SYNC_TIME_CHOICE_COUNT);
    EXPECT_EQ(choiceIndex(periodChoices, PERIOD_CHOICE_COUNT, 7000), PERIOD_CHOICE_COUNT);
    const ComboValue c = timeChoiceCombo(syncTimeChoices, SYNC_TIME_CHOICE_COUNT, 100);
    EXPECT_EQ(c.items[c.index], QStringLiteral("1.5 bars"));
}

// The arguments are the parameter index, the table and its length, the chosen index and the
// current raw value. What is written is the clock count from the table, not the index.
TEST(Conventions, AChoiceOutsideTheTableWritesNothing) {
    // An editor that shows no item sends the table length (or -1) back.
    for (int index : {-1, SYNC_TIME_CHOICE_COUNT, SYNC_TIME_CHOICE_COUNT + 5})
        EXPECT_TRUE(choiceChange(7, syncTimeChoices, SYNC_TIME_CHOICE_COUNT, index, 24).changesNothing()) << index;
    EXPECT_TRUE(choiceChange(7, syncTimeChoices, SYNC_TIME_CHOICE_COUNT, 9, 24).changesNothing());  // unchanged
    // Index 9 stands for 24 clocks, the current value. With false as the last argument, the change
    // is written even though nothing differs.
    EXPECT_EQ(choiceChange(7, syncTimeChoices, SYNC_TIME_CHOICE_COUNT, 9, 24, false).values,
              (ParamChange::Values{{7, 24}}));
    EXPECT_EQ(choiceChange(7, periodChoices, PERIOD_CHOICE_COUNT, 18, 1).values, (ParamChange::Values{{7, 6144}}));
}

// Each conversion has its own rounding, and the cases are picked where a different rounding would
// give another number. Changing one direction alone can break the round trips at the end.
TEST(Conventions, ConversionsAtTheirBounds) {
    using namespace units;
    EXPECT_EQ(shareTo200(255), 200);
    EXPECT_EQ(shareFrom200(200), 255);
    EXPECT_EQ(shareFrom200(1), 1);
    EXPECT_EQ(shareFrom200(1, true), 1);
    // 3 * 255 / 200 is 3.825: true as second argument truncates it to 3, while the default rounds
    // it to 4.
    EXPECT_EQ(shareFrom200(3, true), 3);
    EXPECT_EQ(shareFrom200(3), 4);
    EXPECT_EQ(shareTo200(0), 0);
    EXPECT_EQ(shareTo100(255), 100);
    EXPECT_EQ(shareFrom100(100), 255);
    EXPECT_EQ(shareFrom100(1), 3);
    EXPECT_EQ(gainToPercent(256), 100);
    EXPECT_EQ(gainToPercent(65535), 25599);
    EXPECT_EQ(gainFromPercent(100), 256);
    // 25599 * 256 / 100 is 65533.44 and goes up to 65534. Going down to 65533 would read back as
    // 25598, since gainToPercent truncates.
    EXPECT_EQ(gainFromPercent(25599), 65534);
    EXPECT_EQ(gainToPercent(gainFromPercent(25599)), 25599);
    EXPECT_EQ(gainFromPercent(1), 3);
    // 3125 ticks make 1000 ms, so one tick is 0.32 ms.
    EXPECT_FLOAT_EQ(ticksToMs(3125), 1000.0f);
    EXPECT_EQ(msToTicks(1000), 3125);
    EXPECT_EQ(msToTicks(0.5), 1);        // 1.5625 truncated
    EXPECT_EQ(msToTicks(0.5, true), 2);  // rounded
    EXPECT_EQ(msToTicks(21000), 65535);  // 65625 would wrap in 16 bits
    EXPECT_EQ(msToTicks(-3), 0);
    // Converting NaN to an integer is undefined in C++, so it needs its own result, as the
    // negative time above does.
    EXPECT_EQ(msToTicks(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(periodTicksToMs(3125), 1000.0);
    EXPECT_EQ(periodMsToTicks(1000), 3125);
    EXPECT_EQ(periodMsToTicks(0.2), 1);  // 0.625 rounds to 1
    EXPECT_EQ(channelToDisplay(0), 1);
    EXPECT_EQ(channelFromDisplay(16), 15);
    // A shown percentage converts back to a raw value that shows the same.
    for (int percent = 0; percent <= 200; ++percent) EXPECT_EQ(shareTo200(shareFrom200(percent)), percent) << percent;
    for (int percent = 0; percent <= 100; ++percent) EXPECT_EQ(shareTo100(shareFrom100(percent)), percent) << percent;
}

// Zero carries a plus sign too. The unit helpers for ms and Hz take text that is already formatted
// and only append the unit, while percentText takes the number itself.
TEST(Conventions, RecurringTexts) {
    EXPECT_EQ(signedText(0), QStringLiteral("+0"));
    EXPECT_EQ(signedText(5), QStringLiteral("+5"));
    EXPECT_EQ(signedText(-5), QStringLiteral("-5"));
    EXPECT_EQ(percentText(150), QStringLiteral("150%"));
    EXPECT_EQ(msText(QStringLiteral("12")), QStringLiteral("12 ms"));
    EXPECT_EQ(hzText(QStringLiteral("0.5")), QStringLiteral("0.5 Hz"));
}

// Casting a double that is out of range to an integer is undefined in C++, so the builder has to
// limit it first: negative values, minus infinity and NaN become 0, and anything above 4294967295
// becomes 4294967295. In between, the fraction is cut off, so 2.9 gives 2.
TEST(Conventions, DoubleBuilderTruncatesIntoTheUnsignedRange) {
    struct Case {
        double in;
        uint32_t out;
    } cases[] = {
        {2.9, 2},
        {0.0, 0},
        {-1.5, 0},
        {std::nan(""), 0},
        {4294967295.0, 4294967295u},
        {1e12, 4294967295u},
        {std::numeric_limits<double>::infinity(), 4294967295u},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        const ParamChange ch(3, c.in);
        // Stops the test if there is no entry, because the next lines read the first one.
        ASSERT_EQ(ch.values.size(), 1u);
        EXPECT_EQ(ch.values[0].first, 3);
        // Compared as unsigned 32-bit, so that the top value 4294967295 matches as itself.
        EXPECT_EQ(uint32_t(ch.values[0].second), c.out) << c.in;
    }
}

}  // namespace
