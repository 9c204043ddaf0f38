/*
 * Runs the telemetry queue against a real database file and HTTPS servers on the loopback
 * interface. Logged events become rows in the file, a timer or an explicit trigger uploads them in
 * batches, and rows leave the file once the server has answered 200. The tests look at both ends:
 * the file is opened a second time to count rows, and the collector keeps what arrived. Failures,
 * slow servers, shutdown and a killed process are provoked to see that unsent rows stay for a
 * later upload. The endpoint has to be set before the queue is started, since starting already
 * submits.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <csignal>
#include <thread>

#include "TelemetryRig.h"

namespace {

// Accepts on a loopback port and resets each connection (linger 0) at once.
class ResettingPeer {
public:
    // Leaves the port number at 0 if the socket can't be set up; the thread is then not started,
    // and the test has to check the port before using it.
    ResettingPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Binding to port 0 lets the system choose a free port, which getsockname then writes back
        // into the address.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // The thread uses this object's socket, so it has to end before the object does. It leaves
        // its loop when accept fails.
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                // Lingering for zero seconds makes close send a reset instead of an orderly end of
                // the connection.
                const linger reset{1, 0};
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(client);
            }
        });
    }
    ~ResettingPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // Shutting the socket down first makes the blocked accept return with an error, so the
        // join can finish. A thread still joinable when it is destroyed would end the program.
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class TelemetryQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("EditorTelemetry.db")).toStdString();
    }

    // Starts a queue on the fixture's file with the fixture's install id and a new session id.
    // Opening twice in one test therefore looks like two runs of the program on one machine.
    std::unique_ptr<EditorTelemetry> open(bool enabled, const TelemetryEndpoint& endpoint) {
        auto telemetry = std::make_unique<EditorTelemetry>(nullptr, testEncryption());
        // Must come before init, whose first submission would otherwise miss the endpoint. An
        // endpoint left empty keeps everything in the file.
        telemetry->setEndpoint(endpoint);
        EXPECT_TRUE(telemetry->init(enabled, path.c_str(), installId, QUuid::createUuid()));
        // The submission enqueued at start.
        EXPECT_TRUE(waitFor([&] { return telemetry->submitTimer().isActive(); }));
        return telemetry;
    }

    // Numbers the events through n so that a test can check their order. The flush at the end
    // makes sure the rows are in the file when this returns, which the row counts rely on.
    void log(EditorTelemetry& telemetry, int count, const char* name = "exit") {
        for (int i = 0; i < count; ++i) {
            TelemetryEvent event(name);
            event["n"] = i;
            telemetry.logEvent(event);
        }
        telemetry.flushWrites();
    }

    QTemporaryDir dir;
    std::string path;
    QUuid installId = QUuid::createUuid();
};

}  // namespace

TEST_F(TelemetryQueue, EventsGoUpEncryptedInLoggingOrderAndOnlyA200DeletesThem) {
    TelemetryCollector collector;
    auto telemetry = open(true, collector.endpoint());
    EXPECT_EQ(collector.arrived(), 0) << "an empty queue sends nothing";
    EXPECT_EQ(telemetry->submitTimer().interval(), 30000);
    log(*telemetry, 5);

    // Any status but 200 is a failure, even 201 and 204. Each failure triples the back-off,
    // starting at 3 seconds and stopping at 243, which the sixth failure shows by staying there.
    const struct {
        int status;
        int backOff;
    } failures[] = {{500, 3}, {201, 9}, {204, 27}, {302, 81}, {404, 243}, {500, 243}};
    QueueFile file(path);
    for (const auto& f : failures) {
        SCOPED_TRACE(f.status);
        collector.setStatus(f.status);
        ASSERT_TRUE(submitNow(*telemetry));
        // An HTTP failure is reported as the negated status, so 500 reads as -500; 0 stands for
        // success.
        EXPECT_EQ(telemetry->submitTask()->result(), -f.status);
        EXPECT_EQ(telemetry->backOff(), f.backOff);
        // The back-off is added to the normal 30 seconds: after the first failure the timer waits
        // 33000 ms, at the limit 273000 ms.
        EXPECT_EQ(telemetry->submitTimer().interval(), f.backOff * 1000 + 30000);
        EXPECT_EQ(file.events(), 5);
    }
    EXPECT_EQ(collector.server.requestCount("/elsewhere"), 0u) << "redirects are not followed";

    collector.setStatus(200);
    ASSERT_TRUE(submitNow(*telemetry));
    EXPECT_EQ(telemetry->submitTask()->result(), 0);
    // One success clears the whole back-off instead of stepping it down.
    EXPECT_EQ(telemetry->backOff(), 0);
    EXPECT_EQ(telemetry->submitTimer().interval(), 30000);
    EXPECT_EQ(file.events(), 0);

    const auto batches = collector.batches();
    ASSERT_EQ(batches.size(), 7u);
    EXPECT_TRUE(batches.back().wellFormed);
    EXPECT_EQ(batches.back().userAgent, "VelmoraEditor / 1.16.2 ['Dravik'] Linux");
    EXPECT_EQ(batches.back().contentType, "application/octet-stream");
    ASSERT_EQ(batches.back().groups.size(), 1u);
    const auto records = collector.records();
    // Six failed uploads and the successful one each carried the same five events, so 35 records
    // arrived and the last batch starts at index 30.
    ASSERT_EQ(records.size(), 35u);
    for (int i = 0; i < 5; ++i) {
        const QJsonObject& r = records[size_t(30 + i)];
        EXPECT_EQ(r["u"].toString(), QStringLiteral("exit"));
        EXPECT_EQ(r["z"].toObject()["n"].toInt(), i);
        EXPECT_EQ(r["y"].toString().size(), 22);
        EXPECT_EQ(r["y"], records[30]["y"]);
        EXPECT_EQ(r["x"], records[30]["x"]);
    }
}

TEST_F(TelemetryQueue, ABatchHoldsAtMostFiftyEventsAndStaysBelow64KiB) {
    TelemetryCollector collector;
    auto telemetry = open(true, collector.endpoint());
    log(*telemetry, 60);
    ASSERT_TRUE(submitNow(*telemetry));
    QueueFile file(path);
    // Of 60 rows the first upload takes 50; the other ten wait for the next one.
    EXPECT_EQ(file.events(), 10);
    ASSERT_TRUE(submitNow(*telemetry));
    EXPECT_EQ(file.events(), 0);
    const auto batches = collector.batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].groups[0].events.size(), 50u);
    EXPECT_EQ(batches[1].groups[0].events.size(), 10u);

    // Large rows under this session's key: two of 30,000 bytes fit, a third
    // waits for the next batch, and one that no batch can carry is dropped
    // instead of holding a place in every select for good.
    const int64_t key = telemetry->currentKeyId();
    const char* insert = "INSERT INTO telemetry (key_id, event) VALUES (?, ?)";
    ASSERT_TRUE(file.insertBlob(insert, key, std::string(30000, 'a')));
    // 65272 bytes, which together with the 264 taken off make exactly 65536, so this row cannot
    // fit into any batch that has to stay below 64 KiB. The plain letters need no encryption,
    // because this test looks at the bytes in the batches and never decodes records.
    ASSERT_TRUE(file.insertBlob(insert, key, std::string(65536 - 8 - 256, 'u')));
    ASSERT_TRUE(file.insertBlob(insert, key, std::string(30000, 'b')));
    ASSERT_TRUE(file.insertBlob(insert, key, std::string(30000, 'c')));
    ASSERT_TRUE(file.insertBlob(insert, key, std::string(10, 'd')));
    // A row under a key without bytes can never be read by the server either.
    ASSERT_TRUE(file.insertBlob("INSERT INTO keys (ts, key) VALUES (?, ?)", 0, std::string()));
    // last_insert_rowid() belongs to the connection, so this only finds the empty key because both
    // inserts go through the same QueueFile.
    ASSERT_TRUE(file.exec("INSERT INTO telemetry (key_id, event) VALUES (last_insert_rowid(), x'00')"));
    ASSERT_TRUE(submitNow(*telemetry));
    auto third = collector.batches()[2];
    ASSERT_TRUE(third.wellFormed);
    ASSERT_EQ(third.groups.size(), 1u);
    // a and b take 60000 bytes, and c would bring them to 90000. The batch passes over c and still
    // takes the ten bytes of d, so one large row does not block the smaller ones behind it.
    ASSERT_EQ(third.groups[0].events.size(), 3u);
    EXPECT_EQ(third.groups[0].events[0][0], 'a');
    EXPECT_EQ(third.groups[0].events[1][0], 'b');
    EXPECT_EQ(third.groups[0].events[2][0], 'd');
    EXPECT_EQ(file.events(), 1) << "the oversized and the keyless rows are gone, the 'c' row waits";
    ASSERT_TRUE(submitNow(*telemetry));
    EXPECT_EQ(collector.batches()[3].groups[0].events[0][0], 'c');
    EXPECT_EQ(file.events(), 0);
}

TEST_F(TelemetryQueue, EventsOfTwoSessionsGoUpUnderTheirOwnKeys) {
    TelemetryCollector collector;
    {
        auto first = open(true, {});  // no endpoint: nothing leaves this session
        log(*first, 2, "launch");
    }
    QueueFile file(path);
    ASSERT_EQ(file.events(), 2);
    // With sending off, rows from an earlier run are removed at the start and not uploaded.
    auto second = open(false, collector.endpoint());
    EXPECT_EQ(file.events(), 0) << "a start with sending off drops the old queue";
    // Closed here so that the next session has the file to itself.
    second.reset();

    {
        auto first = open(true, {});
        log(*first, 2, "launch");
    }
    // The start itself uploads the two events left by the session before, which is why they form
    // the first batch and "connect" the second.
    auto telemetry = open(true, collector.endpoint());
    log(*telemetry, 1, "connect");
    // The start-up submission went before "connect" was logged.
    ASSERT_TRUE(submitNow(*telemetry));
    const auto batches = collector.batches();
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[0].groups.size(), 1u);
    EXPECT_EQ(batches[0].groups[0].events.size(), 2u);
    ASSERT_EQ(batches[1].groups.size(), 1u);
    // Rows keep the key they were written under, so the old events go up with the key of their own
    // session and not the current one.
    EXPECT_NE(batches[0].groups[0].key, batches[1].groups[0].key);
    const auto records = collector.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["u"].toString(), QStringLiteral("launch"));
    EXPECT_EQ(records[2]["u"].toString(), QStringLiteral("connect"));
    EXPECT_NE(records[0]["x"], records[2]["x"]) << "a new session id per start";
    EXPECT_EQ(records[0]["y"], records[2]["y"]) << "one install id";
}

TEST_F(TelemetryQueue, AnEventLoggedDuringThePostSurvivesThe200) {
    TelemetryCollector collector;
    auto telemetry = open(true, collector.endpoint());
    log(*telemetry, 3);
    collector.hold();
    // The timer is still running from the start. Stopped first, it can only become active again
    // when the triggered upload has ended, and that is what the wait below looks for.
    telemetry->submitTimer().stop();
    telemetry->triggerSending();
    // The request is now at the server but unanswered, so the next event is logged in the middle
    // of the upload.
    ASSERT_TRUE(waitFor([&] { return collector.arrived() == 1; }));
    log(*telemetry, 1, "disconnect");  // the writer is not blocked by the upload
    collector.release();
    ASSERT_TRUE(waitFor([&] { return telemetry->submitTimer().isActive(); }));
    EXPECT_EQ(telemetry->submitTask()->result(), 0);
    QueueFile file(path);
    // The 200 may only delete the rows that were in the batch. Emptying the whole table would lose
    // the event logged meanwhile.
    EXPECT_EQ(file.events(), 1);
    ASSERT_TRUE(submitNow(*telemetry));
    EXPECT_EQ(collector.records().back()["u"].toString(), QStringLiteral("disconnect"));
    EXPECT_EQ(file.events(), 0);
}

TEST_F(TelemetryQueue, TransportFailuresKeepTheRowsAndBackOff) {
    auto collector = std::make_unique<TelemetryCollector>();
    const TelemetryEndpoint endpoint = collector->endpoint();
    collector.reset();  // nothing listens there any more
    auto telemetry = open(true, endpoint);
    EXPECT_EQ(telemetry->submitTask()->result(), 0) << "nothing to send, nothing tried";
    log(*telemetry, 2);
    ASSERT_TRUE(submitNow(*telemetry));
    // Failures below HTTP are reported as the negated httplib error code.
    EXPECT_EQ(telemetry->submitTask()->result(), -int(httplib::Error::Connection));
    EXPECT_EQ(telemetry->backOff(), 3);

    // A server whose certificate the bundle does not vouch for.
    HttpsTestServer::Options options;
    options.anotherCa = true;
    HttpsTestServer impostor(options);
    // This route would answer 200 and so cost the rows if the client did not check the
    // certificate. The request count of zero below shows that the handshake already failed.
    impostor.routes().Post(SubmitEventsTask::kPath,
                           [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    ASSERT_TRUE(impostor.start());
    // Only the origin is exchanged; the trusted certificates stay those of the first collector.
    TelemetryEndpoint wrong = endpoint;
    wrong.origin = impostor.origin();
    telemetry->setEndpoint(wrong);
    ASSERT_TRUE(submitNow(*telemetry));
    EXPECT_LT(telemetry->submitTask()->result(), 0);
    EXPECT_EQ(impostor.requestCount(SubmitEventsTask::kPath), 0u);
    EXPECT_EQ(telemetry->backOff(), 9);

    // A peer that resets every connection at once.
    ResettingPeer resetter;
    ASSERT_GT(resetter.port(), 0);
    wrong.origin = "https://127.0.0.1:" + std::to_string(resetter.port());
    telemetry->setEndpoint(wrong);
    ASSERT_TRUE(submitNow(*telemetry));
    EXPECT_LT(telemetry->submitTask()->result(), 0);
    EXPECT_EQ(telemetry->backOff(), 27);
    // 27 seconds of back-off and the usual 30 make 57000 ms.
    EXPECT_EQ(telemetry->submitTimer().interval(), 57000);
    EXPECT_EQ(QueueFile(path).events(), 2);
}

TEST_F(TelemetryQueue, SwitchingSendingUploadsOnceMoreThenStops) {
    TelemetryCollector collector;
    auto telemetry = open(false, collector.endpoint());
    log(*telemetry, 2);
    ASSERT_TRUE(submitNow(*telemetry));
    EXPECT_EQ(collector.arrived(), 0) << "sending off: nothing goes up";
    EXPECT_EQ(QueueFile(path).events(), 2);

    TelemetryEvent on = telemetrySettingChangeEvent(true);
    // Logged before the switch, so the change is itself part of the upload that the switch sets
    // off.
    telemetry->logEvent(on);
    telemetry->setEnabled(true);
    EXPECT_TRUE(telemetry->isEnabled());
    // Checked without waiting: setEnabled returns only when its upload is done.
    EXPECT_EQ(collector.arrived(), 1);
    EXPECT_EQ(QueueFile(path).events(), 0);

    log(*telemetry, 1);
    TelemetryEvent off = telemetrySettingChangeEvent(false);
    telemetry->logEvent(off);
    // Switching off uploads one last time while that is still allowed. The first upload had three
    // events and this one has two, which gives the five records below.
    telemetry->setEnabled(false);
    EXPECT_FALSE(telemetry->isEnabled());
    const auto records = collector.records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records.back()["u"].toString(), QStringLiteral("setting_change"));
    EXPECT_EQ(records.back()["z"].toObject()["t"].toBool(), false);
    // The timer keeps running with sending off; the submission it starts then sends nothing.
    EXPECT_TRUE(telemetry->submitTimer().isActive());

    log(*telemetry, 1);
    ASSERT_TRUE(submitNow(*telemetry));
    // Still the two uploads made by the switches; the event logged after switching off was not
    // sent.
    EXPECT_EQ(collector.arrived(), 2);
}

TEST_F(TelemetryQueue, ShutdownFlushesWritesAndSubmitsOnceMore) {
    TelemetryCollector collector;
    auto telemetry = open(true, collector.endpoint());
    for (int i = 0; i < 20; ++i) {
        TelemetryEvent event("exit");
        telemetry->logEvent(event);
    }
    // There is no flush before this. The destructor has to write the waiting events first and
    // submit afterwards, or some of the 20 would miss the last upload.
    telemetry.reset();
    EXPECT_EQ(collector.records().size(), 20u);
    EXPECT_EQ(QueueFile(path).events(), 0);
}

TEST_F(TelemetryQueue, AServerThatNeverAnswersCannotHoldUpShutdown) {
    TelemetryCollector collector;
    TelemetryEndpoint endpoint = collector.endpoint();
    // A short time-out keeps the test quick, as the held request ends only when the read gives up.
    endpoint.ioTimeoutMs = 200;
    auto telemetry = open(true, endpoint);
    log(*telemetry, 3);
    collector.hold();
    telemetry.reset();  // returns once the read times out
    EXPECT_EQ(collector.arrived(), 1);
    EXPECT_EQ(QueueFile(path).events(), 3) << "unanswered events stay for the next run";
    collector.release();
}

// A server that answers 200 and then trickles its body passes every read
// time-out: the upload running at shutdown and the last one end within the
// shutdown bound, and the rows stay for the next run.
TEST_F(TelemetryQueue, ATricklingServerHoldsTheExitOnlyBriefly) {
    TelemetryCollector collector;
    collector.server.setInterceptor([&collector](const httplib::Request& req, httplib::Response& res) {
        if (req.path != SubmitEventsTask::kPath) return false;
        // 100000 steps of 50 ms would last well over an hour, so the upload can only end because
        // the queue gives it up.
        collector.server.trickle(res, std::chrono::milliseconds(50), 100000, "text/plain");
        return true;
    });
    auto telemetry = open(true, collector.endpoint());
    log(*telemetry, 3);
    telemetry->triggerSending();
    // Shutdown has to begin while an upload is under way, so the test waits until the request has
    // reached the server.
    ASSERT_TRUE(waitFor([&] { return collector.server.requestCount(SubmitEventsTask::kPath) == 1; }));
    const auto start = std::chrono::steady_clock::now();
    telemetry.reset();
    const auto held = std::chrono::steady_clock::now() - start;
    // The three extra seconds leave room for a slow machine, not for a further wait in the queue.
    EXPECT_LT(held, std::chrono::milliseconds(EditorTelemetry::kShutdownFlushMs) + std::chrono::seconds(3));
    EXPECT_EQ(QueueFile(path).events(), 3);
}

// The same trickle while the program runs: the upload's own deadline (20 s in
// the program, 700 ms here) leaves it, and the rows stay for a later upload.
TEST_F(TelemetryQueue, ATricklingServerIsLeftAtTheUploadsDeadline) {
    EXPECT_EQ(TelemetryEndpoint().deadlineMs, 20000) << "the program's uploads take the default";
    TelemetryCollector collector;
    // A byte every 50 ms passes every read time-out; all of it is there 3 s on.
    collector.server.setInterceptor([&collector](const httplib::Request& req, httplib::Response& res) {
        if (req.path != SubmitEventsTask::kPath) return false;
        collector.server.trickle(res, std::chrono::milliseconds(50), 60);
        return true;
    });
    TelemetryEndpoint endpoint = collector.endpoint();
    endpoint.deadlineMs = 700;
    auto telemetry = open(true, endpoint);
    log(*telemetry, 3);
    ASSERT_TRUE(submitNow(*telemetry));
    EXPECT_EQ(collector.server.requestCount(SubmitEventsTask::kPath), 1u);
    // The deadline ends the upload with an error although the status line already said 200, so the
    // rows are not deleted.
    EXPECT_LT(telemetry->submitTask()->result(), 0);
    EXPECT_EQ(QueueFile(path).events(), 3);
}

TEST_F(TelemetryQueue, CleanupDropsUnusedOldKeysAndOrphanEvents) {
    { auto first = open(true, {}); }
    {
        QueueFile file(path);
        // Makes the first session's key look old. No event uses it, so the next start may drop it.
        ASSERT_TRUE(file.exec("UPDATE keys SET ts = ts - 7200"));
        // No key has the id 999, so nothing could ever decrypt this event.
        ASSERT_TRUE(file.insertBlob("INSERT INTO telemetry (key_id, event) VALUES (?, ?)", 999, "orphan"));
        ASSERT_EQ(file.scalar("SELECT count(*) FROM keys"), 1);
    }
    auto telemetry = open(true, {});
    QueueFile file(path);
    EXPECT_EQ(file.scalar("SELECT count(*) FROM keys"), 1) << "only this session's key";
    // The count was 1 before the second start as well, so only the id shows that the remaining key
    // is the new one.
    EXPECT_EQ(file.scalar("SELECT min(id) FROM keys"), telemetry->currentKeyId());
    EXPECT_EQ(file.events(), 0);
}

TEST_F(TelemetryQueue, FailuresToOpenLeaveTelemetryOffAndTheProgramRunning) {
    // SQLite can open neither path: it does not create missing directories, and a directory is not
    // a database file.
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing directory", dir.filePath(QStringLiteral("missing/EditorTelemetry.db")).toStdString()},
        {"a directory", dir.path().toStdString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorTelemetry telemetry(nullptr, testEncryption());
        EXPECT_FALSE(telemetry.init(true, c.path.c_str(), installId, QUuid::createUuid()));
        EXPECT_EQ(telemetry.submitTask(), nullptr);
        TelemetryEvent event("exit");
        // After a failed init, logging and switching must do nothing and must not touch the
        // missing submit task.
        telemetry.logEvent(event);
        telemetry.setEnabled(false);
        EXPECT_TRUE(event.installId().isNull()) << "nothing was recorded";
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));

    // A key that cannot be wrapped would store events nobody can read.
    const QByteArray garbage(270, '\x30');
    EditorTelemetry unwrappable(nullptr, new Encryption(garbage.constData(), garbage.size()));
    EXPECT_FALSE(unwrappable.init(true, path.c_str(), installId, QUuid::createUuid()));
    // One that reads as a key but is too small for OAEP with SHA-256 wraps nothing either.
    const TestRsaKey small(512);
    EditorTelemetry tooSmall(nullptr, new Encryption(small.publicDer().data(), int(small.publicDer().size())));
    EXPECT_FALSE(tooSmall.init(true, path.c_str(), installId, QUuid::createUuid()));
    EXPECT_EQ(tooSmall.submitTask(), nullptr);
}

TEST_F(TelemetryQueue, StartingKeepsTheInstallIdAndPutsTheFileInTheDataDirectory) {
    // Test mode moves the standard paths away from the user's own data, so the run leaves the real
    // queue alone. It applies to the whole process and is switched off again at the end.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings settings(settingsDir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    QUuid first;
    for (int run = 0; run < 2; ++run) {
        EditorTelemetry telemetry(nullptr, testEncryption());
        ASSERT_TRUE(startEditorTelemetry(telemetry, false, settings));
        const QUuid guid = settings.value(QStringLiteral("guid")).toUuid();
        EXPECT_FALSE(guid.isNull());
        // The first run finds no id and has to create and store one; the second must take it over
        // unchanged.
        if (run == 0) first = guid;
        EXPECT_EQ(guid, first);
    }
    EXPECT_TRUE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                              QStringLiteral("/EditorTelemetry.db")));
    QStandardPaths::setTestModeEnabled(false);
}

// Run by the next test in a child process, which is killed mid-run.
TEST(TelemetryChild, WritesEventsThenWaits) {
    // The variable carries the database path and also marks the child. In an ordinary run it is
    // not set and the test skips itself, as it would otherwise never return.
    const QByteArray path = qgetenv("VELMORA_TELEMETRY_CHILD_DB");
    if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of KilledWriterLosesNothingCommitted";
    ensureCoreApplication();
    // Never deleted, because the destructor would flush and submit, and the test is about a
    // process that gets no chance to do so.
    auto* telemetry = new EditorTelemetry(nullptr, testEncryption());
    ASSERT_TRUE(telemetry->init(true, path.constData(), QUuid::createUuid(), QUuid::createUuid()));
    for (int i = 0; i < 25; ++i) {
        TelemetryEvent event("launch");
        event["n"] = i;
        telemetry->logEvent(event);
    }
    // The parent kills this process as soon as it reads the word below, so the rows must be
    // committed before it is printed.
    telemetry->flushWrites();
    fputs("written\n", stdout);
    // Output to a pipe is buffered, so without this the word would stay in the process and the
    // parent would wait in vain.
    fflush(stdout);
    for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST_F(TelemetryQueue, KilledWriterLosesNothingCommitted) {
    if (!telemetryServerKey().publicDer().size()) GTEST_SKIP();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_TELEMETRY_CHILD_DB"), QString::fromStdString(path));
    child.setProcessEnvironment(env);
    // The child makes its own throw-away key; the parent only checks the file
    // and that the rows go up again (undecryptable for this process's key).
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TelemetryChild.WritesEventsThenWaits")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Also ends when the child has stopped by itself, so a child that failed is reported by the
    // state check below instead of after the full 30 seconds.
    ASSERT_TRUE(waitFor(
        [&] {
            child.waitForReadyRead(50);
            return child.readAllStandardOutput().contains("written") || child.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_EQ(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL can't be caught, so neither destructors nor exit handlers ran in the child.
    ASSERT_TRUE(child.waitForFinished(10000));

    {
        QueueFile file(path);
        EXPECT_EQ(file.text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(file.events(), 25);
    }
    TelemetryCollector collector;
    // The start submits what the killed process left behind, without any event being logged here.
    auto telemetry = open(true, collector.endpoint());
    ASSERT_TRUE(waitFor([&] { return collector.arrived() == 1; }));
    const auto batches = collector.batches();
    ASSERT_EQ(batches[0].groups.size(), 1u);
    // All 25 fit into one batch under the child's key. Only their number is checked, since this
    // process can't decrypt them.
    EXPECT_EQ(batches[0].groups[0].events.size(), 25u);
    EXPECT_EQ(QueueFile(path).events(), 0);
}
