// The monitor in a dock, fed by the synchroniser from a simulated device and
// wired as the main window wires it: showing it probes the pipe, MIDI played
// into the device shows as rows, a filter hides them, the export reads back,
// and hiding it stops the probe and empties the rows.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "monitor/EventFilterDialog.h"
#include "monitor/EventModel.h"
#include "monitor/EventMonitor.h"
#include "tests/device/SyncRig.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitFor.h"

using engine::makeEvent;
using testsupport::waitFor;

namespace {

class MonitorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Notes by name, middle C as C4: the application's first style.
        NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
        rig = std::make_unique<SyncRig>();
        const int8_t intervals[] = {4, 7};
        auto input = rig->device.builder().addInput(0);
        auto harmonizer = input.appendHarmonizer(intervals, 2);
        harmonizer.appendOutput(0);
        rig->device.live().clearDirtyMap();
        probed = harmonizer.id();
        ASSERT_EQ(rig->connect(), CONNECT_OK);
        rig->synchronize();

        window.resize(900, 420);
        dock = new QDockWidget(QStringLiteral("MIDI Monitor"), &window);
        dock->setObjectName(QStringLiteral("eventMonitorWidget"));
        monitor = new EventMonitor(prompt, dock);
        monitor->setObjectName(QStringLiteral("eventMonitor"));
        dock->setWidget(monitor);
        window.setCentralWidget(new QWidget(&window));
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        window.resizeDocks({dock}, {760}, Qt::Horizontal);

        // As the main window wires it.
        monitor->setModel(&model);
        QObject::connect(&rig->sync, &VelmoraSync::probedEvents, &model, &EventModel::addEvents);
        QObject::connect(monitor, &EventMonitor::visibilityChanged, [this](bool visible) {
            if (visible) {
                if (probed != rig->sync.probedPipe()) rig->sync.setProbe(probed);
            } else {
                rig->sync.setProbe(0);
                model.clear();
            }
        });
    }

    // MIDI into the device's port A, then the monitor passes that carry the probe stream.
    void play(const std::vector<engine::midi_event_t>& events, int gapMs = 40) {
        for (engine::midi_event_t e : events) {
            rig->device.midiIn(e);
            for (int pass = 0; pass < 20 && !rig->device.probeStream().empty(); ++pass) rig->sync.monitor();
            ASSERT_TRUE(rig->device.probeStream().empty());
            rig->clock.advanceMs(gapMs);
        }
    }

    std::set<QString> outgoingTexts(int row) {
        EventMonitorProxyModel* proxy = monitor->proxy();
        const QModelIndex top = proxy->index(row, 0);
        std::set<QString> texts{proxy->index(row, 3).data().toString()};
        for (int c = 0; c < proxy->rowCount(top); ++c) texts.insert(proxy->index(c, 3, top).data().toString());
        return texts;
    }

    monitortest::NoteNumbers restoreNoteStyle;
    std::unique_ptr<SyncRig> rig;
    engine::pipe_id_t probed = 0;
    EventModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    RecordingPrompt prompt;
    QMainWindow window;
    QDockWidget* dock = nullptr;
    EventMonitor* monitor = nullptr;
};

TEST_F(MonitorEndToEnd, SimulatedTrafficInTheDock) {
    QAbstractItemModelTester proxyTester(monitor->proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(rig->sync.probedPipe(), probed);
    EXPECT_EQ(rig->device.value(SimDevice::VALUE_PROBE_PIPE), probed);

    play({makeEvent(0x09, 0x90, 60, 100), makeEvent(0x0B, 0xB0, 7, 90), makeEvent(0x09, 0x91, 64, 80),
          makeEvent(0x08, 0x80, 60, 0), makeEvent(0x0E, 0xE0, 0, 0x50)});
    EventMonitorProxyModel* proxy = monitor->proxy();
    ASSERT_EQ(proxy->rowCount(), 5);
    EXPECT_EQ(proxy->index(0, 1).data().toString(), QStringLiteral("Event"));
    EXPECT_EQ(proxy->index(0, 2).data().toString(), QStringLiteral("Ch. 1 Note On C4 100"));
    const std::set<QString> harmony = outgoingTexts(0);
    EXPECT_TRUE(harmony.count(QStringLiteral("Ch. 1 Note On E4 100"))) << harmony.size();
    EXPECT_TRUE(harmony.count(QStringLiteral("Ch. 1 Note On G4 100"))) << harmony.size();
    EXPECT_GE(proxy->rowCount(proxy->index(0, 0)), 1) << "later outgoing events are child rows";
    EXPECT_EQ(proxy->index(1, 2).data().toString(), QStringLiteral("Ch. 1 CC 7 90"));
    EXPECT_EQ(proxy->index(1, 3).data().toString(), QStringLiteral("Ch. 1 CC 7 90"));
    EXPECT_EQ(proxy->index(2, 2).data().toString(), QStringLiteral("Ch. 2 Note On E4 80"));
    EXPECT_EQ(proxy->index(4, 2).data().toString(), QStringLiteral("Ch. 1 Pitch Bend 2048"));
    // Times follow the device's clock, 40 ms apart.
    EXPECT_EQ(proxy->index(0, 0).data().toString(), QStringLiteral(" 00:00.000"));
    EXPECT_EQ(proxy->index(1, 0).data().toString(), QStringLiteral(" 00:00.040"));

    QApplication::processEvents();
    ASSERT_TRUE(testsupport::screenshot(&window, QStringLiteral("midi-monitor")));

    // Incoming note ons filtered out through the dialog.
    prompt.onDialog<EventFilterDialog>([](EventFilterDialog& d) {
        d.messageBox(engine::MK_NOTE_ON)->setChecked(true);
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        return d.result();
    });
    monitor->promptFilters(true);
    ASSERT_EQ(proxy->rowCount(), 3);
    EXPECT_EQ(proxy->index(0, 2).data().toString(), QStringLiteral("Ch. 1 CC 7 90"));
    EXPECT_EQ(proxy->index(1, 2).data().toString(), QStringLiteral("Ch. 1 Note Off C4 0"));

    // Exported through the save dialog: the rows the filter lets through.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("monitor.csv"));
    prompt.choose(path);
    monitor->exportCsv();
    EXPECT_TRUE(prompt.done());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const QStringList expected = {
        QStringLiteral("Timestamp,\"Event Type\",Incoming,Outgoing,\"Incoming Channel\",\"Incoming Data 0\","
                       "\"Incoming Data 1\",\"Incoming Data 2\",\"Outgoing Channel\",\"Outgoing Data 0\","
                       "\"Outgoing Data 1\",\"Outgoing Data 2\""),
        QStringLiteral("00:00.040,Event,\"Ch. 1 CC 7 90\",\"Ch. 1 CC 7 90\",1,b0,07,5a,1,b0,07,5a"),
        QStringLiteral("00:00.120,Event,\"Ch. 1 Note Off C4 0\",\"Ch. 1 Note Off C4 0\",1,80,3c,00,1,80,3c,00"),
        QStringLiteral("00:00.120,,,\"Ch. 1 Note Off E4 0\",,,,,1,80,40,00"),
        QStringLiteral("00:00.120,,,\"Ch. 1 Note Off G4 0\",,,,,1,80,43,00"),
        QStringLiteral("00:00.160,Event,\"Ch. 1 Pitch Bend 2048\",\"Ch. 1 Pitch Bend 2048\",1,e0,00,50,1,e0,00,50"),
    };
    EXPECT_EQ(lines, expected) << lines.join(QStringLiteral("\n")).toStdString();

    // Hiding the dock stops the probe and empties the rows.
    dock->hide();
    ASSERT_TRUE(waitFor([&] { return model.rowCount() == 0; }));
    EXPECT_EQ(rig->sync.probedPipe(), 0);
    EXPECT_EQ(rig->device.value(SimDevice::VALUE_PROBE_PIPE), 0u);
    play({makeEvent(0x09, 0x90, 61, 100)});
    EXPECT_EQ(model.rowCount(), 0);

    // Shown again, it probes the pipe again.
    dock->show();
    ASSERT_TRUE(waitFor([&] { return rig->sync.probedPipe() == probed; }));
}

}  // namespace

namespace {

// The device stamps events with 15 bits of 1/3125 s, one wrap every 10.49 s.
// After a silence of any length the rows show the time that passed and the
// tempo comes back with the next clocks, whether the probe ran through the
// silence or was set again (another pipe selected) at its end.
TEST_F(MonitorEndToEnd, TimesAndTempoAfterASilence) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    monitor->setClock([this] { return rig->clock.nowMs(); });
    const std::vector<engine::midi_event_t> clocks(8, engine::realtimeEvent(0xF8));
    auto lastRowMs = [&] {
        EventMonitorProxyModel* proxy = monitor->proxy();
        return qint64(proxy->index(proxy->rowCount() - 1, 0).data(256).toUInt()) * 1000 / 3125;
    };
    for (const bool probeSetAgain : {false, true}) {
        for (const int64_t silenceMs : {10400, 10600, 25000, 100000}) {
            SCOPED_TRACE(std::to_string(silenceMs) + (probeSetAgain ? " ms, probe set again" : " ms"));
            play(clocks);
            monitor->updateBpm();
            ASSERT_EQ(monitor->bpmText(), QStringLiteral("62.5"));
            const qint64 before = lastRowMs();
            // The silence: the monitor timer's passes find nothing to show,
            // the tempo timer's ticks let the label fall back to 0.0.
            for (int64_t quiet = 40; quiet < silenceMs; quiet += 500) {
                rig->clock.advanceMs(std::min<int64_t>(500, silenceMs - quiet));
                rig->sync.monitor();
                monitor->updateBpm();
            }
            EXPECT_EQ(monitor->bpmText(), QStringLiteral("0.0"));
            const int rowsBefore = monitor->proxy()->rowCount();
            if (probeSetAgain) {
                ASSERT_TRUE(rig->sync.setProbe(probed));
            }
            play(clocks);
            const QModelIndex first = monitor->proxy()->index(rowsBefore, 0);
            const qint64 firstMs = qint64(first.data(256).toUInt()) * 1000 / 3125;
            if (probeSetAgain) {
                // Set again, the probe's times start near 0.
                EXPECT_LE(firstMs, 1) << first.data().toString().toStdString();
            } else {
                EXPECT_NEAR(double(firstMs - before), double(silenceMs), 1.0) << first.data().toString().toStdString();
            }
            EXPECT_NEAR(double(lastRowMs() - firstMs), 7 * 40, 1.0);
            monitor->updateBpm();
            EXPECT_EQ(monitor->bpmText(), QStringLiteral("62.5"));
            model.clear();
        }
    }
}

// MIDI learn and the memory upload stop the monitor for as long as they take;
// what the device saw meanwhile waits in its probe buffer. Read once the
// monitor runs again, it shows when the device saw it, and the rows after it,
// after a silence too, keep to the device's clock. Waited data whose first
// event came over a wrap after the stop has more than one reading: it shows
// whole wraps early, never later than the device saw it.
TEST_F(MonitorEndToEnd, TimesAfterAStoppedMonitor) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EventMonitorProxyModel* proxy = monitor->proxy();
    auto rowMs = [&](int row) { return qint64(proxy->index(row, 0).data(256).toUInt()) * 1000 / 3125; };
    const engine::midi_event_t clockEvent = engine::realtimeEvent(0xF8);
    // Live: the monitor passes at once, until the device has nothing left.
    auto passes = [&] {
        for (int pass = 0; pass < 20 && !rig->device.probeStream().empty(); ++pass) rig->sync.monitor();
        ASSERT_TRUE(rig->device.probeStream().empty());
    };
    const double wrapMs = 32768 * 1000.0 / 3125;

    std::vector<int64_t> stream;  // more than one pass reads, less than the device holds
    for (int64_t ms = 500; ms <= 14000; ms += 200) stream.push_back(ms);
    struct Case {
        const char* what;
        std::vector<int64_t> seenMs;  // after the stop
        int64_t restartMs;
        int earlyWraps;  // the waited rows show, where their reading is ambiguous
    };
    const Case cases[] = {
        {"3 s and 12.5 s after the stop, read at once", {3000, 12500}, 12600, 0},
        {"the same, read 9.5 s later", {3000, 12500}, 22000, 0},
        {"the same, read more than a wrap later", {3000, 12500}, 40000, 0},
        {"a clock every 200 ms for 14 s", stream, 14100, 0},
        {"one event more than a wrap after the stop", {15000}, 15100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.clear();
        const int64_t liveAt = rig->clock.nowMs();
        rig->device.midiIn(clockEvent);
        passes();
        ASSERT_EQ(proxy->rowCount(), 1);
        const qint64 liveMs = rowMs(0);
        // Each row's time from the live one against the device's.
        auto expectShownAt = [&](int row, int64_t at, double early) {
            EXPECT_NEAR(double(rowMs(row) - liveMs), double(at - liveAt) - early, 1.0)
                << "row " << row << ": " << proxy->index(row, 0).data().toString().toStdString();
        };

        rig->sync.stopMonitor();
        const int64_t stopAt = rig->clock.nowMs();
        for (int64_t ms : c.seenMs) {
            rig->clock.advanceMs(stopAt + ms - rig->clock.nowMs());
            rig->device.midiIn(clockEvent);
        }
        rig->clock.advanceMs(stopAt + c.restartMs - rig->clock.nowMs());
        passes();
        ASSERT_EQ(proxy->rowCount(), int(1 + c.seenMs.size()));
        for (size_t i = 0; i < c.seenMs.size(); ++i)
            expectShownAt(int(1 + i), stopAt + c.seenMs[i], c.earlyWraps * wrapMs);

        // Then a silence of 25 s with the monitor running, and live again.
        for (const int64_t quietMs : {25000, 300}) {
            for (int64_t quiet = 0; quiet < quietMs; quiet += 500) {
                rig->clock.advanceMs(std::min<int64_t>(500, quietMs - quiet));
                rig->sync.monitor();
            }
            const int64_t at = rig->clock.nowMs();
            rig->device.midiIn(clockEvent);
            passes();
            expectShownAt(proxy->rowCount() - 1, at, 0);
        }
    }
}

TEST_F(MonitorEndToEnd, TempoOfTheClockThroughTheDevice) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // 24 clocks to the quarter note, 40 ms apart: 62.5 beats a minute.
    play(std::vector<engine::midi_event_t>(8, engine::realtimeEvent(0xF8)));
    ASSERT_EQ(monitor->proxy()->rowCount(), 8);
    EXPECT_EQ(monitor->proxy()->index(0, 2).data().toString(), QStringLiteral("Clock"));
    ASSERT_TRUE(waitFor([&] { return monitor->bpmText() == QStringLiteral("62.5"); }));
    QTest::mouseClick(monitor->findChild<QPushButton*>(QStringLiteral("clear")), Qt::LeftButton);
    EXPECT_EQ(monitor->bpmText(), QStringLiteral("0.0"));
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
