// The news window in its real widget: offers per situation, the filters, the
// message mode, and the "wn_closed" record on every way of closing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include "NewsRig.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/ClickLink.h"
#include "tests/support/RecordingPrompt.h"

using namespace news_rig;

namespace {

class WhatsNewWindow : public ::testing::Test {
protected:
    // The geometry test relies on this: it expects the default placement, which a stored geometry
    // would replace.
    void SetUp() override { useFreshSettings(); }

    // The body text comes without its opening brace, which is added here. Parse() copies the
    // strings into the document's own allocator, so the document may outlive the temporary text. A
    // rapidjson document can be moved but not copied, hence the return by value.
    rapidjson::Document document(const char* entries) {
        NewsShape shape;
        shape.entries = entries;
        const std::string text = newsBody(shape);
        rapidjson::Document doc;
        doc.Parse(("{" + text).c_str());
        return doc;
    }
    // The entries are left empty here, so what comes from this header cannot depend on the entries
    // a test gives to document().
    static news_latest_t latest() {
        NewsShape shape;
        shape.entries = "{}";
        rapidjson::Document doc;
        doc.Parse(("{" + newsBody(shape)).c_str());
        return readNewsLatest(doc);
    }
    // Plain text drops the markup and the link targets, so an address behind a link has to be
    // looked for in changelogHtml() instead.
    static QString shownText(const WhatsNewDialog& dialog) { return dialog.form().browser->toPlainText(); }
    static bool clickLink(const WhatsNewDialog& dialog, const QString& href) {
        return testsupport::clickLink(*dialog.form().browser, href);
    }

    // A test that opens several windows hands the same log to each, so their records follow one
    // another in the order of opening and closing.
    EventLog log;
};

}  // namespace

TEST_F(WhatsNewWindow, OffersFollowTheChangelogAndTheDevice) {
    const struct {
        const char* name;
        const char* entries;
        // An empty string stands for no connected device.
        const char* deviceFirmware;
        int scenario;
        bool required;
        const char* title;
        const char* action;  // empty: no offer
        // Only a part of the label's text, so the rest of the wording may change without breaking
        // the row.
        const char* infoPart;
        // The window's result after the click: 4 for the editor offer, 5 for the firmware offer, 0
        // when OK closes a window without an offer.
        int result;
        // False only in the row with the required firmware update.
        bool editorBoxChecked;
    } cases[] = {
        {"editor newer, no device", kEntriesWithNewerEditor, "", WNS_EDITOR_UPDATE, false, "Editor Update Available",
         "&Download Latest Editor", "<b>New Editor version 1.17.0 is available!</b> (Current version is 1.16.2).", 4,
         true},
        {"editor and firmware newer", kEntriesWithNewerEditor, "1.16.2", WNS_EDITOR_UPDATE, false,
         "Editor Update Required First", "&Download Latest Editor",
         "<b>New Firmware version 1.16.4 is available too!</b> (Current version is 1.16.2).", 4, true},
        {"firmware newer", kEntriesFirmwareOnly, "1.16.2", WNS_FIRMWARE_UPDATE, false, "Firmware Update Available",
         "Up&date Firmware", "<b>New Firmware version 1.16.4 is available!</b> (Current version is 1.16.2).", 5, true},
        {"firmware required", kEntriesFirmwareOnly, "1.16.2", WNS_FIRMWARE_UPDATE, true, "Firmware Update Required!",
         "Up&date Firmware", " <b>It is a required update!</b> (Current version is 1.16.2)", 5, false},
        {"nothing newer", kEntriesFirmwareOnly, "1.16.4", WNS_MENU, false, "What's New?", "", "", 0, true},
        // Without a device no firmware section can be newer.
        {"firmware newer but no device", kEntriesFirmwareOnly, "", WNS_STARTUP, false, "What's New?", "", "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rapidjson::Document doc = document(c.entries);
        // A new window per row, so no state of the boxes or buttons carries over from the row
        // before.
        WhatsNewDialog dialog(nullptr, log.service());
        dialog.buildChangelog(doc, latest(), false, QString::fromLatin1(c.deviceFirmware), c.scenario, c.required);
        dialog.show();
        // isVisible() of a child is true only when its window is shown too, so the visibility
        // checks below would fail for the wrong reason without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const auto& f = dialog.form();
        EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(f.cbEditor->isChecked(), c.editorBoxChecked);
        // The expected action text decides the whole row: with one, the button and the info label
        // show and the other button reads Cancel; without one, both are hidden and that button
        // reads OK.
        const bool offer = c.action[0] != '\0';
        EXPECT_EQ(f.btnAction->isVisible(), offer);
        EXPECT_EQ(f.infoLabel->isVisible(), offer);
        EXPECT_EQ(f.btnOk->text(), offer ? QStringLiteral("&Cancel") : QStringLiteral("OK"));
        if (offer) {
            EXPECT_EQ(f.btnAction->text(), QString::fromLatin1(c.action));
            EXPECT_TRUE(f.infoLabel->text().contains(QString::fromLatin1(c.infoPart)))
                << f.infoLabel->text().toStdString();
            // An offer is accepted and any other window is dismissed with OK, so each row ends
            // with the window closed and its own result set.
            QTest::mouseClick(f.btnAction, Qt::LeftButton);
        } else {
            QTest::mouseClick(f.btnOk, Qt::LeftButton);
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
    }

    // One "wn_shown" and one "wn_closed" per window; the shown record tells what was offered.
    const auto events = log.events();
    // Six rows give twelve records. This must be an ASSERT, because the loop below indexes the
    // list by 2 * i and 2 * i + 1.
    ASSERT_EQ(events.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const LoggedEvent& shown = events[2 * i];
        EXPECT_EQ(shown.name, QStringLiteral("wn_shown"));
        EXPECT_EQ(shown.properties.value(QStringLiteral("s")).toInt(), cases[i].scenario);
        // The same editor version is recorded for each row, whichever entries and device firmware
        // the row has.
        EXPECT_EQ(shown.properties.value(QStringLiteral("ev")).toString(), QStringLiteral("1.17.0"));
        EXPECT_EQ(shown.properties.value(QStringLiteral("fr")).toBool(), cases[i].required);
        EXPECT_EQ(events[2 * i + 1].name, QStringLiteral("wn_closed"));
    }
}

TEST_F(WhatsNewWindow, FiltersHideSectionsAndBlankPageComesBack) {
    const rapidjson::Document doc = document(kEntriesWithNewerEditor);
    WhatsNewDialog dialog(nullptr, log.service());
    // The third argument, true here and false in the other tests, brings the line about the
    // built-in changelog that is expected below.
    dialog.buildChangelog(doc, latest(), true, QStringLiteral("1.16.2"), WNS_MENU, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto& f = dialog.form();

    const QString all = shownText(dialog);
    EXPECT_TRUE(all.contains(QStringLiteral("Using built-in changelog, up to version 1.16.2.")));
    for (const char* part :
         {"Newer Editor 1.17.0", "Faster preset sync.", "Newer Firmware 1.16.4", "Steadier clock output.",
          "Current Editor 1.16.2 & Current Firmware 1.16.2", "2026.03.01", "Discussion"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(part))) << part;
    // A placeholder of the page template must not be left in the text.
    EXPECT_FALSE(all.contains(QStringLiteral("_EDITOR_")));
    EXPECT_TRUE(dialog.changelogHtml().contains(QStringLiteral("https://forum.dravik.example/t/editor-1-17-0")));

    const struct {
        bool editor;
        bool firmware;
        // Parts of the page that must be readable in this state, and below them parts that must be
        // gone. A release's date goes with its section: 2026.03.01 disappears together with the
        // editor's 1.17.0 text.
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    } steps[] = {
        // The entry with both releases keeps its shared section when either kind is hidden.
        {false, true, {"Steadier clock output.", "Shared release."}, {"Faster preset sync.", "2026.03.01"}},
        {true, false, {"Faster preset sync.", "Shared release."}, {"Steadier clock output.", "2026.02.10"}},
        {false, false, {"You are curious! :)", "Here's some blank space:"}, {"Shared release.", "Faster preset sync."}},
        {true, true, {"Faster preset sync.", "Steadier clock output.", "Shared release."}, {"You are curious!"}},
    };
    // The steps build on one another in the same window, so their order matters: the last one
    // proves that a page which was blanked by hiding both kinds fills again.
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "editor " << s.editor << " firmware " << s.firmware);
        // A click toggles, so a box is clicked only if it is not yet in the wanted state. From the
        // first step to the second both boxes change: the editor is switched on first, then the
        // firmware off, so the blank page is not passed on the way.
        if (f.cbEditor->isChecked() != s.editor) QTest::mouseClick(f.cbEditor, Qt::LeftButton);
        if (f.cbFirmware->isChecked() != s.firmware) QTest::mouseClick(f.cbFirmware, Qt::LeftButton);
        const QString text = shownText(dialog);
        for (const char* part : s.shown) EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << part;
        for (const char* part : s.hidden) EXPECT_FALSE(text.contains(QString::fromLatin1(part))) << part;
        // Picks the first step, the one state with firmware sections but no editor sections.
        if (!s.editor && s.firmware) dialog.grab().save(screenshotPath(QStringLiteral("whatsnew-firmware-only")));
    }
    dialog.grab().save(screenshotPath(QStringLiteral("whatsnew-changelog")));
    dialog.reject();
}

// A link of the changelog opens in the browser; where none can be started,
// the window stays and its prompt tells the address.
TEST_F(WhatsNewWindow, AChangelogLinkNoBrowserTakesIsToldItsAddress) {
    WhatsNewDialog dialog(nullptr, log.service());
    RecordingPrompt prompt;
    dialog.setPrompt(&prompt);
    dialog.buildChangelog(document(kEntriesWithNewerEditor), latest(), false, QString(), WNS_MENU, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QUrl url(QStringLiteral("https://forum.dravik.example/t/editor-1-17-0"));
    // This local name hides the fixture's helper of the same name, so the helper has to be called
    // with its class in front.
    auto clickLink = [&] { return WhatsNewWindow::clickLink(dialog, url.toString()); };
    // The pass without a browser comes last, so the checks and the screenshot after the loop see
    // the window as it is after a failed opening.
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "a browser starts" : "no browser");
        // Made anew in each pass, so its list of opened addresses starts empty. The argument says
        // whether opening succeeds.
        testsupport::BrowserStandIn browserStandIn(starts);
        prompt.asked.clear();
        // The answer is queued before the click, since the question comes up while the click is
        // being handled. In the other pass nothing is queued, as no question may come.
        if (!starts) prompt.press(QStringLiteral("OK"));
        ASSERT_TRUE(clickLink()) << "no link to " << url.toString().toStdString();
        // The address is handed over exactly once in both passes, also when the opening fails.
        EXPECT_EQ(browserStandIn.opened, std::vector<QUrl>{url});
        EXPECT_TRUE(prompt.done());
        // Guards the access to the first box below.
        ASSERT_EQ(prompt.boxes().size(), starts ? 0u : 1u);
        EXPECT_TRUE(dialog.isVisible());
        if (!starts) {
            EXPECT_TRUE(prompt.boxes()[0].box.text.contains(url.toString()));
        }
    }
    EXPECT_TRUE(shownText(dialog).contains(QStringLiteral("Faster preset sync."))) << "the changelog stays";
    dialog.grab().save(screenshotPath(QStringLiteral("whatsnew-link-without-browser")));
    dialog.reject();
}

// A message's link to a place on its own page moves the page there and tells
// nothing; its web links go to the browser.
TEST_F(WhatsNewWindow, MessageLinksWithinThePageScrollAndWebLinksGoToTheBrowser) {
    // The link's text says "the details" in lower case while the heading further down begins with
    // a capital; the search for the heading depends on that difference.
    QString html = QStringLiteral(
        "<p><a href=\"#later\">Read the details</a> or "
        "<a href=\"https://www.dravik.example/velmora/\">visit us</a>.</p>");
    // Sixty lines push the anchor below the visible part, so that reaching it takes real
    // scrolling.
    for (int i = 0; i < 60; ++i) html += QStringLiteral("<p>Filler line %1.</p>").arg(i);
    html += QStringLiteral("<h2><a name=\"later\"></a>The details</h2><p>Here they are.</p>");
    // Without enough text after the heading the page could not scroll far enough to bring it to
    // the top, and the position check would fail.
    for (int i = 0; i < 40; ++i) html += QStringLiteral("<p>Closing line %1.</p>").arg(i);

    WhatsNewDialog dialog(nullptr, log.service());
    RecordingPrompt prompt;
    dialog.setPrompt(&prompt);
    dialog.showMessage(html, QStringLiteral("Spring news"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    testsupport::BrowserStandIn browserStandIn(false);
    QTextBrowser* browser = dialog.form().browser;
    QScrollBar* scroll = browser->verticalScrollBar();

    ASSERT_TRUE(clickLink(dialog, QStringLiteral("#later")));
    EXPECT_TRUE(browserStandIn.opened.empty());
    EXPECT_TRUE(prompt.asked.empty()) << "nothing is told";
    // The anchor's heading is at the top of what shows.
    const QTextCursor heading =
        browser->document()->find(QStringLiteral("The details"), 0, QTextDocument::FindCaseSensitively);
    // The search runs from the start of the page and would stop at the link itself if it ignored
    // case. A null cursor means that the heading was not found.
    ASSERT_FALSE(heading.isNull());
    EXPECT_GT(scroll->value(), 0);
    // cursorRect() is measured from the top of the viewport, not of the document, so 0 is the
    // upper edge of what shows at the present scroll position.
    const QRect headingAt = browser->cursorRect(heading);
    EXPECT_GE(headingAt.top(), 0);
    // A quarter of the height leaves room for the heading's margin while still telling "at the
    // top" from merely "visible".
    EXPECT_LT(headingAt.top(), browser->viewport()->height() / 4);
    EXPECT_TRUE(dialog.isVisible());
    dialog.grab().save(screenshotPath(QStringLiteral("whatsnew-message-in-page-link")));

    // Back to the top first, so that the last check on the scroll value proves the web link did
    // not move the page.
    scroll->setValue(0);
    prompt.press(QStringLiteral("OK"));
    ASSERT_TRUE(clickLink(dialog, QStringLiteral("https://www.dravik.example/velmora/")));
    EXPECT_EQ(browserStandIn.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://www.dravik.example/velmora/"))});
    EXPECT_TRUE(prompt.done());
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_TRUE(prompt.boxes()[0].box.text.contains(QStringLiteral("https://www.dravik.example/velmora/")));
    EXPECT_EQ(scroll->value(), 0);
    dialog.reject();
}

// The news is signed, so a message's links are not held to the web alone as
// a description's are: every link but one to a local file or to the
// program's resources goes to the browser, and one that opens nowhere is told
// (the opener refuses a relative address itself). Local links do nothing.
TEST_F(WhatsNewWindow, MessageLinksGoToTheBrowserButLocalOnes) {
    const struct {
        const char* href;
        // Whether the address must reach the browser. The upper-case FILE row shows that the case
        // of the scheme makes no difference.
        bool handed;
    } cases[] = {
        {"https://www.dravik.example/velmora/", true},
        {"mailto:support@dravik.example", true},
        {"ftp://files.dravik.example/notes.txt", true},
        {"notes/velmora-1.17.html", true},
        {"file:///etc/passwd", false},
        {"FILE:///etc/hostname", false},
        {"qrc:/velmora_editor/Resources/arrow.svg", false},
    };
    QString html;
    // Each address is its own link text too; arg() replaces both places marked %1 with the one
    // value.
    for (const auto& c : cases) html += QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(QString::fromLatin1(c.href));
    WhatsNewDialog dialog(nullptr, log.service());
    RecordingPrompt prompt;
    dialog.setPrompt(&prompt);
    dialog.showMessage(html, QStringLiteral("Links"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Taken before the first click and compared after each one, so a link that loaded another page
    // into the widget would be noticed.
    const QString page = shownText(dialog);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        // Opening fails here on purpose: a link that is handed over leaves two traces, one address
        // in this list and one box from the prompt, and a local link must leave neither.
        testsupport::BrowserStandIn browserStandIn(false);
        prompt.asked.clear();
        if (c.handed) prompt.press(QStringLiteral("OK"));
        ASSERT_TRUE(clickLink(dialog, QString::fromLatin1(c.href)));
        EXPECT_EQ(browserStandIn.opened.size(), c.handed ? 1u : 0u);
        EXPECT_TRUE(prompt.done());
        ASSERT_EQ(prompt.boxes().size(), c.handed ? 1u : 0u);
        if (c.handed) {
            // The relative address arrives as it was written, not completed to a full one.
            EXPECT_EQ(browserStandIn.opened[0], QUrl(QString::fromLatin1(c.href)));
            EXPECT_TRUE(prompt.boxes()[0].box.text.contains(QString::fromLatin1(c.href)));
        }
        EXPECT_EQ(shownText(dialog), page) << "the message stays";
        EXPECT_TRUE(dialog.isVisible());
    }
    dialog.reject();
}

TEST_F(WhatsNewWindow, MessageModeShowsTheHtmlAlone) {
    const struct {
        const char* title;
        // An empty title is replaced by the default one, here with quotation marks as part of the
        // text, unlike the changelog window's title.
        const char* expected;
    } cases[] = {
        {"Spring sale", "Spring sale"},
        {"", "\"What's New?\""},
    };
    for (const auto& c : cases) {
        WhatsNewDialog dialog(nullptr, log.service());
        dialog.showMessage(QStringLiteral("<h2>Hello players</h2><p>New patches are in.</p>"),
                           QString::fromLatin1(c.title));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const auto& f = dialog.form();
        EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(c.expected));
        EXPECT_TRUE(f.browser->toPlainText().contains(QStringLiteral("New patches are in.")));
        // The casts give the list one element type; pointers to different widget classes would not
        // form an initializer list.
        for (QWidget* w :
             {static_cast<QWidget*>(f.lblShow), static_cast<QWidget*>(f.cbEditor), static_cast<QWidget*>(f.cbFirmware),
              static_cast<QWidget*>(f.btnAction), static_cast<QWidget*>(f.infoLabel)})
            EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_TRUE(f.btnOk->isVisible());
        if (c.title[0] == '\0') dialog.grab().save(screenshotPath(QStringLiteral("whatsnew-message")));
        QTest::mouseClick(f.btnOk, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), 0);
    }
    // A message records only its closing: two windows give two "wn_closed" and no "wn_shown",
    // which the changelog mode does write.
    EXPECT_EQ(log.names(), (std::vector<QString>{QStringLiteral("wn_closed"), QStringLiteral("wn_closed")}));
}

TEST_F(WhatsNewWindow, CloseButtonYieldsZeroLogsAndRemembersTheGeometry) {
    QWidget parent;
    // These numbers give the default geometry below: 40 % of 1000 and half of 800 make 400 by 400,
    // and centring gives x = 100 + (1000 - 400) / 2 = 400 and y = 100 + (800 - 400) / 2 = 300.
    parent.setGeometry(100, 100, 1000, 800);
    {
        WhatsNewDialog dialog(&parent, log.service());
        // First time: centred on the parent at 40 % of its width and half its height.
        EXPECT_EQ(dialog.geometry(), QRect(400, 300, 400, 400));
        dialog.buildChangelog(document(kEntriesWithNewerEditor), latest(), false, QString(), WNS_EDITOR_UPDATE, false);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Differs from the default in position and size, so a restored size cannot be mistaken for
        // the default one.
        dialog.setGeometry(150, 160, 900, 600);
        // Closes by the window's own close path instead of a button, which must give the same
        // result and record.
        EXPECT_TRUE(dialog.close());
        EXPECT_EQ(dialog.result(), 0);
    }
    EXPECT_EQ(log.names(), (std::vector<QString>{QStringLiteral("wn_shown"), QStringLiteral("wn_closed")}));
    EXPECT_TRUE(makeSettings()->contains(QStringLiteral("whatsnew/geometry")));
    // Built after the first window is gone, and never shown: the stored size is already applied on
    // construction. The position is not compared.
    WhatsNewDialog again(&parent, log.service());
    EXPECT_EQ(again.geometry().size(), QSize(900, 600));
}
