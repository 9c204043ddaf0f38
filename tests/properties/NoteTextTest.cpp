// Note texts by display style and kind, reading them back, and the validator's
// states while the user types.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include "properties/NoteText.h"

namespace {

// Restores the application-wide style after each test.
class NoteTexts : public ::testing::Test {
protected:
    // The style belongs to the whole process and some tests change it. TearDown() runs even after
    // a failed ASSERT, so the saved style is put back in that case too.
    void SetUp() override { saved_ = NoteValue::globalDisplayStyle(); }
    void TearDown() override { NoteValue::setGlobalDisplayStyle(saved_); }

private:
    int saved_ = NoteValue::MIDDLE_C4;
};

struct TextCase {
    int value;
    // Kind 1 is a note with its octave. Kind 0 drops the octave: 14 % 12 = 2, shown as D or 2.
    // Kind 2 counts in steps of 13: 13 % 13 = 0 is I, and 25 % 13 = 12 is shown as 12 in the
    // number style.
    int kind;
    int style;
    const char* text;
};

TEST_F(NoteTexts, TextByStyleAndKind) {
    // Under MIDDLE_C4 the octave is value / 12 - 1, so 61 gives 5 - 1 = 4 and C#4. MIDDLE_C5 is
    // one octave higher, which makes 127 G10, and MIDDLE_C3 one lower, which makes 0 C-2. An
    // unknown style or kind gives an error text, not a failure.
    const TextCase cases[] = {
        {60, 1, NoteValue::MIDDLE_C4, "C4"},
        {60, 1, NoteValue::MIDDLE_C5, "C5"},
        {60, 1, NoteValue::MIDDLE_C3, "C3"},
        {60, 1, NoteValue::NOTE_NUMBER, "60"},
        {0, 1, NoteValue::MIDDLE_C3, "C-2"},
        {0, 1, NoteValue::MIDDLE_C4, "C-1"},
        {127, 1, NoteValue::MIDDLE_C5, "G10"},
        {61, 1, NoteValue::MIDDLE_C4, "C#4"},
        {14, 0, NoteValue::MIDDLE_C4, "D"},
        {14, 0, NoteValue::NOTE_NUMBER, "2"},
        {13, 2, NoteValue::MIDDLE_C4, "I"},
        {12, 2, NoteValue::MIDDLE_C3, "I^"},
        {25, 2, NoteValue::NOTE_NUMBER, "12"},
        {60, 1, 7, "Unknown display type!"},
        {60, 5, NoteValue::MIDDLE_C4, "Unknown display type!"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(NoteValue({c.value, 0, 127, c.kind, c.style}).toString(), QString::fromUtf8(c.text))
            << c.value << " kind " << c.kind << " style " << c.style;
    }
}

TEST_F(NoteTexts, OwnStyleMinusOneFollowsTheApplication) {
    // The value is const and still changes its text below: DEFAULT_STYLE is resolved at the time
    // of the call.
    const NoteValue v{60, 0, 127, 1, NoteValue::DEFAULT_STYLE};
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C3);
    EXPECT_EQ(v.effectiveDisplayStyle(), NoteValue::MIDDLE_C3);
    EXPECT_EQ(v.toString(), QStringLiteral("C3"));
    NoteValue::setGlobalDisplayStyle(NoteValue::NOTE_NUMBER);
    EXPECT_EQ(v.toString(), QStringLiteral("60"));
    // A style given to toString wins over the value's own.
    const NoteValue own{60, 0, 127, 1, NoteValue::MIDDLE_C5};
    EXPECT_EQ(own.toString(NoteValue::MIDDLE_C3), QStringLiteral("C3"));
    // DEFAULT_STYLE as an argument selects the application's style, NOTE_NUMBER by now, and not
    // the value's own. Only the call without an argument uses MIDDLE_C5.
    EXPECT_EQ(own.toString(NoteValue::DEFAULT_STYLE), QStringLiteral("60"));
    EXPECT_EQ(own.toString(), QStringLiteral("C5"));
}

struct ParseCase {
    const char* text;
    int min;
    int max;
    int style;
    bool ok;
    // Compared only when ok is true; in the failing cases the 0 is a filler.
    int value;
};

TEST_F(NoteTexts, ParseNumbersNamesAndNotesWithOctaves) {
    // A bare name gives its place in the octave, so G is 7. With an octave, C4 under MIDDLE_C3 is
    // (4 + 2) * 12 = 72, and G#10 under MIDDLE_C5 is 10 * 12 + 8 = 128, one above the range.
    const ParseCase cases[] = {
        {"60", 0, 127, NoteValue::MIDDLE_C4, true, 60},
        {"G", 0, 127, NoteValue::MIDDLE_C4, true, 7},
        {"g", 0, 127, NoteValue::MIDDLE_C4, true, 7},  // names are compared in upper case
        {"I^", 0, 127, NoteValue::MIDDLE_C4, true, 12},
        {"I^", 0, 11, NoteValue::MIDDLE_C4, false, 0},  // the name matches but is out of range
        {"C#4", 0, 127, NoteValue::MIDDLE_C4, true, 61},
        {"c#4", 0, 127, NoteValue::MIDDLE_C4, false, 0},  // fixup first
        {"C-1", 0, 127, NoteValue::MIDDLE_C4, true, 0},
        {"C-2", 0, 127, NoteValue::MIDDLE_C3, true, 0},
        {"C4", 0, 127, NoteValue::MIDDLE_C3, true, 72},
        {"C10", 0, 127, NoteValue::MIDDLE_C5, true, 120},  // the highest octave under middle C = C5
        {"G10", 0, 127, NoteValue::MIDDLE_C5, true, 127},
        {"G#10", 0, 127, NoteValue::MIDDLE_C5, false, 0},  // 128
        {"128", 0, 127, NoteValue::MIDDLE_C4, false, 0},
        {"H4", 0, 127, NoteValue::MIDDLE_C4, false, 0},
        {"C#-", 0, 127, NoteValue::MIDDLE_C4, false, 0},
        {"", 0, 127, NoteValue::MIDDLE_C4, false, 0},
    };
    for (const ParseCase& c : cases) {
        const NoteValueValidator v(NoteValue{0, c.min, c.max, 1, c.style});
        int out = -1;
        EXPECT_EQ(v.parse(QString::fromUtf8(c.text), &out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
}

TEST_F(NoteTexts, EveryTextReadsBackInEveryStyle) {
    for (int style = NoteValue::NOTE_NUMBER; style <= NoteValue::MIDDLE_C3; ++style) {
        for (int kind = 0; kind <= 2; ++kind) {
            // Texts of kind 0 repeat after 12 values and those of kind 2 after 13, so only 0 to 11
            // and 0 to 12 can be read back. A 14 of kind 0 would return as 2.
            const int max = kind == 1 ? 127 : (kind == 0 ? 11 : 12);
            const NoteValueValidator v(NoteValue{0, 0, max, kind, style});
            for (int n = 0; n <= max; ++n) {
                const QString text = NoteValue{n, 0, max, kind, style}.toString();
                int out = -1;
                ASSERT_TRUE(v.parse(text, &out)) << text.toStdString() << " style " << style;
                EXPECT_EQ(out, n) << text.toStdString() << " style " << style;
            }
        }
    }
}

TEST_F(NoteTexts, ValidateStatesAndFixup) {
    NoteValueValidator v(NoteValue{60, 0, 127, 1, NoteValue::MIDDLE_C4});
    // Intermediate covers texts that more typing or fixup() can still complete: C#- lacks its
    // octave, c#4 its upper case. Nothing added to C#-x makes it a note.
    struct Case {
        const char* text;
        QValidator::State state;
    } cases[] = {
        {"C4", QValidator::Acceptable}, {"C#-", QValidator::Intermediate}, {"c#4", QValidator::Intermediate},
        {"C#-x", QValidator::Invalid},  {"zzzz", QValidator::Invalid},     {"", QValidator::Intermediate},
    };
    for (const Case& c : cases) {
        QString t = QString::fromUtf8(c.text);
        int pos = 0;
        EXPECT_EQ(v.validate(t, pos), c.state) << c.text;
    }
    // fixup() also removes the blank inside the text. The result is in the form parse() expects:
    // (4 + 1) * 12 + 1 = 61.
    QString typed = QStringLiteral(" c# 4 ");
    v.fixup(typed);
    EXPECT_EQ(typed, QStringLiteral("C#4"));
    int out = 0;
    EXPECT_TRUE(v.parse(typed, &out));
    EXPECT_EQ(out, 61);
}

}  // namespace
