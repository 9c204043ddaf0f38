// The compact text form of microtuning values, as the data file stores them.

#include <gtest/gtest.h>

#include <vector>

#include "ports/text/MicrotuningText.h"

namespace {

TEST(MicrotuningText, WritesTheCountThenSixDecimalsALine) {
    EXPECT_EQ(microtuningToString({0.0f, 100.0f, 701.955f}), "3\n0.000000\n100.000000\n701.955017\n");
    EXPECT_EQ(microtuningToString({}), "0\n");
    EXPECT_EQ(microtuningToString({-12.5f}), "1\n-12.500000\n");
}

TEST(MicrotuningText, ReadsExactlyTheAnnouncedValues) {
    struct Case {
        const char* text;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"2\n100\n200", {100.0f, 200.0f}},
        {"2\n\n100\n\n200\n\n", {100.0f, 200.0f}},  // empty lines do not count
        {"1\n-3.5\n", {-3.5f}},
        {"2\n100", {}},         // too few
        {"1\n100\n200\n", {}},  // too many
        {"0\n", {}},            // a count of 0 reads as nothing, like a fault
        {"", {}},
        {"x\n1\n", {}},
        {"-1\n1\n", {}},
        {"2\n1\nabc\n", {}},
        {"4294967295\n1\n", {}},  // an absurd count reserves nothing and fails
        {"2\n1\ninf\n", {}},      // values that are not finite
        {"1\nnan\n", {}},
        {"1\n1e60\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(microtuningFromString(c.text), c.values) << c.text;
}

TEST(MicrotuningText, WrittenValuesReadBack) {
    const std::vector<float> values = {0.0f, 111.731f, 701.955f, 1200.0f, -50.25f};
    EXPECT_EQ(microtuningFromString(microtuningToString(values)), values);
}

}  // namespace
