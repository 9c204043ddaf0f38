/*
 * Checks the long port labels, which are empty for a direction or port out of range, and the
 * arithmetic that turns table, direction and port into one index.
 */
#include <gtest/gtest.h>

#include "properties/PipeNameProvider.h"

namespace {

TEST(PortLongLabel, FactoryNameWithItsKind) {
    struct Case {
        int direction, port;
        const char* label;
    } const cases[] = {
        {0, 0, "FROM MIDI A"},
        {1, 3, "TO MIDI D"},
        {1, 5, "TO USB B"},
        {1, 7, "TO USB D"},
        {0, 8, "FROM VIRTUAL A"},
        {0, 15, "FROM VIRTUAL H"},
        {0, 16, ""},
        {2, 0, ""},
        {-1, 0, ""},
        {0, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(portLongLabel(c.direction, c.port), QString::fromLatin1(c.label)) << c.direction << "/" << c.port;
}

TEST(PortNameTable, FlatIndexIsDirectionTimesSixteenPlusPortAndTablesFollow) {
    port_names_t t;
    // Direction 1 and port 5 give 1 * 16 + 5 = 21, the index read below.
    t.at(1, 5) = QStringLiteral("SYNTH");
    EXPECT_EQ(t[21], QStringLiteral("SYNTH"));
    EXPECT_EQ(t[pnid(1, 5)], QStringLiteral("SYNTH"));
    port_names_t u = t;
    EXPECT_EQ(u, t);
    u[0] = QStringLiteral("X");
    EXPECT_NE(u, t);
    EXPECT_EQ(portNameIndex(0, 0, 0), 0);
    // A table spans 32 entries: 1 * 32 + 0 * 16 + 3 = 35, and the last index is 32 + 16 + 15 = 63.
    EXPECT_EQ(portNameIndex(1, 0, 3), 35);
    EXPECT_EQ(portNameIndex(1, 1, 15), PORT_NAME_COUNT - 1);
}

}  // namespace
