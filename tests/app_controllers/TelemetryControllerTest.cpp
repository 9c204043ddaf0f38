// The usage records without the window: when the queue opens, the menu switch,
// and the port-name dialogs' records.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/TelemetryController.h"
#include "support/core/Settings.h"
#include "support/core/WebOrigin.h"
#include "tests/app/WindowTelemetryRig.h"

namespace {

// Starts a telemetry controller on a bare checkable action and reads back the records it queues.
// The fixture owns the action and a temporary data directory; started() stores the sending switch
// before it starts the controller, and records() flushes before it reads the queue back. The queue
// file outlives a controller within one test, so each test removes it before starting one.
// records() goes through service(), which is null after shutdown(), so it has to be called before
// that.
class TelemetryControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        // On an action that is not checkable, setChecked() emits no toggled signal and isChecked()
        // stays false.
        action.setCheckable(true);
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        // Nothing listens there: a submission fails at once and stays on this machine.
        setWebOrigin(QStringLiteral("https://127.0.0.1:9"));
    }
    void TearDown() override { setWebOrigin(origin_); }
    // A controller started with the stored switch set to sending.
    std::unique_ptr<TelemetryController> started(bool sending, bool automaticCheck = true) {
        // Stored before start(), because the tests expect the action to show this value as soon as
        // start() returns.
        makeSettings()->setValue(kSending, sending);
        auto c = std::make_unique<TelemetryController>(sealedFor(windowTelemetryKey()));
        c->start(&action, [automaticCheck] { return automaticCheck; });
        return c;
    }
    std::vector<QJsonObject> records(TelemetryController& c) {
        c.service()->flushWrites();
        return queuedRecords(windowTelemetryKey());
    }

    const QString kSending = QStringLiteral("sendAnonymousTelemetry");
    QTemporaryDir data;
    QAction action{nullptr};
    // Taken while the fixture is constructed, before SetUp() replaces the origin, so TearDown()
    // can put the former one back.
    QString origin_ = webOrigin();
};

// The queue waits for the first paint, or for the first record, whichever comes first.
TEST_F(TelemetryControllerTest, TheQueueOpensAfterTheFirstPaintOrAtTheFirstRecord) {
    const struct {
        const char* name;
        std::function<void(TelemetryController&)> cause;
        QStringList names;
    } cases[] = {
        {"painted",
         [](TelemetryController& c) {
             // The paint itself must not open the file; one turn of the event loop afterwards
             // does.
             c.firstPainted();
             EXPECT_FALSE(QFile::exists(telemetryQueuePath())) << "opened inside the paint";
             QCoreApplication::processEvents();
         },
         {"launch"}},
        {"record", [](TelemetryController& c) { c.log(exitEvent()); }, {"launch", "exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one data directory, and a file left by the first would make the second
        // look opened too early.
        QFile::remove(telemetryQueuePath());
        auto usage = started(false, false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFile::exists(telemetryQueuePath())) << "opened before it was needed";
        EXPECT_FALSE(action.isChecked());
        c.cause(*usage);
        EXPECT_TRUE(QFile::exists(telemetryQueuePath()));
        const std::vector<QJsonObject> queued = records(*usage);
        EXPECT_EQ(recordNames(queued), c.names);
        const QJsonObject launch = recordOf(queued, "launch");
        // Both flags are false because this controller started with sending off and with an
        // automatic check that answers false. The records are queued all the same.
        EXPECT_EQ(launch.value("t"), QJsonValue(false));
        EXPECT_EQ(launch.value("u"), QJsonValue(false));
        usage->shutdown();
        // The action outlives this case's controller, so its connections are dropped before the
        // next case starts another on it.
        action.disconnect();
    }
}

TEST_F(TelemetryControllerTest, TheSwitchIsRecordedStoredAndAppliedOnce) {
    QFile::remove(telemetryQueuePath());
    auto usage = started(true);
    EXPECT_TRUE(action.isChecked());
    EditorTelemetry* service = usage->service();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->isEnabled());

    action.setChecked(false);
    EXPECT_FALSE(service->isEnabled());
    EXPECT_FALSE(makeSettings()->value(kSending).toBool());
    std::vector<QJsonObject> queued = records(*usage);
    // value(1) gives an empty string when the list is too short, so a missing record fails here,
    // before queued[1] is read.
    ASSERT_EQ(recordNames(queued).value(1), "setting_change") << recordNames(queued).join(',').toStdString();
    EXPECT_EQ(queued[1].value("z").toObject(), QJsonObject({{"t", false}}));

    // The same state again, or the window's own slot with nothing changed: no record.
    action.setChecked(false);
    usage->onSendingChanged();
    EXPECT_EQ(records(*usage).size(), queued.size());

    // After shutdown the switch and the records reach nothing.
    usage->shutdown();
    EXPECT_EQ(usage->service(), nullptr);
    // Nothing is expected after these two calls: they pass by returning without a service behind
    // them.
    action.setChecked(true);
    usage->log(exitEvent());
}

TEST_F(TelemetryControllerTest, PortNameRecordsCountNamesOnlyWhenAccepted) {
    QFile::remove(telemetryQueuePath());
    auto usage = started(false);
    QString names[64], before[64];
    names[0] = QStringLiteral("KEYS");
    usage->portNamesEdited(0, 1, names, before);
    // Result 0 comes with null names, so its record must be made without reading them.
    usage->portNamesEdited(1, 0, nullptr, before);
    usage->portNamesMerged(2, -2, nullptr, nullptr, nullptr);
    usage->portNamesMerged(2, 1, names, before, names);
    const std::vector<QJsonObject> queued = records(*usage);
    ASSERT_EQ(recordNames(queued),
              QStringList({"launch", "port_name_edit", "port_name_edit", "merge_names", "merge_names"}));
    const struct {
        size_t record;
        const char* key;
        int value;
    } expected[] = {
        {1, "ppc", 1}, {1, "ppo", 15}, {2, "r", 0}, {2, "dpo", 0}, {3, "r", -2}, {4, "r", 1},
    };
    // A missing key reads as -100, which no row expects. With the usual default of 0, a missing
    // "r" in record 2 would pass as its expected 0.
    for (const auto& e : expected)
        EXPECT_EQ(queued[e.record].value("z").toObject().value(e.key).toInt(-100), e.value)
            << "record " << e.record << " " << e.key;
    EXPECT_FALSE(queued[2].value("z").toObject().contains("ppo"));
}

}  // namespace
