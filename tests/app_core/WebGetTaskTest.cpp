// The web download task against the loopback HTTPS server: answers of every
// kind, redirects, compressed bodies, a cancel in the middle of a body, bad
// certificates, and tasks destroyed unstarted or from their finished() slot.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/WebGetTask.h"
#include "support/core/WebOrigin.h"
#include "tests/device/SyncRig.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

// Compresses in a single deflate call, so the output buffer has to hold the whole result from the
// start.
std::string gzip(const std::string& text) {
    z_stream z{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer in place of
    // its own format.
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The 64 spare bytes cover the header, the trailer and short texts that do not shrink. The 37
    // characters of /packed get a buffer of 101 bytes.
    std::string out(text.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    // Z_STREAM_END means that everything fitted; a buffer that was too small would give another
    // code and fail here.
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Each test gets a fixture object and thus a server of its own, so request counts start at zero.
// SetUp registers the common routes, starts the server and points the CA bundle and the web origin
// at it; tests add special routes themselves before asking for them.
class WebGet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The application object has to exist before runToEnd can run an event loop. The names set
        // below reappear in the User-Agent that a test expects.
        ensureCoreApplication();
        QCoreApplication::setApplicationName("Velmora Editor");
        QCoreApplication::setApplicationVersion("1.16.2");
        QCoreApplication::setOrganizationName("Dravik");
    }

    void SetUp() override {
        auto& r = server.routes();
        r.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'v'), "text/plain");
        });
        r.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        r.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        r.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok", 301); });
        // The Location leads to /ok, so a client that followed it would show up with result 0 and
        // 5000 bytes.
        r.Get("/choices", [](const httplib::Request&, httplib::Response& res) {
            res.status = 300;
            res.set_header("Location", "/ok");
            res.set_content("pick one", "text/plain");
        });
        r.Get("/packed", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip("packed body, packed body, packed body"), "application/octet-stream");
        });
        // 200 steps of 20 ms take about 4 s, which leaves ample time to cancel in the middle.
        r.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            server.trickle(res, std::chrono::milliseconds(20), 200, "application/octet-stream");
        });
        r.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'b'), "application/octet-stream");
        });
        r.Get("/velmora/version/v4/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"version\":1}", "application/json");
        });
        // A failure here makes gtest skip the test body, so no test runs against a server that is
        // not up.
        ASSERT_TRUE(server.start());
        setCaBundlePath(QString::fromStdString(server.caBundlePath()));
        setWebOrigin(QString::fromStdString(server.origin()));
    }
    // Tests may have put another bundle path in place; clearing it keeps that from reaching the
    // next test.
    void TearDown() override { setCaBundlePath(QString()); }

    QUrl at(const std::string& path) const { return QUrl(QString::fromStdString(server.origin() + path)); }

    // Starts the task and waits, with the event loop running, for its finished().
    static bool runToEnd(WebGetTask& task, int* finishedCount = nullptr) {
        // Shared with the slot, because the connection lasts as long as the task and may outlive
        // this call. A plain local would dangle if finished() came again.
        auto count = std::make_shared<int>(0);
        // Connected before the start, so that even a very quick run cannot finish unnoticed.
        QObject::connect(&task, &WebGetTask::finished, &task, [count] { ++*count; });
        task.start();
        const bool ok = QTest::qWaitFor([count] { return *count > 0; }, 20000);
        if (finishedCount) *finishedCount = *count;
        return ok;
    }

    HttpsTestServer server;
};

TEST(UserAgent, NameVersionOrganisationAndPlatform) {
    EXPECT_EQ(userAgentText("Velmora Editor", "1.16.2", "Dravik"), "Velmora Editor/1.16.2 ['Dravik'] Linux");
    // Slashes within the name become underscores, which leaves the one before the version as the
    // separator.
    EXPECT_EQ(userAgentText("A/B/C", "2", "X"), "A_B_C/2 ['X'] Linux");
}

TEST_F(WebGet, AnswersBecomeResultCodesAndBodies) {
    // Success gives 0 whether the status was 200 or 204. An HTTP failure gives the status itself
    // and drops the body, so the text "not here" of /missing must not arrive.
    struct Case {
        const char* path;
        int result;
        QByteArray body;
    };
    const Case cases[] = {
        {"/ok", 0, QByteArray(5000, 'v')},
        {"/empty", 0, QByteArray()},
        {"/missing", 404, QByteArray()},
        {"/moved", 0, QByteArray(5000, 'v')},  // followed; only the final answer counts
        {"/choices", 300, QByteArray()},       // 300 is not a redirect to follow
        {"/packed", 0, QByteArray("packed body, packed body, packed body")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WebGetTask task(at(c.path));
        ASSERT_TRUE(runToEnd(task));
        EXPECT_EQ(task.resultCode(), c.result);
        EXPECT_EQ(task.body(), c.body);
    }
}

TEST_F(WebGet, SendsTheUserAgentAndAcceptsCompressedBodies) {
    WebGetTask task(at("/ok"));
    ASSERT_TRUE(runToEnd(task));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // A missing header reads as an empty string, so it fails the comparison and not the lookup.
    auto header = [&](const char* name) {
        auto it = seen[0].headers.find(name);
        return it == seen[0].headers.end() ? std::string() : it->second;
    };
    EXPECT_EQ(header("User-Agent"), "Velmora Editor/1.16.2 ['Dravik'] Linux");
    EXPECT_EQ(header("Accept-Encoding"), "gzip, deflate");
}

TEST_F(WebGet, ThePortAndQueryOfTheAddressAreKept) {
    WebGetTask task(at("/ok?channel=beta&n=2"));
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task.resultCode(), 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/ok?channel=beta&n=2");
}

TEST_F(WebGet, TheUpdateCheckAsksTheConfiguredOrigin) {
    // No address is passed in: the URL has to come from the origin that SetUp stored.
    CheckForUpdatesTask task;
    EXPECT_EQ(task.url(), at("/velmora/version/v4/"));
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task.resultCode(), 0);
    EXPECT_EQ(task.body(), "{\"version\":1}");
}

TEST_F(WebGet, ProgressReportsTheTotalOnceThenEveryStep) {
    WebGetTask task(at("/bytes"));
    std::vector<int> maxima, steps;
    QObject::connect(&task, &WebGetTask::progressMaximumChanged, &task, [&](int m) { maxima.push_back(m); });
    QObject::connect(&task, &WebGetTask::progressChanged, &task, [&](int p) { steps.push_back(p); });
    ASSERT_TRUE(runToEnd(task));
    // Delivers progress signals that may still be queued when finished() ended the wait.
    QCoreApplication::processEvents();
    EXPECT_EQ(maxima, std::vector<int>{5000});
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), 5000);
}

TEST_F(WebGet, ACancelInTheMiddleOfTheBodyEndsWith7AndStillFinishes) {
    WebGetTask task(at("/slow"));
    // Cancelled from the GUI thread once the server is sending: a chunked
    // answer reports no progress, yet the cancel stops it.
    QTimer::singleShot(200, &task, [&task] { task.cancel(); });
    // Counted to show that a cancelled task still reports its end, and does so once.
    int finished = 0;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(runToEnd(task, &finished));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(task.resultCode(), WebGetTask::RESULT_CANCELLED);
    EXPECT_TRUE(task.body().isEmpty());
    // The full body would take about 4 s, so ending within 3 s shows that the cancel cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// Answers that are too large or too late fail like a broken transfer (4), with
// no body, within the task's limits; the process goes on.
TEST_F(WebGet, AnswersOverTheCapOrPastTheDeadlineEndWith4) {
    // The outer pointer is shared between the test and the route. The inner one stays null until
    // /huge is requested, when the handler stores the server's counter of bytes sent there.
    auto sent = std::make_shared<std::shared_ptr<const std::atomic<size_t>>>();
    auto& r = server.routes();
    r.Get("/huge", [this, sent](const httplib::Request&, httplib::Response& res) {
        *sent = server.large(res, size_t(100) << 20);
    });
    r.Get("/endless", [this](const httplib::Request&, httplib::Response& res) { server.endless(res); });
    // A byte every 50 ms passes every per-read time-out; only the overall
    // deadline ends it before its last byte, 3 s on.
    r.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
        server.trickle(res, std::chrono::milliseconds(50), 60);
    });
    r.Get("/late", [this](const httplib::Request&, httplib::Response& res) {
        server.slowFirstByte(res, std::chrono::seconds(10), "late");
    });
    // The 700 ms run out before the last byte of /trickle at 60 times 50 ms, or 3 s, and before
    // the first byte of /late at 10 s. Neither answer comes near the 1 MiB cap, so only the
    // deadline can end them.
    const WebLimits shortWait{1 << 20, 700};
    struct Case {
        const char* path;
        WebLimits limits;
    };
    const Case cases[] = {
        {"/huge", kNewsLimits},     // 100 MiB announced: refused before its body
        {"/endless", kNewsLimits},  // no length: read up to the cap
        {"/trickle", shortWait},
        {"/late", shortWait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WebGetTask task(at(c.path), nullptr, c.limits);
        ASSERT_TRUE(runToEnd(task));
        EXPECT_EQ(task.resultCode(), WebGetTask::RESULT_READ);
        EXPECT_TRUE(task.body().isEmpty());
    }
    // Far less than the answer went out: the client left at its cap.
    ASSERT_TRUE(*sent);
    // 16 MiB of the 100 MiB leaves room for data that was already in socket buffers when the
    // client left.
    EXPECT_LT((*sent)->load(), size_t(16) << 20);
}

TEST_F(WebGet, ACancelEndsAWaitForTheFirstByte) {
    server.routes().Get("/late", [this](const httplib::Request&, httplib::Response& res) {
        server.slowFirstByte(res, std::chrono::seconds(10), "late");
    });
    WebGetTask task(at("/late"));
    int finished = 0;
    // Connected by hand and not through runToEnd, because the cancel has to come between the start
    // and the end of the wait.
    QObject::connect(&task, &WebGetTask::finished, &task, [&finished] { ++finished; });
    task.start();
    // Once the server has the request, the task is past its start and is waiting for an answer.
    // Cancelling sooner would test the same as a cancel before the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() > 0; }, 10000));
    task.cancel();
    // Long before the server would answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, 5000));
    EXPECT_EQ(task.resultCode(), WebGetTask::RESULT_CANCELLED);
    EXPECT_TRUE(task.body().isEmpty());
}

TEST_F(WebGet, ACancelBeforeTheRunStands) {
    WebGetTask task(at("/ok"));
    // The start that follows must not reset this. The task still emits finished(), but no request
    // reaches the server.
    task.cancel();
    ASSERT_TRUE(runToEnd(task));
    EXPECT_EQ(task.resultCode(), WebGetTask::RESULT_CANCELLED);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(WebGet, CertificatesThatDoNotCheckOutFail) {
    HttpsTestServer::Options options;
    options.anotherCa = true;
    HttpsTestServer stranger(options);
    stranger.routes().Get("/ok",
                          [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    ASSERT_TRUE(stranger.start());
    // This bundle can be loaded but does not vouch for the stranger's certificate, so the failure
    // is one of verification.
    setCaBundlePath(QString::fromStdString(stranger.caBundlePath()));
    WebGetTask foreign(QUrl(QString::fromStdString(stranger.origin() + "/ok")));
    ASSERT_TRUE(runToEnd(foreign));
    EXPECT_EQ(foreign.resultCode(), WebGetTask::RESULT_SSL_SERVER_VERIFICATION);
    EXPECT_TRUE(foreign.body().isEmpty());

    // Here the server is the fixture's own and only the bundle file is absent, which has to give a
    // different code from a rejected certificate.
    setCaBundlePath(QString::fromStdString(server.tempDir() + "/no-such-bundle.pem"));
    WebGetTask noBundle(at("/ok"));
    ASSERT_TRUE(runToEnd(noBundle));
    EXPECT_EQ(noBundle.resultCode(), WebGetTask::RESULT_SSL_LOADING_CERTS);
}

TEST_F(WebGet, AnUnstartedTaskIsDestroyedAtOnce) {
    // The time limit catches a destructor that waits for a run which was never started.
    const auto start = std::chrono::steady_clock::now();
    { WebGetTask task(at("/ok")); }
    { CheckForUpdatesTask task; }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(server.requestCount(), 0u);
}

// Owners that delete their task as its finished() arrives must not free it
// under the run that is still finishing; looped so the sanitizer run sees the race.
TEST_F(WebGet, TasksDestroyedInTheirFinishedSlot) {
    constexpr int rounds = 40;
    auto deleted = std::make_shared<std::atomic<int>>(0);
    // The context of the connections is an object other than the task, since the slot deletes the
    // task. It also makes the slot run in this thread.
    QObject receiver;
    // All 40 tasks are started without waiting in between, so runs and deletions overlap; half get
    // an answer and half a 404.
    for (int i = 0; i < rounds; ++i) {
        auto* task = new WebGetTask(at(i % 2 ? "/ok" : "/missing"));
        // The count goes up after the delete, so reaching 40 means that every destructor has
        // returned.
        QObject::connect(task, &WebGetTask::finished, &receiver, [task, deleted] {
            delete task;
            ++*deleted;
        });
        task->start();
    }
    EXPECT_TRUE(QTest::qWaitFor([deleted] { return deleted->load() == rounds; }, 60000));
    // Gives pool threads still winding down up to 10 s to end before the fixture and its server go
    // away.
    QThreadPool::globalInstance()->waitForDone(10000);
}

}  // namespace
