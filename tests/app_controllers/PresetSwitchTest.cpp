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
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        QDataStream in(&saved);
        EditHistory undo;
        DummySync none;
        PipelineModel read(nullptr, &undo, 256, 512, nullptr, nullptr, &none, nullptr);
        ASSERT_TRUE(read.load(in));
        EXPECT_EQ(documentText(read), kept);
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

}  // namespace
