// The system's opener as the editor starts it: an address counts as opened
// only when the opener says so, and one it could not open is told.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "support/core/OpenUrl.h"
#include "support/widgets/Help.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/ClickLink.h"
#include "tests/support/OpenerStandIn.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"

using testsupport::clickLink;

// The Context Help dock's browser: links between help pages stay in it, links
// to other sites go to the system's browser, and one none opens is told.
TEST(HelpBrowser, WebLinksGoToTheBrowserAndHelpLinksStay) {
    QTemporaryDir dir;
    auto write = [&dir](const char* name, const char* body) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    };
    write("index.html",
          "<html><head><title>Index</title></head><body><p><a href=\"arp.html\">Arpeggiator</a></p>"
          "<p><a href=\"https://www.dravik.example/velmora/\">The maker's page</a></p></body></html>");
    write("arp.html", "<html><head><title>Arpeggiator</title></head><body><p>Plays chords.</p></body></html>");
    const QUrl index = QUrl::fromLocalFile(dir.filePath(QStringLiteral("index.html")));
    const QString web = QStringLiteral("https://www.dravik.example/velmora/");

    RecordingPrompt prompt;
    HelpBrowser view;
    view.openWebLinksTelling([&prompt] { return &prompt; });
    view.resize(360, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "a browser starts" : "no browser");
        testsupport::BrowserStandIn browser(starts);
        view.setSource(index);
        if (!starts) prompt.press(QStringLiteral("OK"));
        ASSERT_TRUE(clickLink(view, web));
        EXPECT_EQ(browser.opened, std::vector<QUrl>{QUrl(web)});
        EXPECT_EQ(view.source(), index) << "the help page stays";
        EXPECT_TRUE(prompt.done());
        ASSERT_EQ(prompt.boxes().size(), starts ? 0u : 1u);
        if (!starts) {
            EXPECT_EQ(prompt.boxes()[0].parent, &view);
            EXPECT_TRUE(prompt.boxes()[0].box.text.contains(web));
        }

        ASSERT_TRUE(clickLink(view, QStringLiteral("arp.html")));
        EXPECT_EQ(view.source(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("arp.html"))));
        EXPECT_EQ(view.documentTitle(), QStringLiteral("Arpeggiator"));
        EXPECT_EQ(browser.opened.size(), 1u) << "a help page is no web page";
    }
    testsupport::screenshot(&view, QStringLiteral("help-after-link"));
}

using testsupport::OpenerStandIn;

TEST(SystemOpener, AnAddressIsOpenedOnlyWhenTheOpenerSaysSo) {
    // One argument, encoded: the opener never takes a part of it for another.
    const QUrl url(QStringLiteral("https://127.0.0.1:8443/velmora/docs/?page=first steps"));
    const QString handed = QStringLiteral("https://127.0.0.1:8443/velmora/docs/?page=first%20steps");
    const struct {
        const char* name;
        OpenerStandIn::Kind kind;
        bool opened;
    } cases[] = {
        {"the opener hands it on", OpenerStandIn::Opens, true},
        {"the opener finds no browser", OpenerStandIn::FindsNoBrowser, false},
        {"the opener still runs when the wait ends", OpenerStandIn::KeepsRunning, true},
        {"no opener at all", OpenerStandIn::None, false},
    };
    QWidget parent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerStandIn opener(c.kind);
        RecordingPrompt prompt;
        if (!c.opened) prompt.press(QStringLiteral("OK"));
        // The window lives on while the opener is waited for.
        bool eventsRan = false;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, [&eventsRan] { eventsRan = true; });
        tick.start(0);
        EXPECT_EQ(openUrlOrTell(&prompt, &parent, url), c.opened);
        EXPECT_EQ(opener.opened(), c.kind == OpenerStandIn::None ? QStringList() : QStringList{handed});
        EXPECT_TRUE(prompt.done());
        ASSERT_EQ(prompt.boxes().size(), c.opened ? 0u : 1u);
        if (c.kind == OpenerStandIn::KeepsRunning) {
            EXPECT_TRUE(eventsRan);
        }
        if (c.opened) continue;
        EXPECT_EQ(prompt.boxes()[0].parent, &parent);
        EXPECT_TRUE(prompt.boxes()[0].box.text.contains(url.toString())) << prompt.boxes()[0].box.text.toStdString();
        EXPECT_TRUE(prompt.boxes()[0].box.selectable);
    }
}

// Nothing an opener could take for an option of its own reaches it.
TEST(SystemOpener, AnAddressWithoutSchemeIsNotHandedOn) {
    OpenerStandIn opener(OpenerStandIn::Opens);
    QWidget parent;
    for (const char* text : {"--version", "-x", "relative/page.html"}) {
        SCOPED_TRACE(text);
        RecordingPrompt prompt;
        prompt.press(QStringLiteral("OK"));
        EXPECT_FALSE(openUrlOrTell(&prompt, &parent, QUrl(QString::fromLatin1(text))));
        EXPECT_TRUE(prompt.done());
    }
    EXPECT_TRUE(opener.opened().isEmpty());
}
