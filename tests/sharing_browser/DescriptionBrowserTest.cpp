// The description view: its "vli:" resources, how lists and pictures show,
// and which links leave the editor.

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "sharing/browser/LHDescriptionBrowser.h"
#include "support/core/Markdown.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"

namespace {

QImage testPicture() {
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QPainter p(&image);
    p.fillRect(20, 20, 80, 40, QColor(40, 40, 200));
    return image;
}

// Shows a page of one link and clicks it.
void clickLink(LHDescriptionBrowser& view, const QString& href) {
    view.setHtml(QStringLiteral("<p><a href=\"%1\">LINKLINKLINK</a></p>").arg(href));
    // Lets pending show and layout events run first, as the cursor rectangle below is only useful
    // once the text has its final place.
    QCoreApplication::processEvents();
    QTextCursor cursor(view.document());
    // Position 3 lies between the third and fourth letters of the twelve-letter link text, so the
    // centre of the cursor's rectangle falls inside the link and not on its edge.
    cursor.setPosition(3);
    const QPoint at = view.cursorRect(cursor).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(LHDescriptionBrowser, ServesItsStyleSheetsAndPicture) {
    LHDescriptionBrowser view;
    const QString sheet =
        view.loadResource(QTextDocument::StyleSheetResource, QUrl("vli:///style_with_lists")).toString();
    // The exact length pins the whole sheet, while the three checks below show which part changed
    // when it differs. An intended edit of the sheet has to update this number too.
    EXPECT_EQ(sheet.size(), 389);
    EXPECT_TRUE(sheet.startsWith(QStringLiteral("\nbody {background-color: #fff;")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("h1, h2 {\n\tfont-size: x-large;\n")));
    EXPECT_TRUE(sheet.endsWith(QStringLiteral(".patch-meta span {\n\tcolor: #555555;\n}\n")));
    EXPECT_EQ(view.loadResource(QTextDocument::StyleSheetResource, QUrl("vli:///style")).toString(),
              sheet + QStringLiteral("ul { list-style-type: none; }"));

    // Before a picture is given the page's picture is null; after, it is that picture.
    const QVariant none = view.loadResource(QTextDocument::ImageResource, QUrl("vli:///image"));
    // An invalid variant would also yield a null QImage, so the type is checked apart from the
    // null picture.
    EXPECT_TRUE(none.canConvert<QImage>());
    EXPECT_TRUE(none.value<QImage>().isNull());
    view.setImage(testPicture());
    EXPECT_EQ(view.loadResource(QTextDocument::ImageResource, QUrl("vli:///image")).value<QImage>(), testPicture());

    // Only the exact addresses are the view's own.
    for (const char* other : {"vli://style", "vli:///style/", "VLI:///style2", "vli:///images"}) {
        SCOPED_TRACE(other);
        EXPECT_NE(view.loadResource(QTextDocument::StyleSheetResource, QUrl(other)).toString(), sheet);
    }
}

TEST(LHDescriptionBrowser, ListsAndPicturesAsThePageAsks) {
    LHDescriptionBrowser view;
    view.resize(520, 420);
    view.setImage(testPicture());
    const QString markdown = QStringLiteral(
        "## Velvet arpeggio\n\nA patch with a picture:\n\n![picture](vli:///image)\n\n"
        "* Transposes input 1\n* Sends on channel 2\n* Holds the sustain pedal\n\nSee <https://example.org/velvet>.");
    view.setHtml(markdownToHtmlPage(markdown));
    view.show();
    QCoreApplication::processEvents();

    // Walks the blocks from the top and gives the list of the first block that belongs to one, or
    // null if the page has none. It reads the current document, so it must be called again after
    // each setHtml; a list found earlier belongs to the replaced content.
    auto firstList = [&]() -> QTextList* {
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            if (b.textList()) return b.textList();
        return nullptr;
    };
    QTextList* list = firstList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->format().style(), QTextListFormat::ListStyleUndefined);  // no bullets
    // The picture is on screen.
    const QImage shot = view.grab().toImage();
    // Saved before the pixels are checked, so the screenshot exists even when the picture is not
    // found.
    shot.save(browsertest::screenshotPath("description-picture-list"));
    bool pictureShown = false;
    // Looks for the exact blue of the picture's inner rectangle, which the page's own text and
    // background are not expected to contain. Both loops end at the first match.
    for (int y = 0; y < shot.height() && !pictureShown; ++y)
        for (int x = 0; x < shot.width() && !pictureShown; ++x)
            pictureShown = shot.pixelColor(x, y) == QColor(40, 40, 200);
    EXPECT_TRUE(pictureShown);

    // The news changelog's sheet keeps the bullets.
    view.setHtml(
        QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"vli:///style_with_lists\" />"
                       "</head><body><ul><li>one</li><li>two</li></ul></body></html>"));
    list = firstList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->format().style(), QTextListFormat::ListDisc);
}

TEST(LHDescriptionBrowser, OnlyWebLinksLeaveTheEditor) {
    testsupport::BrowserStandIn browser(true);
    LHDescriptionBrowser view;
    view.resize(400, 200);
    view.show();
    // "https:relative" has a web scheme but names no host, and "#further-down" has no scheme at
    // all; neither may open a browser. A scheme check alone would let the first one through.
    const struct {
        const char* href;
        bool opens;
    } cases[] = {
        {"https://example.org/patch", true}, {"http://example.org/", true}, {"file:///etc/passwd", false},
        {"ftp://example.org/x", false},      {"vli:///image", false},       {"mailto:someone@example.org", false},
        {"javascript:alert(1)", false},      {"https:relative", false},     {"#further-down", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        // Emptied for each case, so the count below belongs to this click alone.
        browser.opened.clear();
        const QUrl before = view.source();
        clickLink(view, QString::fromLatin1(c.href));
        EXPECT_EQ(browser.opened.size(), c.opens ? 1u : 0u);
        // A failed EXPECT does not end the test, so front() is guarded against an empty list.
        if (c.opens && !browser.opened.empty()) {
            EXPECT_EQ(browser.opened.front(), QUrl(QString::fromLatin1(c.href)));
        }
        // The view never goes anywhere itself.
        EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("LINKLINKLINK")));
        EXPECT_EQ(view.source(), before);
    }
}

// Where no browser can be started, the address of the link is told through
// the prompt the view finds when the link is clicked.
TEST(LHDescriptionBrowser, AWebLinkNoBrowserTakesIsToldThroughThePrompt) {
    testsupport::BrowserStandIn noBrowser(false);
    RecordingPrompt prompt;
    // The lambda captures this pointer by reference, so changing it later changes what the view
    // finds at its next click. Null stands for a window that has no prompt yet.
    IPrompt* given = nullptr;
    LHDescriptionBrowser view;
    view.setPrompt([&given] { return given; });
    view.resize(400, 200);
    view.show();
    const QUrl url(QStringLiteral("https://example.org/patch"));
    clickLink(view, url.toString());
    EXPECT_EQ(noBrowser.opened, std::vector<QUrl>{url}) << "with no prompt yet, nobody is told";
    given = &prompt;
    // The answer is prepared before the click, because the box is expected to have been shown and
    // answered by the time clickLink returns.
    prompt.press(QStringLiteral("OK"));
    clickLink(view, url.toString());
    EXPECT_TRUE(prompt.done());
    // Stops the test here if there is no box, since the lines below index the first one.
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].parent, &view);
    EXPECT_TRUE(prompt.boxes()[0].box.text.contains(url.toString()));
    // Two clicks make two attempts: the first failure does not keep the view from trying the
    // browser again.
    EXPECT_EQ(noBrowser.opened.size(), 2u);
    testsupport::screenshot(&view, QStringLiteral("description-link-without-browser"));
}
