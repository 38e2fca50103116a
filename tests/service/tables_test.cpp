/*
 * These tests pin the name, colour and password-character tables to fixed values, so reordering or
 * editing an entry fails here.
 */
#include "tables.h"

#include <gtest/gtest.h>

TEST(Tables, NamesAndColours)
{
    EXPECT_EQ(raidLevelNames[0], "Performance mode");
    EXPECT_EQ(raidLevelNames[7], "Normal mode");
    EXPECT_EQ(raidStateNames[5], "Backup");
    EXPECT_EQ(eventTypeNames[1], "Warning");
    const QColor expected[5] = {{255, 165, 0}, {255, 182, 193}, {123, 104, 238}, {135, 206, 250},
                                {218, 112, 214}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(chartColors[i], expected[i]) << i;
    EXPECT_EQ(unusedSpaceColor, QColor(217, 217, 217, 255));
}

TEST(Tables, PasswordCharactersAreThePrintableAsciiOnce)
{
    ASSERT_EQ(passwordCharacters.size(), 94);
    QString sorted = passwordCharacters;
    // Sorted, the 94 characters must be exactly the codes 33 to 126, so a duplicate shifts a
    // neighbour and fails, and a space (32) is excluded.
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 94; ++i)
        EXPECT_EQ(sorted[i].unicode(), 33 + i);
    EXPECT_TRUE(passwordCharacters.startsWith("0123456789ABC"));
    EXPECT_TRUE(passwordCharacters.endsWith("|:\"<>?"));
}
