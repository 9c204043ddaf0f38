// The device switches presets while something holds the document: an edit
// that noticed it, the append preview, the mapping dialog, the port names
// dialog, a MIDI learn. Nothing more of the document reaches the device from
// that moment, the question whether to follow comes only once the holder has
// returned, and whatever the answer, nothing uses a document that was replaced.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/InsertController.h"
#include "app/MappingController.h"
#include "app/MappingDialog.h"
#include "app/TypingHold.h"
#include "device/DevCom.h"
#include "device/DummySync.h"
#include "engine/MidiEvent.h"
#include "engine/PipeFields.h"
#include "pipeline/view/PipelineMenu.h"
#include "pipeline/view/PortSelection.h"
#include "ports/PortNamesDialog.h"
#include "preview/ICommonEditorActions.h"
#include "preview/InsertPreview.h"
#include "properties/ParamDelegate.h"
#include "tests/app_controllers/InsertFixtures.h"
#include "tests/app_controllers/MirrorRig.h"

namespace {

// The mirror rig with the window's other holders: learn and the mapping
// dialog, and the insert preview, all asking through the holding prompt.
struct SwitchRig {
    // detached: the user kept the window's pipeline over an earlier switch.
    explicit SwitchRig(bool detached = false) : stage(detached), rig(stage.rig) {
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

// A link lost while Store asks, or reads the running preset before storing
// (a detached window's after putting it on the device), stores nothing and
// says nothing of a store: the lost link is told alone.
TEST(PresetSwitch, StoreStopsWithoutAWordWhenTheLinkGoesBeforeTheStore) {
    enum class Lost { DuringQuestion, AtTheRead, AtTheReadAfterTheUpload };
    for (Lost lost : {Lost::DuringQuestion, Lost::AtTheRead, Lost::AtTheReadAfterTheUpload}) {
        SCOPED_TRACE(lost == Lost::DuringQuestion ? "lost while Overwrite? is open"
                     : lost == Lost::AtTheRead    ? "lost at the read before the store"
                                                  : "lost at the read after a detached window's upload");
        const bool duringQuestion = lost == Lost::DuringQuestion;
        const bool afterUpload = lost == Lost::AtTheReadAfterTheUpload;
        SwitchRig s(afterUpload);
        MirrorRig& rig = s.rig;
        SimDevice& d = rig.device;
        QStringList titles;
        // The read that goes unanswered: after the upload's pipes went, where it uploads.
        bool uploaded = !afterUpload;
        rig.prompt.answerBoxesWith([&titles](const PromptRequest& box) {
            titles << box.title;
            if (box.title == QStringLiteral("Overwrite?")) return box.indexOf(PromptButton::Yes);
            return box.indexOf(PromptButton::Ok);
        });
        if (duringQuestion) {
            rig.prompt.onBox([&](const PromptRequest& box) {
                titles << box.title;
                d.setMuted(true);
                rig.monitorPass();
                return box.indexOf(PromptButton::Yes);
            });
        } else {
            d.setRequestObserver([&uploaded](uint8_t command, const uint8_t*, size_t) {
                if (command == DevCom::CMD_SET_PIPE) uploaded = true;
            });
            d.answerCommand(DevCom::CMD_GET_VALUE,
                            [&d, &uploaded](DevCom::IResponder& r, const std::vector<uint8_t>& m) {
                                const uint16_t id = uint16_t(m.at(2) << 8 | m.at(3));
                                if (id != SimDevice::VALUE_CURRENT_PRESET || !uploaded) return d.onGetValue(r, id);
                                d.setMuted(true);
                                return false;
                            });
        }
        EXPECT_FALSE(rig.devices.deviceSave(duringQuestion ? 1 : 0));
        d.setRequestObserver(nullptr);
        d.answerCommand(DevCom::CMD_GET_VALUE, nullptr);
        EXPECT_FALSE(rig.sync.isConnected());
        EXPECT_TRUE(uploaded);
        EXPECT_TRUE(rig.prompt.done());
        QStringList expected;
        if (lost != Lost::AtTheRead) expected << QStringLiteral("Overwrite?");
        expected << QStringLiteral("Sync Timeout");
        EXPECT_EQ(titles.join('|').toStdString(), expected.join('|').toStdString());
        EXPECT_TRUE(rig.mark);
        for (const std::string& r : d.requestLog()) EXPECT_NE(r.rfind("RUN_ACTION", 0), 0u) << r;
    }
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

// The user's hands. A key pressed anywhere holds the document until the
// hands have rested (a key held down goes on holding); the question then
// comes as a box the user did not ask for, which the window's prompt keeps
// from taking keys for a while. The other boxes of the document commands
// were asked for.
TEST(PresetSwitch, TypingHoldsTheQuestionOffAndItComesUnasked) {
    setKeyQuietMs(150);
    SwitchRig s;
    MirrorRig& rig = s.rig;
    TypingHold typing(rig.held);
    QTest::keyClick(&rig.editor, Qt::Key_D);
    ASSERT_TRUE(typing.isHolding());
    s.switchNoticed();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.boxTitles().isEmpty()) << "asked while the user types";
    QTest::qWait(100);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"), true);
    QCoreApplication::sendEvent(&rig.editor, &held);
    QTest::qWait(100);
    EXPECT_TRUE(s.boxTitles().isEmpty()) << "asked while a key is held down";

    rig.prompt.press(QStringLiteral("&Cancel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.boxTitles().isEmpty(); }, 2000));
    EXPECT_FALSE(typing.isHolding());
    ASSERT_EQ(s.boxTitles(), QStringList{QStringLiteral("Unsaved Changes")});
    EXPECT_TRUE(rig.prompt.boxes()[0].box.unasked);
    EXPECT_EQ(rig.state.document()->description(), QStringLiteral("keptdd")) << "the keys went where they were typed";

    // New's own question was asked for.
    rig.prompt.asked.clear();
    rig.prompt.press(QStringLiteral("&Cancel"));
    rig.docs.newDocument();
    ASSERT_EQ(rig.prompt.boxes().size(), 1u);
    EXPECT_FALSE(rig.prompt.boxes()[0].box.unasked);

    // A key that a shortcut takes reaches the program as its override alone,
    // with no key press after it: it holds as any other key.
    QWidget window;
    QShortcut shortcut(QKeySequence(Qt::Key_F5), &window);
    QSignalSpy taken(&shortcut, &QShortcut::activated);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !typing.isHolding(); }, 2000));
    QTest::keyClick(&window, Qt::Key_F5);
    EXPECT_EQ(taken.count(), 1);
    EXPECT_TRUE(typing.isHolding());
    setKeyQuietMs(-1);
}

// A value editor of the properties pane open across a switch holds the
// document as long as it is open: its value goes to the window's pipeline
// (which it marks) and nowhere else, and only then is the switch asked about,
// also when the window had nothing to lose before.
TEST(PresetSwitch, AnOpenPaneEditorHoldsTheDocumentAndItsValueStaysInTheWindow) {
    for (bool modified : {false, true}) {
        SCOPED_TRACE(modified ? "a modified window" : "an unmodified window");
        Stage stage(false);
        MirrorRig& rig = stage.rig;
        if (modified) rig.type(QStringLiteral("kept"));
        ASSERT_EQ(rig.mark, modified);
        QTreeView view;
        ParamDelegate delegate(&view);
        delegate.setPrompt(&rig.held);
        view.setItemDelegate(&delegate);
        view.setModel(&rig.pane);
        rig.showTranspose();
        view.show();
        const QModelIndex value = rig.pane.index(rig.pane.indexOfParam(1).row(), 1);
        view.edit(value);
        auto* spin = qobject_cast<QSpinBox*>(view.indexWidget(value));
        ASSERT_NE(spin, nullptr);
        rig.device.clearReceived();

        rig.device.switchPreset(2);
        const std::string switched = deviceText(rig.device);
        rig.monitorPass();
        EXPECT_TRUE(rig.prompt.asked.empty()) << "asked while the editor is open";
        ASSERT_EQ(rig.state.document(), &rig.doc());

        spin->setValue(7);
        rig.prompt.press(QStringLiteral("&Cancel"));
        QTest::keyClick(spin, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.indexWidget(value), nullptr) << "the editor closed";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.prompt.done());
        ASSERT_EQ(rig.prompt.boxes().size(), 1u);
        EXPECT_EQ(rig.prompt.boxes()[0].box.title, QStringLiteral("Unsaved Changes"));
        EXPECT_EQ(rig.docSemitones(), 7);
        EXPECT_TRUE(rig.mark);
        EXPECT_TRUE(rig.mirror.isDetached());
        EXPECT_EQ(writesTo(rig.device), std::vector<std::string>());
        EXPECT_EQ(deviceText(rig.device), switched);
    }
}

// The question is open when the link goes: whatever the answer, nothing is
// downloaded from the gone device or written to it, and no error follows.
// Save to File saves the window's pipeline (and unmarks it); Discard and
// Cancel leave the window as it was, pipeline and mark.
TEST(PresetSwitch, AQuestionAnsweredAfterTheLinkWentLeavesTheWindowAsItIs) {
    for (Answer answer : {Answer::Cancel, Answer::Discard, Answer::SaveToFile}) {
        SCOPED_TRACE(answer == Answer::Cancel ? "Cancel" : answer == Answer::Discard ? "Discard" : "Save to File");
        SwitchRig s;
        MirrorRig& rig = s.rig;
        PipelineModel* const kept = rig.state.document();
        const std::string before = documentText(*kept);
        const QString file = s.stage.dir.filePath(QStringLiteral("kept.vlp"));
        const QString button = answer == Answer::Cancel    ? QStringLiteral("&Cancel")
                               : answer == Answer::Discard ? QStringLiteral("&Discard")
                                                           : QStringLiteral("Save to &File");
        rig.prompt.onBox([&](const PromptRequest& box) {
            rig.sync.disconnectPorts();
            rig.device.clearReceived();
            for (size_t i = 0; i < box.buttons.size(); ++i)
                if (RecordingPrompt::textOf(box.buttons[i]) == button) return int(i);
            return -1;
        });
        if (answer == Answer::SaveToFile) rig.prompt.choose(file);
        s.switchNoticed();
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_EQ(s.boxTitles(), QStringList{QStringLiteral("Unsaved Changes")}) << "no error";
        EXPECT_TRUE(rig.device.requestLog().empty());
        ASSERT_EQ(rig.state.document(), kept);
        EXPECT_EQ(documentText(*kept), before);
        EXPECT_EQ(rig.state.document()->description(), QStringLiteral("kept"));
        EXPECT_EQ(rig.mark, answer != Answer::SaveToFile);
        if (answer == Answer::SaveToFile) {
            EXPECT_EQ(fileText(file), before);
        }
    }
}

// A switch noticed while Open's file dialog is open is not lost when the file
// does not load: it is asked about (here: followed, as the failed Open leaves
// the window unmarked) exactly once, whether the window was mirrored before
// or already detached by an earlier switch it kept.
TEST(PresetSwitch, ASwitchNoticedUnderAFailedOpenIsStillAnswered) {
    for (bool detachedBefore : {false, true}) {
        SCOPED_TRACE(detachedBefore ? "detached before" : "mirrored before");
        Stage stage(detachedBefore);
        MirrorRig& rig = stage.rig;
        const QString broken = writeFile(QDir(stage.dir.path()), "broken.vlp", QByteArray("DRVV not a pipeline"));
        if (detachedBefore) rig.prompt.press(QStringLiteral("&Discard"));
        std::string switched;
        rig.prompt.onFile([&](const FileRequest&) {
            rig.device.switchPreset(detachedBefore ? 0 : 2);
            switched = deviceText(rig.device);
            rig.monitorPass();
            return broken;
        });
        rig.prompt.press(QStringLiteral("OK"));
        rig.docs.openDocument(false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(rig.prompt.done());
        QStringList titles;
        for (const auto& b : rig.prompt.boxes()) titles << b.box.title;
        EXPECT_EQ(titles.count(QStringLiteral("Error")), 1);
        EXPECT_FALSE(rig.mark);
        EXPECT_FALSE(rig.mirror.isDetached()) << "followed";
        EXPECT_EQ(documentText(rig.doc()), switched);
        EXPECT_EQ(deviceText(rig.device), switched);
    }
}

// An edit of several changes whose later change notices a switch is taken
// back whole: the kept window shows the document as before the edit, no undo
// step is left, and nothing of it reached the preset the device runs now.
TEST(PresetSwitch, AnEditOfSeveralChangesIsTakenBackWholeWhenALaterOneNoticesASwitch) {
    SwitchRig s;
    MirrorRig& rig = s.rig;
    secondPipelineOnMidiA(rig);
    const std::vector<int> before = inputPorts(rig.doc());
    const int steps = rig.undoStack.count();
    // The first change's bracket closes on the device, then the device switches.
    int brackets = 0;
    rig.device.setRequestObserver([&](uint8_t command, const uint8_t* m, size_t length) {
        if (command == DevCom::CMD_SET_VALUE && length >= 4 && m[3] == 34 && ++brackets == 2) s.switchNow();
    });
    EXPECT_FALSE(rig.doc().setPortOfAll(rig.rowOf(0), 0, 3));
    rig.device.setRequestObserver(nullptr);
    ASSERT_FALSE(s.switched.empty());
    EXPECT_TRUE(rig.mirror.isDetached());
    EXPECT_EQ(inputPorts(rig.doc()), before);
    EXPECT_EQ(rig.undoStack.count(), steps);
    EXPECT_FALSE(rig.undoStack.canRedo());
    EXPECT_EQ(deviceText(rig.device), s.switched);

    rig.prompt.press(QStringLiteral("&Cancel"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_EQ(s.boxTitles(), QStringList{QStringLiteral("Unsaved Changes")});
    EXPECT_EQ(inputPorts(rig.doc()), before);
}

// Store over a detached document reads the running preset after its upload,
// just before storing: a switch in the course of the upload stores nothing
// (the slot keeps what it held), leaves the window marked, runs the monitor
// again and is asked about. An upload that fails with the link up runs the
// monitor again as well.
TEST(PresetSwitch, StoreOverADetachedDocumentStoresNothingWhenTheUploadWasRaced) {
    for (bool raced : {true, false}) {
        SCOPED_TRACE(raced ? "a switch during the upload" : "the upload refused");
        Stage stage(true);
        MirrorRig& rig = stage.rig;
        SimDevice& d = rig.device;
        const std::string slotBefore = deviceText(d);
        if (raced) {
            d.setRequestObserver([&d, done = false](uint8_t command, const uint8_t*, size_t) mutable {
                if (command != DevCom::CMD_SET_PIPE || done) return;
                done = true;
                d.switchPreset(0);
            });
        }
        rig.prompt.press(QStringLiteral("Yes"));
        if (!raced) {
            // The device finds the uploaded pipeline at fault: refused, the link stays.
            d.answerCommand(DevCom::CMD_GET_VALUE, [&d](DevCom::IResponder& r, const std::vector<uint8_t>& m) {
                const uint16_t id = uint16_t(m.at(2) << 8 | m.at(3));
                if (id != SimDevice::VALUE_PIPELINE_ERROR) return d.onGetValue(r, id);
                r.sendValue(id, 7);
                return true;
            });
            rig.prompt.press(QStringLiteral("OK"));
        }
        EXPECT_FALSE(rig.devices.deviceSave(2));
        d.setRequestObserver(nullptr);
        d.answerCommand(DevCom::CMD_GET_VALUE, nullptr);
        if (!rig.sync.isConnected()) {
            ADD_FAILURE() << "the link went";
            continue;
        }
        for (const std::string& w : writesTo(d)) EXPECT_NE(w.rfind("RUN_ACTION", 0), 0u) << w;
        EXPECT_TRUE(rig.mark);
        EXPECT_TRUE(rig.sync.isMonitorTimerActive());
        if (raced) {
            EXPECT_TRUE(rig.mirror.isDetached());
            rig.prompt.press(QStringLiteral("&Cancel"));
            QCoreApplication::processEvents();
            EXPECT_TRUE(rig.prompt.done());
            QStringList titles;
            for (const auto& b : rig.prompt.boxes()) titles << b.box.title;
            EXPECT_EQ(titles.last(), QStringLiteral("Unsaved Changes"));
        }
        EXPECT_TRUE(rig.prompt.done());
        d.switchPreset(2);
        EXPECT_EQ(deviceText(d), slotBefore) << "the slot holds what it held";
    }
}

// Over a detached document, New and Open trust nothing the link holds of the
// preset the device runs: preset port names (all 32) and a mapping it has
// where the kept preset had none go as well, and so do names that differ from
// the ones the link last read, when the file's equal those. Afterwards the
// device runs the document.
TEST(PresetSwitch, NewAndOpenOverADetachedDocumentPutTheWholeDocumentOnTheDevice) {
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "Open" : "New");
        Stage stage(true);
        MirrorRig& rig = stage.rig;
        SimDevice& d = rig.device;
        // What the running preset has and the link never read: every preset port name among it.
        for (int i = 0; i < 32; ++i) d.presetTexts(SimDevice::LIVE_TEXTS).portNames[i] = "LEAD" + std::to_string(i);
        d.liveMappings().addMapping(2, 20, 0, 0, 1, 0, 0, false);
        ASSERT_NE(deviceText(d).find("name 31 LEAD31"), std::string::npos);
        rig.prompt.press(QStringLiteral("&Discard"));
        if (open) {
            // The window's own pipeline: its names are those the link last read.
            rig.prompt.choose(writePipelinesFile(QDir(stage.dir.path()), "window.vlp", rig.doc()));
            rig.docs.openDocument(false);
        } else {
            rig.docs.newDocument();
        }
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_FALSE(rig.mirror.isDetached());
        EXPECT_EQ(deviceText(d), documentText(rig.doc()));
    }
}

// Connects while the device's mapping table answers a node under another
// index: the download fails its check, the window is an empty "New Pipeline"
// and the link stays up, connected but not in sync. The preset the device runs
// has a pipeline, a mapping, a comment and preset port names (the first and
// the last) that the window never showed. Answers what the device runs.
std::string connectNotInSync(MirrorRig& rig) {
    SimDevice& d = rig.device;
    d.builder().addInput(0).appendTranspose(3).appendOutput(0);
    d.live().clearDirtyMap();
    SimDevice::PresetTexts& texts = d.presetTexts(SimDevice::LIVE_TEXTS);
    const QByteArray blob = encodeComments({{0, QStringLiteral("live comment")}}, DEVICE_COMMENTS_BUDGET);
    texts.comments.assign(blob.begin(), blob.end());
    texts.portNames[0] = "KEYS";
    texts.portNames[31] = "LAST";
    d.liveMappings().addMapping(2, 10, 0, 0, 1, 0, 0, false);
    // Not as stored.
    d.setValue(SimDevice::VALUE_MODIFIED, 1);
    d.answerCommand(DevCom::CMD_GET_MAPPING_NODE, [](DevCom::IResponder& r, const std::vector<uint8_t>&) {
        r.sendMappingNode(500, engine::ParamMapping());
        return true;
    });
    rig.prompt.answerBoxesWith([](const PromptRequest& box) { return box.indexOf(PromptButton::Ok); });
    rig.devices.connectDevice();
    rig.prompt.answerBoxesWith(nullptr);
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);
    EXPECT_TRUE(rig.devices.statusText(rig.sync.status()).contains(QStringLiteral("not in sync")));
    d.answerCommand(DevCom::CMD_GET_MAPPING_NODE, nullptr);
    rig.prompt.asked.clear();
    d.clearReceived();
    return deviceText(d);
}

// A backup of a pipeline (Input 1, Transpose +5, Output 1) with a description,
// written in dir: what a user opens to put on the device.
QString backupFile(const QTemporaryDir& dir) {
    EditHistory undo;
    DummySync none;
    PipelineModel backup(nullptr, &undo, 256, 512, nullptr, nullptr, &none, nullptr);
    engine::PipesBuilder& b = backup.pipesBuilder();
    b.insert(b.insert(b.insert(0, engine::builder_records::input(1)), engine::builder_records::transpose(5)),
             engine::builder_records::output(1));
    backup.table().rebuild();
    backup.setDescription(QStringLiteral("from the backup"));
    return writePipelinesFile(QDir(dir.path()), "backup.vlp", backup);
}

// Connected not in sync, then the backup of backupFile opened in the window
// (its question answered Discard). Answers what the device runs.
std::string openBackupNotInSync(MirrorRig& rig, const QTemporaryDir& dir) {
    const std::string live = connectNotInSync(rig);
    rig.prompt.press(QStringLiteral("&Discard")).choose(backupFile(dir));
    rig.docs.openDocument(false);
    EXPECT_TRUE(rig.prompt.done());
    rig.prompt.asked.clear();
    rig.device.clearReceived();
    return live;
}

// New while the link is up but not in sync changes nothing of the preset the
// device runs, its comments and names included: the document was never read
// from it.
TEST(PresetSwitch, NewWhileTheLinkIsNotInSyncLeavesTheLivePresetAlone) {
    MirrorRig rig;
    SimDevice& d = rig.device;
    const std::string live = connectNotInSync(rig);

    rig.prompt.press(QStringLiteral("&Discard"));
    rig.docs.newDocument();
    EXPECT_EQ(writesTo(d), std::vector<std::string>());
    EXPECT_EQ(deviceText(d), live);
}

// Over a link not in sync the window's edits reach nothing, so a store would
// put what the device runs under the window's name: Store stores nothing,
// says why and what to do instead, and leaves the window marked, whether it
// stores to the running slot, to another, to one its menu would offer (the
// menu is not shown) or from the unsaved-changes box.
TEST(PresetSwitch, StoreOverALinkNotInSyncStoresNothingAndSaysWhy) {
    enum class How { RunningSlot, OtherSlot, FromTheMenu, AskedOnQuit };
    for (How how : {How::RunningSlot, How::OtherSlot, How::FromTheMenu, How::AskedOnQuit}) {
        SCOPED_TRACE(int(how));
        QTemporaryDir dir;
        MirrorRig rig;
        SimDevice& d = rig.device;
        // A backup put in the window, then edited.
        const std::string live = openBackupNotInSync(rig, dir);
        rig.type(QStringLiteral("edited"));
        ASSERT_TRUE(rig.mark);
        ASSERT_FALSE(rig.mirror.isDetached());

        if (how == How::AskedOnQuit) {
            // The device says its preset is unsaved: still only the file is offered.
            ASSERT_TRUE(rig.sync.isModified());
            rig.prompt.press(QStringLiteral("&Cancel"));
            EXPECT_FALSE(rig.docs.maybeSave(SR_QUIT));
            ASSERT_EQ(rig.prompt.boxes().size(), 1u);
            EXPECT_EQ(
                rig.prompt.boxes()[0].buttonTexts(),
                (QStringList{QStringLiteral("Save to &File"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}));
            // Disconnecting offered a store alone: nothing is left to ask.
            rig.prompt.asked.clear();
            EXPECT_TRUE(rig.docs.maybeSave(SR_DISCONNECT));
            EXPECT_TRUE(rig.prompt.asked.empty());
        } else {
            rig.prompt.press(QStringLiteral("OK"));
            EXPECT_FALSE(rig.devices.deviceSave(how == How::RunningSlot ? 0 : how == How::OtherSlot ? 2 : 255));
            ASSERT_EQ(rig.boxTexts().size(), 1);
            EXPECT_TRUE(rig.boxTexts()[0].startsWith(QStringLiteral("Not Stored: Velmora is connected, not in sync")))
                << rig.boxTexts()[0].toStdString();
            EXPECT_TRUE(rig.boxTexts()[0].contains(QStringLiteral("Device > Upload")));
        }
        EXPECT_TRUE(rig.prompt.done());
        EXPECT_EQ(writesTo(d), std::vector<std::string>());
        EXPECT_EQ(deviceText(d), live);
        EXPECT_TRUE(rig.mark);
        EXPECT_EQ(d.value(SimDevice::VALUE_MODIFIED), 1u);
    }
}

// Upload over a link not in sync puts the whole window on the device: its
// pipeline, and its comments and every preset port name, where the running
// preset had others. Until then nothing of the window reached the device;
// from then on it is mirrored and Store stores it.
TEST(PresetSwitch, UploadOverALinkNotInSyncPutsTheWholeWindowOnTheDevice) {
    QTemporaryDir dir;
    MirrorRig rig;
    SimDevice& d = rig.device;
    const std::string live = openBackupNotInSync(rig, dir);
    PipelineModel& doc = rig.doc();
    ASSERT_TRUE(doc.addComment(doc.cell(0, 0), QStringLiteral("window comment")));
    QString names[PipelineModel::TABLE_NAMES];
    names[3] = QStringLiteral("DRUMS");
    doc.setPortNames(0, names, true);
    EXPECT_EQ(writesTo(d), std::vector<std::string>());
    EXPECT_EQ(deviceText(d), live);

    rig.devices.upload();
    EXPECT_TRUE(rig.prompt.asked.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    EXPECT_EQ(deviceText(d), documentText(doc));
    EXPECT_EQ(d.value(SimDevice::VALUE_MODIFIED), 1u);

    rig.type(QStringLiteral("to store"));
    EXPECT_TRUE(rig.devices.deviceSave(0));
    EXPECT_TRUE(rig.prompt.asked.empty());
    EXPECT_FALSE(rig.mark);
}

// A device may run the slot it just stored. The read after the store names
// that slot: no switch, since what runs is the window's pipeline. The window
// stays mirrored, is marked stored, and the running preset is the slot.
TEST(PresetSwitch, ADeviceThatRunsTheSlotItStoredIsNoSwitch) {
    Stage stage(false);
    MirrorRig& rig = stage.rig;
    rig.type(QStringLiteral("stored"));
    rig.device.setStoreSelectsSlot(true);
    const std::string window = documentText(rig.doc());
    rig.prompt.press(QStringLiteral("Yes"));
    EXPECT_TRUE(rig.devices.deviceSave(3));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.prompt.done());
    EXPECT_TRUE(rig.prompt.boxes().size() == 1u) << "only Overwrite?";
    EXPECT_EQ(rig.sync.currentPreset(), 3);
    EXPECT_FALSE(rig.mirror.isDetached());
    EXPECT_FALSE(rig.mark);
    EXPECT_EQ(deviceText(rig.device), window);
    // Mirrored still: the next edit reaches the slot the device runs.
    EXPECT_TRUE(rig.typeSemitones(8));
    EXPECT_EQ(deviceText(rig.device), documentText(rig.doc()));
}
