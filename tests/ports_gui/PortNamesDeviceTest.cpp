// Port names edited through the commands reach the simulated device: preset
// names as one undo step, default names outside the undo history.

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "device/DummySync.h"
#include "pipeline/PipelineModel.h"
#include "pipeline/undo/DocumentUndoStack.h"
#include "ports/MergePortNamesDialog.h"
#include "ports/PortNameCommands.h"
#include "ports/PortNamesDialog.h"
#include "tests/device/SyncRig.h"
#include "tests/support/RecordingPrompt.h"

namespace {

// Follows a preset edit and then a default edit from the dialog through the document's sync to the
// simulated device. The first must reach the device and the undo stack, the second the device
// alone.
TEST(PortNamesOnTheDevice, EditedPresetAndDefaultNamesLandOnTheDevice) {
    SyncRig sim;
    // Set before connecting, so that synchronizing finds the name on the device. The document
    // itself is built without defaults.
    sim.device.setDefaultPortName(pnid(1, 4), "SYNTH");
    ASSERT_EQ(sim.connect(), CONNECT_OK);
    sim.synchronize();
    DocumentUndoStack undo;
    PipelineModel doc(nullptr, &undo, 256, 512, nullptr, nullptr, &sim.sync, nullptr);
    SyncedPipeNameProvider names(&sim.sync, &doc);
    RecordingPrompt prompt;
    PortNameCommands commands(nullptr, &names, nullptr, prompt);
    commands.setDocument(&doc);
    commands.setSync(&sim.sync);

    QString shownDefault;
    // The grey text is copied out inside the handler, since the dialog is at hand only there; it
    // is checked after the call.
    prompt.onDialog<PortNamesDialog>([&](PortNamesDialog& d) {
        shownDefault = d.box(pnid(1, 4))->placeholderText();
        d.box(pnid(0, 2))->setText(QStringLiteral("LEAD"));
        return int(QDialog::Accepted);
    });
    commands.editPortNames(pnid(0, 2), false);
    EXPECT_EQ(shownDefault, QStringLiteral("SYNTH"));  // the device's default shows in grey
    EXPECT_EQ(sim.device.presetPortName(pnid(0, 2)), "LEAD");
    EXPECT_EQ(doc.portName(0, 0, 2), QStringLiteral("LEAD"));
    EXPECT_EQ(undo.count(), 1);

    prompt.onDialog<PortNamesDialog>([&](PortNamesDialog& d) {
        // While editing defaults, the name that was grey before is the text of the box itself.
        EXPECT_EQ(d.box(pnid(1, 4))->text(), QStringLiteral("SYNTH"));
        d.box(pnid(0, 1))->setText(QStringLiteral("DRUMS"));
        return int(QDialog::Accepted);
    });
    commands.editPortNames(PNID_NONE, true);
    EXPECT_TRUE(prompt.done());
    EXPECT_EQ(sim.device.defaultPortName(pnid(0, 1)), "DRUMS");
    // The accepted dialog changed one other box, so the name that was already on the device must
    // come through the write.
    EXPECT_EQ(sim.device.defaultPortName(pnid(1, 4)), "SYNTH");
    EXPECT_EQ(undo.count(), 1);  // defaults stay out of the undo history
    EXPECT_TRUE(sim.errors.empty());
}

// A preset name and a default name from one file are merged together, and both must reach the
// device. Undoing then has to clear the preset name there while the imported default stays.
TEST(PortNamesOnTheDevice, ImportedNamesWithADeviceGoToBothTables) {
    SyncRig sim;
    sim.device.setDefaultPortName(pnid(0, 1), "DRUMS");
    ASSERT_EQ(sim.connect(), CONNECT_OK);
    sim.synchronize();
    DocumentUndoStack undo;
    QString defaults[32];
    // Gives the document the same default as the device, so the merge sets DRUMS against the PERC
    // of the file.
    defaults[1] = QStringLiteral("DRUMS");
    PipelineModel doc(nullptr, &undo, 256, 512, nullptr, defaults, &sim.sync, nullptr);

    // A pipelines file with a preset name and another default name.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.vlp"));
    {
        // The inner block destroys the stream and the file at its end, so the names are on disk
        // before the import opens the path.
        DummySync none;
        DocumentUndoStack fileUndo;
        PipelineModel file(nullptr, &fileUndo, 256, 512, nullptr, nullptr, &none, nullptr);
        QString preset[32], def[32];
        preset[2] = QStringLiteral("PADS");
        def[1] = QStringLiteral("PERC");
        file.setPortNamesDirect(0, preset);
        file.setPortNamesDirect(1, def);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QDataStream out(&f);
        ASSERT_TRUE(file.save(out));
    }

    SyncedPipeNameProvider names(&sim.sync, &doc);
    RecordingPrompt prompt;
    PortNameCommands commands(nullptr, &names, nullptr, prompt);
    commands.setDocument(&doc);
    commands.setSync(&sim.sync);
    prompt.onDialog<MergePortNamesDialog>([](MergePortNamesDialog& merge) {
        // Takes the file's side for the default names. The preset name needs no click, because the
        // document has nothing at id 2.
        for (const MergeRow& r : merge.rows())
            if (r.table == 1) r.incoming->click();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(commands.importPortNamesFrom(path, false));
    EXPECT_TRUE(prompt.done());
    EXPECT_EQ(sim.device.presetPortName(pnid(0, 2)), "PADS");
    EXPECT_EQ(sim.device.defaultPortName(pnid(0, 1)), "PERC");
    // Two tables were written but there is one step, which holds the preset names.
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    EXPECT_EQ(sim.device.presetPortName(pnid(0, 2)), "");
    EXPECT_EQ(sim.device.defaultPortName(pnid(0, 1)), "PERC");  // defaults are not undone
    EXPECT_TRUE(sim.errors.empty());
}

}  // namespace
