/*
 * Drives the dialog that merges two sets of port names, one current and one incoming, held in
 * arrays of 64 entries indexed by table * 32 + direction * 16 + port. Each test builds the dialog
 * from such arrays, finds rows by table and port, then clicks or types and looks at the buttons,
 * the merged text and the status line. A row's two buttons and its line edit stay in step
 * whichever of them is used. The outcome is read back as merged names and as a mask of the rows
 * that did not keep their current name.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ports/MergePortNamesDialog.h"
#include "tests/ports_gui/PortsGuiSupport.h"

namespace {

// The background of a line edit whose name clashes with another one.
const QColor pink(255, 174, 201);

// Preset names: MIDI in A differs, MIDI in B is set only in the file, MIDI
// in C is equal but has different defaults underneath; USB in A equal.
struct Names {
    // Entries 0 to 31 are the preset names and 32 to 63 the default names, so 32 + 2 is the
    // default name behind preset entry 2. Entries not set below stay empty on both sides.
    QString current[64];
    QString incoming[64];
    Names() {
        current[0] = QStringLiteral("KEYS");
        incoming[0] = QStringLiteral("PIANO");
        incoming[1] = QStringLiteral("DRUMS");
        current[2] = incoming[2] = QStringLiteral("PAD");
        current[32 + 2] = QStringLiteral("SYNTH A");
        incoming[32 + 2] = QStringLiteral("SYNTH B");
        current[4] = incoming[4] = QStringLiteral("SAME");
    }
};

// Returns null when the port has no row, as happens when both its names and the defaults under
// them agree. The pointer leads into the dialog's own rows and must not outlive the dialog.
const MergeRow* rowOf(const MergePortNamesDialog& d, int table, uint16_t id) {
    for (const MergeRow& r : d.rows())
        if (r.table == table && r.pnid == id) return &r;
    return nullptr;
}

TEST(MergePortNamesDialog, RowsAndTheirStartingChoice) {
    Names n;
    struct Case {
        const char* what;
        const uint64_t* mask;
        bool fillPreset;
        bool incomingFor0, incomingFor1, incomingFor2;
    };
    const uint64_t mask = uint64_t(1) << 0;  // MIDI in A took the incoming name last time
    // In the last case filling is on, yet row 1 starts on its empty current name, because the mask
    // has only bit 0 set and takes precedence.
    const Case cases[] = {
        {"fill empty: an empty current name starts on the incoming one", nullptr, true, false, true, false},
        {"no filling: every row keeps the current name", nullptr, false, false, false, false},
        {"a previous mask alone decides", &mask, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 1 after the two arrays lists the preset table alone; the tests that pass 3 get the
        // default table too.
        MergePortNamesDialog d(nullptr, c.mask, c.fillPreset, false, n.current, n.incoming, 1, true, false, false);
        ASSERT_FALSE(d.namesIdentical());
        ASSERT_EQ(d.rows().size(), 3u);  // rows 0, 1 and 2 (defaults differ underneath); not 4, no table 1
        EXPECT_EQ(rowOf(d, 0, 0)->incoming->isChecked(), c.incomingFor0);
        EXPECT_EQ(rowOf(d, 0, 1)->incoming->isChecked(), c.incomingFor1);
        EXPECT_EQ(rowOf(d, 0, 2)->incoming->isChecked(), c.incomingFor2);
        // The line edit starts with the name of the checked button, which for the current side of
        // row 1 is empty.
        EXPECT_EQ(rowOf(d, 0, 1)->merged->text(), c.incomingFor1 ? QStringLiteral("DRUMS") : QString());
        EXPECT_EQ(d.focusWidget(), d.rows().front().merged);
    }
    // The same array on both sides leaves nothing to choose, even with both tables asked for.
    MergePortNamesDialog same(nullptr, nullptr, true, false, n.current, n.current, 3, true, false, false);
    EXPECT_TRUE(same.namesIdentical());
}

TEST(MergePortNamesDialog, LabelsStarsAndPlaceholders) {
    Names n;
    MergePortNamesDialog d(nullptr, nullptr, true, true, n.current, n.incoming, 3, true, false, false);
    const MergeRow* b = rowOf(d, 0, 1);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->location->text(), QStringLiteral("Preset"));
    EXPECT_EQ(b->port->text(), QStringLiteral("FROM MIDI B"));
    // The current name is empty here, so the button shows the name the port falls back to, with a
    // star to tell it from a name that was really set.
    EXPECT_EQ(b->current->text(), QStringLiteral("* FROM B"));
    EXPECT_EQ(b->incoming->text(), QStringLiteral("DRUMS"));
    const MergeRow* def = rowOf(d, 1, 2);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->location->text(), QStringLiteral("Default"));
    // The preset row shows in grey what the port will inherit from the default row.
    const MergeRow* pre = rowOf(d, 0, 2);
    EXPECT_EQ(pre->merged->placeholderText(), QStringLiteral("SYNTH A"));
    // The default row began on its current name, "SYNTH A". Choosing the other one must reach the
    // grey text of the preset row at once, since that row inherits from it.
    def->incoming->click();
    EXPECT_EQ(pre->merged->placeholderText(), QStringLiteral("SYNTH B"));
    EXPECT_TRUE(d.statusText().contains(QStringLiteral("Buttons with * mark")));
    EXPECT_TRUE(d.statusText().endsWith(
        QStringLiteral("Changes to device default port names are not stored in the undo history.")));
}

TEST(MergePortNamesDialog, ClicksTypingAndTheMask) {
    Names n;
    MergePortNamesDialog d(nullptr, nullptr, true, false, n.current, n.incoming, 1, true, false, false);
    d.show();
    const MergeRow* a = rowOf(d, 0, 0);
    const MergeRow* b = rowOf(d, 0, 1);

    // A checked button cannot be unchecked; clicking it again puts its name back.
    a->merged->setText(QStringLiteral("OTHER"));
    // "OTHER" is neither of the two names, so no button may claim it.
    EXPECT_FALSE(a->current->isChecked());
    EXPECT_FALSE(a->incoming->isChecked());
    // Clicked twice on purpose: a plain checkable button would be off again after the second
    // click.
    a->current->click();
    a->current->click();
    EXPECT_TRUE(a->current->isChecked());
    EXPECT_EQ(a->merged->text(), QStringLiteral("KEYS"));

    // Typing the incoming name checks its button.
    a->merged->clear();
    // Typed in lower case and still matched with "PIANO", so the case of what is typed does not
    // matter.
    QTest::keyClicks(a->merged, QStringLiteral("piano"));
    EXPECT_TRUE(a->incoming->isChecked());
    EXPECT_FALSE(a->current->isChecked());

    // Ctrl+click on a "*" button copies the inherited name; a plain click the empty one.
    b->current->click();
    EXPECT_TRUE(b->merged->text().isEmpty());
    // Moves the row to the other button first, so that the click with Ctrl has something to
    // change.
    b->incoming->click();
    // The key goes to the dialog as an event of its own besides the modifier on the click, as it
    // would from a real keyboard.
    QTest::keyPress(&d, Qt::Key_Control);
    QTest::mouseClick(b->current, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyRelease(&d, Qt::Key_Control);
    EXPECT_EQ(b->merged->text(), QStringLiteral("FROM B"));
    EXPECT_TRUE(b->current->isChecked());
    // Row 0 is on its incoming name and sets bit 0; row 1 is on its current button and sets none.
    EXPECT_EQ(d.selectionMask(), uint64_t(1) << 0);
    // Any other typed text unchecks both, and the row counts as not keeping its name.
    QTest::keyClicks(b->merged, QStringLiteral("X"));
    EXPECT_FALSE(b->current->isChecked() || b->incoming->isChecked());
    EXPECT_EQ(d.selectionMask(), (uint64_t(1) << 0) | (uint64_t(1) << 1));

    // Merged names come out trimmed, so outer blanks cannot take one past 32 bytes.
    const QString full(32, QLatin1Char('N'));
    // Two blanks, 32 letters and one more blank make 35 characters; trimming brings them back to
    // 32.
    a->merged->setText(QStringLiteral("  ") + full + QStringLiteral(" "));
    QString out[64];
    // Index 40 is port 8 of the default table, which this dialog does not list. Only entries that
    // have a row are written, so the caller's other names survive.
    out[40] = QStringLiteral("UNTOUCHED");
    d.mergedNames(out);
    EXPECT_EQ(out[0], full);
    EXPECT_EQ(out[1], QStringLiteral("FROM BX"));
    EXPECT_EQ(out[40], QStringLiteral("UNTOUCHED"));
}

TEST(MergePortNamesDialog, ConflictsOnlyWithinAPortKind) {
    // The current names are all empty and filling is on, so the three rows start with A, B and C
    // already in their line edits. Ports 0 and 1 are MIDI inputs, port 4 is a USB input.
    QString cur[64], inc[64];
    inc[0] = QStringLiteral("A");
    inc[1] = QStringLiteral("B");
    inc[4] = QStringLiteral("C");
    MergePortNamesDialog d(nullptr, nullptr, true, false, cur, inc, 1, true, false, false);
    rowOf(d, 0, 1)->merged->setText(QStringLiteral("A"));
    EXPECT_EQ(baseColour(rowOf(d, 0, 0)->merged), pink);
    EXPECT_EQ(baseColour(rowOf(d, 0, 1)->merged), pink);
    EXPECT_TRUE(d.statusText().contains(QStringLiteral("Names highlighted in red indicate name conflicts.")));
    // This clears the clash with row 0 and repeats the name of port 4, which is of another kind
    // and so may share it.
    rowOf(d, 0, 1)->merged->setText(QStringLiteral("C"));  // a USB port: no conflict
    EXPECT_NE(baseColour(rowOf(d, 0, 1)->merged), pink);
    EXPECT_NE(baseColour(rowOf(d, 0, 4)->merged), pink);
    EXPECT_FALSE(d.statusText().contains(QStringLiteral("Names highlighted in red")));
}

TEST(MergePortNamesDialog, ArrowsMoveBetweenRowsAndColumns) {
    Names n;
    MergePortNamesDialog d(nullptr, nullptr, true, false, n.current, n.incoming, 1, true, false, false);
    d.show();
    QApplication::setActiveWindow(&d);
    // Keyboard focus belongs to the active window, so the focus checks below mean nothing until
    // the dialog has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    const MergeRow& r0 = d.rows()[0];
    const MergeRow& r1 = d.rows()[1];
    r0.merged->setFocus();
    r0.merged->setCursorPosition(2);
    QTest::keyClick(r0.merged, Qt::Key_Left);
    EXPECT_EQ(r0.merged->cursorPosition(), 1);  // the line edit moves its cursor first
    QTest::keyClick(r0.merged, Qt::Key_Left);
    // The cursor went from 1 to 0 with the key before; with nowhere left to move in the text, this
    // one goes to the column on the left.
    QTest::keyClick(r0.merged, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), r0.incoming);
    QTest::keyClick(r0.incoming, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), r1.incoming);
    QTest::keyClick(r1.incoming, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), r1.current);
    // The current name is the first column, so Left wraps round to the last column of the row
    // above, the merged name.
    QTest::keyClick(r1.current, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), r0.merged);
    QTest::keyClick(r0.merged, Qt::Key_Up);  // first row: nowhere to go
    EXPECT_EQ(QApplication::focusWidget(), r0.merged);
}

// Adds a default name and a virtual port to the usual set, so the picture shows both tables and
// the three kinds of port.
TEST(MergePortNamesDialog, Screenshot) {
    Names n;
    n.incoming[32 + 5] = QStringLiteral("SEQ");
    n.incoming[8] = QStringLiteral("BUS");
    MergePortNamesDialog d(nullptr, nullptr, true, true, n.current, n.incoming, 3, true, false, false);
    d.setWindowTitle(QStringLiteral("Import Preset Port Names..."));
    saveScreenshot(&d, QStringLiteral("merge-port-names"));
}

}  // namespace
