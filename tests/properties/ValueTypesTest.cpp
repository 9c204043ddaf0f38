// Parameter value types in QVariants: what a cast gives for each type when the
// variant holds it, holds something else or nothing; comparison by value; the
// bound order of integers and reals; the text converters.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include <QVariant>

#include <string>

#include "properties/ParamValues.h"

namespace {

// Pins down how the parameter value types behave inside a QVariant, which is how rows and editors
// exchange them. The fixture registers the types and the integer text converter before each test.
// The tests then go through casts from matching, foreign and empty variants, the ordering of
// swapped bounds, comparison, text conversion, type ids and combo building. Code that casts
// without checking the held type relies on the fallbacks fixed here.
class ValueTypes : public ::testing::Test {
protected:
    // Runs before every test, so registering again in the same process must do no harm. A custom
    // type has no text form in a QVariant until a converter is registered.
    void SetUp() override {
        registerParamValueTypes();
        registerIntegerValueConverter();
    }
};

TEST_F(ValueTypes, CastsOfEmptyAndForeignVariantsGiveTheFallbacks) {
    // Three ways to miss: nothing held, a built-in type, and another registered parameter type.
    for (const QVariant& v : {QVariant(), QVariant(QStringLiteral("text")), QVariant::fromValue(PortValue{3})}) {
        // An invalid variant has no type name, and a null pointer must not reach the trace.
        SCOPED_TRACE(v.typeName() ? v.typeName() : "empty");
        const BoolValue b = v.value<BoolValue>();
        EXPECT_FALSE(b.value);
        // The fallback still carries usable texts, so a caller may show a bool without testing
        // them for null. A button's text, by contrast, is null.
        EXPECT_STREQ(b.trueText, "Yes");
        EXPECT_STREQ(b.falseText, "No");
        EXPECT_EQ(v.value<ButtonValue>().text, nullptr);
        const ComboValue c = v.value<ComboValue>();
        EXPECT_TRUE(c.items.isEmpty());
        EXPECT_EQ(c.index, 0);
        EXPECT_TRUE(c.disabled.empty());
        EXPECT_EQ(v.value<IntegerValue>(), (IntegerValue{0, 0, 0}));
        const NoteValue n = v.value<NoteValue>();
        EXPECT_EQ(n, (NoteValue{0, 0, 0, 1, -1}));
        // The PortValue variant does hold this type and would give 3, so the fallback is checked
        // only for the other two.
        if (v.userType() != qMetaTypeId<PortValue>()) {
            EXPECT_EQ(v.value<PortValue>().port, 0);
        }
        const RangeValue r = v.value<RangeValue>();
        EXPECT_EQ(r.capacity, 0);
        EXPECT_TRUE(r.list.empty());
        const RealValue real = v.value<RealValue>();
        EXPECT_EQ(real.value, 0);
        EXPECT_EQ(real.min, 0);
        EXPECT_EQ(real.max, 0);
        // The one number here that doesn't fall back to 0.
        EXPECT_EQ(real.decimals, 1);
    }
}

TEST_F(ValueTypes, StoredValuesComeBackWhole) {
    const RangeValue range(9, 0, 127, true, {{1, 5}, {7, 7}});
    EXPECT_EQ(rangeVariant(range).value<RangeValue>(), range);
    EXPECT_EQ(comboVariant({"a", "b"}, 1, {0}).value<ComboValue>(), (ComboValue{{"a", "b"}, 1, {0}}));
    EXPECT_EQ(noteVariant(61, 0, 127, 1, 3).value<NoteValue>(), (NoteValue{61, 0, 127, 1, 3}));
    EXPECT_EQ(portVariant(12).value<PortValue>().port, 12);
    EXPECT_STREQ(buttonVariant("Tap...").value<ButtonValue>().text, "Tap...");
    EXPECT_EQ(realVariant(2.5, 0.1, 22000, 1, 6).value<RealValue>(), (RealValue{2.5, 0.1, 22000, 1, 6}));
}

TEST_F(ValueTypes, BoundsComeOutOfAVariantInOrder) {
    // Stored as (5, 10, 0) behind the constructor's back.
    const IntegerValue i = QVariant::fromValue(IntegerValue{5, 10, 0}).value<IntegerValue>();
    // The cast swaps the bounds 10 and 0 and leaves the value 5 alone.
    EXPECT_EQ(i, (IntegerValue{5, 0, 10}));
    const RealValue r = QVariant::fromValue(RealValue{1.5, 8, -2, 0.5, 2}).value<RealValue>();
    EXPECT_EQ(r.min, -2);
    EXPECT_EQ(r.max, 8);
    // The constructor orders the bounds and limits the value into them.
    EXPECT_EQ(integerVariant(50, 10, -10).value<IntegerValue>(), (IntegerValue{10, -10, 10}));
}

TEST_F(ValueTypes, VariantsCompareByFieldsNotBytes) {
    // Equal texts at different addresses are equal values.
    std::string yes = "Yes";
    std::string no = "No";
    // The strings live in separate buffers, so a comparison of the char pointers would fail here.
    EXPECT_EQ(boolVariant(true), boolVariant(true, yes.c_str(), no.c_str()));
    EXPECT_NE(boolVariant(true), boolVariant(false));
    EXPECT_NE(boolVariant(true, "On", "Off"), boolVariant(true));
    EXPECT_EQ(comboVariant({"x", "y"}, 1), comboVariant({"x", "y"}, 1));
    // The list of disabled entries is part of the value, even when items and index agree.
    EXPECT_NE(comboVariant({"x", "y"}, 1), comboVariant({"x", "y"}, 1, {1}));
    EXPECT_EQ(rangeVariant(RangeValue(2, 0, 9, false, {{1, 2}})), rangeVariant(RangeValue(2, 0, 9, false, {{1, 2}})));
    EXPECT_NE(rangeVariant(RangeValue(2, 0, 9, false, {{1, 2}})), rangeVariant(RangeValue(2, 0, 9, false, {{1, 3}})));
    EXPECT_EQ(noteVariant(60, 0, 127, 1), noteVariant(60, 0, 127, 1));
    // Leaving out the last argument is not the same as passing 0.
    EXPECT_NE(noteVariant(60, 0, 127, 1), noteVariant(60, 0, 127, 1, 0));
    // Equal numbers with different bounds are different values.
    EXPECT_NE(integerVariant(1, 0, 5), integerVariant(1, 0, 6));
}

TEST_F(ValueTypes, ValuesConvertToText) {
    EXPECT_EQ(integerVariant(-3, -10, 10).toString(), QStringLiteral("-3"));
    // The style is global and stays set after this test, so a test that reads note texts has to
    // choose its own.
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    EXPECT_EQ(noteVariant(60, 0, 127, 1).toString(), QStringLiteral("C4"));
}

TEST_F(ValueTypes, RegistrationAnswersTheSameIdsUnderTheTypeNames) {
    // SetUp has already registered the types, so these calls are repeats and must return the
    // existing id, the one found by name.
    EXPECT_EQ(registerBoolValue(), QMetaType::type("BoolValue"));
    EXPECT_EQ(registerButtonValue(), QMetaType::type("ButtonValue"));
    EXPECT_EQ(registerComboValue(), QMetaType::type("ComboValue"));
    EXPECT_EQ(registerIntegerValue(), QMetaType::type("IntegerValue"));
    EXPECT_EQ(registerNoteValue(), QMetaType::type("NoteValue"));
    EXPECT_EQ(registerPortValue(), QMetaType::type("PortValue"));
    EXPECT_EQ(registerRangeValue(), QMetaType::type("RangeValue"));
    EXPECT_EQ(registerRealValue(), QMetaType::type("RealValue"));
}

TEST_F(ValueTypes, ComboFromListTakesTheFirstNamesAndANormalisedIndex) {
    const QStringList names = {"A", "B", "C"};
    EXPECT_EQ(comboFromList(names, 2, 1), (ComboValue{{"A", "B"}, 1, {}}));
    // Negative indices all become -1, meaning no choice.
    EXPECT_EQ(comboFromList(names, 2, -5).index, -1);
    // Asking for more names than the list has pads it with empty strings, so the index of an entry
    // still matches its number.
    EXPECT_EQ(comboFromList(names, 4, 0).items, (QStringList{"A", "B", "C", QString()}));
}

}  // namespace
