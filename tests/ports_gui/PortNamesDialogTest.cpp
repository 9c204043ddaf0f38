/*
 * Drives the port names dialog through its boxes, keys and mouse, over a LayerProvider that
 * supplies preset, default and factory names with no document behind it. A box shows the name of
 * the edited layer as text and the name it would inherit in grey; the tests check that the grey
 * names take part in conflicts but are never returned. The view modes follow from there: holding
 * Ctrl copies names from the other layer, and Clear Defaults drops grey ones. Names are fetched
 * with portNames, which trims them, so texts in the boxes and returned names can differ.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ports/PortNamesDialog.h"
#include "tests/ports_gui/PortsGuiSupport.h"

namespace {

// Expected background of a conflicting name, compared exactly with the Base colour of the box's
// palette.
const QColor pink(255, 174, 201);

// Ctrl as a keyboard sends it: the press carries the modifier, the release not.
void ctrl(QWidget* w, bool down) {
    // The modifiers differ between press and release, so a dialog that looked for the modifier
    // alone on release would be tested with the state a real keyboard gives.
    QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                down ? Qt::ControlModifier : Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
const QColor lavender(205, 204, 255);

// MIDI B has a default; USB A's default equals USB B's preset name; MIDI C's
// default equals it too (another group); output USB A has it as preset name.
LayerProvider presetFixture() {
    // An id is direction * 16 + port, so 20 is output port 4. The same name sits on ids 2, 4, 5
    // and 20, and 4 and 5 alone share both direction and kind of port.
    LayerProvider p;
    p.preset[0] = QStringLiteral("KEYS");
    p.defaults[1] = QStringLiteral("DRUMS");
    p.defaults[2] = QStringLiteral("SYNTH");
    p.defaults[4] = QStringLiteral("SYNTH");
    p.preset[5] = QStringLiteral("SYNTH");
    p.preset[20] = QStringLiteral("SYNTH");
    return p;
}

TEST(PortNamesDialog, PresetNamesShowLayersConflictsAndReturnTrimmedTexts) {
    LayerProvider names = presetFixture();
    PortNamesDialog d(nullptr, &names, false, false, PNID_NONE);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit Preset Port Names..."));
    EXPECT_EQ(d.focusWidget(), d.box(0));
    EXPECT_EQ(d.box(0)->objectName(), QStringLiteral("txtMidiInA"));
    EXPECT_EQ(d.box(31)->objectName(), QStringLiteral("txtVirtualOutH"));

    EXPECT_EQ(d.box(0)->text(), QStringLiteral("KEYS"));
    EXPECT_TRUE(d.box(1)->text().isEmpty());
    EXPECT_EQ(d.box(1)->placeholderText(), QStringLiteral("DRUMS"));
    // With neither a preset nor a default name, the factory name shows: id 12 is the fifth virtual
    // input, hence E.
    EXPECT_EQ(d.box(12)->placeholderText(), QStringLiteral("FROM E"));
    EXPECT_EQ(d.box(0)->toolTip(), QStringLiteral("Name in Device Defaults: FROM A"));
    EXPECT_TRUE(d.box(1)->toolTip().isEmpty());

    // USB A (grey) and USB B (typed) clash; MIDI C and output USB A do not.
    EXPECT_EQ(baseColour(d.box(4)), pink);
    EXPECT_EQ(baseColour(d.box(5)), pink);
    EXPECT_NE(baseColour(d.box(2)), pink);
    EXPECT_NE(baseColour(d.box(20)), pink);
    EXPECT_TRUE(
        d.statusText().contains(QStringLiteral("Greyed out text shows device default names. Hold down Ctrl and click "
                                               "to copy the names from device defaults.")));
    EXPECT_TRUE(d.statusText().contains(QStringLiteral("Names highlighted in red indicate name conflicts.")));

    // Blanks count as no name, so the clash on both USB boxes has to go, and with it the status
    // text about red.
    d.box(5)->setText(QStringLiteral("   "));
    EXPECT_NE(baseColour(d.box(4)), pink);
    EXPECT_FALSE(d.statusText().contains(QStringLiteral("red")));
    d.box(6)->clear();
    // Sent as key presses because the upper case is applied to typed text. The outer blanks stay
    // in the box and fall away in portNames below.
    QTest::keyClicks(d.box(6), QStringLiteral("  pad one "));
    EXPECT_EQ(d.box(6)->text(), QStringLiteral("  PAD ONE "));

    QString out[32];
    d.portNames(out);
    EXPECT_EQ(out[0], QStringLiteral("KEYS"));
    EXPECT_TRUE(out[1].isEmpty());  // grey names are never returned
    EXPECT_TRUE(out[5].isEmpty());  // blanks only
    EXPECT_EQ(out[6], QStringLiteral("PAD ONE"));
}

TEST(PortNamesDialog, FocusesTheAskedPortSide) {
    LayerProvider names = presetFixture();
    PortNamesDialog d(nullptr, &names, false, false, pnid(1, 9));
    // pnid(1, 9) is 1 * 16 + 9 = 25, the second virtual output.
    EXPECT_EQ(d.focusWidget(), d.box(25));
    EXPECT_EQ(d.focusWidget()->objectName(), QStringLiteral("txtVirtualOutB"));
}

TEST(PortNamesDialog, CtrlCopiesGreyNamesAndEscapeLeavesAModeFirst) {
    LayerProvider names = presetFixture();
    PortNamesDialog d(nullptr, &names, false, false, PNID_NONE);
    // Needed for the isVisible checks here and at the end, which are false for children of a
    // hidden dialog.
    d.show();
    auto* clear = d.findChild<QPushButton*>(QStringLiteral("btnClearDefaults"));
    ASSERT_TRUE(clear && clear->isVisible());

    ctrl(d.box(0), true);
    EXPECT_EQ(d.viewMode(), PortNamesDialog::VIEW_COPY);
    EXPECT_EQ(d.box(3)->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(d.statusText(),
              QStringLiteral("Click on text boxes to replace the names with the ones from device defaults. Names "
                             "highlighted in red indicate name conflicts."));
    QTest::mouseClick(d.box(1), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(d.box(1)->text(), QStringLiteral("DRUMS"));
    // The release goes to a different box from the press, so the mode has to end whichever box
    // gets the key.
    ctrl(d.box(1), false);
    EXPECT_EQ(d.viewMode(), PortNamesDialog::VIEW_NORMAL);
    EXPECT_NE(d.box(3)->cursor().shape(), Qt::PointingHandCursor);

    // Clear Defaults only changes what is shown in grey.
    clear->click();
    EXPECT_EQ(d.viewMode(), PortNamesDialog::VIEW_CLEAR_DEFAULTS);
    d.box(4)->setText(QString());
    QTest::mouseClick(d.box(4), Qt::LeftButton);
    // Without its default SYNTH the box falls back to the factory name, which no longer equals the
    // text of box 5.
    EXPECT_EQ(d.box(4)->placeholderText(), QStringLiteral("FROM A"));
    EXPECT_NE(baseColour(d.box(5)), pink);  // the clash went with the grey name
    QString out[32];
    d.portNames(out);
    EXPECT_TRUE(out[4].isEmpty());

    // The first Escape leaves the mode and releases the button, with the dialog still open. The
    // second one rejects the dialog.
    QTest::keyClick(d.box(4), Qt::Key_Escape);
    EXPECT_EQ(d.viewMode(), PortNamesDialog::VIEW_NORMAL);
    EXPECT_FALSE(clear->isChecked());
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(d.box(4), Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST(PortNamesDialog, ClearDefaultsOnlyForPresetNamesWithoutADevice) {
    LayerProvider names = presetFixture();
    // Each pair breaks one of the two conditions alone: first a device is present, then the
    // default names are edited.
    for (const auto& [defaults, synced] : {std::pair{false, true}, std::pair{true, false}}) {
        PortNamesDialog d(nullptr, &names, defaults, synced, PNID_NONE);
        // Without this the button would be invisible in any case and the check would prove
        // nothing.
        d.show();
        EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("btnClearDefaults"))->isVisible());
    }
}

TEST(PortNamesDialog, DefaultNamesMarkWhatThePresetOverrides) {
    // Id 3 has a preset name over its default, and its default BASS equals that of id 2. So id 3
    // qualifies for both colours and id 2 for the conflict alone.
    LayerProvider names;
    names.preset[3] = QStringLiteral("LEAD");
    names.defaults[3] = QStringLiteral("BASS");
    names.defaults[2] = QStringLiteral("BASS");
    names.defaults[4] = QStringLiteral("SYNTH");
    PortNamesDialog d(nullptr, &names, true, false, PNID_NONE);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit Default Port Names..."));
    EXPECT_EQ(d.box(3)->text(), QStringLiteral("BASS"));
    EXPECT_EQ(d.box(0)->placeholderText(), QStringLiteral("FROM A"));
    EXPECT_EQ(baseColour(d.box(3)), lavender);  // lavender wins over the conflict
    EXPECT_EQ(baseColour(d.box(2)), pink);
    EXPECT_EQ(d.box(3)->toolTip(), QStringLiteral("Name in Preset: LEAD"));
    // The first and last virtual ports of each direction: they have no boxes on view among the
    // default names.
    for (uint16_t id : {8, 15, 24, 31}) EXPECT_FALSE(d.box(id)->isVisible()) << id;
    EXPECT_TRUE(d.statusText().endsWith(QStringLiteral(
        "Boxes highlighted in purple indicate which names are overridden in the current preset. Names highlighted in "
        "red indicate name conflicts. Default name edits are not stored in undo history.")));

    // Copying runs the other way here, from the preset to the defaults: LEAD replaces BASS, and id
    // 1 has no preset name to give.
    ctrl(d.box(0), true);
    QTest::mouseClick(d.box(3), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(d.box(1), Qt::LeftButton, Qt::ControlModifier);  // no preset name: unchanged
    ctrl(d.box(3), false);
    EXPECT_EQ(d.box(3)->text(), QStringLiteral("LEAD"));
    EXPECT_TRUE(d.box(1)->text().isEmpty());
    saveScreenshot(&d, QStringLiteral("port-names-defaults"));
}

TEST(PortNamesDialog, Screenshot) {
    LayerProvider names = presetFixture();
    PortNamesDialog d(nullptr, &names, false, false, 5);
    saveScreenshot(&d, QStringLiteral("port-names-preset"));
}

}  // namespace
