/*
 * Runs Markdown text through the renderer and looks for the expected HTML, first as a bare
 * fragment and then as a whole page with a fixed head and tail. A last entry replays the fuzz
 * targets as ordinary tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "fuzz/checks/support_core/AppSupportChecks.h"
#include "support/core/Markdown.h"
#include "tests/FuzzReplay.h"

namespace {

const QString kHead =
    QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"vli:///style\" /></head><body>");
const QString kTail = QStringLiteral("</body></html>");

TEST(Markdown, RendersAFragmentAndReplacesEarlierOutput) {
    std::string out = "left over";
    ASSERT_TRUE(renderMarkdown(out, "# Title\n\n*em* and **strong**\n"));
    EXPECT_NE(out.find("<h1>Title</h1>"), std::string::npos) << out;
    EXPECT_NE(out.find("<em>em</em>"), std::string::npos);
    EXPECT_NE(out.find("<strong>strong</strong>"), std::string::npos);
    EXPECT_EQ(out.find("left over"), std::string::npos);
}

TEST(Markdown, TextLongerThanOneReadChunkComesBackWhole) {
    std::string in;
    // Produces 52,890 characters, from "word0 " to "word5999 ".
    for (int i = 0; i < 6000; ++i) in += "word" + std::to_string(i) + " ";
    std::string out;
    ASSERT_TRUE(renderMarkdown(out, in));
    EXPECT_GT(out.size(), 16383u * 2);
    // The space keeps this from matching a longer number; the last word is sought without one,
    // since Markdown strips spaces at a paragraph's end.
    EXPECT_NE(out.find("word0 "), std::string::npos);
    EXPECT_NE(out.find("word5999"), std::string::npos);
}

TEST(Markdown, PageWrapsTheFragment) {
    const QString empty = markdownToHtmlPage(QString());
    EXPECT_TRUE(empty.startsWith(kHead));
    EXPECT_TRUE(empty.endsWith(kTail));
    // Leaves room for one character between head and tail, such as a line break.
    EXPECT_LE(empty.size(), kHead.size() + kTail.size() + 1);  // an empty body

    // The umlauts and ß take two bytes each in UTF-8, so a wrong conversion on the way in or out
    // would garble them.
    const QString page = markdownToHtmlPage(QStringLiteral("Grüße *aus* Köln"));
    EXPECT_TRUE(page.contains(QStringLiteral("Grüße <em>aus</em> Köln"))) << page.toStdString();
}

VELMORA_FUZZ_REPLAY(MarkdownFuzzReplay, fuzzcheck::appSupportTargets());

}  // namespace
