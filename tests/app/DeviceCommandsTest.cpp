// The window's device commands end to end: simulated devices on
// pseudo-terminals reached through the serial layer, the real window driven
// offscreen through its actions and dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>

#include <QUndoStack>
#include "app/DeviceSettingsDialogs.h"
#include "app/MappingDialog.h"
#include "app/VelmoraSelectDialog.h"
#include "app/velmora_editor.h"
#include "device/DevCom.h"
#include "device/SerialAPI.h"
#include "device/VelmoraFinder.h"
#include "engine/MidiEvent.h"
#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "monitor/EventMonitor.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "pipeline/view/CommentProxies.h"
#include "pipeline/view/PipelineView.h"
#include "ports/PortNamesDialog.h"
#include "preview/InsertPreview.h"
#include "properties/PipeModel.h"
#include "sharing/browser/LoomhallBrowser.h"
#include "support/core/Prompt.h"
#include "support/core/Scale.h"
#include "support/core/Settings.h"
#include "support/core/WebOrigin.h"
#include "support/widgets/MainWindowRef.h"
#include "support/widgets/WidgetPrompt.h"
#include "tests/app/SelectionDialog.h"
#include "tests/app/WindowTelemetryRig.h"
#include "tests/app_controllers/RecordedMappingReply.h"
#include "tests/services/TelemetryRig.h"
#include "tests/support/MnemonicTry.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fakeserial/FakeSerial.h"
#include "tests/support/sim/SimDevice.h"
#include "tests/support/sim/SimPtyServer.h"

namespace {

using namespace DevCom;

// A simulated device plugged in on a pseudo-terminal of its own.
class PtyVelmora {
public:
    explicit PtyVelmora(const char* serial) : device_(SerialNumber::fromText(serial)), server_(device_) {
        std::string error;
        started_ = server_.start(&error);
        EXPECT_TRUE(started_) << error;
        usbSerial_ = device_.usbSerial();
        plug();
    }
    ~PtyVelmora() {
        unplug();
        server_.stop();
    }
    void plug() { fakeserial::registerPort({server_.path(), usbSerial_, true}); }
    void unplug() { fakeserial::unregisterPort(server_.path()); }
    template <class F>
    auto with(F&& f) {
        return server_.with([&](SimDevice& d, SimLink&) { return f(d); });
    }
    int requests(uint8_t command) {
        return with([command](SimDevice& d) { return d.requestCount(command); });
    }

private:
    SimDevice device_;
    SimPtyServer server_;
    std::string usbSerial_;
    bool started_ = false;
};

// Answers every box the window asks: with the first listed button it has,
// else its first button; keeps "title: text" of each. A selection dialog the
// test does not script takes the single device itself.
class BoxAnswerer {
public:
    explicit BoxAnswerer(RecordingPrompt& prompt) {
        prompt.answerBoxesWith([this](const PromptRequest& box) { return answer(box); });
        letSelectionTakeTheDevice(prompt);
    }
    void prefer(const QStringList& buttons) { prefer_ = buttons; }
    QStringList seen;
    bool saw(const QString& part) const {
        for (const QString& s : seen)
            if (s.contains(part)) return true;
        return false;
    }

private:
    int answer(const PromptRequest& box) {
        seen << box.title + QStringLiteral(": ") + box.text;
        for (const QString& want : prefer_)
            for (size_t i = 0; i < box.buttons.size(); ++i)
                if (RecordingPrompt::textOf(box.buttons[i]) == want) return int(i);
        return box.buttons.empty() ? -1 : 0;
    }
    QStringList prefer_;
};

// The next MIDI learn's progress dialog: shown sees it, and once the learn
// waits for the device, waiting runs (a message played, a cancel).
void whenLearnWaits(RecordingPrompt& prompt, std::function<void(QProgressDialog&)> shown,
                    std::function<void(QProgressDialog&)> waiting) {
    prompt.onProgress<QProgressDialog>([=](QProgressDialog& p, const RecordingPrompt::Proceed& proceed) {
        if (shown) shown(p);
        RecordingPrompt::onceWaiting(p, [waiting, &p] { waiting(p); });
        proceed();
    });
}

// A learn nobody answers is cancelled after eight seconds.
void boundTheLearn(RecordingPrompt& prompt) {
    prompt.onProgress<QProgressDialog>([](QProgressDialog& p, const RecordingPrompt::Proceed& proceed) {
        QTimer::singleShot(8000, &p, [&p] {
            if (auto* b = p.findChild<QPushButton*>()) b->click();
        });
        proceed();
    });
}

using testsupport::screenshot;

QLabel* presetLabel(velmora_editor& w) {
    for (QLabel* l : w.form().toolBar->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Current Preset"))) return l;
    return nullptr;
}

// A small live pipeline: Input 0 -> Transpose -> Output 0, and a description.
void fillLive(SimDevice& d) {
    d.builder().addInput(0).appendTranspose(3).appendOutput(0);
    const std::string text = "Live set";
    d.presetTexts(SimDevice::LIVE_TEXTS).description.assign(text.begin(), text.end());
}

// A parameter edit of the transpose pipe, as the properties pane makes it.
bool editTranspose(velmora_editor& w, int semitones) {
    PipelineModel* doc = w.document();
    for (engine::pipe_id_t id = 1; id < 255; ++id)
        if (const engine::pipe_t* p = doc->pipe(id); p && (p->type & 0x3F) == engine::PT_TRANSPOSE)
            return doc->setPipeParameter(id, *p, 1, semitones);
    return false;
}

// Slots 1 and 2 hold Input 0 -> Transpose -> Output 0 with +3 and -5; the device runs slot 1.
void storeTwoTransposes(SimDevice& d) {
    for (uint8_t slot : {0, 1}) {
        d.switchPreset(slot);
        d.builder().addInput(0).appendTranspose(slot == 0 ? 3 : -5).appendOutput(0);
        d.live().clearDirtyMap();
        d.storePreset(slot);
    }
    d.switchPreset(0);
}

engine::pipe_id_t transposeId(velmora_editor& w) {
    for (engine::pipe_id_t id = 1; id < 255; ++id)
        if (const engine::pipe_t* p = w.document()->pipe(id); p && (p->type & 0x3F) == engine::PT_TRANSPOSE) return id;
    return 0;
}

class DeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fakeserial::setScanDirectory("");
        fakeserial::clearRegisteredPorts();
    }
    void TearDown() override {
        fakeserial::clearRegisteredPorts();
        setMainWindow(nullptr);
    }
    static bool connectTo(velmora_editor& w) {
        w.form().actionConnect->trigger();
        return QTest::qWaitFor([&] { return w.sync().status() == VelmoraSync::SYNCHRONIZED; }, 5000);
    }
    // Shown at the size the screenshots have, then connected.
    static bool showConnected(velmora_editor& w) {
        w.resize(1280, 800);
        w.show();
        return QTest::qWaitForWindowExposed(&w) && connectTo(w);
    }
};

TEST_F(DeviceCommands, PresetsJourney) {
    PtyVelmora sim("VL-1234567");
    sim.with(fillLive);
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    MainWindowForm& ui = w.form();

    // One device: no selection dialog, the live preset lands in the grid.
    ASSERT_TRUE(connectTo(w));
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is in sync, active preset 1. (3 / 255 pipes)")))
        << w.statusLabel()->text().toStdString();
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Velmora Editor - Velmora 20")))
        << w.windowTitle().toStdString();
    EXPECT_TRUE(w.isUntitled());
    ASSERT_NE(presetLabel(w), nullptr);
    EXPECT_EQ(presetLabel(w)->text(), QStringLiteral("Current Preset: 1"));
    EXPECT_EQ(ui.edit->toPlainText(), QStringLiteral("Live set"));
    EXPECT_EQ(ui.actionConnect->text(), QStringLiteral("Dis&connect"));
    EXPECT_TRUE(ui.actionStorePreset[7]->isEnabled());
    EXPECT_EQ(ui.actionStorePreset[1]->text(), QStringLiteral("Preset &2 (empty)"));
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    // The tool bar lays out its shown actions in the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return presetLabel(w)->isVisible(); }, 5000));
    screenshot(&w, "device-connected-window");

    // A parameter edit reaches the device's live pipeline.
    const engine::pipe_id_t id = transposeId(w);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(editTranspose(w, 5));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sim.with([id](SimDevice& d) { return d.pipe(id); }) == *w.document()->pipe(id); }, 2000));
    EXPECT_TRUE(w.isWindowModified());
    const engine::pipe_t stored = *w.document()->pipe(id);

    // Store to slot 3: No sends nothing, Yes fills the slot and clears the marks.
    boxes.prefer({QStringLiteral("No")});
    ui.actionStorePreset[2]->trigger();
    EXPECT_TRUE(
        boxes.saw(QStringLiteral("Overwrite?: Do you want to overwrite the preset in slot 3? (Current preset is 1)")));
    EXPECT_FALSE(sim.with([](SimDevice& d) { return d.hasPreset(2); }));
    boxes.prefer({QStringLiteral("Yes")});
    ui.actionStorePreset[2]->trigger();
    EXPECT_TRUE(sim.with([](SimDevice& d) { return d.hasPreset(2); }));
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_EQ(sim.with([](SimDevice& d) { return d.value(SimDevice::VALUE_MODIFIED); }), 0u);
    EXPECT_EQ(ui.actionStorePreset[2]->text(), QStringLiteral("Preset &3"));

    // Load slot 3 over an edit (discarded): the stored pipeline comes back.
    ASSERT_TRUE(editTranspose(w, 9));
    boxes.prefer({QStringLiteral("&Discard")});
    ui.actionLoadPreset[2]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.sync().currentPreset() == 2; }, 2000));
    EXPECT_EQ(*w.document()->pipe(id), stored);
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_EQ(presetLabel(w)->text(), QStringLiteral("Current Preset: 3"));

    // A refused store keeps the marks, and quitting stops instead of losing the pipeline.
    ASSERT_TRUE(editTranspose(w, 11));
    ASSERT_TRUE(w.isWindowModified());
    sim.with([](SimDevice& d) { d.failCommand(CMD_RUN_ACTION, 1, 3); });
    boxes.seen.clear();
    boxes.prefer({QStringLiteral("&Save to Current Preset 3"), QStringLiteral("OK")});
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(boxes.saw(QStringLiteral("Error!: Saving failed!"))) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(w.isWindowModified());

    // The refusal cost the link: reconnect, keeping nothing of the old pipeline.
    boxes.prefer({QStringLiteral("&Discard")});
    ASSERT_TRUE(connectTo(w));
    EXPECT_EQ(presetLabel(w)->text(), QStringLiteral("Current Preset: 3"));

    // The device switches presets over unsaved edits; Cancel keeps the document
    // but no longer mirrors it into the preset the device now runs.
    ASSERT_TRUE(editTranspose(w, 2));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sim.with([id](SimDevice& d) { return d.pipe(id); }) == *w.document()->pipe(id); }, 2000));
    boxes.seen.clear();
    boxes.prefer({QStringLiteral("&Cancel")});
    sim.with([](SimDevice& d) { d.switchPreset(5); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")); }, 3000))
        << w.statusLabel()->text().toStdString();
    // Asked from the event loop, once the pass that noticed the switch has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("Preset got changed externally")); }, 1000));
    EXPECT_TRUE(w.document()->pipe(id) != nullptr);
    const int writes = sim.requests(CMD_SET_PIPE_PARAM) + sim.requests(CMD_SET_PIPE);
    ASSERT_TRUE(editTranspose(w, 7));
    // A round trip behind the edit: whatever the edit sent, the device read before it answered.
    std::vector<float> fence;
    ASSERT_TRUE(w.sync().readTunings(&fence, 0));
    EXPECT_EQ(sim.requests(CMD_SET_PIPE_PARAM) + sim.requests(CMD_SET_PIPE), writes);
    EXPECT_FALSE(sim.with([id](SimDevice& d) { return d.pipe(id); }) == *w.document()->pipe(id));

    // Storing stores the window's pipeline: it reaches the device first, and mirroring resumes.
    ui.actionStoreCurrentPreset->trigger();
    EXPECT_TRUE(sim.with([id](SimDevice& d) { return d.pipe(id); }) == *w.document()->pipe(id));
    EXPECT_TRUE(sim.with([](SimDevice& d) { return d.hasPreset(5); }));
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is in sync, active preset 6.")))
        << w.statusLabel()->text().toStdString();
    EXPECT_FALSE(w.isWindowModified());
    ASSERT_TRUE(editTranspose(w, 4));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sim.with([id](SimDevice& d) { return d.pipe(id); }) == *w.document()->pipe(id); }, 2000));

    // A download follows the device again.
    ui.actionDownload->trigger();
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is in sync, active preset 6.")));
    EXPECT_EQ(presetLabel(w)->text(), QStringLiteral("Current Preset: 6"));
}

// The device switched presets and the user kept the window's pipeline. File >
// New then replaces what the device runs: it asks what New asks and says that
// it replaces what the device runs, clears it, and the status bar says the new
// document mirrors the device.
TEST_F(DeviceCommands, NewOverADetachedDocumentAsksAndMirrorsAgain) {
    PtyVelmora sim("VL-3456789");
    sim.with([](SimDevice& d) {
        fillLive(d);
        d.live().clearDirtyMap();
        d.storePreset(0);
        d.switchPreset(1);
        d.builder().addInput(1).appendDelay().appendOutput(1);
        d.live().clearDirtyMap();
        d.storePreset(1);
        d.switchPreset(0);
    });
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_TRUE(showConnected(w));
    ASSERT_TRUE(editTranspose(w, 2));
    boxes.prefer({QStringLiteral("&Cancel")});
    sim.with([](SimDevice& d) { d.switchPreset(1); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")); }, 3000))
        << w.statusLabel()->text().toStdString();

    const auto liveHeads = [&sim] {
        return sim.with([](SimDevice& d) {
            int heads = 0;
            for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h) heads += d.live().head(h) != 0;
            return heads;
        });
    };
    ASSERT_GT(liveHeads(), 0);
    boxes.seen.clear();
    boxes.prefer({QStringLiteral("&Discard")});
    w.form().actionNew->trigger();
    EXPECT_EQ(boxes.seen, QStringList(QStringLiteral(
                              "Unsaved Changes: Do you want to save the pipeline?\n\nVelmora now runs preset 2, not "
                              "the pipeline shown here. Going on replaces what it runs; its stored presets stay as "
                              "they are.")));
    ASSERT_FALSE(prompt.boxes().empty());
    // Nothing offers to store the window's pipeline over the preset the device switched to.
    EXPECT_EQ(prompt.boxes().back().buttonTexts().join(QLatin1Char('|')).toStdString(),
              "Save to &File|&Discard|&Cancel");
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is in sync, active preset 2. (0 / 255 pipes)")))
        << w.statusLabel()->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return liveHeads() == 0; }, 2000)) << "the device runs the new document";
    EXPECT_TRUE(sim.with([](SimDevice& d) { return d.hasPreset(1); })) << "the stored preset is kept";
    screenshot(&w, "new-over-detached-window");
}

// The device switched presets and the user kept the window's pipeline; then
// the device changes its own pipe of the same id. The properties pane keeps
// showing the window's pipe, and a value typed into it and undone goes back to
// the window's value, not to the device's; the device hears of neither.
TEST_F(DeviceCommands, ADetachedPaneKeepsTheWindowsPipeThroughAnEditAndItsUndo) {
    PtyVelmora sim("VL-3456789");
    sim.with(storeTwoTransposes);
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.resize(1280, 800);
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(connectTo(w));
    const engine::pipe_id_t id = transposeId(w);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(editTranspose(w, 2));  // the window's own value, unsaved
    boxes.prefer({QStringLiteral("&Cancel")});
    sim.with([](SimDevice& d) { d.switchPreset(1); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")); }, 3000))
        << w.statusLabel()->text().toStdString();

    // The Transpose in the properties pane.
    PipelineView* grid = w.form().pipelineView;
    const QModelIndex cell = grid->model()->index(0, 1);
    grid->setCurrentIndex(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(cell).center());
    PipeModel* pane = w.propertiesModel();
    ASSERT_EQ(pane->pipeId(), id);
    const QModelIndex value = pane->indexOfParam(1).siblingAtColumn(1);
    ASSERT_EQ(value.data().toString(), QStringLiteral("+2"));

    // The device turns its own pipe of that id to +9, and the window reads the change.
    const int reads = sim.requests(CMD_GET_PIPE);
    sim.with([id](SimDevice& d) { d.deviceSetParam(id, 1, 9); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.requests(CMD_GET_PIPE) > reads; }, 3000));
    QApplication::processEvents();
    EXPECT_EQ(value.data().toString(), QStringLiteral("+2")) << "the pane shows the device's pipe";
    EXPECT_EQ(engine::transposeGetSemitones(*w.document()->pipe(id)), 2);

    // Typed into the pane, then undone: back to the window's +2.
    const int writes = sim.requests(CMD_SET_PIPE_PARAM) + sim.requests(CMD_SET_PIPE);
    QTest::mouseClick(w.form().properties->viewport(), Qt::LeftButton, {},
                      w.form().properties->visualRect(value).center());
    auto* spin = qobject_cast<QSpinBox*>(w.form().properties->indexWidget(value));
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "7");
    QTest::keyClick(spin, Qt::Key_Enter);
    QApplication::processEvents();
    EXPECT_EQ(engine::transposeGetSemitones(*w.document()->pipe(id)), 7);
    w.undoStack()->undo();
    EXPECT_EQ(engine::transposeGetSemitones(*w.document()->pipe(id)), 2) << "the undo wrote the device's value";
    EXPECT_EQ(value.data().toString(), QStringLiteral("+2"));
    EXPECT_EQ(sim.requests(CMD_SET_PIPE_PARAM) + sim.requests(CMD_SET_PIPE), writes) << "the device heard of the edit";
    EXPECT_EQ(sim.with([id](SimDevice& d) { return engine::transposeGetSemitones(d.pipe(id)); }), 9);
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")));
    w.form().properties->expandAll();
    screenshot(&w, "detached-pane-after-undo");
}

// The user's hands at work hold the switch question off: typing into the
// description or the patch browser's search field, and a value editor of the
// properties pane left open. The question comes once the hands rest (as a box
// the user did not ask for), or the window follows then when it has nothing
// to lose; what was typed stays where it was typed, and a value committed
// from an editor open across the switch goes to the window's pipeline alone.
TEST_F(DeviceCommands, TheUsersHandsHoldTheSwitchQuestionOff) {
    setKeyQuietMs(400);
    enum class Where { Description, Search, PaneEditor };
    for (Where where : {Where::Description, Where::Search, Where::PaneEditor}) {
        SCOPED_TRACE(where == Where::Description ? "the description"
                     : where == Where::Search    ? "the search field"
                                                 : "a pane editor");
        PtyVelmora sim("VL-3456789");
        sim.with(storeTwoTransposes);
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        boxes.prefer({QStringLiteral("&Cancel")});
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_TRUE(showConnected(w));
        QApplication::setActiveWindow(&w);
        PipelineModel* held = w.document();
        const engine::pipe_id_t id = transposeId(w);
        QWidget* typedInto = nullptr;
        if (where == Where::Description) typedInto = w.form().edit;
        if (where == Where::Search) typedInto = w.form().loomhallBrowser->form().txtSearch;
        if (where == Where::PaneEditor) {
            PipelineView* grid = w.form().pipelineView;
            const QModelIndex cell = grid->model()->index(0, 1);
            grid->setCurrentIndex(cell);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(cell).center());
            const QModelIndex value = w.propertiesModel()->indexOfParam(1).siblingAtColumn(1);
            QTest::mouseClick(w.form().properties->viewport(), Qt::LeftButton, {},
                              w.form().properties->visualRect(value).center());
            auto* spin = qobject_cast<QSpinBox*>(w.form().properties->indexWidget(value));
            ASSERT_NE(spin, nullptr);
            spin->selectAll();
            typedInto = spin;
        }
        ASSERT_NE(typedInto, nullptr);
        typedInto->setFocus();
        QTest::keyClicks(typedInto, where == Where::PaneEditor ? "1" : "add ");

        // The device switches while the user goes on typing: every key holds.
        sim.with([](SimDevice& d) { d.switchPreset(1); });
        QElapsedTimer typing;
        typing.start();
        while (!w.flows().mirror().isSwitchPending() && typing.elapsed() < 3000) {
            QTest::keyClick(typedInto, Qt::Key_Shift);
            QTest::qWait(100);
        }
        ASSERT_TRUE(w.flows().mirror().isSwitchPending());
        QTest::keyClicks(typedInto, where == Where::PaneEditor ? "3" : "delay");
        QTest::qWait(200);
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        EXPECT_EQ(w.document(), held);
        // The preset the device runs shows at once.
        EXPECT_EQ(presetLabel(w)->text(), QStringLiteral("Current Preset: 2"));

        if (where == Where::PaneEditor) {
            QTest::qWait(600);
            EXPECT_TRUE(boxes.seen.isEmpty()) << "asked while the editor is open";
            QTest::keyClick(typedInto, Qt::Key_Enter);
        }
        if (where == Where::Search) {
            // Nothing to lose: the window follows once the hands rest, unasked.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.flows().mirror().isDetached(); }, 3000));
            EXPECT_EQ(engine::transposeGetSemitones(*w.document()->pipe(transposeId(w))), -5);
            EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
            EXPECT_EQ(w.form().loomhallBrowser->form().txtSearch->text(), QStringLiteral("add delay"));
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("Preset got changed externally")); }, 3000));
        EXPECT_EQ(boxes.seen.size(), 1);
        EXPECT_TRUE(prompt.boxes().back().box.unasked);
        ASSERT_EQ(w.document(), held);
        EXPECT_TRUE(w.isWindowModified());
        if (where == Where::Description) {
            EXPECT_EQ(w.form().edit->toPlainText(), QStringLiteral("add delay"));
            EXPECT_EQ(held->description(), QStringLiteral("add delay"));
        } else {
            EXPECT_EQ(engine::transposeGetSemitones(*held->pipe(id)), 13);
            EXPECT_EQ(sim.with([id](SimDevice& d) { return engine::transposeGetSemitones(d.pipe(id)); }), -5)
                << "the preset the device runs took nothing";
        }
        screenshot(&w, where == Where::Description ? "typed-across-a-preset-switch" : "pane-editor-across-a-switch");
    }
    setKeyQuietMs(-1);
}

// The user types into the description when the device stops answering. The
// link times out, and "Sync Timeout" comes up unasked in the real box: the
// keys typed in its quiet time (a space among them, which would press OK) are
// dropped and reach nothing; a space after a quiet second answers it, and the
// keyboard is back in the description.
TEST_F(DeviceCommands, TypingWhenTheLinkTimesOutAnswersNothingInItsBox) {
    PtyVelmora sim("VL-3456789");
    sim.with(fillLive);
    RecordingPrompt prompt;
    letSelectionTakeTheDevice(prompt);
    WidgetPrompt real;
    prompt.answerBoxesWith([&real](const PromptRequest& box) { return real.ask(box); });
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_TRUE(showConnected(w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return QApplication::activeWindow() == &w; }, 5000));
    QPlainTextEdit* field = w.form().edit;
    w.form().tabWidget->setCurrentWidget(field->parentWidget());
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "kill the device wh");
    ASSERT_TRUE(w.sync().isModified());

    // Keys go where the keyboard is, one each 25 ms; once the box has the
    // keyboard, the rest of the sentence at once.
    const QString sentence = QStringLiteral("ile typing this text ");
    QString typedBefore;
    bool openAfterBurst = false;
    QTimer typist;
    typist.setInterval(25);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (box && !box->isActiveWindow())) return;
        if (!box) {
            if (typedBefore.size() >= 500) return;  // within the description's limit
            const QChar c = sentence.at(typedBefore.size() % sentence.size());
            QTest::keyClicks(focus, QString(c));
            typedBefore += c;
            return;
        }
        typist.stop();
        QTest::keyClicks(focus, sentence);
        QTest::keyClick(focus, Qt::Key_Return);
        QTimer::singleShot(300, box, [box, &openAfterBurst] {
            openAfterBurst = box->isVisible();
            screenshot(box, "sync-timeout-after-typed-keys");
        });
        QTimer::singleShot(keyQuietMs() + 300, box,
                           [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
    });
    typist.start();
    sim.with([](SimDevice& d) { d.setMuted(true); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt.boxes().empty(); }, 20000));
    typist.stop();

    const auto boxes = prompt.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].box.title + QStringLiteral(": ") + boxes[0].box.text,
              QStringLiteral(
                  "Sync Timeout: The connection to Velmora device timed out! Save your pipeline before reconnecting!"));
    EXPECT_TRUE(boxes[0].unasked);
    EXPECT_EQ(boxes[0].answer, 0) << "OK";
    EXPECT_TRUE(openAfterBurst);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("kill the device wh") + typedBefore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 5000));
    QTest::keyClicks(QApplication::focusWidget(), "!");
    EXPECT_EQ(field->toPlainText(), QStringLiteral("kill the device wh") + typedBefore + QStringLiteral("!"));
    screenshot(&w, "typed-across-a-link-timeout");
}

// The user types in the Description dock, undocked, when the device switches
// presets. The question comes once the hands rest, in the real box: Alt+D in
// its quiet time answers nothing, although the box is the active window.
// Answered, by a key after the quiet time or by the mouse, the keyboard is
// back in the floating dock.
TEST_F(DeviceCommands, TheKeyboardGoesBackToAFloatingDockAfterTheSwitchQuestion) {
    setKeyQuietMs(400);
    for (const bool byMouse : {false, true}) {
        SCOPED_TRACE(byMouse ? "Discard clicked" : "Alt+C after the quiet time");
        PtyVelmora sim("VL-3456789");
        sim.with(storeTwoTransposes);
        RecordingPrompt prompt;
        letSelectionTakeTheDevice(prompt);
        WidgetPrompt real;
        testsupport::MnemonicTry tried;
        prompt.answerBoxesWith([&](const PromptRequest& box) {
            testsupport::tryMnemonicThenAnswer(tried, byMouse, QStringLiteral("&Discard"));
            return real.ask(box);
        });
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_TRUE(showConnected(w));
        QDockWidget* dock = w.form().descriptionDockWidget;
        dock->setFloating(true);
        dock->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
        dock->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([dock] { return QApplication::activeWindow() == dock; }, 5000));
        QPlainTextEdit* field = w.form().edit;
        w.form().tabWidget->setCurrentWidget(field->parentWidget());
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, "kept");

        sim.with([](SimDevice& d) { d.switchPreset(1); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt.boxes().empty(); }, 5000));
        const auto boxes = prompt.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].box.text.startsWith(QStringLiteral("Preset got changed externally")));
        EXPECT_TRUE(tried.active);
        EXPECT_TRUE(tried.openAfterMnemonic) << "Alt+D answered Discard in the quiet time";
        EXPECT_EQ(RecordingPrompt::textOf(boxes[0].box.buttons.at(size_t(boxes[0].answer))),
                  byMouse ? QStringLiteral("&Discard") : QStringLiteral("&Cancel"));
        EXPECT_EQ(engine::transposeGetSemitones(*w.document()->pipe(transposeId(w))), byMouse ? -5 : 3)
            << "Cancel keeps the window's pipeline, Discard follows the device";
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::activeWindow() == dock && QApplication::focusWidget() == field; }, 5000));
        if (QApplication::focusWidget() == field) {
            field->moveCursor(QTextCursor::End);
            QTest::keyClicks(QApplication::focusWidget(), " on");
            EXPECT_TRUE(field->toPlainText().endsWith(QStringLiteral(" on")));
        }
        if (!byMouse) screenshot(dock, "floating-description-after-switch-question");
    }
    setKeyQuietMs(-1);
}

// The preset the device runs is what the tool bar's label and the Current
// Preset entries show, as soon as a switch is noticed: also when the window
// is detached already and Store's question is open. A device that runs the
// slot it just stored shows that slot, with the window mirrored and stored.
TEST_F(DeviceCommands, TheCurrentPresetShownIsTheOneTheDeviceRuns) {
    {
        PtyVelmora sim("VL-3456789");
        sim.with(storeTwoTransposes);
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        boxes.prefer({QStringLiteral("&Cancel")});
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_TRUE(showConnected(w));
        ASSERT_TRUE(editTranspose(w, 2));
        sim.with([](SimDevice& d) { d.switchPreset(1); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("changed externally")); }, 3000));
        ASSERT_TRUE(w.flows().mirror().isDetached());
        EXPECT_EQ(presetLabel(w)->text(), QStringLiteral("Current Preset: 2"));
        boxes.seen.clear();

        QString labelWhileOpen, entryWhileOpen;
        prompt.onBox([&](const PromptRequest& box) {
            sim.with([](SimDevice& d) { d.switchPreset(0); });
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return presetLabel(w)->text() == QStringLiteral("Current Preset: 1"); }, 3000));
            labelWhileOpen = presetLabel(w)->text();
            entryWhileOpen = w.form().actionStoreCurrentPreset->text();
            return box.indexOf(PromptButton::No);
        });
        w.form().actionStoreCurrentPreset->trigger();
        EXPECT_EQ(labelWhileOpen, QStringLiteral("Current Preset: 1"));
        EXPECT_EQ(entryWhileOpen, QStringLiteral("&Current Preset (1)"));
        // Then the switch is asked about.
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("changed externally")); }, 3000));
        EXPECT_TRUE(w.flows().mirror().isDetached());
    }
    PtyVelmora sim("VL-3456789");
    sim.with([](SimDevice& d) {
        storeTwoTransposes(d);
        d.setStoreSelectsSlot(true);
    });
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    boxes.prefer({QStringLiteral("Yes")});
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_TRUE(showConnected(w));
    ASSERT_TRUE(editTranspose(w, 4));
    w.form().actionStorePreset[2]->trigger();
    QTest::qWait(300);
    EXPECT_FALSE(boxes.saw(QStringLiteral("changed externally"))) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(presetLabel(w)->text(), QStringLiteral("Current Preset: 3"));
    EXPECT_EQ(w.form().actionLoadCurrentPreset->text(), QStringLiteral("&Current Preset (3)"));
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is in sync, active preset 3.")))
        << w.statusLabel()->text().toStdString();
    screenshot(&w, "stored-slot-runs");
}

// The append preview is open when the device switches presets: the monitor
// notices it while the preview waits. Nothing is asked and nothing replaced
// while the preview is open; its OK appends to the window's own pipeline,
// which reaches nothing of the preset the device runs; then the question comes.
// Kept, the window shows its pipeline, not in sync, and can still append from
// the device's stored presets; followed, it shows what the device runs.
TEST_F(DeviceCommands, ThePreviewOpenAcrossAPresetSwitchKeepsItsDocument) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("row.vlp"));
    {
        DocumentUndoStack stack;
        PipelineModel row(nullptr, &stack, 256, 512, nullptr, nullptr, nullptr, nullptr);
        const QModelIndex first = row.addNewPipe(engine::builder_records::input(5), QModelIndex(), false);
        row.addNewPipe(engine::builder_records::output(5), row.cell(first.row(), 1), false);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QDataStream stream(&out);
        ASSERT_TRUE(row.save(stream));
    }
    for (const QString& answer : {QStringLiteral("&Cancel"), QStringLiteral("&Discard")}) {
        SCOPED_TRACE(answer.toStdString());
        PtyVelmora sim("VL-3456789");
        sim.with(storeTwoTransposes);
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        ASSERT_TRUE(showConnected(w));
        ASSERT_TRUE(editTranspose(w, 2));  // unsaved: the switch is asked about
        PipelineModel* held = w.document();
        const int pipesBefore = held->pipeCount();
        boxes.prefer({answer});
        boxes.seen.clear();

        bool askedWhileOpen = true, replacedWhileOpen = true;
        prompt.choose(file);
        prompt.onWindow<InsertPreview>([&](InsertPreview& p) {
            sim.with([](SimDevice& d) { d.switchPreset(1); });
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.flows().mirror().isSwitchPending(); }, 3000));
            QTest::qWait(300);  // more monitor passes while the preview waits
            askedWhileOpen = !boxes.seen.isEmpty();
            replacedWhileOpen = w.document() != held;
            // The window behind says at once that it mirrors nothing now.
            EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")))
                << w.statusLabel()->text().toStdString();
            screenshot(&p, "preview-across-a-preset-switch");
            QTest::mouseClick(p.okButton(), Qt::LeftButton);
        });
        w.form().actionAppendFromFile->trigger();
        EXPECT_TRUE(prompt.done());
        EXPECT_FALSE(askedWhileOpen);
        EXPECT_FALSE(replacedWhileOpen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("Preset got changed externally")); }, 3000));
        EXPECT_EQ(boxes.seen.size(), 1);
        // What the device runs never took the appended row.
        EXPECT_EQ(sim.with([](SimDevice& d) { return d.live().head(5); }), 0);
        QApplication::processEvents();
        if (answer == QStringLiteral("&Cancel")) {
            EXPECT_EQ(w.document(), held);
            EXPECT_EQ(held->pipeCount(), pipesBefore + 2);
            EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")))
                << w.statusLabel()->text().toStdString();
            // Appending from a stored preset only reads it: still offered.
            EXPECT_TRUE(w.form().actionAppendFromPreset[0]->isEnabled());
            EXPECT_TRUE(w.form().menuAppendFromPreset->isEnabled());
            screenshot(&w, "preview-across-a-preset-switch-kept");
        } else {
            EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is in sync, active preset 2.")))
                << w.statusLabel()->text().toStdString();
            EXPECT_EQ(engine::transposeGetSemitones(*w.document()->pipe(transposeId(w))), -5);
        }
    }
}

// A menu of the window, open while the device switches presets, holds the
// document: nothing is asked while it is open, its entries name the preset
// the device runs now, and the entry chosen runs as one act that is asked
// about the preset the device runs; the switch is asked about after it.
TEST_F(DeviceCommands, AMenuOpenAcrossAPresetSwitchAndTheActItStartsHoldTheDocument) {
    PtyVelmora sim("VL-4567890");
    sim.with(storeTwoTransposes);
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_TRUE(showConnected(w));
    ASSERT_TRUE(editTranspose(w, 2));  // unsaved: the switch is asked about
    PipelineModel* held = w.document();
    boxes.seen.clear();

    QMenu* store = w.form().menu_Store;
    store->popup(w.mapToGlobal(QPoint(60, 60)));
    ASSERT_TRUE(store->isVisible());
    sim.with([](SimDevice& d) { d.switchPreset(1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.flows().mirror().isSwitchPending(); }, 3000));
    QTest::qWait(300);  // more monitor passes while the menu is open
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(w.document(), held);
    EXPECT_EQ(w.form().actionStoreCurrentPreset->text(), QStringLiteral("&Current Preset (2)"));
    screenshot(store, "store-menu-across-a-preset-switch");

    // The entry chosen, as a click does: the menu closes, then its act runs.
    boxes.prefer({QStringLiteral("No"), QStringLiteral("&Cancel")});
    store->hide();
    w.form().actionStoreCurrentPreset->trigger();
    ASSERT_FALSE(boxes.seen.isEmpty());
    EXPECT_EQ(boxes.seen.first(),
              QStringLiteral("Overwrite?: Do you want to overwrite the preset in slot 2? (Current preset is 2)\n\n"
                             "Velmora now runs preset 2, not the pipeline shown here. Storing replaces what it runs "
                             "with this pipeline."));
    EXPECT_EQ(boxes.seen.size(), 1) << "the switch is asked about after the act";
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("Preset got changed externally")); }, 3000));
    EXPECT_EQ(w.document(), held);
    EXPECT_TRUE(w.flows().mirror().isDetached());
    EXPECT_EQ(engine::transposeGetSemitones(*w.document()->pipe(transposeId(w))), 2);
}

// The grid's context menu is open when the device switches presets by itself:
// the window says at once that it mirrors nothing now, but asks only once the
// menu has closed, and the entry chosen acts on the window's pipeline. An
// unmodified window would follow without asking: the entry's edit makes it ask.
TEST_F(DeviceCommands, TheGridsContextMenuOpenAcrossAPresetSwitchKeepsItsDocument) {
    PtyVelmora sim("VL-4567890");
    sim.with(storeTwoTransposes);
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_TRUE(showConnected(w));
    ASSERT_FALSE(w.isWindowModified());
    PipelineModel* held = w.document();
    const int rows = held->rowCount();
    boxes.prefer({QStringLiteral("&Cancel")});
    PipelineView* grid = w.form().pipelineView;
    QWidget* vp = grid->viewport();
    const QPoint click = grid->visualRect(grid->proxy()->mapFromSource(held->cell(0, 1))).center();

    bool askedWhileOpen = true, replacedWhileOpen = true;
    QPoint poppedAt;
    prompt.onMenu([&](QMenu& menu, const QPoint& at) -> QAction* {
        poppedAt = at;
        sim.with([](SimDevice& d) { d.switchPreset(1); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.flows().mirror().isSwitchPending(); }, 3000));
        QTest::qWait(300);  // more monitor passes while the menu is open
        askedWhileOpen = !boxes.seen.isEmpty();
        replacedWhileOpen = w.document() != held;
        EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")))
            << w.statusLabel()->text().toStdString();
        // The menu as it pops up over the window: a window of its own, drawn in.
        menu.popup(at);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
        QPixmap shot = w.grab();
        QPainter painter(&shot);
        painter.drawPixmap(w.mapFromGlobal(menu.pos()), menu.grab());
        painter.end();
        shot.save(testsupport::screenshotPath(QStringLiteral("context-menu-across-a-preset-switch")));
        menu.hide();
        for (QAction* a : menu.actions())
            if (a->text() == QStringLiteral("&Duplicate Whole Pipeline")) return a;
        ADD_FAILURE() << "no Duplicate entry";
        return nullptr;
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, click, vp->mapToGlobal(click));
    QApplication::sendEvent(vp, &event);
    EXPECT_TRUE(prompt.done());
    EXPECT_EQ(poppedAt, vp->mapToGlobal(click));
    EXPECT_FALSE(askedWhileOpen);
    EXPECT_FALSE(replacedWhileOpen);
    EXPECT_EQ(w.document(), held);
    EXPECT_EQ(held->rowCount(), rows + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("Preset got changed externally")); }, 3000));
    EXPECT_EQ(boxes.seen.size(), 1);
    QApplication::processEvents();
    EXPECT_EQ(w.document(), held);
    EXPECT_EQ(held->rowCount(), rows + 1);
    // What the device runs never took the duplicate.
    EXPECT_EQ(sim.with([](SimDevice& d) {
        int heads = 0;
        for (unsigned h = 0; h < engine::CHAIN_COUNT; ++h) heads += d.live().head(h) != 0;
        return heads;
    }),
              1);
    screenshot(&w, "context-menu-across-a-preset-switch-kept");
}

TEST_F(DeviceCommands, SettingsWriteOnlyWhatChanged) {
    PtyVelmora sim("VL-2345678");
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(connectTo(w));
    auto writes = [&] {
        QStringList out;
        for (const std::string& r : sim.with([](SimDevice& d) { return d.requestLog(); })) {
            const QString s = QString::fromStdString(r);
            if (s.startsWith(QStringLiteral("SET_")) || s.startsWith(QStringLiteral("RUN_ACTION")) ||
                s.startsWith(QStringLiteral("WRITE_LONG")))
                out << s;
        }
        return out;
    };

    // An unchanged OK sends nothing at all.
    sim.with([](SimDevice& d) { d.clearReceived(); });
    prompt.onDialog<TheButtonConfigDialog>([](TheButtonConfigDialog& d) {
        d.okButton()->click();
        return d.result();
    });
    w.form().actionTheButton->trigger();
    EXPECT_TRUE(writes().isEmpty()) << writes().join('\n').toStdString();

    // One port more: that value, then the settings are persisted.
    const uint8_t before = sim.with([](SimDevice& d) { return uint8_t(d.value(SimDevice::VALUE_BUTTON_PORTS)); });
    prompt.onDialog<TheButtonConfigDialog>([](TheButtonConfigDialog& d) {
        d.portBox(1)->setChecked(!d.portBox(1)->isChecked());
        screenshot(&d, "device-settings-dialog");
        d.okButton()->click();
        return d.result();
    });
    w.form().actionTheButton->trigger();
    const QStringList sent = writes();
    ASSERT_EQ(sent.size(), 2) << sent.join('\n').toStdString();
    EXPECT_TRUE(sent[0].startsWith(QStringLiteral("SET_VALUE 23 "))) << sent[0].toStdString();
    EXPECT_TRUE(sent[1].startsWith(QStringLiteral("RUN_ACTION"))) << sent[1].toStdString();
    EXPECT_EQ(sim.with([](SimDevice& d) { return uint8_t(d.value(SimDevice::VALUE_BUTTON_PORTS)); }),
              uint8_t(before ^ 2));

    // A new name and the program change switched off: the value, then the
    // settings that travel together (name among them), then the store.
    sim.with([](SimDevice& d) { d.clearReceived(); });
    prompt.onDialog<TheButtonConfigDialog>([](TheButtonConfigDialog& d) {
        d.inputPort()->setCurrentIndex(0);
        d.inputChannel()->setValue(5);
        d.deviceNameEdit()->setText(QStringLiteral("Stage"));
        d.okButton()->click();
        return d.result();
    });
    w.form().actionTheButton->trigger();
    const QStringList named = writes();
    ASSERT_FALSE(named.isEmpty());
    EXPECT_EQ(named.first(), QStringLiteral("SET_VALUE 29 244")) << named.join('\n').toStdString();
    EXPECT_TRUE(named.last().startsWith(QStringLiteral("RUN_ACTION"))) << named.join('\n').toStdString();
    EXPECT_EQ(sim.with([](SimDevice& d) { return d.string(SimDevice::STRING_NAME); }),
              (std::vector<uint8_t>{'S', 't', 'a', 'g', 'e'}));
    EXPECT_EQ(w.sync().deviceName(), QStringLiteral("Stage"));
    EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("Stage "))) << w.statusLabel()->text().toStdString();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(prompt.done());
}

// The preset menus follow the device's preset count and stored-slot mask.
TEST_F(DeviceCommands, PresetEntriesFollowCountAndMask) {
    const struct {
        uint32_t count, mask;
        const char* texts[8];
    } cases[] = {{4, 0b0101, {"Preset &1", "Preset &2 (empty)", "Preset &3", "Preset &4 (empty)", "", "", "", ""}},
                 {8,
                  0b10000001,
                  {"Preset &1", "Preset &2 (empty)", "Preset &3 (empty)", "Preset &4 (empty)", "Preset &5 (empty)",
                   "Preset &6 (empty)", "Preset &7 (empty)", "Preset &8"}}};
    for (const auto& c : cases) {
        PtyVelmora sim("VL-6666666");
        sim.with([&](SimDevice& d) {
            d.setValue(SimDevice::VALUE_PRESET_COUNT, c.count);
            fillLive(d);
            for (uint8_t i = 0; i < 8; ++i)
                if (c.mask & (1u << i)) d.storePreset(i);
        });
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        w.show();
        ASSERT_TRUE(connectTo(w));
        MainWindowForm& ui = w.form();
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(ui.actionStorePreset[i]->isEnabled(), i < c.count) << c.count << "/" << i;
            EXPECT_EQ(ui.actionLoadPreset[i]->isEnabled(), i < c.count) << c.count << "/" << i;
            if (i < c.count) {
                EXPECT_EQ(ui.actionLoadPreset[i]->text(), QLatin1String(c.texts[i]));
            }
        }
        EXPECT_EQ(ui.actionLoadCurrentPreset->text(), QStringLiteral("&Current Preset (1)"));

        // The preset menu: the current preset, then every slot, those beyond the count disabled.
        QStringList seen;
        QList<bool> enabled;
        const auto look = [&](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* a : menu.actions()) {
                seen << (a->isSeparator() ? QStringLiteral("---") : a->text());
                enabled << a->isEnabled();
            }
            return nullptr;  // closed without a choice
        };
        prompt.onMenu(look);
        const int loads = sim.requests(CMD_RUN_ACTION);
        ui.actionDeviceLoad->trigger();
        EXPECT_EQ(seen.mid(0, 3), (QStringList{"Load &Current Preset (1)", "---", "Load Preset &1"}));
        EXPECT_EQ(seen.value(9), QStringLiteral("Load Preset &8"));
        EXPECT_EQ(enabled.value(2 + int(c.count) - 1), true);
        if (c.count < 8) {
            EXPECT_FALSE(enabled.value(2 + int(c.count)));
        }
        EXPECT_EQ(sim.requests(CMD_RUN_ACTION), loads);  // closing the menu does nothing
        seen.clear();
        prompt.onMenu(look);
        ui.actionDeviceStore->trigger();
        EXPECT_EQ(seen.value(0), QStringLiteral("Store to &Current Preset (1)"));
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    }
}

TEST_F(DeviceCommands, MidiLearnAndHandMadeMappings) {
    PtyVelmora sim("VL-3456789");
    sim.with(fillLive);
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(connectTo(w));
    const engine::pipe_id_t id = transposeId(w);

    RecordedMappingReply got;
    const MappingReply reply = got.reply();

    // Learn from the properties pane: a CC arriving at the device becomes a
    // mapping of the parameter in the document, mirrored onto the device.
    {
        PipeModel pane(nullptr, nullptr, nullptr, nullptr, &w);
        QObject::connect(&pane, &PipeModel::mappingStarted, &w, &velmora_editor::onMappingStarted);
        QObject::connect(&pane, &PipeModel::mappingFinished, &w, &velmora_editor::onMappingFinished);
        pane.onSyncStatusChanged(w.sync().status());
        pane.setPipe(id, w.document(), &w, w.document()->mappings().maxCount());
        const QModelIndex param = pane.indexOfParam(1);
        ASSERT_TRUE(param.isValid());
        whenLearnWaits(prompt, nullptr, [&](QProgressDialog&) {
            sim.with([](SimDevice& d) { d.midiIn(engine::controlChangeEvent(0, 21, 5)); });
        });
        pane.startMapping(param, MAP_LEARN);
        EXPECT_FALSE(w.mappingCell().isValid());  // the pane said it finished
        ASSERT_EQ(w.document()->mappings().count(), 1);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return sim.with([](SimDevice& d) { return d.liveMappings().count(); }) == 1; }, 2000));
        EXPECT_EQ(w.latestMapping().number, 21);
        EXPECT_TRUE(w.form().actionClearAllMappings->isEnabled());
        w.form().actionClearAllMappings->trigger();
        EXPECT_EQ(w.document()->mappings().count(), 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return sim.with([](SimDevice& d) { return d.liveMappings().count(); }) == 0; }, 2000));
        EXPECT_FALSE(w.form().actionClearAllMappings->isEnabled());
    }

    // Learn: a CC arriving at the device is the answer.
    whenLearnWaits(
        prompt,
        [](QProgressDialog& p) {
            EXPECT_EQ(p.labelText(), QStringLiteral("Mapping... Send a Note or CC message to any Velmora input port."));
        },
        [&](QProgressDialog&) { sim.with([](SimDevice& d) { d.midiIn(engine::controlChangeEvent(2, 74, 10)); }); });
    w.startMapping(id, QModelIndex(), MAPPING_LEARN, reply);
    EXPECT_EQ(got.applied, MAPPING_LEARN);
    EXPECT_EQ(got.event, engine::controlChangeEvent(2, 74, 10));
    EXPECT_EQ(got.ended, 0);
    EXPECT_TRUE(w.mappingCell().isValid());
    w.onMappingFinished();
    EXPECT_FALSE(w.mappingCell().isValid());

    // Cancel of a learn ends the mapping and applies nothing.
    got.clear();
    whenLearnWaits(prompt, nullptr, [](QProgressDialog& p) { p.findChild<QPushButton*>()->click(); });
    w.learnMapping(reply, id, &w, QModelIndex(), MAPPING_LEARN);
    EXPECT_EQ(got.applied, -1);
    EXPECT_EQ(got.ended, 1);

    // Add: the dialog starts from the latest mapping; OK hands over the record and keeps it as the next template.
    engine::ParamMapping learned;
    learned.bytes[0] = 0x12;
    w.onLatestMapping(74, learned);
    got.clear();
    prompt.onDialog<MappingDialog>([](MappingDialog& d) {
        EXPECT_EQ(d.port()->currentIndex(), 1);
        EXPECT_EQ(d.channel()->value(), 3);
        d.channel()->setValue(9);
        screenshot(&d, "device-mapping-dialog");
        return int(QDialog::Accepted);
    });
    w.learnMapping(reply, id, &w, QModelIndex(), MAPPING_ADD);
    EXPECT_EQ(got.applied, MAPPING_ADD);
    EXPECT_EQ(got.entry.mapping.bytes[0], 0x18);
    EXPECT_EQ(got.entry.number, 74);
    EXPECT_EQ(w.latestMapping().mapping.bytes[0], 0x18);

    // An edit of a row without a mapping record still ends the mapping.
    QStandardItemModel rows(1, 1);
    got.clear();
    w.learnMapping(reply, id, &w, rows.index(0, 0), MAPPING_EDIT);
    EXPECT_EQ(got.applied, -1);
    EXPECT_EQ(got.ended, 1);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

// A device's port that does not answer: the dialog says so instead of looking on in silence.
TEST_F(DeviceCommands, TheConnectDialogSaysWhenAFoundPortDoesNotAnswer) {
    PtyVelmora sim("VL-5555555");
    sim.with([](SimDevice& d) { d.setMuted(true); });
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    QString status;
    prompt.onDialog<VelmoraSelectDialog>([&](VelmoraSelectDialog& d) {
        status = d.statusText()->text();
        screenshot(&d, "connect-silent-device");
        return int(QDialog::Rejected);
    });
    w.form().actionConnect->trigger();
    EXPECT_EQ(status, QStringLiteral("A Velmora port was found, but no device answered on it. Trying again..."));
    EXPECT_EQ(w.sync().status(), VelmoraSync::DISCONNECTED);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

TEST_F(DeviceCommands, LinkTrouble) {
    PtyVelmora a("VL-1111111");
    PtyVelmora b("VL-2222222");
    // Both answer before Connect: its dialog takes a device at once when its
    // first search finds only one.
    SerialAPI serial;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            VelmoraFinder finder(&serial);
            finder.refresh(true);
            return finder.devices().size() == 2;
        },
        5000));
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();

    // Two devices list; an unplugged one greys out and comes back in its row.
    bool checked = false;
    prompt.onDialog<VelmoraSelectDialog>([&](VelmoraSelectDialog& dialog) {
        VelmoraSelectDialog* d = &dialog;
        QListWidget* list = d->list();
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->count() == 2; }, 5000));
        EXPECT_EQ(d->statusText()->text(), QStringLiteral("Select the Velmora to connect to:"));
        int rowB = -1;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().contains(QStringLiteral("VL-2222222"))) rowB = i;
        EXPECT_NE(rowB, -1);
        if (rowB < 0) return int(QDialog::Rejected);
        b.unplug();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(list->item(rowB)->flags() & Qt::ItemIsEnabled); }, 5000));
        EXPECT_EQ(list->count(), 2);
        screenshot(d, "device-connect-dialog");
        b.plug();
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(list->item(rowB)->flags() & Qt::ItemIsEnabled); }, 5000));
        EXPECT_EQ(list->count(), 2);
        EXPECT_FALSE(d->okButton()->isEnabled());
        list->item(1 - rowB)->setSelected(true);
        EXPECT_TRUE(d->okButton()->isEnabled());
        checked = true;
        d->okButton()->click();
        return d->result();
    });
    w.form().actionConnect->trigger();
    ASSERT_TRUE(checked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.sync().status() == VelmoraSync::SYNCHRONIZED; }, 5000));
    EXPECT_EQ(w.sync().serialNumber(), SerialNumber::fromText("VL-1111111"));

    // The device stops answering over unsaved changes: the link times out and says so.
    w.form().edit->selectAll();
    w.form().edit->insertPlainText(QStringLiteral("Unsaved words"));
    ASSERT_TRUE(w.sync().isModified());
    a.with([](SimDevice& d) { d.setMuted(true); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("Sync Timeout: ")); }, 15000))
        << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(boxes.saw(QStringLiteral(
        "Sync Timeout: The connection to Velmora device timed out! Save your pipeline before reconnecting!")))
        << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(w.sync().status(), VelmoraSync::DISCONNECTED);
    EXPECT_EQ(w.form().actionConnect->text(), QStringLiteral("&Connect"));
    EXPECT_FALSE(w.form().actionDownload->isEnabled());
}

// What the device answers reaches the document only within what it can hold.
TEST_F(DeviceCommands, DownloadsKeepToWhatTheDocumentHolds) {
    {
        // A pipe capacity beyond what a one-byte pipe id reaches.
        PtyVelmora sim("VL-7777777");
        sim.with([](SimDevice& d) {
            fillLive(d);
            d.setValue(SimDevice::VALUE_PIPE_CAPACITY, 1000);
        });
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        w.show();
        ASSERT_TRUE(connectTo(w));
        ASSERT_EQ(w.sync().pipeCapacity(), 1000);
        EXPECT_EQ(w.document()->maxPipes(), 256);
        EXPECT_TRUE(w.statusLabel()->text().endsWith(QStringLiteral("(3 / 255 pipes)")))
            << w.statusLabel()->text().toStdString();
    }
    {
        // A mapping node answered under another index: the download is refused
        // and an empty document takes its place.
        PtyVelmora sim("VL-8888888");
        sim.with([](SimDevice& d) {
            fillLive(d);
            d.liveMappings().addMapping(2, 10, 0, 0, 1, 0, 0, false);
            d.answerCommand(CMD_GET_MAPPING_NODE, [](DevCom::IResponder& r, const std::vector<uint8_t>&) {
                r.sendMappingNode(500, engine::ParamMapping());
                return true;
            });
        });
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        w.show();
        w.form().actionConnect->trigger();
        EXPECT_TRUE(boxes.saw(QStringLiteral("Error!: Downloaded pipeline verification failed! Error -6.")))
            << boxes.seen.join('\n').toStdString();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmora Editor - New Pipeline[*]"));
        ASSERT_NE(w.document(), nullptr);
        EXPECT_TRUE(w.document()->isEmpty());
        EXPECT_EQ(w.document()->maxPipes(), 256);
        EXPECT_TRUE(w.isUntitled());

        // Connected, not in sync: Store stores nothing and says what to do instead.
        EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync")));
        boxes.seen.clear();
        prompt.asked.clear();
        w.form().actionStoreCurrentPreset->trigger();
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_TRUE(boxes.seen[0].startsWith(QStringLiteral("Not Stored: "))) << boxes.seen[0].toStdString();
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_TRUE(WidgetPrompt::picture(prompt.boxes()[0].box)
                        .save(testsupport::screenshotPath(QStringLiteral("store-not-in-sync"))));
        for (const std::string& r : sim.with([](SimDevice& d) { return d.requestLog(); }))
            EXPECT_NE(r.rfind("RUN_ACTION", 0), 0u) << r;
    }
}

// A device the editor cannot work with: exactly one warning, and the window stays disconnected.
TEST_F(DeviceCommands, IncompatibleDevicesStayDisconnected) {
    const struct {
        uint16_t value;
        uint32_t setting;
        const char* box;
    } cases[] = {{SimDevice::VALUE_PROTOCOL, 4,
                  "Incompatible Version: The Editor is incompatible with the Firmware running on the device. "
                  "Check for updates at <a href="},
                 {SimDevice::VALUE_HARDWARE_VERSION, SimDevice::packVersion(2, 0, 0),
                  "Incompatible Hardware Version: The Editor is incompatible with the Hardware version of the "
                  "device. Check <a href="}};
    for (const auto& c : cases) {
        PtyVelmora sim("VL-5555555");
        sim.with([&](SimDevice& d) { d.setValue(c.value, c.setting); });
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        w.show();
        // Connect runs to its end inside the action; whatever it posted runs next.
        w.form().actionConnect->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith(QLatin1String(c.box))) << boxes.seen[0].toStdString();
        EXPECT_EQ(w.sync().status(), VelmoraSync::DISCONNECTED);
        EXPECT_EQ(w.eventModel().rowCount(), 0);
        EXPECT_TRUE(w.connectedDevice().description.empty());
        EXPECT_EQ(w.form().actionConnect->text(), QStringLiteral("&Connect"));
    }
}

#ifdef VELMORA_SIM_TOOL
// The simulator tool in a process of its own, publishing its device in a
// directory the serial stand-in scans; stopped when it goes.
class SimTool {
public:
    explicit SimTool(const QStringList& options) {
        if (!dir_.isValid()) return;
        process_.start(
            QStringLiteral(VELMORA_SIM_TOOL),
            QStringList{QStringLiteral("--dir"), dir_.path(), QStringLiteral("--seconds"), QStringLiteral("60")} +
                options);
        if (!process_.waitForStarted(5000)) return;
        fakeserial::setScanDirectory(dir_.path().toStdString());
        published_ = QTest::qWaitFor([] { return fakeserial::listPorts().size() == 1; }, 5000);
    }
    ~SimTool() {
        process_.terminate();
        EXPECT_TRUE(process_.waitForFinished(5000));
        fakeserial::setScanDirectory("");
    }
    bool published() const { return published_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    bool published_ = false;
};

// The simulator tool in a process of its own publishes its device in a
// directory; Device > Connect finds it there and downloads its live preset.
TEST_F(DeviceCommands, ConnectsToTheSimulatorToolAcrossProcesses) {
    SimTool tool(
        {QStringLiteral("-s"), QStringLiteral("VL-4444444"), QStringLiteral("--name"), QStringLiteral("Bench")});
    ASSERT_TRUE(tool.published());
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    EXPECT_TRUE(connectTo(w));
    EXPECT_TRUE(w.statusLabel()->text().startsWith(QStringLiteral("Bench 1.16.4 is in sync, active preset 1.")))
        << w.statusLabel()->text().toStdString();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    w.form().actionConnect->trigger();
    EXPECT_EQ(w.sync().status(), VelmoraSync::DISCONNECTED);
    EXPECT_EQ(w.connectedDevice().serialNumber, SerialNumber::fromText("VL-4444444"));
}

// How README command 1 shows the device switching presets by itself: the
// file the simulator tool watches makes it play its device a Program Change on
// its program-change port. Over unsaved edits the window asks; Cancel keeps
// the window's pipeline, not in sync, and Upload puts it on the device again.
TEST_F(DeviceCommands, TheSimulatorToolSwitchesPresetsOnRequest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString request = dir.filePath(QStringLiteral("next-preset"));
    SimTool tool({QStringLiteral("--switch-file"), request});
    ASSERT_TRUE(tool.published());
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_TRUE(showConnected(w));
    const QModelIndex first = w.document()->addNewPipe(engine::builder_records::input(3), QModelIndex(), false);
    ASSERT_TRUE(w.document()
                    ->addNewPipe(engine::builder_records::output(3), w.document()->cell(first.row(), 1), false)
                    .isValid());
    ASSERT_TRUE(w.isWindowModified());
    boxes.prefer({QStringLiteral("&Cancel")});
    QFile asked(request);
    ASSERT_TRUE(asked.open(QIODevice::WriteOnly));
    asked.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.saw(QStringLiteral("Preset got changed externally")); }, 5000))
        << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.statusLabel()->text().contains(QStringLiteral("is connected, not in sync.")); }, 3000))
        << w.statusLabel()->text().toStdString();
    EXPECT_EQ(presetLabel(w)->text(), QStringLiteral("Current Preset: 2"));
    EXPECT_EQ(w.document()->pipeCount(), 3);
    screenshot(&w, "tool-switched-presets-kept");

    w.form().actionUpload->trigger();
    EXPECT_TRUE(w.statusLabel()->text().contains(QStringLiteral("is in sync, active preset 2.")))
        << w.statusLabel()->text().toStdString();
}

// The device of README command 1: the tool paced like the device's serial line
// and playing into MIDI port A. Connect finds it at the first search, the
// monitor on its Input fills with what is played and shows the tempo, and MIDI
// learn takes a played message.
TEST_F(DeviceCommands, ThePlaygroundDeviceFillsTheMonitorAndAnswersALearn) {
    SimTool tool({QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--play"), QStringLiteral("0"),
                  QStringLiteral("--bpm"), QStringLiteral("120")});
    ASSERT_TRUE(tool.published());
    {
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, nullptr, &prompt);
        w.resize(1400, 900);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        MainWindowForm& ui = w.form();
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(connectTo(w));
        EXPECT_LT(took.elapsed(), 5000);

        engine::pipe_id_t input = 0;
        for (engine::pipe_id_t id = 1; id < 255 && input == 0; ++id)
            if (const engine::pipe_t* p = w.document()->pipe(id); p && (p->type & 0x3F) == engine::PT_INPUT) input = id;
        ASSERT_NE(input, 0) << "the tool starts with Input -> Output on the played port";
        int row = 0, column = 0;
        ASSERT_TRUE(w.document()->table().locatePipe(input, row, column));
        ui.pipelineView->selectIndex(w.document()->cell(row, column));
        ui.eventMonitorWidget->show();
        ui.eventMonitorWidget->raise();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.sync().probedPipe() == input; }, 2000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ui.eventMonitor->proxy()->rowCount() > 20; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const double bpm = ui.eventMonitor->bpmText().toDouble();
                return bpm > 115 && bpm < 125;
            },
            5000))
            << ui.eventMonitor->bpmText().toStdString();
        screenshot(&w, "playground-monitor");

        int applied = -1;
        uint32_t event = 0;
        MappingReply reply{[&](int op, const uint32_t* e, const engine::MidiMappings::param_info_t*) {
                               applied = op;
                               if (e) event = *e;
                           },
                           [] {}};
        // Bounded: a learn nobody answers is cancelled.
        boundTheLearn(prompt);
        w.startMapping(input, QModelIndex(), MAPPING_LEARN, reply);
        EXPECT_EQ(applied, MAPPING_LEARN);
        const uint8_t status = engine::eventStatus(event);
        EXPECT_TRUE(status == 0xB0 || status == 0x90) << std::hex << event;
        w.onMappingFinished();
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    }
}

// The playground's way to try MIDI learn on a controller: the tool plays the
// sweep of CC 1 alone into MIDI port B, and learn takes exactly that, every time.
TEST_F(DeviceCommands, ThePlaygroundsControllerAloneIsLearnedAsCc1OnPortB) {
    SimTool tool(
        {QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--play-cc"), QStringLiteral("1")});
    ASSERT_TRUE(tool.published());
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(connectTo(w));
    engine::pipe_id_t input = 0;
    for (engine::pipe_id_t id = 1; id < 255 && input == 0; ++id)
        if (const engine::pipe_t* p = w.document()->pipe(id); p && (p->type & 0x3F) == engine::PT_INPUT) input = id;
    ASSERT_NE(input, 0) << "the tool starts with Input -> Output on the played port";
    EXPECT_EQ(engine::inputGetPort(*w.document()->pipe(input)), 1);

    for (int learn = 0; learn < 3; ++learn) {
        SCOPED_TRACE(learn);
        uint32_t event = 0;
        MappingReply reply{[&](int, const uint32_t* e, const engine::MidiMappings::param_info_t*) {
                               if (e) event = *e;
                           },
                           [] {}};
        boundTheLearn(prompt);
        w.startMapping(input, QModelIndex(), MAPPING_LEARN, reply);
        w.onMappingFinished();
        EXPECT_EQ(engine::eventStatus(event), 0xB0) << std::hex << event;
        EXPECT_EQ(engine::eventData1(event), 1) << "CC 1";
        EXPECT_EQ(engine::eventCable(event), 1) << "MIDI port B";
    }
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}
#endif

// The usage records the window writes, read back from its queue file and from
// a loopback collector; the window seals them with a key the test can open.
// Port names edited from the menus reach the device: its default names at once,
// the preset's with the document's mirrored pipeline.
TEST_F(DeviceCommands, PortNamesFromTheMenusReachTheDevice) {
    PtyVelmora sim("VL-2345678");
    sim.with(fillLive);
    RecordingPrompt prompt;
    BoxAnswerer boxes(prompt);
    velmora_editor w(nullptr, nullptr, nullptr, &prompt);
    ASSERT_TRUE(showConnected(w));

    QString typed;
    auto type = [&typed](PortNamesDialog& names) {
        names.box(0)->setText(typed);
        screenshot(&names, typed == QLatin1String("KEYS") ? "port-names-defaults-menu" : "port-names-preset-menu");
        return int(QDialog::Accepted);
    };
    prompt.onDialog<PortNamesDialog>(type).onDialog<PortNamesDialog>(type);
    typed = QStringLiteral("KEYS");
    w.form().actionEditDefaultPortNames->trigger();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sim.with([](SimDevice& d) { return d.defaultPortName(0); }) == "KEYS"; }, 3000));

    typed = QStringLiteral("DRUMS");
    const int undoBefore = w.undoStack()->count();
    w.form().actionEditPortNames->trigger();
    EXPECT_EQ(w.undoStack()->count(), undoBefore + 1) << "preset names are one undo step";
    EXPECT_EQ(w.document()->portName(0, 0, 0), QStringLiteral("DRUMS"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sim.with([](SimDevice& d) { return d.presetPortName(0); }) == "DRUMS"; }, 3000));
    w.undoStack()->undo();
    EXPECT_TRUE(w.document()->portName(0, 0, 0).isEmpty());
}

class WindowTelemetry : public DeviceCommands {
protected:
    void TearDown() override {
        auto settings = makeSettings();
        settings->remove(QStringLiteral("web/origin"));
        settings->remove(QStringLiteral("web/ca_bundle"));
        settings->setValue(QStringLiteral("sendAnonymousTelemetry"), false);
        setWebOrigin(origin_);
        setCaBundlePath(QString());
        DeviceCommands::TearDown();
    }

    static std::vector<QJsonObject> queued() { return queuedRecords(telemetryServerKey()); }
    static QStringList names(const std::vector<QJsonObject>& records) { return recordNames(records); }

    QString origin_ = webOrigin();
};

// Nothing of the usage queue is needed to show the window: its database is
// opened, and "launch" queued, once the window has been painted.
TEST_F(WindowTelemetry, TheQueueOpensAfterTheFirstPaint) {
    QFile::remove(telemetryQueuePath());
    velmora_editor w(nullptr, nullptr, testEncryption());
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(telemetryQueuePath())) << "opened before anything was painted";
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&image);
    EXPECT_FALSE(QFile::exists(telemetryQueuePath())) << "opened inside the first paint";
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFile::exists(telemetryQueuePath()));
    w.telemetry()->flushWrites();
    EXPECT_EQ(names(queued()), QStringList({"launch"}));
}

TEST_F(WindowTelemetry, LaunchConnectDisconnectAndExitAreQueuedInOrder) {
    PtyVelmora sim("VL-1234567");
    sim.with(fillLive);
    {
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, testEncryption(), &prompt);
        EXPECT_FALSE(w.form().actionSendAnonymousTelemetry->isChecked());
        EXPECT_TRUE(w.form().actionSendAnonymousTelemetry->isEnabled());
        w.show();
        ASSERT_TRUE(connectTo(w));
        w.form().actionConnect->trigger();  // disconnect
        ASSERT_EQ(w.sync().status(), VelmoraSync::DISCONNECTED);
    }
    const std::vector<QJsonObject> records = queued();
    ASSERT_EQ(names(records), QStringList({"launch", "connect", "disconnect", "exit"}));
    const QJsonObject launch = records[0].value("z").toObject();
    EXPECT_EQ(launch.value("p").toString(), QStringLiteral("Linux"));
    EXPECT_EQ(launch.value("v").toString(), QStringLiteral("1.16.2"));
    EXPECT_EQ(launch.value("t"), QJsonValue(false));
    EXPECT_EQ(launch.value("u"), QJsonValue(true));
    const QJsonObject connect = records[1].value("z").toObject();
    EXPECT_EQ(connect.value("sn").toString(), hashSerial(QStringLiteral("VL-1234567")));
    EXPECT_EQ(connect.value("r").toInt(), int(CONNECT_OK));
    EXPECT_EQ(connect.value("m").toInt(), 2);
    EXPECT_FALSE(connect.value("sw").toString().isEmpty());
    EXPECT_EQ(records[2].value("z").toObject().value("sn"), connect.value("sn"));
    // One session and one install throughout.
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r.value("x"), records[0].value("x"));
        EXPECT_EQ(r.value("y"), records[0].value("y"));
    }

    // The next start keeps the install id and makes a new session.
    {
        RecordingPrompt prompt;
        velmora_editor again(nullptr, nullptr, testEncryption(), &prompt);
    }
    const std::vector<QJsonObject> next = queued();
    ASSERT_EQ(names(next), QStringList({"launch", "exit"})) << "sending off: older rows are dropped at start";
    EXPECT_EQ(next[0].value("y"), records[0].value("y"));
    EXPECT_NE(next[0].value("x"), records[0].value("x"));
}

TEST_F(WindowTelemetry, SwitchingSendingOffIsRecordedUploadedOnceAndThenNothingGoesUp) {
    TelemetryCollector collector;
    {
        auto settings = makeSettings();
        settings->setValue(QStringLiteral("web/origin"), QString::fromStdString(collector.server.origin()));
        settings->setValue(QStringLiteral("web/ca_bundle"), QString::fromStdString(collector.server.caBundlePath()));
        settings->setValue(QStringLiteral("sendAnonymousTelemetry"), true);
    }
    RecordingPrompt prompt;
    auto w = std::make_unique<velmora_editor>(nullptr, nullptr, testEncryption(), &prompt);
    QAction* entry = w->form().actionSendAnonymousTelemetry;
    EXPECT_TRUE(entry->isChecked());
    EditorTelemetry* telemetry = w->telemetry();
    ASSERT_NE(telemetry, nullptr);
    ASSERT_TRUE(waitFor([&] { return telemetry->submitTimer().isActive(); })) << "the first submission ran";

    entry->trigger();
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(telemetry->isEnabled());
    EXPECT_FALSE(makeSettings()->value(QStringLiteral("sendAnonymousTelemetry")).toBool());
    // The switch itself went up with everything before it, before the menu returned.
    std::vector<QJsonObject> sent = collector.records();
    QStringList sentNames = names(sent);
    EXPECT_TRUE(sentNames.contains(QStringLiteral("launch"))) << sentNames.join(',').toStdString();
    ASSERT_EQ(sentNames.value(sentNames.size() - 1), QStringLiteral("setting_change"));
    EXPECT_EQ(sent.back().value("z").toObject(), QJsonObject({{"t", false}}));

    // From now on nothing is sent: not on the timer, not on the way out.
    const int arrived = collector.arrived();
    telemetry->submitTimer().stop();
    telemetry->triggerSending();
    ASSERT_TRUE(waitFor([&] { return telemetry->submitTimer().isActive(); }));
    entry->setChecked(false);  // no change: nothing logged twice
    w.reset();
    EXPECT_EQ(collector.arrived(), arrived);
    EXPECT_EQ(names(queued()), QStringList({"exit"}));
}

TEST_F(WindowTelemetry, PortNameDialogsRecordTheirResultAndStatistics) {
    {
        RecordingPrompt prompt;
        velmora_editor w(nullptr, nullptr, testEncryption(), &prompt);
        prompt.onDialog<PortNamesDialog>([](PortNamesDialog&) { return int(QDialog::Accepted); })
            .onDialog<PortNamesDialog>([](PortNamesDialog&) { return int(QDialog::Rejected); });
        w.editPortNames(32, false);  // accepted without a change
        w.editPortNames(32, true);
        EXPECT_TRUE(prompt.done());
    }
    const std::vector<QJsonObject> records = queued();
    ASSERT_EQ(names(records), QStringList({"launch", "port_name_edit", "port_name_edit", "exit"}));
    const QJsonObject kept = records[1].value("z").toObject();
    EXPECT_EQ(kept.value("s").toInt(), 0);
    EXPECT_EQ(kept.value("r").toInt(), 1);
    // Every name equals the one before: all "kept", none "from B" or changed.
    const struct {
        const char* key;
        int value;
    } expected[] = {{"ppo", 16}, {"ppi", 0}, {"ppc", 0}, {"pvo", 16}, {"pvi", 0}, {"pvc", 0}};
    for (const auto& e : expected) EXPECT_EQ(kept.value(e.key).toInt(-1), e.value) << e.key;
    const QJsonObject cancelled = records[2].value("z").toObject();
    EXPECT_EQ(cancelled.value("s").toInt(), 1);
    EXPECT_EQ(cancelled.value("r").toInt(), 0);
    EXPECT_EQ(cancelled.value("dpo").toInt(-1), 0) << "device default names go under d, zero unless accepted";
    EXPECT_FALSE(cancelled.contains("ppo"));
}

TEST_F(WindowTelemetry, SyncErrorsRecordTheMessageShown) {
    const struct {
        int code;
        bool upgrading;
        int stage;
        const char* text;
    } cases[] = {{-1, false, 0, "The connection to Velmora device timed out!"},
                 {7, true, 3, "Lost connection to Velmora! Sync error 7. Upgrade stage 3."}};
    {
        RecordingPrompt prompt;
        BoxAnswerer boxes(prompt);
        velmora_editor w(nullptr, nullptr, testEncryption(), &prompt);
        for (const auto& c : cases) {
            emit w.sync().errorOccured(c.code, c.upgrading, c.stage);
            EXPECT_TRUE(boxes.saw(QString::fromLatin1(c.text))) << boxes.seen.join('\n').toStdString();
        }
    }
    const std::vector<QJsonObject> records = queued();
    ASSERT_EQ(names(records), QStringList({"launch", "sync_error", "sync_error", "exit"}));
    for (size_t i = 0; i < 2; ++i) {
        const QJsonObject z = records[i + 1].value("z").toObject();
        EXPECT_EQ(z.value("r").toInt(), cases[i].code);
        EXPECT_EQ(z.value("e").toString(), QString::fromLatin1(cases[i].text));
        EXPECT_EQ(z.value("s").toInt(), cases[i].upgrading ? 1 : 0);
        EXPECT_EQ(z.value("f"), QJsonValue(cases[i].stage != 0));
    }
}

}  // namespace
