// The monitor widget in its real form: layout, tempo, visibility, focus, the
// settings menu, the filter dialog, the settings keys and the CSV export.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest/QTest>

#include "monitor/EventFilterDialog.h"
#include "monitor/EventMonitor.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"

using namespace monitortest;
using testsupport::waitFor;

namespace {

// Drives a whole EventMonitor through its buttons, menu, dialogs and settings keys and checks what
// the user would see or find on disk. Each test feeds rows into the fixture's EventModel; they
// reach the view through the monitor's proxy, where the masks and the display mode act. Time comes
// from nowMs, which tests advance by hand, and the questions the monitor asks are answered by the
// RecordingPrompt, so no test waits for silence or for a person. Answers must be queued before the
// call that asks, since that call runs the dialog or menu to its end before it returns.
class EventMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        monitor = std::make_unique<EventMonitor>(prompt);
        // The lambda captures the fixture, not the value, so a later change to nowMs is what the
        // monitor reads next.
        monitor->setClock([this] { return nowMs; });
        monitor->setModel(&model);
        // The tester listens to the proxy for the whole test and aborts on the first inconsistent
        // row or index signal, so tests that only add rows or change masks check the proxy's
        // signalling too.
        tester = std::make_unique<QAbstractItemModelTester>(monitor->proxy(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    template <class T>
    T* child(const char* name) {
        // A misspelt or missing child is reported by name here, before the null pointer reaches
        // the caller.
        T* w = monitor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Members are destroyed in reverse order: the tester goes before the monitor whose proxy it
    // watches, and the monitor before the model and the prompt it was given.
    NoteNumbers numbers;
    RecordingPrompt prompt;
    qint64 nowMs = 1000000;
    EventModel model;
    std::unique_ptr<EventMonitor> monitor;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(EventMonitorTest, TheForm) {
    EXPECT_EQ(monitor->objectName(), QStringLiteral("EventMonitor"));
    EXPECT_EQ(monitor->windowTitle(), QStringLiteral("MIDI Monitor"));
    EXPECT_EQ(child<QLabel>("label")->text(), QStringLiteral("BPM:"));
    EXPECT_EQ(child<QLabel>("bpm")->text(), QStringLiteral("0.0"));
    EXPECT_EQ(child<QLabel>("bpm")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    auto* clear = child<QPushButton>("clear");
    auto* settings = child<QPushButton>("settings");
    auto* view = child<QTreeView>("eventView");
    EXPECT_EQ(clear->text(), QStringLiteral("&Clear"));
    EXPECT_EQ(settings->text(), QStringLiteral("&Settings..."));
    // The focus chain is a ring that also holds widgets Tab skips, such as labels. The helper
    // steps at least once, then on to the next widget that accepts Tab; starting from a widget
    // with a tab stop it must end, at the latest back where it began.
    auto nextTabStop = [](QWidget* w) {
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    EXPECT_EQ(nextTabStop(clear), settings);
    EXPECT_EQ(nextTabStop(settings), view);
    EXPECT_EQ(view->indentation(), 0);
    EXPECT_FALSE(view->rootIsDecorated());
    EXPECT_TRUE(view->uniformRowHeights());
    EXPECT_FALSE(view->itemsExpandable());
    EXPECT_EQ(view->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(view->model(), monitor->proxy());
    EXPECT_EQ(view->header()->count(), 4);
}

TEST_F(EventMonitorTest, TempoFromClockTicksAndItsFallbackAfterSilence) {
    // 0xF8 is the MIDI timing clock, sent 24 times per quarter note.
    const uint32_t clock = engine::realtimeEvent(0xF8);
    struct Case {
        const char* name;
        uint32_t start;
    };
    // The second case starts 256 units before the 32-bit limit. Its third clock, at +250, is still
    // below it and the fourth, at +375, wraps round to 119, so the tempo is right only if
    // differences are taken in unsigned arithmetic.
    for (const Case c : {Case{"plain", 5000u}, Case{"wrapping timestamps", 0xFFFFFF00u}}) {
        model.clear();
        // Each row has the clock coming in and going out: the outgoing ones alone count.
        for (uint32_t k = 0; k < 5; ++k) model.addEvents({in(c.start + 125 * k, clock), out(c.start + 125 * k, clock)});
        // A timestamp unit is 320 microseconds (3125 of them make the one second in the CSV test).
        // Clocks 125 units apart are 40 ms apart, 24 of them last 0.96 s, and 60 / 0.96 gives
        // 62.5.
        monitor->updateBpm();
        EXPECT_EQ(monitor->bpmText(), QStringLiteral("62.5")) << c.name;
        // The older half went; the rest gives the same tempo.
        monitor->updateBpm();
        EXPECT_EQ(monitor->bpmText(), QStringLiteral("62.5")) << c.name;
        // One millisecond short of the limit the last tempo still stands although no clock has
        // come in; at 2500 ms exactly the text falls back to 0.0.
        nowMs += 2499;
        monitor->updateBpm();
        EXPECT_EQ(monitor->bpmText(), QStringLiteral("62.5")) << c.name;
        nowMs += 1;
        monitor->updateBpm();
        EXPECT_EQ(monitor->bpmText(), QStringLiteral("0.0")) << c.name;
        // The ticks are gone: a fresh single clock gives no tempo.
        nowMs += 10;
        // This lone clock is incoming on purpose: with the earlier ticks discarded, there is no
        // second one to measure an interval against.
        model.addEvents({in(c.start + 10000, clock)});
        monitor->updateBpm();
        EXPECT_EQ(monitor->bpmText(), QStringLiteral("0.0")) << c.name;
    }
    // Incoming clocks count when no row of the insertion has an outgoing one.
    model.clear();
    // Twice the spacing halves the tempo: 250 units are 80 ms, 24 clocks last 1.92 s, and 31.25 is
    // shown with one decimal as 31.3.
    for (uint32_t k = 0; k < 3; ++k) model.addEvents({in(100 + 250 * k, clock)});
    monitor->updateBpm();
    EXPECT_EQ(monitor->bpmText(), QStringLiteral("31.3"));
    // Clear empties the ticks and the label follows the model's clear.
    QTest::mouseClick(child<QPushButton>("clear"), Qt::LeftButton);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(monitor->bpmText(), QStringLiteral("0.0"));
}

TEST_F(EventMonitorTest, ShowingAndHidingAreReported) {
    QSignalSpy visibility(monitor.get(), &EventMonitor::visibilityChanged);
    monitor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor.get()));
    ASSERT_EQ(visibility.count(), 1);
    EXPECT_TRUE(visibility[0][0].toBool());
    monitor->hide();
    // The report of hiding is waited for, not expected at once, so the test does not depend on
    // whether it is sent inside hide().
    ASSERT_TRUE(waitFor([&] { return visibility.count() == 2; }));
    EXPECT_FALSE(visibility[1][0].toBool());
}

TEST_F(EventMonitorTest, FocusByMouseIsReported) {
    QSignalSpy focus(monitor.get(), &EventMonitor::focusGained);
    monitor->show();
    // Qt delivers focus events only within the active window, so without activation setFocus would
    // report nothing and both counts would stay at 0.
    QApplication::setActiveWindow(monitor.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(monitor.get()));
    // Focus that arrives by keyboard must stay silent. Doing this first also puts the focus
    // elsewhere, so the view really gains it in the next step.
    child<QPushButton>("settings")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focus.count(), 0);
    child<QTreeView>("eventView")->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(focus.count(), 1);
}

TEST_F(EventMonitorTest, SettingsMenuEntriesAndTheRawSwitch) {
    model.addEvents({in(1, makeEvent(0x0C, 0xC2, 5, 0))});
    // Mask bit 0 stands for channel 1. The event is a program change on channel 3 (status 0xC2),
    // so its row stays visible while the incoming filter counts as set.
    monitor->proxy()->setMasks(true, 0, 0x0001);
    std::unique_ptr<QMenu> menu(monitor->createSettingsMenu());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&Raw Display"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&Incoming Filters..."));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("&Outgoing Filters..."));
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Export as &CSV..."));
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isChecked()) << "an incoming filter is set";
    EXPECT_FALSE(actions[2]->isChecked());

    QSignalSpy changed(monitor->proxy(), &QAbstractItemModel::dataChanged);
    actions[0]->trigger();
    EXPECT_FALSE(monitor->proxy()->decode());
    // One switch of the display mode must refresh the view with a single signal, not one per cell
    // or column.
    EXPECT_EQ(changed.count(), 1);
    // A program change has one data byte, so the raw text holds two bytes and leaves out the
    // unused third.
    EXPECT_EQ(monitor->proxy()->index(0, 2).data().toString(), QStringLiteral("c2 05"));
    // The check marks are set when a menu is built, so a fresh menu is needed to see the new
    // state.
    std::unique_ptr<QMenu> again(monitor->createSettingsMenu());
    EXPECT_TRUE(again->actions()[0]->isChecked());

    // The real menu opens under the button, and the entry chosen runs.
    QPoint shownAt;
    // The answer stands in for the user: it opens the menu where the monitor asked, notes its
    // position while it is open, closes it and returns the first entry as the one chosen.
    prompt.onMenu([&](QMenu& m, const QPoint& at) {
        m.popup(at);
        shownAt = m.pos();
        m.close();
        return m.actions().value(0);
    });
    monitor->show();
    monitor->showSettingsMenu();
    auto* settings = child<QPushButton>("settings");
    EXPECT_EQ(shownAt, settings->mapToGlobal(settings->rect().bottomLeft()));
    // Raw display was on from the trigger above, so choosing the entry a second time switches back
    // to decoded texts.
    EXPECT_TRUE(monitor->proxy()->decode()) << "Raw Display chosen again";
    EXPECT_TRUE(prompt.done());
}

TEST_F(EventMonitorTest, FilterDialogOkTakesTheBoxesAndCancelChangesNothing) {
    // A set bit marks a kind or channel to hide, and false selects the outgoing side. 0x8000 is
    // bit 15, which is channel 16 and the box with index 15.
    monitor->proxy()->setMasks(false, 1u << engine::MK_CLOCK, 0x8000);
    // The expectations below sit inside a callback; this flag proves that it ran, for otherwise
    // they would pass by never being reached.
    bool checked = false;
    prompt.onDialog<EventFilterDialog>([&](EventFilterDialog& d) {
        checked = true;
        EXPECT_EQ(d.objectName(), QStringLiteral("FilterSelection"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Filter"));
        EXPECT_EQ(d.parentWidget(), monitor.get());
        // At least its 658 x 317, and wide enough that no name is cut.
        EXPECT_GE(d.width(), 658);
        EXPECT_GE(d.height(), 317);
        // Long names are cut when a box is narrower than its size hint, so the layout is checked
        // box by box.
        for (int kind = 0; kind < engine::MESSAGE_KIND_COUNT; ++kind) {
            QCheckBox* box = d.messageBox(kind);
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
        }
        testsupport::screenshot(&d, QStringLiteral("monitor-filter-dialog"));
        EXPECT_TRUE(d.messageBox(engine::MK_CLOCK)->isChecked());
        EXPECT_EQ(d.messageBox(engine::MK_CLOCK)->text(), QStringLiteral("Cloc&k"));
        EXPECT_TRUE(d.channelBox(15)->isChecked());
        EXPECT_EQ(d.channelBox(9)->text(), QStringLiteral("Ch 1&0"));
        // The bulk buttons come first and the single boxes after them, so the result shows that
        // both kinds of change end up in the masks.
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("selectAllMessages")), Qt::LeftButton);
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("selectNoneChannels")), Qt::LeftButton);
        d.channelBox(0)->setChecked(true);
        d.messageBox(engine::MK_SYSEX)->setChecked(false);
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        // The click on OK has already finished the dialog, so its result is handed back as the
        // answer a modal run would have given.
        return d.result();
    });
    monitor->promptFilters(false);
    EXPECT_TRUE(checked);
    // Select all sets the 18 low bits, 0x3FFFF, and unticking SysEx takes its one bit away. The
    // channels were emptied before box 0 was ticked, which leaves 0x0001.
    EXPECT_EQ(monitor->proxy()->messageMask(false), 0x3FFFFu & ~(1u << engine::MK_SYSEX));
    EXPECT_EQ(monitor->proxy()->channelMask(false), 0x0001);
    // The dialog was opened for the outgoing side, so the incoming mask must still be empty.
    EXPECT_EQ(monitor->proxy()->messageMask(true), 0u);

    prompt.onDialog<EventFilterDialog>([&](EventFilterDialog& d) {
        // The boxes are changed before Cancel, so masks written as the boxes are clicked would
        // show up in the checks below.
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("selectNoneMessages")), Qt::LeftButton);
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
        return d.result();
    });
    monitor->promptFilters(false);
    EXPECT_TRUE(prompt.done());
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[0].answer, int(QDialog::Accepted));
    EXPECT_EQ(prompt.asked[1].answer, int(QDialog::Rejected));
    EXPECT_EQ(monitor->proxy()->messageMask(false), 0x3FFFFu & ~(1u << engine::MK_SYSEX));
    EXPECT_EQ(monitor->proxy()->channelMask(false), 0x0001);
}

TEST_F(EventMonitorTest, SettingsRoundTrip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QHeaderView* header = monitor->view()->header();
    const int defaultWidth = header->sectionSize(1);
    {
        // Nothing stored: defaults, widths unchanged.
        QSettings empty(path, QSettings::IniFormat);
        // The masks are made non-zero first, so that the zeros after loading prove a reset to the
        // defaults and not merely an untouched state.
        monitor->proxy()->setMasks(true, 5, 5);
        monitor->loadSettings(&empty);
        EXPECT_TRUE(monitor->proxy()->decode());
        EXPECT_EQ(monitor->proxy()->messageMask(true), 0u);
        EXPECT_EQ(monitor->proxy()->channelMask(true), 0);
        EXPECT_EQ(header->sectionSize(1), defaultWidth);
    }
    // Three different widths, so that two columns swapped between saving and loading would be
    // noticed.
    header->resizeSection(0, 91);
    header->resizeSection(1, 92);
    header->resizeSection(2, 193);
    monitor->proxy()->setDecode(false);
    // These masks use the lowest and the highest bit (0 and 17 for kinds, 0 and 15 for channels),
    // which a mask cut short on the way would lose. The outgoing side gets other values, so the
    // two directions cannot be mixed up unseen.
    monitor->proxy()->setMasks(true, 0x20001, 0x8001);
    monitor->proxy()->setMasks(false, 0x80, 0x0100);
    {
        // The inner scope destroys this object before the file is read again; the QSettings
        // destructor writes out pending changes.
        QSettings settings(path, QSettings::IniFormat);
        monitor->saveSettings(&settings);
    }
    QSettings stored(path, QSettings::IniFormat);
    // The stored key names matter as much as the values: existing settings files are read by them,
    // and a rename made in both save and load would still pass the round trip below.
    EXPECT_EQ(stored.value("event_monitor/timestamp_width").toInt(), 91);
    EXPECT_EQ(stored.value("event_monitor/incoming_width").toInt(), 193);
    EXPECT_EQ(stored.value("event_monitor/incoming_ch_mask").toUInt(), 0x8001u);
    EXPECT_EQ(stored.value("event_monitor/outgoing_filter_mask").toUInt(), 0x80u);

    // A second monitor starts with default values, so whatever matches below came from the file.
    EventMonitor other(prompt);
    QSignalSpy refreshed(other.proxy(), &QAbstractItemModel::dataChanged);
    EventModel rows;
    rows.addEvents({in(1, noteOn(0, 1, 1))});
    // The model has to be set before loading, so that there is a row whose text the changed
    // display mode can refresh.
    other.setModel(&rows);
    other.loadSettings(&stored);
    EXPECT_EQ(refreshed.count(), 1) << "a changed display mode refreshes the texts";
    EXPECT_FALSE(other.proxy()->decode());
    EXPECT_EQ(other.proxy()->messageMask(true), 0x20001u);
    EXPECT_EQ(other.proxy()->channelMask(true), 0x8001);
    EXPECT_EQ(other.proxy()->messageMask(false), 0x80u);
    EXPECT_EQ(other.proxy()->channelMask(false), 0x0100);
    EXPECT_EQ(other.view()->header()->sectionSize(0), 91);
    EXPECT_EQ(other.view()->header()->sectionSize(1), 92);
    EXPECT_EQ(other.view()->header()->sectionSize(2), 193);
    EXPECT_EQ(other.proxy()->rowCount(), 0) << "the loaded incoming filter hides the channel 1 note";
}

TEST_F(EventMonitorTest, CsvExportThroughTheDialogAndItsError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Same timestamp, one incoming and one outgoing: the two events share a row and therefore one
    // CSV line.
    model.addEvents({in(3125, noteOn(0, 60, 100)), out(3125, noteOn(0, 62, 100))});
    const QString path = dir.filePath(QStringLiteral("events.csv"));
    prompt.choose(path);
    monitor->exportCsv();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].file.save);
    EXPECT_EQ(prompt.asked[0].file.filter, QStringLiteral("CSV files (*.csv)"));
    EXPECT_EQ(prompt.asked[0].title(), QStringLiteral("Export as CSV..."));
    EXPECT_EQ(prompt.asked[0].parent, monitor.get());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Timestamp,\"Event Type\",Incoming,Outgoing,\"Incoming Channel\"")));
    // 3125 units of 320 microseconds are one second. After the texts come channel and bytes for
    // each side, the bytes in hexadecimal: 60 is 3c, 62 is 3e and 100 is 64.
    EXPECT_EQ(lines[1], QStringLiteral("00:01.000,Event,\"Ch. 1 Note On 60 100\",\"Ch. 1 Note On 62 100\",1,90,3c,64,"
                                       "1,90,3e,64"));
    // The last line ends with a newline, so splitting yields an empty third element.
    EXPECT_EQ(lines[2], QString());

    // A file that cannot be written: an error box, and nothing is claimed.
    const QString bad = dir.filePath(QStringLiteral("missing/events.csv"));
    prompt.asked.clear();
    // Two answers are queued in the order they are needed: the file name, then the button of the
    // error box.
    prompt.choose(bad).press(QStringLiteral("OK"));
    monitor->exportCsv();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].box.icon, PromptRequest::Critical);
    EXPECT_EQ(prompt.boxes()[0].title(), QStringLiteral("Error"));
    EXPECT_EQ(prompt.boxes()[0].box.text,
              QStringLiteral("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(bad)));
    EXPECT_FALSE(QFile::exists(bad));

    // A write that stops short keeps the earlier export whole and says so.
    prompt.asked.clear();
    prompt.choose(path).press(QStringLiteral("OK"));
    {
        struct rlimit saved {
        }, small{};
        getrlimit(RLIMIT_FSIZE, &saved);
        small = saved;
        // Only the soft limit is lowered, since an unprivileged process may raise that again up to
        // the hard limit. The header line alone is longer than 16 bytes, so the export is bound to
        // hit it.
        small.rlim_cur = 16;
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error instead. It must be ignored before the limit drops and
        // restored only after the limit is back.
        auto* old = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        monitor->exportCsv();
        // The limit covers the whole process, so it is lifted before any expectation runs, as test
        // output going to a file would be cut off too.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old);
    }
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].box.text,
              QStringLiteral("File %1 couldn't be written!").arg(QDir::toNativeSeparators(path)));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly | QIODevice::Text));
    // The earlier content must be there line for line, which would fail if the export had
    // truncated the target before writing.
    EXPECT_EQ(QString::fromUtf8(kept.readAll()).split('\n'), lines);
}

// The file dialog adds ".csv" to a name typed without a suffix, so that its
// question before replacing a file is about the file written: "events" typed
// where events.csv exists replaces it only after that question. A name with
// another suffix gets ".csv" as well, and is asked about here when that file
// exists.
TEST_F(EventMonitorTest, CsvExportWritesItsSuffixAndAsksBeforeReplacing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A directory with a dot in its name: only the last part of the path may decide whether the
    // typed name has a suffix.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("log.d")));
    for (const char* name : {"events.csv", "take.v2.csv"}) {
        QFile existing(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier export\n");
    }
    model.addEvents({in(3125, noteOn(0, 60, 100))});
    // The order counts. "No" is tried on take.v2.csv while it still holds its earlier text, and
    // "Yes" then replaces it; the other way round, the refusal could not be told from a write.
    const struct {
        const char* typed;
        const char* press;    // our question's answer; null when none is asked
        const char* written;  // null: nothing written
    } cases[] = {
        {"events", nullptr, "events.csv"},
        {"events.v2", nullptr, "events.v2.csv"},
        {"log.d/events", nullptr, "log.d/events.csv"},
        {"take.v2", "No", nullptr},
        {"take.v2", "Yes", "take.v2.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.press ? c.press : ""));
        prompt.asked.clear();
        prompt.choose(dir.filePath(QString::fromLatin1(c.typed)));
        // An answer is queued only where a question is expected; done() below then also catches a
        // question that was never asked.
        if (c.press) prompt.press(QLatin1String(c.press));
        monitor->exportCsv();
        EXPECT_TRUE(prompt.done());
        ASSERT_EQ(prompt.only(RecordingPrompt::Asked::File).size(), 1u);
        EXPECT_EQ(prompt.only(RecordingPrompt::Asked::File)[0].file.defaultSuffix, QStringLiteral("csv"));
        ASSERT_EQ(prompt.boxes().size(), c.press ? 1u : 0u);
        if (c.press) {
            EXPECT_EQ(prompt.boxes()[0].box.text,
                      QStringLiteral("take.v2.csv already exists.\nDo you want to replace it?"));
            EXPECT_EQ(prompt.boxes()[0].parent, monitor.get());
        }
        // When nothing should be written, take.v2.csv is opened instead and must still lack the
        // CSV header.
        QFile file(dir.filePath(QString::fromLatin1(c.written ? c.written : "take.v2.csv")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        EXPECT_EQ(file.readAll().startsWith("Timestamp,"), c.written != nullptr);
    }
    // Nothing but the names with the suffix was written.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"events.csv", "events.v2.csv", "take.v2.csv"}));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("log.d"))).entryList(QDir::Files), QStringList({"events.csv"}));
}

TEST_F(EventMonitorTest, DroppedEventsAreShownUntilClear) {
    model.setRowCap(10);
    EXPECT_EQ(monitor->droppedText(), QString());
    // Two events more than the cap. The expected number is read from the model, so the test does
    // not fix how many rows are dropped at a time.
    for (uint32_t t = 0; t < 12; ++t) model.addEvents({in(t, noteOn(0, 60, 100))});
    EXPECT_EQ(monitor->droppedText(), QStringLiteral("%1 older events dropped.").arg(model.droppedCount()));
    EXPECT_GT(model.droppedCount(), 0u);
    QTest::mouseClick(child<QPushButton>("clear"), Qt::LeftButton);
    EXPECT_EQ(monitor->droppedText(), QString());
}

TEST_F(EventMonitorTest, FollowsTheNewestRowsOnlyFromTheBottom) {
    // A low window, so that 60 rows are sure to need scrolling.
    monitor->resize(473, 200);
    monitor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor.get()));
    QScrollBar* bar = monitor->view()->verticalScrollBar();
    // Each pass makes one top-level row: the incoming event and the first outgoing one share it,
    // and the second outgoing one becomes its child. The last top-level row is therefore 59.
    for (uint32_t t = 0; t < 60; ++t)
        model.addEvents({in(t, noteOn(0, 60, 100)), out(t, noteOn(0, 61, 1)), out(t, noteOn(0, 62, 1))});
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Children are shown expanded.
    EXPECT_TRUE(monitor->view()->isExpanded(monitor->proxy()->index(59, 0)));
    // Scrolling away from the bottom stops the following, so the row added next must leave the
    // position alone.
    bar->setValue(0);
    model.addEvents({in(100, noteOn(0, 60, 100))});
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

}  // namespace
