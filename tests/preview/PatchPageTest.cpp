// The page of a shared patch: every text from the service is escaped, quotes
// included, so nothing leaves the attribute or element it is placed in.

#include <gtest/gtest.h>

#include "preview/PatchPage.h"

TEST(PatchPage, EscapesEveryPlacedTextForAttributes) {
    loomhall::PatchExtended patch;
    patch.link = "https://x.test/p?a=1&b=\"><script>alert(1)</script>";
    patch.author.name = "Ann \"Q\" <B>";
    patch.tags.push_back({1, "t", "Dub & <Bass>"});
    patch.categories.push_back({2, "c", "Keys"});
    patch.content = "line one %1 & <two>\n   \nline \"three\"";
    patch.download_count = 42;
    patch.license = {3, "cc", "CC-BY \"4\""};
    patch.updated_at = 1700000000;
    const QString html = patchPageHtml(patch, 1700000000 + 3600);
    EXPECT_TRUE(html.startsWith(QStringLiteral("\n<html>\n\t<head>\n")));
    EXPECT_TRUE(
        html.contains(QStringLiteral("href=\"https://x.test/p?a=1&amp;b=&quot;&gt;&lt;script&gt;alert(1)&lt;/"
                                     "script&gt;\">View on Loomhall \u2197")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(html.contains(QStringLiteral("author:</span> ann &quot;q&quot; &lt;b&gt;,")));
    EXPECT_TRUE(html.contains(QStringLiteral("tags:</span> keys dub &amp; &lt;bass&gt;,")));
    EXPECT_TRUE(html.contains(QStringLiteral("downloads:</span> 42,</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("license:</span> cc-by &quot;4&quot;</span>")));
    // Blank lines are dropped; a "%1" in the content is not substituted again.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<div class=\"patch-description\"><p>line one %1 &amp; &lt;two&gt;</p><p>line &quot;three&quot;</p></div>")));
}

TEST(PatchPage, WithoutALicenseNothingFollowsTheDownloads) {
    loomhall::PatchExtended patch;
    patch.download_count = 1;
    const QString html = patchPageHtml(patch, 0);
    EXPECT_TRUE(html.contains(QStringLiteral("downloads:</span> 1</span>\n\t\t\t\n\t\t</div>")));
    EXPECT_FALSE(html.contains(QStringLiteral("license")));
}
