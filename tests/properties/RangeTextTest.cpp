// Range lists: decoding the record's storage forms, the one-line text, parsing
// what the user types (merging, ordering, capacity), and round trips.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include <random>

#include "properties/RangeText.h"

namespace {

using Ranges = RangeValue::Ranges;

class RangeTexts : public ::testing::Test {
protected:
    // The display style is global, so each test saves it here and puts it back in TearDown;
    // otherwise a style set by one test would change how later tests print and read notes.
    void SetUp() override { saved_ = NoteValue::globalDisplayStyle(); }
    void TearDown() override { NoteValue::setGlobalDisplayStyle(saved_); }

private:
    int saved_ = NoteValue::MIDDLE_C4;
};

TEST_F(RangeTexts, ChannelMasksBecomeRunsOfChannels) {
    // Bit 0 is channel 1, and neighbouring set bits form one run: 0x800F gives 1-4 and 16. The 0x5
    // case has a clear bit between its two set bits, so the channels stay apart.
    EXPECT_EQ(channelMaskToRanges(0x800F), (Ranges{{1, 4}, {16, 16}}));
    EXPECT_EQ(channelMaskToRanges(0), Ranges{});
    EXPECT_EQ(channelMaskToRanges(0xFFFF), (Ranges{{1, 16}}));
    EXPECT_EQ(channelMaskToRanges(0x5), (Ranges{{1, 1}, {3, 3}}));
    EXPECT_EQ(rangesText(channelMaskToRanges(0x800F), false), QStringLiteral("1-4, 16"));
    EXPECT_EQ(rangesText({}, false), QStringLiteral("None"));
}

TEST_F(RangeTexts, RangeBytesNeverReadPastNine) {
    // 0x81 is 1 with the opening bit, so the next byte closes it as 1-5; 0x07 has no opening bit
    // and stands alone.
    const uint8_t bytes[] = {0x81, 0x05, 0x07};
    EXPECT_EQ(rangeBytesToRanges(bytes, 3), (Ranges{{1, 5}, {7, 7}}));
    // 0x84 opens a range at 4 that no byte closes, so it is dropped rather than turned into a
    // single value.
    const uint8_t dangling[] = {0x03, 0x84};
    EXPECT_EQ(rangeBytesToRanges(dangling, 2), (Ranges{{3, 3}}));
    // Nine singles then a tenth byte that must not be read.
    const uint8_t ten[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(rangeBytesToRanges(ten, 10).size(), 9u);
    // The ninth byte opens a range whose end would be the tenth. Since reading stops at nine, the
    // range is dropped and the eight singles remain.
    const uint8_t openAtNine[] = {1, 2, 3, 4, 5, 6, 7, 8, 0x89, 10};
    EXPECT_EQ(rangeBytesToRanges(openAtNine, 10).size(), 8u);
}

struct ParseCase {
    const char* text;
    Ranges ranges;
};

TEST_F(RangeTexts, TypedTextIsSortedMergedAndDeduplicated) {
    // The arguments are the capacity in slots, the lowest and highest bound, and whether items are
    // notes.
    const RangeValueValidator v(9, 1, 100, false);
    const ParseCase cases[] = {
        {"5-1", {{1, 5}}},
        {"1-5,5-9", {{1, 9}}},
        {"5-9,1-5", {{1, 9}}},
        {"2,3", {{2, 3}}},
        {"3,3", {{3, 3}}},
        {"1,x,3", {{1, 1}, {3, 3}}},
        {" 1 - 4 , 7 ", {{1, 4}, {7, 7}}},
        {"0,101,50", {{50, 50}}},  // bounds outside [min, max] drop their item
        {"", {}},
    };
    for (const ParseCase& c : cases) {
        RangeValue out;
        // Starts true so that the check below proves parse clears it.
        bool over = true;
        EXPECT_TRUE(v.parse(QString::fromUtf8(c.text), &out, &over)) << c.text;
        EXPECT_FALSE(over);
        EXPECT_EQ(out.ranges(), c.ranges) << c.text;
    }
}

// What an editor stores: parse passes over what it cannot read, an entry
// may not lose any of it nor turn into "None" by accident.
TEST_F(RangeTexts, AnEntryIsTakenOnlyWhenEveryItemReads) {
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    // Four slots hold two full ranges, so "1-2, 4-5, 7" needs 2 + 2 + 1 = 5 and is over capacity
    // although each item reads.
    const RangeValueValidator numbers(4, 1, 16, false);
    const RangeValueValidator notes(9, 0, 127, true);
    const struct {
        const RangeValueValidator& v;
        const char* text;
        RangeValueValidator::Verdict verdict;
        Ranges ranges;
    } cases[] = {
        {numbers, "1-3, 5", RangeValueValidator::ACCEPTED, {{1, 3}, {5, 5}}},
        {numbers, "16-9,,2", RangeValueValidator::ACCEPTED, {{2, 2}, {9, 16}}},
        {numbers, " none ", RangeValueValidator::ACCEPTED, {}},  // the pane's own text for no ranges
        {numbers, "foo", RangeValueValidator::UNREADABLE, {}},
        {numbers, "", RangeValueValidator::UNREADABLE, {}},
        {numbers, ",", RangeValueValidator::UNREADABLE, {}},
        {numbers, "1,x,3", RangeValueValidator::UNREADABLE, {}},
        {numbers, "1-4, 7-20", RangeValueValidator::UNREADABLE, {}},  // 20 is past the bound
        {numbers, "3-", RangeValueValidator::UNREADABLE, {}},
        {numbers, "1-2, 4-5, 7", RangeValueValidator::OVER_CAPACITY, {}},
        {notes, "foo", RangeValueValidator::UNREADABLE, {}},
        {notes, "c4-c5", RangeValueValidator::ACCEPTED, {{60, 72}}},
        {notes, "C-1-C0, 61", RangeValueValidator::ACCEPTED, {{0, 12}, {61, 61}}},
        {notes, "C4-H5", RangeValueValidator::UNREADABLE, {}},
    };
    for (const auto& c : cases) {
        RangeValue out;
        EXPECT_EQ(c.v.judge(QString::fromUtf8(c.text), &out), c.verdict) << c.text;
        if (c.verdict == RangeValueValidator::ACCEPTED) {
            EXPECT_EQ(out.ranges(), c.ranges) << c.text;
        }
        QString text = QString::fromUtf8(c.text);
        int pos = 0;
        // Both entry points must agree on what may be stored. The text is a separate variable
        // because validate takes it by non-const reference.
        EXPECT_EQ(c.v.validate(text, pos) == QValidator::Acceptable, c.verdict == RangeValueValidator::ACCEPTED)
            << c.text;
    }
}

TEST_F(RangeTexts, CapacityCountsSlots) {
    const RangeValueValidator v(9, 0, 127, false);
    RangeValue out;
    bool over = false;
    // Four ranges at two slots each plus one single make exactly nine; adding 22 needs a tenth.
    EXPECT_TRUE(v.parse(QStringLiteral("1-3, 5-7, 9-11, 13-15, 20"), &out, &over));
    EXPECT_EQ(out.slotCount(), 9);
    EXPECT_FALSE(over);
    EXPECT_FALSE(v.parse(QStringLiteral("1-3, 5-7, 9-11, 13-15, 20, 22"), &out, &over));
    EXPECT_TRUE(over);
    // A list that does not fit leaves an empty result, not the part that would have fitted.
    EXPECT_EQ(out, RangeValue());
    QString text = QStringLiteral("1-3, 5-7, 9-11, 13-15, 20, 22");
    int pos = 0;
    // Intermediate rather than Invalid lets the user keep typing and shorten the list, since Qt
    // editors block input that is Invalid.
    EXPECT_EQ(v.validate(text, pos), QValidator::Intermediate);
}

TEST_F(RangeTexts, NoteNamesInTextAndTyping) {
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    EXPECT_EQ(rangesText({{60, 64}}, true), QStringLiteral("C4-E4"));
    EXPECT_EQ(rangesText({{200, 200}}, true), QStringLiteral("G9"));  // a byte of 128 or more reads as 127
    const RangeValueValidator v(9, 0, 127, true);
    RangeValue out;
    bool over = false;
    ASSERT_TRUE(v.parse(QStringLiteral("c4-e4"), &out, &over));
    EXPECT_EQ(out.ranges(), (Ranges{{60, 64}}));
    ASSERT_TRUE(v.parse(QStringLiteral("C-1-C0, 61"), &out, &over));
    EXPECT_EQ(out.ranges(), (Ranges{{0, 12}, {61, 61}}));
}

TEST_F(RangeTexts, HighNotesUnderMiddleC5KeepTheirValue) {
    // Committing the pane's own text must not turn 120-127 into 12.
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C5);
    const QString text = rangesText({{120, 127}}, true);
    // Under this style 60 is C5, so 120 is C10, with two octave digits. Reading just the first
    // digit would give C1, which is 12.
    EXPECT_EQ(text, QStringLiteral("C10-G10"));
    const RangeValueValidator v(9, 0, 127, true);
    RangeValue out;
    bool over = false;
    ASSERT_TRUE(v.parse(text, &out, &over));
    EXPECT_EQ(out.ranges(), (Ranges{{120, 127}}));
}

TEST_F(RangeTexts, RandomListsSurviveTextAndParsing) {
    // A fixed seed makes a failing list come back on each run.
    std::mt19937 rng(7);
    for (int style = NoteValue::NOTE_NUMBER; style <= NoteValue::MIDDLE_C3; ++style) {
        NoteValue::setGlobalDisplayStyle(style);
        for (int round = 0; round < 200; ++round) {
            const bool notes = round % 2 == 0;
            Ranges ranges;
            const int n = int(rng() % 6);
            for (int i = 0; i < n; ++i) {
                const uint8_t a = uint8_t(rng() % 128);
                const uint8_t b = uint8_t(rng() % 128);
                ranges.emplace_back(std::min(a, b), std::max(a, b));
            }
            // Parsing returns sorted, merged ranges, so the random list must be brought to the
            // same form before the two can be compared.
            mergeRanges(ranges);
            const QString text = rangesText(ranges, notes);
            // At most five ranges are drawn, needing up to 10 slots, so a capacity of 12 never
            // causes the failure. An empty draw prints "None", which must parse back to an empty
            // list.
            const RangeValueValidator v(12, 0, 127, notes);
            RangeValue out;
            bool over = false;
            ASSERT_TRUE(v.parse(text, &out, &over)) << text.toStdString();
            EXPECT_EQ(out.ranges(), ranges) << text.toStdString();
        }
    }
}

TEST_F(RangeTexts, MergeJoinsTouchingRangesOnly) {
    // 1-3 and 4-5 touch because 4 follows 3, so they join; 5 and 7 leave 6 out and stay apart.
    // Overlaps and duplicates collapse too.
    Ranges r = {{10, 12}, {1, 3}, {4, 5}, {7, 8}, {12, 20}, {7, 8}};
    mergeRanges(r);
    EXPECT_EQ(r, (Ranges{{1, 5}, {7, 8}, {10, 20}}));
    // The top of the byte range is the edge case: 255 + 1 cut to eight bits would be 0, which must
    // not link 255 with the range at 0.
    Ranges edge = {{0, 0}, {255, 255}, {254, 254}};
    mergeRanges(edge);
    EXPECT_EQ(edge, (Ranges{{0, 0}, {254, 255}}));
}

TEST_F(RangeTexts, TransformFieldNamesByMessageType) {
    struct Case {
        int index;
        int type;
        const char* name;
    } cases[] = {
        {0, 14, "Arg 1"},      {1, 0, "Arg 2"},        {2, 9, "Ch. Arg"},        {3, 7, "Pitch Bend LSB"},
        {3, 5, "Note Number"}, {3, 3, "CC Number"},    {3, 4, "Program Number"}, {3, 12, "Song"},
        {3, 14, "N/A"},        {4, 2, "Velocity"},     {4, 3, "Value"},          {4, 11, "Song Pos MSB"},
        {4, 6, "N/A"},         {5, 7, "Incoming Ch."}, {5, 14, "N/A"},           {6, 0, "N/A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transformFieldName(c.index, c.type), QString::fromUtf8(c.name)) << c.index << "/" << c.type;
    EXPECT_EQ(transformFieldNames(6, 3),
              (QStringList{"Arg 1", "Arg 2", "Ch. Arg", "CC Number", "Value", "Incoming Ch."}));
}

}  // namespace
