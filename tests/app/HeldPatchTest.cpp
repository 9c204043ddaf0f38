// A shared patch activated in the window's patch browser (Return or a double
// click on its card) while the device switches presets, against the sample
// service and a simulated device in-process: the document is held from the
// activation until the patch's insert has ended, or until nothing more comes
// of it (the download failed, its row went with a new search, the browser
// closed). The patch goes into the document it was activated over and nothing
// of it into the preset the device runs; the switch is asked about once the
// hold has ended, and no hold is left behind. Drags out of the window's own
// palette and patch browser across a switch run under Xvfb, in a ctest entry
// of their own.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/velmora_editor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/view/CommentProxies.h"
#include "pipeline/view/PipelineView.h"
#include "pipeline/view/PipesPalette.h"
#include "preview/InsertPreview.h"
#include "sharing/browser/LoomhallBrowser.h"
#include "support/core/Prompt.h"
#include "tests/app/SelectionDialog.h"
#include "tests/app_controllers/PresetText.h"
#include "tests/device/SyncRig.h"
#include "tests/sharing_browser/BrowserTestSupport.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/ScriptedDrop.h"

using browsertest::waitFor;

namespace {

const QString kUnsavedChanges = QStringLiteral("Unsaved Changes");

// Holds the sample server's answers to the requests it catches until it
// opens; then the service answers, or 503 when failing. On the server's threads.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool fail = false;
    std::atomic<int> caught{0};

    void release(bool failing = false) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
            fail = failing;
        }
        opened.notify_all();
    }
};

std::shared_ptr<Gate> holdBack(std::function<bool(const httplib::Request&)> catches) {
    auto gate = std::make_shared<Gate>();
    browsertest::sampleServer().setInterceptor([gate, catches](const httplib::Request& req, httplib::Response& res) {
        if (!catches(req)) return false;
        ++gate->caught;
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait_for(lock, std::chrono::seconds(30), [&gate] { return gate->open; });
        if (!gate->fail) return false;
        res.status = 503;
        return true;
    });
    return gate;
}

// Opens the gate as it goes, before whatever waits for what the gate holds
// back (a model waits for its running download when it goes).
struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() {
        if (gate) gate->release();
    }
};

bool isPatchFile(const httplib::Request& req) { return req.path.rfind("/media/patches/", 0) == 0; }
bool isLaterPage(const httplib::Request& req) {
    return req.path == "/api/alpha/patches/" && req.has_param("page") && req.get_param_value("page") != "1";
}

// The real window over a simulated device in-process, connected and mirroring
// slot 1 (Input 0, Transpose +3, Output 0); slot 3 holds the same with -5.
// Its patch browser lists the sample service's first page.
struct PatchWindow {
    PatchWindow() : device((engine::registerPipeTypes(), SerialNumber::fromText("VL-2B3C4D5"))), api(clock) {
        for (uint8_t slot : {0, 2}) {
            device.switchPreset(slot);
            device.builder().addInput(0).appendTranspose(slot == 0 ? 3 : -5).appendOutput(0);
            device.live().clearDirtyMap();
            device.storePreset(slot);
        }
        device.switchPreset(0);
        api.addDevice(device);
        letSelectionTakeTheDevice(prompt);
        window = std::make_unique<velmora_editor>(nullptr, &api, nullptr, &prompt);
        window->setDeviceClock(&clock);
        window->resize(1200, 900);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->devices().connectDevice();
        EXPECT_TRUE(waitFor([this] { return window->sync().status() == VelmoraSync::SYNCHRONIZED; }));
        EXPECT_FALSE(mirror().isDetached());
        EXPECT_EQ(documentText(*window->document()), deviceText(device));
    }

    DeviceMirror& mirror() { return window->flows().mirror(); }
    PipelineModel& doc() { return *window->document(); }
    LoomhallBrowser* browser() { return window->form().loomhallBrowser; }
    LoomhallListView* list() { return browser()->form().lhview; }
    QModelIndex card(int r) { return browser()->model().index(r, 0); }

    bool showBrowser() {
        window->form().loomhallBrowserWidget->show();
        const bool listed = waitFor([this] {
            return browser()->model().state() >= LoomhallModel::STATE_QUERYING_MORE &&
                   browser()->model().rowCount() > 1;
        });
        QCoreApplication::processEvents();
        return listed;
    }
    // An unsaved edit of the window's Transpose, which reaches the device.
    bool modify() {
        for (engine::pipe_id_t id = 1; id < 255; ++id)
            if (const engine::pipe_t* p = doc().pipe(id); p && engine::pipeTypeId(*p) == engine::PT_TRANSPOSE)
                return doc().setPipeParameter(id, *p, 1, 7) && window->isWindowModified();
        return false;
    }
    // The device runs another slot; a monitor pass notices it, as its timer would.
    void switchNoticed(uint8_t slot) {
        device.switchPreset(slot);
        switched = deviceText(device);
        device.clearReceived();
        window->sync().monitor();
    }
    QStringList boxTitles() const {
        QStringList out;
        for (const auto& b : prompt.boxes()) out << b.box.title;
        return out;
    }
    // Nothing was asked or followed: the switch waits, the document is as it was.
    void expectHeld(const std::string& before) {
        EXPECT_TRUE(mirror().isSwitchPending()) << "the switch was asked about";
        EXPECT_TRUE(mirror().isDetached());
        EXPECT_TRUE(boxTitles().isEmpty()) << boxTitles().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(documentText(doc()), before) << "the document changed under the hold";
    }
    // The next event turn after the hold ended: the unmodified window follows.
    void expectFollowedAtOnce() {
        EXPECT_TRUE(waitFor([this] { return !mirror().isSwitchPending(); }, 2000)) << "a hold was left behind";
        EXPECT_FALSE(mirror().isDetached());
        EXPECT_TRUE(boxTitles().isEmpty()) << "an unmodified window follows without a question";
        EXPECT_EQ(deviceText(device), switched);
        EXPECT_EQ(documentText(doc()), switched);
    }

    DrivenClock clock;
    SimDevice device;
    SimCommAPI api;
    RecordingPrompt prompt;
    std::unique_ptr<velmora_editor> window;
    std::string switched;
};

class HeldPatch : public ::testing::Test {
protected:
    // The keys that activate a patch hold the document as any typing does: only briefly here.
    void SetUp() override {
        browsertest::freshSettingsAtSampleServer();
        setKeyQuietMs(0);
    }
    void TearDown() override {
        setKeyQuietMs(-1);
        if (gate) gate->release();
        browsertest::sampleServer().setInterceptor(nullptr);
    }
    std::shared_ptr<Gate> gate;
};

enum class End { Inserted, Failed, RowGone, BrowserClosed, WindowClosed };

TEST_F(HeldPatch, AnActivatedPatchHoldsTheDocumentUntilItsInsertHasEnded) {
    const struct {
        const char* what;
        End end;
        bool modified;
        bool doubleClick;
        const char* answer;  // to the question after an insert
    } cases[] = {
        {"inserted into an unmodified window, kept", End::Inserted, false, false, "&Cancel"},
        {"inserted into a modified window, followed", End::Inserted, true, true, "&Discard"},
        {"the download failed", End::Failed, false, false, nullptr},
        {"its row went with a new search", End::RowGone, false, false, nullptr},
        {"the browser closed", End::BrowserClosed, false, false, nullptr},
        {"the window closed", End::WindowClosed, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gate = holdBack(c.end == End::RowGone ? isLaterPage : isPatchFile);
        PatchWindow w;
        const OpenAtEnd opens{gate};
        ASSERT_TRUE(w.showBrowser());
        if (c.end == End::RowGone) {
            // A further page is on its way: the download waits behind it.
            if (w.browser()->model().state() == LoomhallModel::STATE_IDLING)
                w.browser()->model().fetchMore(QModelIndex());
            ASSERT_TRUE(waitFor([&] { return gate->caught > 0; }));
        }
        if (c.modified) {
            ASSERT_TRUE(w.modify());
        }
        ASSERT_EQ(w.window->isWindowModified(), c.modified);
        // Connected after the window's own receiver: whether the activation
        // still holds once the insert it hands on has ended.
        int emitted = 0, heldAfterInsert = 0;
        QObject::connect(w.browser(), &LoomhallBrowser::patchDownloaded, w.window.get(), [&] {
            ++emitted;
            if (w.mirror().isHeld()) ++heldAfterInsert;
        });
        const std::string before = documentText(w.doc());
        const int pipes = w.doc().pipeCount();

        // The second card, activated as the user does.
        LoomhallListView* list = w.list();
        list->scrollTo(w.card(1));
        if (c.doubleClick) {
            const QPoint at = list->visualRect(w.card(1)).topLeft() + QPoint(20, 20);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else {
            list->setCurrentIndex(w.card(1));
            QTest::keyClick(list, Qt::Key_Return);
        }
        ASSERT_FALSE(w.browser()->isEnabled()) << "not activated";
        if (c.end != End::RowGone) {
            ASSERT_TRUE(waitFor([&] { return gate->caught > 0; })) << "no download";
        }

        w.switchNoticed(2);
        QTest::qWait(50);  // the turns in which an unheld window asks or follows
        w.expectHeld(before);

        switch (c.end) {
        case End::Inserted: {
            bool previewed = false;
            w.prompt.onWindow<InsertPreview>([&](InsertPreview& p) {
                previewed = true;
                w.expectHeld(before);
                QTest::mouseClick(p.okButton(), Qt::LeftButton);
            });
            // Asked once the insert has ended (from the turn after it, which
            // may come inside the wait below): what the window holds then.
            int pipesAsked = 0;
            bool detachedAsked = false;
            std::vector<std::string> writesAsked;
            std::string inserted;
            w.prompt.onBox([&](const PromptRequest& box) {
                pipesAsked = w.doc().pipeCount();
                detachedAsked = w.mirror().isDetached();
                writesAsked = writesTo(w.device);
                inserted = documentText(w.doc());
                for (size_t i = 0; i < box.buttons.size(); ++i)
                    if (RecordingPrompt::textOf(box.buttons[i]) == QString::fromLatin1(c.answer)) return int(i);
                return -1;
            });
            gate->release();
            EXPECT_TRUE(waitFor([&] { return w.prompt.done(); })) << "not asked once the insert had ended";
            QCoreApplication::processEvents();
            EXPECT_TRUE(previewed);
            EXPECT_EQ(emitted, 1);
            EXPECT_EQ(heldAfterInsert, 1) << "the activation let go before its insert was handed on";
            EXPECT_EQ(w.boxTitles(), QStringList{kUnsavedChanges});
            // In the document it was activated over, which is not the device's now.
            EXPECT_EQ(pipesAsked, pipes + 2);
            EXPECT_TRUE(detachedAsked);
            EXPECT_EQ(writesAsked, std::vector<std::string>());
            EXPECT_EQ(deviceText(w.device), w.switched);
            const bool kept = QString::fromLatin1(c.answer) == QStringLiteral("&Cancel");
            EXPECT_EQ(documentText(w.doc()), kept ? inserted : w.switched);
            EXPECT_EQ(w.mirror().isDetached(), kept);

            // Nothing holds the document now: a later switch is asked about
            // (the kept window is modified) or followed at once.
            w.prompt.asked.clear();
            if (kept) w.prompt.press(QStringLiteral("&Discard"));
            w.switchNoticed(0);
            QCoreApplication::processEvents();
            EXPECT_TRUE(w.prompt.done());
            EXPECT_EQ(w.boxTitles(), kept ? QStringList{kUnsavedChanges} : QStringList());
            EXPECT_FALSE(w.mirror().isDetached());
            EXPECT_EQ(documentText(w.doc()), deviceText(w.device));
            break;
        }
        case End::Failed:
            gate->release(true);
            ASSERT_TRUE(waitFor([&] { return w.browser()->isEnabled(); }));
            EXPECT_EQ(emitted, 1);
            EXPECT_EQ(heldAfterInsert, 1) << "the activation let go before its failure was handed on";
            w.expectFollowedAtOnce();
            break;
        case End::RowGone:
            // Not a turn between: the download is still queued when the search drops it.
            gate->release();
            w.browser()->resetQuery();
            EXPECT_TRUE(w.browser()->isEnabled());
            w.expectFollowedAtOnce();
            break;
        case End::BrowserClosed:
            // As the window's end begins; its download reports to nothing.
            gate->release();
            delete w.window->form().loomhallBrowser;
            w.window->form().loomhallBrowser = nullptr;
            w.expectFollowedAtOnce();
            break;
        case End::WindowClosed:
            // What the browser held goes as the window goes: the switch is asked about nowhere.
            gate->release();
            w.window.reset();
            EXPECT_TRUE(w.boxTitles().isEmpty());
            EXPECT_EQ(deviceText(w.device), w.switched);
            break;
        }
        EXPECT_TRUE(w.prompt.done());
        browsertest::sampleServer().setInterceptor(nullptr);
    }
}

// ---- Real drag loops out of the window's own palette and patch browser: the
// switch is noticed while the pointer is still over the list the drag began
// in, before it enters the grid. The drop lands in the document the drag
// began over, and the switch is asked about once the drag has ended.

class HeldWindowDrag : public HeldPatch {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "drags need a window system; the xvfb ctest entry runs them";
        HeldPatch::SetUp();
    }
};

// Posted before the drag starts, as its loop runs them: the switch, then the
// pointer onto the grid's cell and the release there.
void switchThenDropAt(PatchWindow& w, QWidget* vp, const QPoint& to) {
    testsupport::scriptDropAt(vp, to, [&w] { w.switchNoticed(2); });
}

TEST_F(HeldWindowDrag, APaletteOrCardDragLandsInTheDocumentItBeganOver) {
    for (bool fromPalette : {true, false}) {
        SCOPED_TRACE(fromPalette ? "a palette pipe" : "a shared patch's card");
        PatchWindow w;
        ASSERT_TRUE(w.showBrowser());
        ASSERT_FALSE(w.window->isWindowModified());
        const int pipes = w.doc().pipeCount();
        PipelineView* grid = w.window->form().pipelineView;
        QWidget* gridPort = grid->viewport();
        const QPoint to = grid->visualRect(grid->proxy()->mapFromSource(w.doc().cell(0, 1))).center();
        bool previewed = false;
        if (fromPalette) {
            // The first entry of the first list: an Input, which makes a pipeline of its own.
            PipesList* palette = w.window->paletteLists().value(0);
            ASSERT_TRUE(palette && palette->count() > 0 && palette->isVisible());
            QWidget* vp = palette->viewport();
            const QPoint from = palette->visualItemRect(palette->item(0)).center();
            QCursor::setPos(vp->mapToGlobal(from));
            switchThenDropAt(w, gridPort, to);
            QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
        } else {
            w.prompt.onWindow<InsertPreview>([&](InsertPreview& p) {
                previewed = true;
                QTest::mouseClick(p.okButton(), Qt::LeftButton);
            });
            LoomhallListView* list = w.list();
            QWidget* vp = list->viewport();
            const QPoint from = list->visualRect(w.card(0)).topLeft() + QPoint(20, 20);
            QCursor::setPos(vp->mapToGlobal(from));
            switchThenDropAt(w, gridPort, to);
            QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
            const QPoint dragged = from + QPoint(QApplication::startDragDistance() + 10, 0);
            QMouseEvent move(QEvent::MouseMove, dragged, vp->mapToGlobal(dragged), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
        }
        ASSERT_FALSE(w.switched.empty()) << "no switch was noticed";
        EXPECT_TRUE(w.boxTitles().isEmpty()) << "asked under the drag";
        EXPECT_TRUE(w.mirror().isDetached());
        EXPECT_EQ(w.doc().pipeCount(), pipes + (fromPalette ? 1 : 2)) << "the drop did not land";
        EXPECT_EQ(previewed, !fromPalette);
        EXPECT_EQ(writesTo(w.device), std::vector<std::string>());
        EXPECT_EQ(deviceText(w.device), w.switched);

        // Asked once the drag has gone; kept, the window keeps what it dropped.
        const std::string dropped = documentText(w.doc());
        w.prompt.press(QStringLiteral("&Cancel"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.prompt.done());
        EXPECT_EQ(w.boxTitles(), QStringList{kUnsavedChanges});
        EXPECT_TRUE(w.mirror().isDetached());
        EXPECT_EQ(documentText(w.doc()), dropped);
        EXPECT_EQ(writesTo(w.device), std::vector<std::string>());
    }
}

}  // namespace
