// The system's opener as the editor starts it: an address counts as opened
// only when the opener says so, and one it could not open is told.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "support/core/OpenUrl.h"
#include "support/widgets/Help.h"
#include "tests/support/BrowserStandIn.h"
#include "tests/support/ClickLink.h"
#include "tests/support/OpenerStandIn.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowManager.h"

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

namespace {

// Input the way a user's comes, through the window server: sent by a client
// of its own, so the editor reads it from its connection as any key or click.
class WindowServerInput {
public:
    WindowServerInput() : c_(xcb_connect(nullptr, nullptr)) {}
    ~WindowServerInput() { xcb_disconnect(c_); }
    WindowServerInput(const WindowServerInput&) = delete;
    WindowServerInput& operator=(const WindowServerInput&) = delete;

    bool connected() const { return xcb_connection_has_error(c_) == 0; }

    // A press and release of the key that types keysym, to the focused window.
    void key(QWidget* w, xcb_keysym_t keysym) {
        const xcb_keycode_t code = testsupport::keycodeOf(c_, keysym);
        for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t e;
            std::memset(&e, 0, sizeof e);
            e.response_type = type;
            e.detail = code;
            e.event = xcb_window_t(w->window()->winId());
            e.same_screen = 1;
            send(e.event, &e);
        }
        sync();
    }

    // A left click in the middle of w.
    void click(QWidget* w) {
        const QPoint local = w->rect().center();
        const QPoint inWindow = w->mapTo(w->window(), local);
        const QPoint global = w->mapToGlobal(local);
        for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
            xcb_button_press_event_t e;
            std::memset(&e, 0, sizeof e);
            e.response_type = type;
            e.detail = 1;
            e.event = xcb_window_t(w->window()->winId());
            e.event_x = int16_t(inWindow.x());
            e.event_y = int16_t(inWindow.y());
            e.root_x = int16_t(global.x());
            e.root_y = int16_t(global.y());
            e.state = type == XCB_BUTTON_RELEASE ? uint16_t(XCB_BUTTON_MASK_1) : uint16_t(0);
            e.same_screen = 1;
            send(e.event, &e);
        }
        sync();
    }

private:
    template <typename Event>
    void send(xcb_window_t to, const Event* e) {
        static_assert(sizeof(Event) == 32, "an X event is 32 bytes");
        // To the client that made the window, whatever it selected.
        xcb_send_event(c_, 0, to, 0, reinterpret_cast<const char*>(e));
    }
    // Once the server has answered, it has sent the events on.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
};

}  // namespace

// While the opener is waited for, the window draws but takes no clicks or
// keys: an answered question stays answered, and a second link starts no
// second wait. What the user did meanwhile comes after the wait, in order and
// without a further event of the user's. Real input needs a window server: the
// xvfb ctest entry runs it.
TEST(SystemOpener, ClicksAndKeysWaitUntilTheOpenerAnswered) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a window server's own input; the xvfb ctest entry runs it";
    WindowServerInput input;
    ASSERT_TRUE(input.connected());

    QWidget window;
    auto* box = new QCheckBox(QStringLiteral("Keep the edit"), &window);
    auto* link = new QPushButton(QStringLiteral("Open another page"), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(box);
    layout->addWidget(link);
    bool waiting = false;
    std::vector<bool> clicked;  // whether each click came during the wait
    QObject::connect(link, &QPushButton::clicked, [&] { clicked.push_back(waiting); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus();

    OpenerStandIn opener(OpenerStandIn::KeepsRunning);
    RecordingPrompt prompt;
    bool sent = false;
    QTimer::singleShot(100, &window, [&] {
        input.key(box, ' ');  // toggles the focused box
        input.click(link);
        sent = true;
    });
    waiting = true;
    EXPECT_TRUE(openUrlOrTell(&prompt, &window, QUrl(QStringLiteral("https://www.dravik.example/velmora/"))));
    waiting = false;
    ASSERT_TRUE(sent) << "the timers ran during the wait";
    EXPECT_FALSE(box->isChecked()) << "no key during the wait";
    EXPECT_TRUE(clicked.empty()) << "no click during the wait";

    EXPECT_TRUE(testsupport::waitFor([&] { return box->isChecked() && !clicked.empty(); }, 5000))
        << "what the user did comes after the wait";
    EXPECT_EQ(clicked, std::vector<bool>{false});
    testsupport::screenshot(&window, QStringLiteral("opener-input-after-wait"));
}

// The opener, and the browser it starts, come up on the display the program
// was given with -display, whatever DISPLAY says: it may name another X server,
// or nothing. The xvfb ctest entry that puts another server on DISPLAY runs it.
TEST(OpenerOnGivenDisplay, StartsThereWhateverDisplaySays) {
    const QByteArray own = qgetenv("VELMORA_TEST_DISPLAY");
    if (QGuiApplication::platformName() != QLatin1String("xcb") || own.isEmpty())
        GTEST_SKIP() << "needs -display with another X server on DISPLAY; the xvfb ctest entry runs it";
    const QByteArray foreign = qgetenv("DISPLAY");
    ASSERT_FALSE(foreign.isEmpty());
    ASSERT_NE(foreign, own);

    QWidget parent;
    for (const bool unset : {false, true}) {
        SCOPED_TRACE(unset ? "DISPLAY unset" : "DISPLAY names another server");
        if (unset) qunsetenv("DISPLAY");
        OpenerStandIn opener(OpenerStandIn::Opens);
        RecordingPrompt prompt;
        EXPECT_TRUE(openUrlOrTell(&prompt, &parent, QUrl(QStringLiteral("https://www.dravik.example/velmora/"))));
        EXPECT_EQ(opener.displays().join(QLatin1Char(' ')).toStdString(), own.toStdString());
        EXPECT_TRUE(prompt.boxes().empty());
    }
    qputenv("DISPLAY", foreign);
}
