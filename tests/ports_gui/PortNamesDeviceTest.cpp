// Port names edited through the commands reach the simulated device: preset
// names as one undo step, default names outside the undo history.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QUndoStack>

#include "pipeline/PipelineModel.h"
#include "ports/PortNameCommands.h"
#include "ports/PortNamesDialog.h"
#include "tests/device/SyncRig.h"

namespace {

TEST(PortNamesOnTheDevice, EditedPresetAndDefaultNamesLandOnTheDevice) {
    SyncRig sim;
    sim.device.setDefaultPortName(pnid(1, 4), "SYNTH");
    ASSERT_EQ(sim.connect(), CONNECT_OK);
    sim.synchronize();
    QUndoStack undo;
    PipelineModel doc(nullptr, &undo, 256, 512, nullptr, nullptr, &sim.sync, nullptr);
    SyncedPipeNameProvider names(&sim.sync, &doc);
    PortNameCommands commands(nullptr, &names, nullptr);
    commands.setDocument(&doc);
    commands.setSync(&sim.sync);

    QString shownDefault;
    commands.runDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<PortNamesDialog*>(dialog);
        shownDefault = d->box(pnid(1, 4))->placeholderText();
        d->box(pnid(0, 2))->setText(QStringLiteral("LEAD"));
        return int(QDialog::Accepted);
    };
    commands.editPortNames(pnid(0, 2), false);
    EXPECT_EQ(shownDefault, QStringLiteral("SYNTH"));  // the device's default shows in grey
    EXPECT_EQ(sim.device.presetPortName(pnid(0, 2)), "LEAD");
    EXPECT_EQ(doc.portName(0, 0, 2), QStringLiteral("LEAD"));
    EXPECT_EQ(undo.count(), 1);

    commands.runDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<PortNamesDialog*>(dialog);
        EXPECT_EQ(d->box(pnid(1, 4))->text(), QStringLiteral("SYNTH"));
        d->box(pnid(0, 1))->setText(QStringLiteral("DRUMS"));
        return int(QDialog::Accepted);
    };
    commands.editPortNames(PNID_NONE, true);
    EXPECT_EQ(sim.device.defaultPortName(pnid(0, 1)), "DRUMS");
    EXPECT_EQ(sim.device.defaultPortName(pnid(1, 4)), "SYNTH");
    EXPECT_EQ(undo.count(), 1);  // defaults stay out of the undo history
    EXPECT_TRUE(sim.errors.empty());
}

}  // namespace
