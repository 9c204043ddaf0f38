/*
 * Checks fixed input and output pairs for three small groups of helpers: help page addresses,
 * device version numbers and texts, and platform names. The help functions share a directory set
 * once at the start of their test, and every address is built from it. The other helpers are
 * called directly with values, without any setup.
 */
#include <gtest/gtest.h>

#include "support/core/DeviceVersion.h"
#include "support/core/Platform.h"
#include "support/widgets/Help.h"

namespace {

TEST(HelpPages, TopicsMapToLocalFilesWithOneLeadingSlash) {
    setHelpDirectory(QStringLiteral("/opt/velmora/doc"));
    const struct {
        int topic;
        const char* page;
    } cases[] = {{1, "insert-preview"}, {2, "inserting-from-loomhall"},
                 {3, "midi-monitor"},   {4, "port-naming"},
                 {5, "midi-mappings"},  {0, "index"},
                 {6, "index"},          {-1, "index"}};
    // Topics outside 1 to 5, here 0, 6 and -1, fall back to the index page.
    for (const auto& c : cases) {
        const QUrl url = helpPageUrl(c.topic);
        EXPECT_TRUE(url.isLocalFile()) << c.topic;
        EXPECT_EQ(url.toLocalFile(), QStringLiteral("/opt/velmora/doc/%1.html").arg(c.page)) << c.topic;
        // The full text also pins the slashes: three after "file:", with the directory's own
        // leading slash not doubled.
        EXPECT_EQ(url.toString(), QStringLiteral("file:///opt/velmora/doc/%1.html").arg(c.page)) << c.topic;
    }
    EXPECT_EQ(helpFileUrl(QStringLiteral("quick-links")).toLocalFile(),
              QStringLiteral("/opt/velmora/doc/quick-links.html"));
    // A pipe's page by its name; a pipe without one gets the quick links.
    EXPECT_EQ(pipeHelpUrl(QStringLiteral("arpeggiator")).toString(),
              QStringLiteral("file:///opt/velmora/doc/arpeggiator.html"));
    EXPECT_EQ(pipeHelpUrl(QString()).toString(), QStringLiteral("file:///opt/velmora/doc/quick-links.html"));
}

TEST(DeviceVersions, WordsAndTexts) {
    // The low three bytes 03 01 02 come out as 01 02 03: the highest of them moves to the bottom
    // and the other two move up.
    EXPECT_EQ(toVersionTriplet(0x00030102u), 0x00010203u);
    // Bit 31 arrives as bit 24.
    EXPECT_EQ(toVersionTriplet(0x80000000u), 0x01000000u);
    EXPECT_EQ(toVersionTriplet(0xFF000000u), 0x01000000u);  // unused bits never leak in
    EXPECT_EQ(toVersionTriplet(0x00101001u), 0x00100110u);

    // The second number is written as two lowercase hex digits, so 10 gives "0a"; the first stays
    // decimal, as 12 shows.
    EXPECT_EQ(hardwareVersionText(2, 5), QStringLiteral("2.05"));
    EXPECT_EQ(hardwareVersionText(1, 10), QStringLiteral("1.0a"));
    EXPECT_EQ(hardwareVersionText(12, 255), QStringLiteral("12.ff"));
}

TEST(PlatformTexts, NameTheMachineItRunsOn) {
    EXPECT_EQ(platformName(), QStringLiteral("Linux"));
    EXPECT_TRUE(platformDownloadName() == QStringLiteral("Linux x64") ||
                platformDownloadName() == QStringLiteral("Linux ARM"));
}

}  // namespace
