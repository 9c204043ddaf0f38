// The device switches presets while something holds the document: an edit
// that noticed it, the append preview, the mapping dialog, the port names
// dialog, a MIDI learn. Nothing more of the document reaches the device from
// that moment, the question whether to follow comes only once the holder has
// returned, and whatever the answer, nothing uses a document that was replaced.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/InsertController.h"
#include "app/MappingController.h"
#include "app/MappingDialog.h"
#include "device/DevCom.h"
#include "device/DummySync.h"
#include "engine/MidiEvent.h"
#include "engine/PipeFields.h"
#include "pipeline/view/PipelineMenu.h"
#include "pipeline/view/PortSelection.h"
#include "ports/PortNamesDialog.h"
#include "preview/ICommonEditorActions.h"
#include "preview/InsertPreview.h"
#include "tests/app_controllers/InsertFixtures.h"
#include "tests/app_controllers/MirrorRig.h"

namespace {

// The mirror rig with the window's other holders: learn and the mapping
// dialog, and the insert preview, all asking through the holding prompt.
struct SwitchRig {
    SwitchRig() : stage(false), rig(stage.rig) {
        rig.showTranspose();
        // The pane's mapping operations reach the mapping controller as in the window.
        QObject::connect(&rig.pane, &PipeModel::mappingStarted,
                         [this](engine::pipe_id_t pipeId, const QModelIndex& index, MappingOp op) {
                             mappings.startMapping(pipeId, index, op, MappingController::replyTo(&rig.pane));
                         });
        QObject::connect(&rig.pane, &PipeModel::mappingFinished, [this] { mappings.onMappingFinished(); });
        // Something the user would lose: the question is asked.
        rig.type(QStringLiteral("kept"));
        rig.prompt.asked.clear();
        rig.device.clearReceived();
    }
    // The device runs slot 3 from now on; what it runs then is noted.
    void switchNow() {
        rig.device.switchPreset(2);
        switched = deviceText(rig.device);
    }
    // A monitor pass, as the timer runs it while a modal loop waits.
    void switchNoticed() {
        switchNow();
        rig.monitorPass();
    }
    std::vector<std::string> writesButTheEditBracket() {
        std::vector<std::string> out;
        for (const std::string& w : writesTo(rig.device))
            if (w.rfind("SET_VALUE 34 ", 0) != 0) out.push_back(w);
        return out;
    }
    // The pane's Semitones row, where a mapping starts.
    void mapSemitones(MappingOp op) { rig.pane.startMapping(rig.pane.index(rig.pane.indexOfParam(1).row(), 0), op); }
    QStringList boxTitles() const {
        QStringList out;
        for (const auto& b : rig.prompt.boxes()) out << b.box.title;
        return out;
    }

    Stage stage;
    MirrorRig& rig;
    std::string switched;
    KeepNames keepNames;
    MappingController mappings{rig.state, rig.sync, rig.held, &rig.names, &rig.parent, &rig.parent, {}};
    QString appendFile;
    InsertController insert{rig.sync,
                            rig.held,
                            &rig.parent,
                            {&rig.memory, &keepNames, {}, {}, nullptr},
                            {[this] { return rig.state.document(); }, [this] { return appendFile; }, [] {},
                             [](TelemetryEvent) {}, [](const QUrl&) {}}};
};

enum class Answer { Cancel, Discard, SaveToFile };

using Act = std::function<void(SwitchRig&)>;

// One holder, one answer: ASSERTs end this case alone.
void holdAcrossASwitch(const Act& act, bool keepsItsResult, Answer answer) {
    SwitchRig s;
    MirrorRig& rig = s.rig;
    PipelineModel* const held = rig.state.document();
    const std::string before = documentText(*held);

    act(s);
    // Returned: the document is the one it was, nothing of it reached the
    // preset the device runs now, and nothing was asked yet.
    ASSERT_FALSE(s.switched.empty());
    EXPECT_EQ(rig.state.document(), held);
    EXPECT_TRUE(rig.mirror.isDetached());
    EXPECT_FALSE(s.boxTitles().contains(QStringLiteral("Unsaved Changes")));
    EXPECT_EQ(s.writesButTheEditBracket(), std::vector<std::string>());
    EXPECT_EQ(deviceText(rig.device), s.switched);
    const std::string kept = documentText(*held);
    EXPECT_EQ(kept != before, keepsItsResult);
    EXPECT_TRUE(rig.prompt.done());

    const QString file = s.stage.dir.filePath(QStringLiteral("kept.vlp"));
    if (answer == Answer::Cancel) rig.prompt.press(QStringLiteral("&Cancel"));
    if (answer == Answer::Discard) rig.prompt.press(QStringLiteral("&Discard"));
    if (answer == Answer::SaveToFile) rig.prompt.press(QStringLiteral("Save to &File")).choose(file);
    rig.prompt.asked.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.prompt.done());
    ASSERT_FALSE(rig.prompt.boxes().empty());
    EXPECT_EQ(rig.prompt.boxes()[0].box.text,
              QStringLiteral("Preset got changed externally and there are unsaved changes in the "
                             "pipeline, do you want to save it?"));
    EXPECT_EQ(s.boxTitles(), QStringList{QStringLiteral("Unsaved Changes")}) << "asked once";

    // The preset the device runs is as it was, whatever was answered.
    EXPECT_EQ(deviceText(rig.device), s.switched);
    if (answer == Answer::Cancel) {
        EXPECT_EQ(rig.state.document(), held);
        EXPECT_TRUE(rig.mirror.isDetached());
        EXPECT_EQ(documentText(rig.doc()), kept);
        return;
    }
    // Followed: the document is what the device runs, mirrored again.
    EXPECT_FALSE(rig.mirror.isDetached());
    EXPECT_EQ(documentText(rig.doc()), s.switched);
    if (answer == Answer::SaveToFile) {
        EXPECT_EQ(fileText(file), kept);
    }
}

TEST(PresetSwitch, IsAskedAboutOnlyOnceWhatHoldsTheDocumentHasReturned) {
    const Act portOfAll = [](SwitchRig& s) {
        s.switchNow();
        // Its first parameter change notices the switch; the rest is dropped
        // with it, and the command says it failed.
        EXPECT_FALSE(s.rig.doc().setPortOfAll(s.rig.rowOf(0), 0, 3));
    };
    const Act paneEdit = [](SwitchRig& s) {
        s.switchNow();
        EXPECT_FALSE(s.rig.typeSemitones(7));
    };
    const Act preview = [](SwitchRig& s) {
        s.appendFile = writeFile(QDir(s.stage.dir.path()), "row.vlp", pipelinesFile({5}));
        s.rig.prompt.onWindow<InsertPreview>([&s](InsertPreview& p) {
            s.switchNoticed();
            QTest::mouseClick(p.okButton(), Qt::LeftButton);
        });
        s.insert.appendFromFile();
    };
    const Act mappingDialog = [](SwitchRig& s) {
        s.rig.prompt.onDialog<MappingDialog>([&s](MappingDialog&) {
            s.switchNoticed();
            return int(QDialog::Accepted);
        });
        s.mapSemitones(MAP_ADD);
    };
    const Act portNamesDialog = [](SwitchRig& s) {
        s.rig.prompt.onDialog<PortNamesDialog>([&s](PortNamesDialog& d) {
            s.switchNoticed();
            d.box(3)->setText(QStringLiteral("DRUMS"));
            return int(QDialog::Accepted);
        });
        s.rig.portNames.editPortNames(32, false);
    };
    // A scene button: the Program Change that selects slot 3 and a controller
    // arrive before the learn looks.
    const Act learn = [](SwitchRig& s) {
        SimDevice& d = s.rig.device;
        d.setRequestObserver([&s, &d, done = false](uint8_t command, const uint8_t*, size_t) mutable {
            if (done || command != DevCom::CMD_GET_VALUE) return;
            done = true;
            d.midiIn(d.presetChangeEvent(2));
            s.switched = deviceText(d);
            d.midiIn(engine::controlChangeEvent(0, 74, 64));
        });
        s.mapSemitones(MAP_LEARN);
        d.setRequestObserver(nullptr);
    };

    const struct {
        const char* what;
        Act act;
        bool keepsItsResult;  // the document takes what was done under the hold
    } holders[] = {
        {"change the port of all", portOfAll, false},
        {"a parameter typed into the pane", paneEdit, false},
        {"the append preview", preview, true},
        {"the mapping dialog", mappingDialog, true},
        {"the port names dialog", portNamesDialog, true},
        {"MIDI learn", learn, false},
    };
    for (const auto& h : holders)
        for (Answer answer : {Answer::Cancel, Answer::Discard, Answer::SaveToFile}) {
            SCOPED_TRACE(std::string(h.what) + (answer == Answer::Cancel    ? ", kept"
                                                : answer == Answer::Discard ? ", discarded"
                                                                            : ", saved to a file"));
            holdAcrossASwitch(h.act, h.keepsItsResult, answer);
        }
}

// Two pipelines take MIDI A: the port of all has two changes to make.
void secondPipelineOnMidiA(MirrorRig& rig) {
    const int row = rig.doc().rowCount() - 1;
    ASSERT_TRUE(rig.doc().addNewPipe(engine::builder_records::input(0), rig.doc().cell(row, 0), false).isValid());
    ASSERT_EQ(deviceText(rig.device), documentText(rig.doc()));
}

// The input ports of the pipelines, row by row.
std::vector<int> inputPorts(PipelineModel& doc) {
    std::vector<int> out;
    for (int r = 0; r < doc.rowCount() - 1; ++r) {
        const engine::pipe_id_t id = doc.table().pipeIdAt(0, r);
        if (id != 0 && engine::pipeTypeId(*doc.pipes().pipe(id)) == engine::PT_INPUT)
            out.push_back(engine::inputGetPort(*doc.pipes().pipe(id)));
    }
    return out;
}

// The first change of an edit of several pipes notices the switch: every
// later change of that edit is refused with it, and the edit says it failed.
// Its own bracket still closes on the device (value 34 back to 0), and the
// monitor runs again once the user kept the window's pipeline.
TEST(PresetSwitch, TheEditThatNoticesASwitchIsDroppedWhole) {
    SwitchRig s;
    MirrorRig& rig = s.rig;
    secondPipelineOnMidiA(rig);
    rig.device.clearReceived();
    const std::vector<int> before = inputPorts(rig.doc());
    ASSERT_EQ(before, (std::vector<int>{0, 0}));

    s.switchNow();
    EXPECT_FALSE(rig.doc().setPortOfAll(rig.rowOf(0), 0, 3));
    EXPECT_EQ(inputPorts(rig.doc()), before);
    EXPECT_EQ(s.writesButTheEditBracket(), std::vector<std::string>());
    EXPECT_EQ(writesTo(rig.device), (std::vector<std::string>{"SET_VALUE 34 1", "SET_VALUE 34 0"}));
    EXPECT_EQ(rig.device.value(34), 0u);

    rig.prompt.press(QStringLiteral("&Cancel"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_TRUE(rig.mirror.isDetached());
    EXPECT_TRUE(rig.sync.isMonitorTimerActive());
    // Begun after the switch was noticed: the kept window takes it, the device nothing.
    EXPECT_TRUE(rig.doc().setPortOfAll(rig.rowOf(0), 0, 3));
    EXPECT_EQ(inputPorts(rig.doc()), (std::vector<int>{3, 3}));
    EXPECT_EQ(deviceText(rig.device), s.switched);
}

// "Change the port of all" confirmed in its dialog while a switch waits: the
// edit is the user's act after the switch, so the kept window takes it, and
// the device the window no longer mirrors takes nothing; followed, the new
// preset is untouched.
TEST(PresetSwitch, ThePortOfAllConfirmedAcrossASwitchLandsInTheKeptWindowOnly) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "followed");
        SwitchRig s;
        MirrorRig& rig = s.rig;
        secondPipelineOnMidiA(rig);
        PipelineMenu menu(&rig.doc(), &rig.held);
        rig.prompt.onDialog<PortSelection>([&s](PortSelection& d) {
            s.switchNoticed();
            QCoreApplication::processEvents();
            d.comboBox()->setCurrentIndex(3);
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(menu.changePortOfAll(rig.rowOf(0), 0));
        EXPECT_TRUE(rig.prompt.done()) << "nothing asked under the dialog";
        EXPECT_EQ(inputPorts(rig.doc()), (std::vector<int>{3, 3}));
        EXPECT_EQ(deviceText(rig.device), s.switched);

        rig.prompt.press(keep ? QStringLiteral("&Cancel") : QStringLiteral("&Discard"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_EQ(deviceText(rig.device), s.switched);
        if (keep)
            EXPECT_EQ(inputPorts(rig.doc()), (std::vector<int>{3, 3}));
        else
            EXPECT_EQ(documentText(rig.doc()), s.switched);
    }
}

// Every act that reads the running preset notices a switch the monitor has
// not seen yet, and it is asked about once the act is over. Kept (Cancel),
// the window is detached: the user's next edit reaches nothing of the preset
// the device runs. Load leaves an unmodified window, which follows the device.
TEST(PresetSwitch, EveryActThatReadsTheRunningPresetNoticesASwitch) {
    const Act exportEverything = [](SwitchRig& s) {
        s.switchNow();
        s.rig.prompt.choose(s.stage.dir.filePath(QStringLiteral("everything.vld")));
        s.rig.memory.exportAll();
    };
    const Act appendFromPreset = [](SwitchRig& s) {
        s.switchNow();
        s.rig.prompt.onWindow<InsertPreview>([](InsertPreview& p) { QTest::mouseClick(p.okButton(), Qt::LeftButton); });
        s.insert.appendFromPreset(0);
    };
    const Act storeToTheRunningPreset = [](SwitchRig& s) {
        s.switchNow();
        // Read just before storing: asked again, with what is true now.
        s.rig.prompt.onBox([](const PromptRequest& box) {
            EXPECT_EQ(box.text, QStringLiteral("Do you want to overwrite the preset in slot 1? (Current preset is 3)"
                                               "\n\nVelmora now runs preset 3, not the pipeline shown here. Storing "
                                               "replaces what it runs with this pipeline."));
            return box.indexOf(PromptButton::No);
        });
        EXPECT_FALSE(s.rig.devices.deviceSave(0));
    };
    // The switch comes once Load's own download has read the preset it loaded.
    const Act load = [](SwitchRig& s) {
        SimDevice& d = s.rig.device;
        bool downloaded = false;
        d.setRequestObserver([&](uint8_t command, const uint8_t* m, size_t length) {
            if (command == DevCom::CMD_SET_VALUE && length >= 4 && m[3] == 12 && !downloaded) downloaded = true;
            if (command == DevCom::CMD_READ_LONG && downloaded && d.value(SimDevice::VALUE_CURRENT_PRESET) == 0)
                s.switchNow();
        });
        s.rig.prompt.press(QStringLiteral("&Discard"));
        s.rig.devices.deviceLoad(0);
        d.setRequestObserver(nullptr);
    };
    const struct {
        const char* what;
        Act act;
        bool follows;  // the window is unmodified afterwards: it follows the device unasked
    } acts[] = {
        {"Export Everything", exportEverything, false},
        {"Append from Preset 1", appendFromPreset, false},
        {"Store to the preset it runs", storeToTheRunningPreset, false},
        {"Load Preset 1", load, true},
    };
    for (const auto& a : acts) {
        SCOPED_TRACE(a.what);
        SwitchRig s;
        MirrorRig& rig = s.rig;
        a.act(s);
        ASSERT_FALSE(s.switched.empty());
        EXPECT_TRUE(rig.prompt.done());
        for (const QString& text : rig.boxTexts())
            EXPECT_FALSE(text.contains(QStringLiteral("changed externally"))) << "asked after the act";
        EXPECT_TRUE(rig.mirror.isDetached());
        EXPECT_EQ(deviceText(rig.device), s.switched);
        rig.prompt.asked.clear();

        if (!a.follows) rig.prompt.press(QStringLiteral("&Cancel"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.prompt.done());
        if (a.follows) {
            EXPECT_TRUE(rig.prompt.asked.empty());
            EXPECT_FALSE(rig.mirror.isDetached());
            EXPECT_EQ(documentText(rig.doc()), s.switched);
            continue;
        }
        EXPECT_EQ(s.boxTitles(), QStringList{QStringLiteral("Unsaved Changes")});
        EXPECT_TRUE(rig.mirror.isDetached());
        rig.showTranspose();
        EXPECT_TRUE(rig.typeSemitones(9));
        EXPECT_EQ(rig.docSemitones(), 9);
        EXPECT_EQ(deviceText(rig.device), s.switched);
    }
}

// Store's menu and its question run the event loop. A switch noticed while
// either is open is taken into account after it: the question is asked (again)
// with what is true now. No stores nothing and lets the switch be asked
// about; Yes stores the window's pipeline, never the preset the device
// switched to, and the window mirrors the device again.
TEST(PresetSwitch, StoreTakesWhatTheDeviceRunsAgainAfterItsMenuAndItsQuestion) {
    const QString detachedText = QStringLiteral(
        "\n\nVelmora now runs preset 3, not the pipeline shown here. Storing replaces what it runs "
        "with this pipeline.");
    for (bool duringMenu : {true, false})
        for (bool yes : {false, true}) {
            SCOPED_TRACE(std::string(duringMenu ? "switched while the menu is open" : "while the question is open") +
                         (yes ? ", Yes" : ", No"));
            SwitchRig s;
            MirrorRig& rig = s.rig;
            const std::string window = documentText(rig.doc());
            QStringList texts;
            const auto answer = [&texts, yes](const PromptRequest& box) {
                texts << box.text;
                return box.indexOf(yes ? PromptButton::Yes : PromptButton::No);
            };
            uint8_t slot = 0;
            if (duringMenu) {
                rig.prompt.onMenu([&s](QMenu& m, const QPoint&) -> QAction* {
                    s.switchNoticed();
                    QCoreApplication::processEvents();
                    return m.actions().value(0);  // "Store to &Current Preset (1)", as the menu was opened
                });
                rig.prompt.onBox(answer);
                slot = 255;
            } else {
                rig.prompt.onBox([&](const PromptRequest& box) {
                    texts << box.text;
                    s.switchNoticed();
                    QCoreApplication::processEvents();
                    return box.indexOf(PromptButton::Yes);
                });
                rig.prompt.onBox(answer);
                slot = 1;
            }
            const bool stored = rig.devices.deviceSave(slot);
            EXPECT_EQ(stored, yes);
            EXPECT_TRUE(rig.prompt.done());
            const uint8_t target = duringMenu ? 0 : 1;
            QStringList expected;
            if (!duringMenu)
                expected << QStringLiteral("Do you want to overwrite the preset in slot 2? (Current preset is 1)");
            expected << QStringLiteral("Do you want to overwrite the preset in slot %1? (Current preset is 3)")
                                .arg(target + 1) +
                            detachedText;
            EXPECT_EQ(texts, expected);
            rig.prompt.asked.clear();

            if (yes) {
                // The window's pipeline runs and is stored: nothing is left to ask.
                QCoreApplication::processEvents();
                EXPECT_TRUE(rig.prompt.asked.empty());
                EXPECT_FALSE(rig.mirror.isDetached());
                EXPECT_FALSE(rig.mark);
                EXPECT_EQ(deviceText(rig.device), window);
                rig.device.switchPreset(target);
                EXPECT_EQ(deviceText(rig.device), window) << "the slot holds the window's pipeline";
                continue;
            }
            EXPECT_EQ(s.writesButTheEditBracket(), std::vector<std::string>());
            EXPECT_EQ(deviceText(rig.device), s.switched);
            rig.prompt.press(QStringLiteral("&Cancel"));
            QCoreApplication::processEvents();
            EXPECT_TRUE(rig.prompt.done());
            EXPECT_EQ(s.boxTitles(), QStringList{QStringLiteral("Unsaved Changes")});
            EXPECT_TRUE(rig.mirror.isDetached());
            EXPECT_TRUE(rig.mark);
        }
}

// A switch read after a store leaves unknown what the slot got: the window is
// not marked stored (the next Load or Quit still asks), and the switch is asked about.
TEST(PresetSwitch, ASwitchReadAfterAStoreLeavesTheWindowMarked) {
    SwitchRig s;
    MirrorRig& rig = s.rig;
    rig.device.setRequestObserver([&s, done = false](uint8_t command, const uint8_t*, size_t) mutable {
        if (command != DevCom::CMD_RUN_ACTION || done) return;
        done = true;
        s.switchNow();
    });
    EXPECT_FALSE(rig.devices.deviceSave(0));
    rig.device.setRequestObserver(nullptr);
    EXPECT_TRUE(rig.mark);
    EXPECT_TRUE(rig.mirror.isDetached());
    rig.prompt.press(QStringLiteral("&Cancel"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(s.boxTitles(), QStringList{QStringLiteral("Unsaved Changes")});
    EXPECT_TRUE(rig.mark);
}

// Every loop the window's prompt runs holds the document: a box, a file
// choice, a progress dialog (its loop, or the work it shows) and a menu. A
// switch noticed inside is asked about once, after it.
TEST(PresetSwitch, EveryLoopOfThePromptHoldsTheDocument) {
    using Open = std::function<void(SwitchRig&, const std::function<void()>&)>;
    const Open box = [](SwitchRig& s, const std::function<void()>& inside) {
        s.rig.prompt.onBox([inside](const PromptRequest&) {
            inside();
            return 0;
        });
        s.rig.held.information(nullptr, QStringLiteral("Box"), QStringLiteral("Text"));
    };
    const Open file = [](SwitchRig& s, const std::function<void()>& inside) {
        s.rig.prompt.onFile([inside](const FileRequest&) {
            inside();
            return QString();
        });
        s.rig.held.openFileName(nullptr, QStringLiteral("Open"), QString(), QString());
    };
    const Open progressLoop = [](SwitchRig& s, const std::function<void()>& inside) {
        s.rig.prompt.onProgress<QProgressDialog>([inside](QProgressDialog& d, const RecordingPrompt::Proceed&) {
            inside();
            d.accept();
        });
        QProgressDialog d;
        s.rig.held.runProgress(d);
    };
    const Open progressWork = [](SwitchRig& s, const std::function<void()>& inside) {
        QProgressDialog d;
        s.rig.held.showProgress(d, inside);
    };
    const Open menu = [](SwitchRig& s, const std::function<void()>& inside) {
        s.rig.prompt.onMenu([inside](QMenu&, const QPoint&) -> QAction* {
            inside();
            return nullptr;
        });
        QMenu m;
        m.addAction(QStringLiteral("Entry"));
        s.rig.held.runMenu(m, QPoint());
    };
    const struct {
        const char* what;
        Open open;
    } loops[] = {{"a box", box},
                 {"a file choice", file},
                 {"a progress dialog's loop", progressLoop},
                 {"the work a progress dialog shows", progressWork},
                 {"a menu", menu}};
    for (const auto& l : loops) {
        SCOPED_TRACE(l.what);
        SwitchRig s;
        MirrorRig& rig = s.rig;
        PipelineModel* const held = rig.state.document();
        bool askedInside = true;
        l.open(s, [&] {
            s.switchNoticed();
            QCoreApplication::processEvents();
            askedInside = !rig.boxTexts().filter(QStringLiteral("changed externally")).isEmpty();
        });
        EXPECT_FALSE(askedInside);
        EXPECT_EQ(rig.state.document(), held);
        rig.prompt.asked.clear();
        rig.prompt.press(QStringLiteral("&Discard"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_EQ(s.boxTitles(), QStringList{QStringLiteral("Unsaved Changes")});
        EXPECT_EQ(documentText(rig.doc()), s.switched);
    }
}

// Save As, its file dialog open while a switch is noticed, which is followed
// after it: the file holds the user's pipeline, not the preset the device
// switched to.
TEST(PresetSwitch, SaveAsAcrossAFollowedSwitchSavesTheUsersPipeline) {
    SwitchRig s;
    MirrorRig& rig = s.rig;
    const std::string users = documentText(rig.doc());
    const QString path = s.stage.dir.filePath(QStringLiteral("mine.vlp"));
    rig.prompt.onFile([&](const FileRequest&) {
        s.switchNoticed();
        QCoreApplication::processEvents();
        return path;
    });
    rig.docs.saveAsDocument();
    // Saved, the window has nothing left to lose: it follows unasked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(s.boxTitles(), QStringList());
    EXPECT_EQ(documentText(rig.doc()), s.switched) << "followed";
    EXPECT_EQ(fileText(path), users);
}

// The question waits in the event loop; a hold taken before it runs (a second
// box right after the first) holds it off again: it comes after the second.
TEST(PresetSwitch, ABoxRightAfterAnotherHoldsTheQuestionOffAgain) {
    SwitchRig s;
    MirrorRig& rig = s.rig;
    rig.prompt.onBox([&s](const PromptRequest&) {
        s.switchNoticed();
        return 0;
    });
    rig.prompt.onBox([](const PromptRequest&) {
        QCoreApplication::processEvents();  // the second box's loop runs the queued question's turn
        return 0;
    });
    rig.held.information(nullptr, QStringLiteral("First"), QString());
    rig.held.information(nullptr, QStringLiteral("Second"), QString());
    rig.prompt.press(QStringLiteral("&Cancel"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(s.boxTitles(),
              (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Unsaved Changes")}));
}

// A question that waits is dropped when a document is put on the device
// (installed), and when the link goes and comes back: neither is asked about
// a device that runs what the window was just given, or a link that is new.
TEST(PresetSwitch, AWaitingQuestionGoesWithAnInstalledDocumentOrALostLink) {
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "the link went and came back" : "a document installed");
        SwitchRig s;
        MirrorRig& rig = s.rig;
        {
            const IPrompt::Hold hold(rig.held);
            s.switchNoticed();
            ASSERT_TRUE(rig.mirror.isSwitchPending());
            if (link) {
                rig.sync.disconnectPorts();
                ASSERT_EQ(rig.connect(), CONNECT_OK);
            } else {
                rig.devices.download();
            }
            EXPECT_FALSE(rig.mirror.isSwitchPending());
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.prompt.asked.empty());
    }
}

// The monitor probes nothing while detached (the same id names another pipe
// in the preset the device runs), and a link that went into the bootloader
// mirrors nothing when it comes back.
TEST(PresetSwitch, ADetachedMirrorProbesNothingAndTheBootloaderEndsAMirror) {
    {
        Stage detached(true);
        MirrorRig& rig = detached.rig;
        EXPECT_FALSE(rig.mirror.probe(2));
        EXPECT_EQ(rig.sync.probedPipe(), 0);
        rig.devices.upload();
        ASSERT_FALSE(rig.mirror.isDetached());
        EXPECT_TRUE(rig.mirror.probe(2));
        EXPECT_EQ(rig.sync.probedPipe(), 2);
    }
    Stage mirrored(false);
    MirrorRig& rig = mirrored.rig;
    ASSERT_FALSE(rig.mirror.isDetached());
    rig.sync.setStatus(VelmoraSync::BOOTLOADER);
    rig.sync.setStatus(VelmoraSync::CONNECTED);
    EXPECT_TRUE(rig.mirror.isDetached());
}

// Followed from a modified window, the preset the device switched to runs as
// stored: the window shows it unmarked, and the next Load asks nothing.
TEST(PresetSwitch, AFollowedPresetIsUnmarked) {
    for (const char* answer : {"&Discard", "Save to &File"}) {
        SCOPED_TRACE(answer);
        SwitchRig s;
        MirrorRig& rig = s.rig;
        ASSERT_TRUE(rig.mark);
        rig.prompt.press(QString::fromLatin1(answer));
        if (QByteArray(answer) != "&Discard") rig.prompt.choose(s.stage.dir.filePath(QStringLiteral("kept.vlp")));
        s.switchNoticed();
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_EQ(documentText(rig.doc()), s.switched);
        EXPECT_FALSE(rig.mark);
        EXPECT_EQ(rig.device.value(SimDevice::VALUE_MODIFIED), 0u);
        rig.prompt.asked.clear();
        rig.devices.deviceLoad(0);
        EXPECT_EQ(s.boxTitles(), QStringList()) << "nothing to lose";
    }
}

// New leaves the device's live preset as empty as the window: pipes,
// mappings, comments and preset port names. A pipe built afterwards on an id
// the old preset mapped maps nothing.
TEST(PresetSwitch, NewLeavesTheDeviceAsEmptyAsTheWindow) {
    Stage s(false);
    MirrorRig& rig = s.rig;
    ASSERT_NE(mapCc(rig.doc(), 2, 74), 0);
    ASSERT_EQ(deviceText(rig.device), documentText(rig.doc()));
    ASSERT_NE(deviceText(rig.device).find("map "), std::string::npos);
    ASSERT_NE(deviceText(rig.device).find("name "), std::string::npos);
    ASSERT_NE(deviceText(rig.device).find("comment "), std::string::npos);

    rig.prompt.press(QStringLiteral("&Discard"));
    rig.docs.newDocument();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(documentText(rig.doc()), std::string());
    EXPECT_EQ(deviceText(rig.device), std::string());

    // The first pipes get the ids the old preset used.
    const QModelIndex first = rig.doc().addNewPipe(engine::builder_records::input(0), QModelIndex(), false);
    rig.doc().addNewPipe(engine::builder_records::transpose(1), rig.doc().cell(first.row(), 1), false);
    EXPECT_EQ(deviceText(rig.device), documentText(rig.doc()));
    EXPECT_EQ(deviceText(rig.device).find("map "), std::string::npos);
}

}  // namespace
