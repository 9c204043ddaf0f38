// The update check, the news state and the offers end to end: a stand-in main
// window, the real dialogs, and the news document served by the loopback HTTPS
// server.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <functional>
#include <memory>
#include <utility>

#include "NewsRig.h"
#include "app/HoldingPrompt.h"
#include "app/core/WebGetTask.h"
#include "support/core/Platform.h"
#include "support/core/WebOrigin.h"
#include "support/widgets/WidgetPrompt.h"
#include "support/widgets/WindowPrompt.h"
#include "tests/support/OpenerStandIn.h"
#include "tests/support/Screenshot.h"
#include "tests/support/https/HttpsTestServer.h"

using namespace news_rig;

namespace {

// An old built-in copy: only the release this editor is.
NewsShape builtInSpec() {
    NewsShape shape;
    shape.wversion = 10;
    shape.editorVersion = "1.16.2";
    shape.firmwareVersion = "1.16.2";
    // Both tags name 1.16.2, the same versions as set above, so this copy on its own gives the
    // flows no newer release to offer.
    shape.entries = R"({"2025.11.20": {"messages": [{"text": "Shared release.", "tags": [
        {"name": "editor", "version": "1.16.2"}, {"name": "firmware", "version": "1.16.2"}],
        "discussion_url": "https://forum.dravik.example/t/1-16-2"}]}})";
    return shape;
}

// Only the entries are set; the other fields keep the defaults of NewsShape. Tests that serve this
// document expect an offer of editor 1.17.0.
NewsShape newerEditorSpec() {
    NewsShape shape;
    shape.entries = kEntriesWithNewerEditor;
    return shape;
}

// The editor version is held at 1.16.2, the version this editor runs as, so a check finds no newer
// editor and goes on to the firmware. There 1.16.4 is newer than the 1.16.2 a test gives its
// connected device.
NewsShape firmwareOnlySpec() {
    NewsShape shape;
    shape.entries = kEntriesFirmwareOnly;
    shape.editorVersion = "1.16.2";
    return shape;
}

// Each test gets fresh settings, a signed built-in copy and a visible window. A test queues its
// answers first and then calls the flows, because dialogs and boxes are answered from inside the
// call that shows them. What was shown is read back from answers afterwards, what was reported
// from log.
class UpdateFlowsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first so that neither cached news nor a remembered editor version from an earlier
        // test decides what this one shows.
        useFreshSettings();
        builtIn = std::make_unique<BuiltInNews>(builtInSpec());
        // Built here and not in the member's initializer: the window takes held, which is declared
        // after it and exists only once the whole fixture has been constructed.
        window = std::make_unique<StandInWindow>(log.service(), held);
        window->show();
    }
    void TearDown() override {
        // Checked for each test here, so an answer queued for a dialog that never came fails the
        // test even if its body does not ask.
        EXPECT_TRUE(answers.allHandled());
        // The origin and the CA bundle path are set through free functions and not on an object of
        // the fixture, so they would outlast the test and send a later one to this test's server.
        setWebOrigin(QStringLiteral("https://www.dravik.example"));
        setCaBundlePath(QString());
    }

    // Serves the news document at the update check's path.
    void serve(std::function<void(httplib::Response&)> answer) {
        // A second call in the same test replaces the server, and with it the routes and the
        // request count of the one before.
        server = std::make_unique<HttpsTestServer>();
        server->routes().Get(CheckForUpdatesTask::PATH,
                             [answer](const httplib::Request&, httplib::Response& res) { answer(res); });
        // A failed ASSERT returns from this helper only. The test body goes on, with the origin
        // and the CA bundle path left as they were.
        ASSERT_TRUE(server->start());
        setWebOrigin(QString::fromStdString(server->origin()));
        setCaBundlePath(QString::fromStdString(server->caBundlePath()));
    }
    // The handler keeps its own copy of the body: it answers after this call has returned, and
    // callers pass temporaries.
    void serveNews(const std::string& body) {
        serve([body](httplib::Response& res) { res.set_content(body, "application/json"); });
    }
    // An origin where nothing listens any more.
    void serverDown() {
        // The server is started only to get an origin and a CA bundle path that were once real.
        // After the stop both still point at it, so a check fails to connect and never sees the
        // 500.
        serve([](httplib::Response& res) { res.status = 500; });
        server->stop();
    }

    // Stands for one start of the program. The window, the settings and the built-in copy carry
    // over from call to call, so calling it again is a restart. Settings that a start should find
    // must be written before the call, since the news state is loaded here.
    std::unique_ptr<UpdateFlows> startEditor() {
        auto flows = std::make_unique<UpdateFlows>(*window, held, builtIn->state());
        flows->loadNewsState();
        return flows;
    }

    // Searches the whole log of the test, in order. Events of earlier starts stay in it, so a test
    // with several starts or rows compares totals or takes a difference.
    std::vector<LoggedEvent> eventsNamed(const char* name) {
        std::vector<LoggedEvent> out;
        for (auto& e : log.events())
            if (e.name == QLatin1String(name)) out.push_back(e);
        return out;
    }

    // Members are initialized in the order they are declared, and the last four build on each
    // other: windowed wraps prompt, held wraps windowed, and answers works on prompt. Keep that
    // order when adding one. The log comes before the window so that it is destroyed after it.
    EventLog log;
    std::unique_ptr<BuiltInNews> builtIn;
    std::unique_ptr<StandInWindow> window;
    std::unique_ptr<HttpsTestServer> server;
    RecordingPrompt prompt;
    // The flows ask through the window's chain of prompts, over the recording one.
    WindowPrompt windowed{prompt};
    HoldingPrompt held{windowed};
    FlowAnswers answers{prompt};
};

}  // namespace

TEST_F(UpdateFlowsEndToEnd, ServerDownAtFirstStartShowsTheChangelogOnce) {
    serverDown();
    // Copied out while the dialog is open, so that the checks below do not need the dialog any
    // more.
    QString shownText;
    answers.expect([&](WhatsNewDialog& dialog) {
        shownText = dialog.form().browser->toPlainText();
        dialog.grab().save(screenshotPath(QStringLiteral("startup-changelog")));
        dialog.close();
    });
    // The flows are a temporary and are gone at the end of this statement, before the checks
    // below. What they left behind is in the settings, the log and the recorded prompts.
    startEditor()->runStartupCheck();
    // seen() holds the dialogs and boxes but no progress, while unasked() lists the progress too.
    // That is why the two lists differ for a single changelog. The failed download adds no box, as
    // nobody asked for this check.
    EXPECT_EQ(answers.seen(), (std::vector<QString>{QStringLiteral("WhatsNewDialog: What's New?")}));
    EXPECT_EQ(answers.unasked(), (std::vector<QString>{QStringLiteral("progress: Checking for Updates..."),
                                                       QStringLiteral("WhatsNewDialog: What's New?")}));
    // With the server down and nothing cached, this text can only come from the built-in copy.
    EXPECT_TRUE(shownText.contains(QStringLiteral("Current Editor 1.16.2")));
    // This stored version is what keeps the second start below quiet: it equals the running
    // version, so the changelog counts as shown.
    EXPECT_EQ(makeSettings()->value(QStringLiteral("version3/editorVersion")).toString(), QStringLiteral("1.16.2"));
    const auto shown = eventsNamed("wn_shown");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].properties.value(QStringLiteral("s")).toInt(), int(WNS_STARTUP));
    EXPECT_EQ(eventsNamed("wn_closed").size(), 1u);

    // The next start of the same version, still offline: nothing is shown.
    startEditor()->runStartupCheck();
    QCoreApplication::processEvents();  // the check runs to its end; what it posted runs now
    // Still the one changelog from the first start; neither a second one nor a box about the
    // failed check was added.
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(answers.allHandled());
}

TEST_F(UpdateFlowsEndToEnd, StartupWithAnEditorUpdateShowsTheOfferInsteadOfTheChangelog) {
    serveNews(downloadedNews(newerEditorSpec()));
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    startEditor()->runStartupCheck();
    // The settings are fresh, so the changelog would be due as well. One entry here shows that the
    // offer took its place and did not just come before it.
    EXPECT_EQ(answers.seen(), (std::vector<QString>{QStringLiteral("WhatsNewDialog: Editor Update Available")}));
    EXPECT_EQ(answers.unasked(), (std::vector<QString>{QStringLiteral("progress: Checking for Updates..."),
                                                       QStringLiteral("WhatsNewDialog: Editor Update Available")}));
    EXPECT_TRUE(answers.allHandled());
    const auto shown = eventsNamed("wn_shown");
    ASSERT_EQ(shown.size(), 1u);
    // The same event name serves both the changelog and the offer; the value of "s" tells which of
    // them was shown.
    EXPECT_EQ(shown[0].properties.value(QStringLiteral("s")).toInt(), int(WNS_EDITOR_UPDATE));
    // Closing the offer starts nothing.
    EXPECT_TRUE(eventsNamed("wn_started").empty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(UpdateFlowsEndToEnd, EditorOfferOpensThisPlatformsDownloadAfterThePrompt) {
    const std::string body = downloadedNews(newerEditorSpec());
    // The link the offer must open, built from the same platform name the flows look up, so the
    // test holds on each platform it runs on.
    const QUrl expected(QString::fromStdString(platformUrl(platformDownloadName().toStdString(), "1.17.0")));
    // The editor quits only once the system's opener has the download; where
    // it finds no browser, or there is none, the editor stays open and tells
    // where the download is.
    const struct {
        const char* name;
        // The button given to the window's own prompt, which comes after the offer's download
        // button and before the opener.
        PromptButton::Standard answer;
        testsupport::OpenerStandIn::Kind opener;
        bool quits;
    } cases[] = {
        {"discard and update", PromptButton::Discard, testsupport::OpenerStandIn::Opens, true},
        {"discard, the opener still runs", PromptButton::Discard, testsupport::OpenerStandIn::KeepsRunning, true},
        {"cancel at the prompt", PromptButton::Cancel, testsupport::OpenerStandIn::Opens, false},
        {"discard, but the opener finds no browser", PromptButton::Discard, testsupport::OpenerStandIn::FindsNoBrowser,
         false},
        {"discard, but there is no opener", PromptButton::Discard, testsupport::OpenerStandIn::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row must not inherit from the one before: the news it cached, a window that may have
        // closed to quit, or that window's prompt count and quit flag.
        useFreshSettings();
        window = std::make_unique<StandInWindow>(log.service(), held);
        window->show();
        serveNews(body);
        testsupport::OpenerStandIn opener(c.opener);
        // The log is shared by the rows, so the event is counted as a difference. The first two
        // rows add one each; the cancel row then starts at 2 and must stay at 2.
        const size_t startedBefore = eventsNamed("wn_started").size();
        auto flows = startEditor();
        QAction checkNow(QStringLiteral("&Check for Updates Now..."), window.get());
        // The check is started through the menu action, so the test also covers the wiring from
        // the action to the flows.
        flows->attachActions(nullptr, nullptr, &checkNow, nullptr);

        answers.expect([&](WhatsNewDialog& dialog) {
            EXPECT_EQ(dialog.form().btnAction->text(), QStringLiteral("&Download Latest Editor"));
            // True for the first row only: the cancel row has the same opener but does not quit,
            // and the second row quits with another opener.
            if (c.quits && c.opener == testsupport::OpenerStandIn::Opens)
                dialog.grab().save(screenshotPath(QStringLiteral("editor-offer")));
            QTest::mouseClick(dialog.form().btnAction, Qt::LeftButton);
        });
        // Answers are used in the order they are queued: the offer, this prompt, then the box that
        // tells the link, if there is one. A box is answered with the index of a button, which
        // indexOf finds for the row's choice.
        answers.expectBox([&](const PromptRequest& box) { return box.indexOf(c.answer); });
        const bool handedOver = c.answer == PromptButton::Discard;
        // True for the last two rows, where the user agreed to the download but no browser took
        // it. In the cancel row handedOver is false already, so no further box is queued and none
        // may come.
        const bool told = handedOver && !c.quits;
        QString toldText;
        if (told)
            answers.expectBox([&](const PromptRequest& box) {
                EXPECT_EQ(box.parent, window.get());
                // The link is told as text the user can select, since copying it is then the way
                // to the download.
                EXPECT_TRUE(box.selectable);
                toldText = box.text;
                return box.indexOf(PromptButton::Ok);
            });
        checkNow.trigger();

        EXPECT_TRUE(answers.allHandled());
        // One prompt in each row, whichever way it is answered.
        EXPECT_EQ(window->prompts, 1);
        EXPECT_EQ(window->quitForUpdateFlag, c.quits);
        EXPECT_EQ(flows->quittingForUpdate(), c.quits) << "the close that follows asks nothing more";
        EXPECT_EQ(window->isVisible(), !c.quits);
        // An opener that finds no browser has still been called with the link, so it is listed for
        // that row. The list is empty only after a cancel or where there is no opener.
        EXPECT_EQ(opener.opened(), handedOver && c.opener != testsupport::OpenerStandIn::None
                                       ? QStringList{expected.toString(QUrl::FullyEncoded)}
                                       : QStringList());
        if (told) {
            EXPECT_TRUE(toldText.contains(expected.toString())) << toldText.toStdString();
        }
        const bool started = c.answer == PromptButton::Discard;
        // The event follows the user's consent, not the success of the opener: the rows without a
        // browser count one, the cancel row none.
        EXPECT_EQ(eventsNamed("wn_started").size() - startedBefore, started ? 1u : 0u);
        // The accepted download is kept exactly as it came.
        EXPECT_EQ(makeSettings()->value(QStringLiteral("version3/whatsNew")).toByteArray(),
                  QByteArray::fromStdString(body));
        EXPECT_EQ(flows->onlineVersion(UK_EDITOR).url, expected.toString());
    }
    EXPECT_TRUE(answers.allHandled());
}

TEST_F(UpdateFlowsEndToEnd, FailedChecksTellTheUserAndKeepTheCachedNews) {
    // The cached document offers firmware 1.16.4, while the built-in copy knows only 1.16.2. The
    // version the flows report therefore tells which of the two is in use.
    NewsShape cachedSpec = firmwareOnlySpec();
    cachedSpec.wversion = 30;
    const QByteArray cached = QByteArray::fromStdString(downloadedNews(cachedSpec));
    std::string tampered = downloadedNews(newerEditorSpec());
    // Changed after signing, with a word of the same length. The document stays well-formed and
    // keeps its size, so it is the signature check that turns it down.
    tampered.replace(tampered.find("Faster"), 6, "Slower");
    // The check takes at most 1 MiB in 30 s: a news document of the cap is
    // taken whole (and then fails its checks), a byte more or a trickle past
    // the deadline (shortened here) fails as a download.
    const WebLimits program = startEditor()->newsLimits();
    EXPECT_EQ(program.maxBody, 1 << 20);
    EXPECT_EQ(program.deadlineMs, 30000);
    const char* const failedDownload =
        "The network request failed with error 4! Please double-check if your Internet connection is working. "
        "You may check for updates manually at ";
    const struct {
        const char* name;
        // The handlers that capture this look up server when a request comes, not when the table
        // is built. By then serve() has put the row's own server there.
        std::function<void(httplib::Response&)> answer;
        const char* text;
        // The last row sends 200 bytes 20 ms apart, which takes 4 s, against a deadline of 700 ms.
        // The check gives up with roughly 35 bytes in, far below the size cap, so only the
        // deadline can end it.
        WebLimits limits;
    } cases[] = {
        {"not found", [](httplib::Response& res) { res.status = 404; },
         "The network request failed with error 404! Please double-check if your Internet connection is working. "
         "You may check for updates manually at ",
         program},
        {"bad signature", [tampered](httplib::Response& res) { res.set_content(tampered, "application/json"); },
         "Checking for updates failed, please check manually at ", program},
        {"not json", [](httplib::Response& res) { res.set_content("<html>busy</html>", "text/html"); },
         "Checking for updates failed, please check manually at ", program},
        {"as large as the cap", [this](httplib::Response& res) { server->large(res, 1u << 20); },
         "Checking for updates failed, please check manually at ", program},
        {"a byte over the cap", [this](httplib::Response& res) { server->large(res, (1u << 20) + 1); }, failedDownload,
         program},
        // A byte every 20 ms passes every read time-out; all of it is there 4 s on.
        {"trickling past the deadline",
         [this](httplib::Response& res) { server->trickle(res, std::chrono::milliseconds(20), 200); },
         failedDownload,
         {program.maxBody, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the start, so that each row begins with the cached news loaded, whatever
        // the row before did.
        makeSettings()->setValue(QStringLiteral("version3/whatsNew"), cached);
        serve(c.answer);
        auto flows = startEditor();
        flows->setNewsLimits(c.limits);
        // Makes sure that the cached copy was accepted. Were the built-in one in use, the checks
        // after the failure would prove nothing about keeping the cache.
        ASSERT_EQ(flows->onlineVersion(UK_FIRMWARE).version, QStringLiteral("1.16.4"));

        EXPECT_FALSE(flows->checkForUpdates(true));  // silent: nothing shown
        QString text;
        answers.expectBox([&](const PromptRequest& box) {
            text = box.text;
            EXPECT_EQ(box.format, Qt::RichText);
            EXPECT_EQ(box.parent, window.get());
            // Compared as a std::string, because two char pointers would be compared by address.
            if (c.name == std::string("not found"))
                WidgetPrompt::picture(box).save(screenshotPath(QStringLiteral("update-check-404")));
            return -1;
        });
        EXPECT_FALSE(flows->checkForUpdates(false));
        EXPECT_EQ(answers.seen().back(), QStringLiteral("box: Update Check"));
        const QString link = productPageUrl();
        // Compares the whole text: the row's message followed by a link whose target and label are
        // both the product page, as %1 stands in the pattern twice.
        EXPECT_EQ(text.toStdString(),
                  (QString::fromLatin1(c.text) + QStringLiteral("<a href=\"%1\">%1</a>").arg(link)).toStdString());
        EXPECT_EQ(makeSettings()->value(QStringLiteral("version3/whatsNew")).toByteArray(), cached);
        EXPECT_EQ(flows->onlineVersion(UK_FIRMWARE).version, QStringLiteral("1.16.4"));
        // A failed check changes neither the stored bytes nor the state in memory: the cached copy
        // still counts as valid for this run.
        EXPECT_TRUE(flows->news().cachedValid());
    }
    // One box for each row. Each row checks twice, so this also proves that the silent checks
    // showed none.
    EXPECT_EQ(answers.seen().size(), std::size(cases));
    EXPECT_TRUE(answers.allHandled());
}

TEST_F(UpdateFlowsEndToEnd, ConnectedDeviceIsOfferedNewerFirmware) {
    // The news is already cached, so the first part of the test needs no server: a device that
    // connects is judged by the news at hand.
    makeSettings()->setValue(QStringLiteral("version3/whatsNew"),
                             QByteArray::fromStdString(downloadedNews(firmwareOnlySpec())));
    window->link = NewsState::DeviceLink::Application;
    window->firmware = QStringLiteral("1.16.2");
    auto flows = startEditor();

    // A device whose serial number is not valid is offered nothing.
    window->serialValid = false;
    flows->checkFirmwareForUpdates();
    QCoreApplication::processEvents();  // the check runs to its end; what it posted runs now
    EXPECT_TRUE(answers.seen().empty());

    window->serialValid = true;
    answers.expect([](WhatsNewDialog& dialog) {
        EXPECT_TRUE(dialog.form().infoLabel->text().contains(QStringLiteral("(Current version is 1.16.2)")));
        dialog.grab().save(screenshotPath(QStringLiteral("firmware-offer")));
        QTest::mouseClick(dialog.form().btnAction, Qt::LeftButton);
    });
    flows->checkFirmwareForUpdates();
    EXPECT_EQ(answers.seen(), (std::vector<QString>{QStringLiteral("WhatsNewDialog: Firmware Update Available")}));
    EXPECT_EQ(answers.unasked(), answers.seen()) << "offered at connect";
    ASSERT_EQ(window->firmwareUpdates.size(), 1u);
    EXPECT_EQ(window->firmwareUpdates[0].version, QStringLiteral("1.16.4"));
    EXPECT_EQ(window->firmwareUpdates[0].url, QStringLiteral("https://downloads.dravik.example/velmora-1.16.4.dfw"));
    EXPECT_EQ(window->firmwareUpdates[0].sha256, QStringLiteral("abcd"));
    const auto started = eventsNamed("wn_started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].properties.value(QStringLiteral("s")).toInt(), 5);

    // The silent check after start-up makes the same offer for the connected device.
    serveNews(downloadedNews(firmwareOnlySpec()));
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    EXPECT_TRUE(flows->checkForUpdates(true));
    EXPECT_EQ(answers.seen().back(), QStringLiteral("WhatsNewDialog: Firmware Update Available"));
    // Still the one from before: the second offer was closed, not accepted.
    EXPECT_EQ(window->firmwareUpdates.size(), 1u);
    EXPECT_TRUE(answers.allHandled());
}

TEST_F(UpdateFlowsEndToEnd, NewsMessageIsShownOncePerVersion) {
    // Nothing newer is on offer in this document, so the message is the only dialog to expect. Its
    // start and end dates lie far apart to keep it current whenever the test runs.
    NewsShape shape = firmwareOnlySpec();
    shape.message = R"({"version": 3, "start": "2020-01-01T00:00:00Z", "end": "2099-12-31T23:59:59Z",
                       "title": "Spring sale", "contents": "<p>New patches are in.</p>"})";
    serveNews(downloadedNews(shape));
    auto flows = startEditor();
    QAction latestMessage(QStringLiteral("Latest &Message..."), window.get());
    flows->attachActions(nullptr, &latestMessage, nullptr, nullptr);
    // Hidden while the built-in copy is the only news; the check below brings a message and makes
    // the action visible.
    EXPECT_FALSE(latestMessage.isVisible());

    // The first check shows the message before telling there is nothing newer.
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    // Queued after the dialog's answer, as the box comes second.
    answers.expectBoxClosed();
    EXPECT_TRUE(flows->checkForUpdates(false));
    EXPECT_EQ(answers.seen(), (std::vector<QString>{QStringLiteral("WhatsNewDialog: Spring sale"),
                                                    QStringLiteral("box: Already Up To Date!")}));
    EXPECT_TRUE(answers.unasked().empty()) << "the user's own check";
    EXPECT_TRUE(latestMessage.isVisible());
    // The version of the message is remembered, not the fact that one was shown. The later start
    // finds 3 stored, meets version 3 again and skips it.
    EXPECT_EQ(makeSettings()->value(QStringLiteral("version3/lastMessageVersion")).toInt(), 3);

    // A later start checks again: the same message is not shown a second time.
    auto later = startEditor();
    answers.expectBoxClosed();
    EXPECT_TRUE(later->checkForUpdates(false));
    EXPECT_EQ(answers.seen().back(), QStringLiteral("box: Already Up To Date!"));
    // The message and a box from the first check, plus one box from the second.
    EXPECT_EQ(answers.seen().size(), 3u);

    // The menu still shows it on request.
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    later->showLatestMessage();
    EXPECT_EQ(answers.seen().back(), QStringLiteral("WhatsNewDialog: Spring sale"));
    const auto shown = eventsNamed("msg_shown");
    ASSERT_EQ(shown.size(), 2u);
    // The first showing came with the check and carries true in "f"; the one the user asked for
    // carries false. Both are logged.
    EXPECT_TRUE(shown[0].properties.value(QStringLiteral("f")).toBool());
    EXPECT_FALSE(shown[1].properties.value(QStringLiteral("f")).toBool());
    EXPECT_TRUE(answers.allHandled());
}

TEST_F(UpdateFlowsEndToEnd, AutomaticCheckSettingFollowsTheAction) {
    serveNews(downloadedNews(newerEditorSpec()));
    auto flows = startEditor();
    QAction automatic(QStringLiteral("Check for Updates Au&tomatically"), window.get());
    flows->attachActions(nullptr, nullptr, nullptr, &automatic);
    // No value has been stored yet, so the action starts out checked: the automatic check is on by
    // default.
    EXPECT_TRUE(automatic.isChecked());

    automatic.setChecked(false);
    EXPECT_FALSE(makeSettings()->value(QStringLiteral("version/automaticUpdateCheck")).toBool());
    const auto changes = eventsNamed("setting_change");
    // Exactly one change, so attaching the action and setting its first state was not logged as a
    // change by the user.
    ASSERT_EQ(changes.size(), 1u);

    // Off: the next start asks the server nothing and shows the changelog.
    auto next = startEditor();
    EXPECT_FALSE(next->automaticUpdateCheck());
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    next->runStartupCheck();
    EXPECT_EQ(answers.seen(), (std::vector<QString>{QStringLiteral("WhatsNewDialog: What's New?")}));
    // The server has a newer editor to offer. That the changelog came instead, and no request was
    // made, shows that the setting stops the check before it goes out.
    EXPECT_EQ(server->requestCount(), 0u);
}

// The progress dialog's Cancel button and the Escape key end the check alike:
// at once, with nothing shown and the cached news kept.
TEST_F(UpdateFlowsEndToEnd, CancelledCheckShowsNothingAndKeepsTheNews) {
    const QByteArray cached = QByteArray::fromStdString(downloadedNews(firmwareOnlySpec()));
    // The handler is written before serve() has made the server, so it holds a reference to this
    // pointer. The pointer is filled in right after serve() returns, before a check can send a
    // request.
    HttpsTestServer* slow = nullptr;
    // What the test does once the download has begun, so there is something to
    // leave: told to the GUI thread, where the check waits in its dialog.
    auto begun = std::make_shared<std::function<void()>>();
    serve([&slow, begun](httplib::Response& res) {
        QMetaObject::invokeMethod(
            qApp,
            [begun] {
                // Once: taken before it runs.
                if (const std::function<void()> act = std::exchange(*begun, nullptr)) act();
            },
            Qt::QueuedConnection);
        // 100000 bytes 50 ms apart would take well over an hour, so the download cannot end by
        // itself while the test cancels it.
        slow->trickle(res, std::chrono::milliseconds(50), 100000);
    });
    slow = server.get();
    const struct {
        const char* name;
        std::function<void(QProgressDialog&)> cancel;
    } ways[] = {
        {"cancel-button",
         [](QProgressDialog& progress) {
             // The cancel button is the dialog's only push button.
             QPushButton* button = progress.findChild<QPushButton*>();
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton);
         }},
        {"escape", [](QProgressDialog& progress) { QTest::keyClick(&progress, Qt::Key_Escape); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        makeSettings()->setValue(QStringLiteral("version3/whatsNew"), cached);
        auto flows = startEditor();
        QString label;
        // Called with the progress dialog before the check goes on. The cancelling function is
        // stored first and proceed() called last, so it is in place by the time the download
        // begins.
        prompt.onProgress<QProgressDialog>([&](QProgressDialog& progress, const RecordingPrompt::Proceed& proceed) {
            label = progress.labelText();
            *begun = [&] {
                EXPECT_TRUE(testsupport::screenshot(&progress, QStringLiteral("update-check-%1").arg(way.name)));
                way.cancel(progress);
            };
            proceed();
        });
        QElapsedTimer clock;
        clock.start();
        // A cancelled check returns true, unlike the failed ones, which return false. No box is
        // queued either: although the user asked for this check, cancelling is not reported as an
        // error.
        EXPECT_TRUE(flows->checkForUpdates(false));
        // The program's deadline is 30 s, so anything below 4 s means that the cancel ended the
        // check and not the deadline.
        EXPECT_LT(clock.elapsed(), 4000) << "the download was left, not waited for";
        EXPECT_EQ(label, QStringLiteral("Checking for Updates..."));
        // Running the function empties it, so one still set here would mean that the check ended
        // some other way. It is emptied next in any case: it refers to locals of this row, and a
        // call posted late must find nothing to run.
        EXPECT_FALSE(*begun) << "cancelled once the download had begun";
        *begun = nullptr;
        QCoreApplication::processEvents();  // the check runs to its end; what it posted runs now
        EXPECT_TRUE(answers.seen().empty());
        EXPECT_EQ(makeSettings()->value(QStringLiteral("version3/whatsNew")).toByteArray(), cached);
    }
}

TEST_F(UpdateFlowsEndToEnd, NoValidNewsAtAllIsAnError) {
    // A built-in copy whose signature does not hold, and nothing cached.
    std::string broken = builtIn->text;
    // Again a word of equal length in a signed text. Only the signature fails, not the format.
    broken.replace(broken.find("Shared"), 6, "Broken");
    // The length is one more than size() because it counts the terminating null that c_str()
    // supplies.
    UpdateFlows flows(*window, held, NewsState(broken.c_str(), broken.size() + 1, signer().publicKey()));
    flows.loadNewsState();
    EXPECT_FALSE(flows.news().builtInValid());
    // At start-up it comes unasked.
    answers.expectBoxClosed();
    flows.showWhatsNew(WNS_STARTUP, false);
    EXPECT_EQ(answers.unasked(), (std::vector<QString>{QStringLiteral("box: Error")}));
    // Empties what both seen() and unasked() report, so the checks below see only what the menu
    // brings.
    prompt.asked.clear();

    QString text;
    answers.expectBox([&](const PromptRequest& box) {
        text = box.text;
        EXPECT_EQ(box.icon, PromptRequest::Critical);
        return -1;
    });
    flows.showWhatsNewFromMenu();
    EXPECT_EQ(answers.seen(), (std::vector<QString>{QStringLiteral("box: Error")}));
    EXPECT_EQ(text, QStringLiteral("Couldn't get the Changelog data!"));
    EXPECT_TRUE(answers.unasked().empty()) << "asked from the menu";
    // With no changelog to show, nothing is logged as shown or closed; only the error box appears,
    // both times.
    EXPECT_TRUE(log.names().empty());
}

// What the start-up check shows comes of the program's own accord: its
// progress, the news message and the offer. The same check from the menu
// was asked for.
TEST_F(UpdateFlowsEndToEnd, WhatTheStartUpCheckShowsComesUnasked) {
    NewsShape shape = newerEditorSpec();
    shape.message = R"({"version": 3, "start": "2020-01-01T00:00:00Z", "end": "2099-12-31T23:59:59Z",
                       "title": "Spring sale", "contents": "<p>New patches are in.</p>"})";
    serveNews(downloadedNews(shape));
    // Two answers, for two dialogs in turn: the message first, then the offer.
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    startEditor()->runStartupCheck();
    const std::vector<QString> shown{QStringLiteral("WhatsNewDialog: Spring sale"),
                                     QStringLiteral("WhatsNewDialog: Editor Update Available")};
    EXPECT_EQ(answers.seen(), shown);
    EXPECT_EQ(answers.unasked(),
              (std::vector<QString>{QStringLiteral("progress: Checking for Updates..."), shown[0], shown[1]}));

    prompt.asked.clear();
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    EXPECT_TRUE(startEditor()->checkForUpdates(false));
    // The offer comes again although it was closed a moment ago, while the message does not: its
    // version was stored when the first start showed it.
    EXPECT_EQ(answers.seen(), std::vector<QString>{shown[1]}) << "the message once per version";
    EXPECT_TRUE(answers.unasked().empty());
    EXPECT_TRUE(answers.allHandled());
}

// The news message shown before the start-up changelog comes of the
// program's own accord as well; Help's Latest Message shows it asked for.
TEST_F(UpdateFlowsEndToEnd, TheMessageBeforeTheStartUpChangelogComesUnaskedAndFromTheMenuAsked) {
    NewsShape shape = firmwareOnlySpec();
    shape.message = R"({"version": 3, "start": "2020-01-01T00:00:00Z", "end": "2099-12-31T23:59:59Z",
                       "title": "Spring sale", "contents": "<p>New patches are in.</p>"})";
    // Stored as if an earlier check had fetched it; no server is set up in this test. Both
    // settings have to be written before the start below loads them.
    makeSettings()->setValue(QStringLiteral("version3/whatsNew"), QByteArray::fromStdString(downloadedNews(shape)));
    // No check at start-up: the changelog of this new version comes, the message first.
    makeSettings()->setValue(QStringLiteral("version/automaticUpdateCheck"), false);
    auto flows = startEditor();
    QAction latestMessage(QStringLiteral("Latest &Message..."), window.get());
    flows->attachActions(nullptr, &latestMessage, nullptr, nullptr);
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    // The fresh settings hold no editor version, so this start counts as the first of a new
    // version and the changelog is due.
    flows->runStartupCheck();
    const std::vector<QString> shown{QStringLiteral("WhatsNewDialog: Spring sale"),
                                     QStringLiteral("WhatsNewDialog: What's New?")};
    EXPECT_EQ(answers.seen(), shown);
    EXPECT_EQ(answers.unasked(), shown);

    prompt.asked.clear();
    answers.expect([](WhatsNewDialog& d) { d.close(); });
    // The cached news already carries the message, so the action is visible without a check.
    ASSERT_TRUE(latestMessage.isVisible());
    latestMessage.trigger();
    // The request from the menu shows the message although its version is already stored as shown.
    EXPECT_EQ(answers.seen(), std::vector<QString>{shown[0]});
    EXPECT_TRUE(answers.unasked().empty()) << "the user's own Latest Message";
    EXPECT_TRUE(answers.allHandled());
}

TEST_F(UpdateFlowsEndToEnd, NoDownloadForThisPlatformMeansNoEditorOffer) {
    NewsShape shape = newerEditorSpec();
    // The document still announces the newer editor but has no download for the platform the test
    // runs on.
    shape.noDownloadFor = platformDownloadName().toStdString();
    serveNews(downloadedNews(shape));
    auto flows = startEditor();
    answers.expectBoxClosed();
    EXPECT_TRUE(flows->checkForUpdates(false));
    EXPECT_EQ(answers.seen(), (std::vector<QString>{QStringLiteral("box: Already Up To Date!")}));
    // With no link to open there is nothing to offer, so the check the user asked for says the
    // editor is up to date.
    EXPECT_TRUE(flows->onlineVersion(UK_EDITOR).url.isEmpty());
    // Silent, the same news offers nothing and shows nothing.
    EXPECT_FALSE(flows->checkForUpdates(true));
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(answers.allHandled());
}
