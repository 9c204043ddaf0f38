// Scale remap presets: lookups by pattern and by name, the list order and the
// scale name of a record.

#include <gtest/gtest.h>

#include "properties/QtPrinters.h"

#include <set>

#include "engine/DefaultPipes.h"
#include "properties/ScalePresets.h"

namespace {

TEST(ScalePresets, EveryPresetHasItsOwnPattern) {
    // A set and the two lookup maps keep one entry per key, so a repeated pattern or name would
    // make a size fall short of the preset count. The loop also unpacks each key to prove that no
    // degree is lost in packing.
    std::set<uint64_t> keys;
    for (const ScalePreset& p : scalePresets) {
        keys.insert(scalePatternKey(p.degrees));
        EXPECT_EQ(scalePresetName(p.degrees), QString::fromLatin1(p.name));
        uint8_t back[12];
        scalePatternDegrees(scalePatternKey(p.degrees), back);
        EXPECT_TRUE(std::equal(back, back + 12, p.degrees)) << p.name;
    }
    EXPECT_EQ(keys.size(), size_t(SCALE_PRESET_COUNT));
    EXPECT_EQ(scalePresetByPattern().size(), size_t(SCALE_PRESET_COUNT));
    EXPECT_EQ(scalePresetByName().size(), size_t(SCALE_PRESET_COUNT));
}

TEST(ScalePresets, PatternKeyPacksFourBitsPerDegree) {
    // The first degree takes the lowest four bits and the twelfth is shifted by 11 * 4 = 44, so a
    // pattern fills 48 bits and each degree must be at most 15.
    const uint8_t degrees[12] = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15};
    EXPECT_EQ(scalePatternKey(degrees), 0x1ull | 0x2ull << 4 | 0xFull << 44);
}

TEST(ScalePresets, NamesAndCustom) {
    const uint8_t major[12] = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11};
    EXPECT_EQ(scalePresetName(major), QStringLiteral("Major"));
    uint8_t changed[12];
    std::copy(major, major + 12, changed);
    changed[1] = 1;
    EXPECT_EQ(scalePresetName(changed), QStringLiteral("Custom"));
    // Null degrees yield the chromatic scale here.
    EXPECT_EQ(scaleRemapScaleName(engine::makeScaleRemapPipe(0, nullptr)), QStringLiteral("Chromatic"));
    // The base plays no part in the name: a Major pattern on base 4 is still "Major".
    EXPECT_EQ(scaleRemapScaleName(engine::makeScaleRemapPipe(4, major)), QStringLiteral("Major"));
    EXPECT_EQ(scaleRemapScaleName(engine::makeScaleRemapPipe(0, changed)), QStringLiteral("Custom"));
}

TEST(ScalePresets, ListIsInTextOrder) {
    const QStringList names = scalePresetNames();
    ASSERT_EQ(names.size(), SCALE_PRESET_COUNT);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"Akebono Pentatonic", "Algerian", "Arabian"}));
    // Two names from position 34 on make 36 in all.
    EXPECT_EQ(names.mid(34), (QStringList{"Syrian", "Whole-Tone"}));
    // The strict comparison rules out equal names as well as wrong order.
    for (int i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);
    // The name table maps back to the patterns.
    for (const auto& [name, key] : scalePresetByName()) EXPECT_EQ(scalePresetByPattern().at(key), name);
}

}  // namespace
