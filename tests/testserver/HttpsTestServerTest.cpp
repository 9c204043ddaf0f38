// The loopback HTTPS fixture: a client that trusts its CA bundle gets through,
// every other certificate situation is refused, requests are recorded, and a
// server stops promptly even while it trickles an answer.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/https/HttpsTestServer.h"

namespace {

void addHello(HttpsTestServer& server) {
    server.routes().Get("/hello",
                        [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
}

// Returns a result that tests false when no answer came, a refused certificate included. An empty
// caPath sets no bundle, so the client is left with its default roots. The host is both the
// address to connect to and the name the certificate is checked against.
httplib::Result get(const HttpsTestServer& server, const std::string& caPath, const std::string& path,
                    const std::string& host = "127.0.0.1") {
    httplib::SSLClient client(host, server.port());
    client.enable_server_certificate_verification(true);
    if (!caPath.empty()) client.set_ca_cert_path(caPath);
    client.set_read_timeout(5, 0);
    return client.Get(path.c_str());
}

}  // namespace

TEST(HttpsTestServer, TrustedThroughItsBundleAndRecordsRequests) {
    // The routes go in before start(), and the port is read only after it.
    HttpsTestServer server;
    addHello(server);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.origin(), "https://127.0.0.1:" + std::to_string(server.port()));

    auto res = get(server, server.caBundlePath(), "/hello?x=1");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hi");
    // By name as well as by address.
    EXPECT_TRUE(get(server, server.caBundlePath(), "/hello", "localhost"));

    // This has to be an ASSERT, since front() below needs a recorded request. The recorded target
    // keeps its query, so "/hello?" counts the first request and not the plain "/hello" asked by
    // name.
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requestCount("/hello?"), 1u);
    EXPECT_EQ(server.requests().front().target, "/hello?x=1");
    EXPECT_EQ(server.requests().front().method, "GET");
}

// Each case starts its own server, so the count of zero belongs to that case alone. It shows that
// the client gave up during the handshake, before any request was sent.
TEST(HttpsTestServer, RefusesEveryOtherTrust) {
    struct Case {
        const char* name;
        HttpsTestServer::Options options;
        bool useBundle;
    };
    HttpsTestServer::Options anotherCa;
    anotherCa.anotherCa = true;
    HttpsTestServer::Options wrongHost;
    // The bundle still matches this leaf's CA. Only the name is wrong, because get() connects to
    // 127.0.0.1.
    wrongHost.certificateHosts = {"patches.invalid"};
    const Case cases[] = {
        {"leaf signed by another CA", anotherCa, true},
        {"leaf made for another host", wrongHost, true},
        {"system roots only", HttpsTestServer::Options(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsTestServer server(c.options);
        addHello(server);
        ASSERT_TRUE(server.start());
        auto res = get(server, c.useBundle ? server.caBundlePath() : std::string(), "/hello");
        EXPECT_FALSE(res);
        EXPECT_EQ(server.requestCount(), 0u);
    }
}

// Left alone, the answer would take 1000 steps of 200 ms, about 200 seconds, so ending within 3
// seconds proves that stop() cuts it short.
TEST(HttpsTestServer, StopsPromptlyWhileTrickling) {
    HttpsTestServer server;
    server.routes().Get("/slow", [&server](const httplib::Request&, httplib::Response& res) {
        server.trickle(res, std::chrono::milliseconds(200), 1000);
    });
    ASSERT_TRUE(server.start());
    // Get() blocks until the answer ends, so it needs a thread of its own. Its result is ignored
    // because the answer is cut off.
    std::thread client([&server] {
        httplib::SSLClient c("127.0.0.1", server.port());
        c.set_ca_cert_path(server.caBundlePath());
        c.enable_server_certificate_verification(true);
        c.Get("/slow");
    });
    while (server.requestCount("/slow") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The clock starts once the request has been recorded, so stop() meets a busy server. The join
    // is timed too, as the client must also come free.
    const auto t0 = std::chrono::steady_clock::now();
    server.stop();
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

// A client that takes compressed answers gets the trickle byte by byte as it
// is sent, not held back by the server's compressor until its end.
TEST(HttpsTestServer, ATrickleReachesAClientThatTakesGzip) {
    HttpsTestServer server;
    server.routes().Get("/slow", [&server](const httplib::Request&, httplib::Response& res) {
        server.trickle(res, std::chrono::milliseconds(20), 10);
    });
    ASSERT_TRUE(server.start());
    httplib::SSLClient c("127.0.0.1", server.port());
    c.set_ca_cert_path(server.caBundlePath());
    c.enable_server_certificate_verification(true);
    // Offering gzip is what could bring in the compressor; without this header the test would
    // prove nothing.
    c.set_default_headers({{"Accept-Encoding", "gzip, deflate"}});
    c.set_decompress(true);
    std::string body;
    int pieces = 0;
    auto res = c.Get("/slow", [&](const char* data, size_t n) {
        body.append(data, n);
        ++pieces;
        return true;
    });
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(body, std::string(10, 'x'));
    // Ten bytes are sent 20 ms apart, but one read may pick up several of them, so half that
    // number of pieces is enough.
    EXPECT_GE(pieces, 5) << "the bytes came in one lump at the end";
}

// Stopping at once races with the server's own startup. Twenty rounds give that race more chances
// to show.
TEST(HttpsTestServer, StoppedRightAfterStartDoesNotHang) {
    for (int i = 0; i < 20; ++i) {
        HttpsTestServer server;
        ASSERT_TRUE(server.start());
        server.stop();
        EXPECT_FALSE(server.isRunning());
    }
}
