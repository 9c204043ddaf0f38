#pragma once
// The one loopback HTTPS server of the tests and tools: cpp-httplib's SSL server
// on 127.0.0.1, its certificate signed by a throw-away CA made at construction.
// Clients trust the server through caBundlePath(), a PEM file of that CA in a
// private temporary folder removed with the server.
//
//   HttpsTestServer server;
//   server.routes().Get("/api/thing", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("[]", "application/json");
//   });
//   ASSERT_TRUE(server.start());
//   client(server.origin(), server.caBundlePath());   // "https://127.0.0.1:<port>"
//
// Routes are added before start(). Handlers run on the server's worker threads.
// Hostile answers for clients to survive: trickle() and endless() stream a body
// that never ends in time, trickleHeaders() the header lines before it,
// slowFirstByte() holds the answer back, large()
// sends more than a client should take, hangUp() drops the connection
// mid-request; wrongHost and anotherCa options make a certificate the client
// must refuse. A client that hangs up mid-answer makes the server's writes
// fail (EPIPE), never the process end.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/https/TestCertificates.h"

class HttpsTestServer {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;  // 0: any free port
        // Names the leaf certificate is made for.
        std::vector<std::string> certificateHosts = {"127.0.0.1", "localhost"};
        // Sign the leaf with a second CA that caBundlePath() does not hold.
        bool anotherCa = false;
    };

    // What a handler saw, in arrival order.
    struct SeenRequest {
        std::string method;
        std::string target;  // path and query as sent
        httplib::Headers headers;
    };

    HttpsTestServer();
    explicit HttpsTestServer(const Options& options);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // The routes; add them before start(). Do not replace the pre-routing
    // handler: it records the requests.
    httplib::Server& routes() { return *server_; }

    // Binds and serves on a thread of its own; false when binding failed.
    bool start();
    void stop();
    bool isRunning() const { return thread_.joinable(); }

    int port() const { return port_; }
    // "https://<host>:<port>", no trailing slash.
    std::string origin() const;
    const TestCertificateAuthority& ca() const { return *ca_; }
    // PEM of the CA clients should trust (never the other CA of anotherCa).
    const std::string& caBundlePath() const { return caBundlePath_; }
    // A private folder removed with the server, for files a test writes.
    const std::string& tempDir() const { return tempDir_; }

    // Answers requests before the routes do, e.g. a hostile answer on top of
    // a sample service; returns true when it answered. Settable at any time;
    // an empty function removes it.
    using Interceptor = std::function<bool(const httplib::Request&, httplib::Response&)>;
    void setInterceptor(Interceptor interceptor);

    std::vector<SeenRequest> requests() const;
    // Requests whose target begins with the prefix (all for an empty prefix).
    size_t requestCount(const std::string& targetPrefix = std::string()) const;
    void clearRequests();

    // Streams `bytes` bytes of 'x', one every `interval`; stops when the
    // client leaves or the server stops. The type must be one the server does
    // not compress: a client that takes gzip would get a compressible type
    // (JSON, text) through a compressor that holds the bytes back, so it
    // would see silence instead of the trickle.
    void trickle(httplib::Response& res, std::chrono::milliseconds interval, size_t bytes,
                 const std::string& contentType = "application/octet-stream");
    // Streams 64 KiB chunks of a JSON array that never closes, until the client
    // leaves or the server stops.
    void endless(httplib::Response& res, const std::string& contentType = "application/json");
    // Holds the whole answer, status line included, back for `delay` (on the
    // handler's thread; cut short when the server stops), then answers `body`.
    void slowFirstByte(httplib::Response& res, std::chrono::milliseconds delay, const std::string& body,
                       const std::string& contentType = "application/json");
    // Streams `bytes` bytes of 'x' (announced) in 64 KiB chunks as fast as the
    // client takes them; the count handed to the connection so far comes back.
    std::shared_ptr<const std::atomic<size_t>> large(httplib::Response& res, size_t bytes,
                                                     const std::string& contentType = "application/octet-stream");
    // Writes a status line, then a header one byte every `interval` (on the
    // handler's thread), `bytes` bytes in all, straight to the connection; then
    // drops it as hangUp() does. Stops early when the client leaves or the
    // server stops. No body callback of a client sees these bytes: only a
    // deadline over the whole request ends them.
    void trickleHeaders(const httplib::Request& req, httplib::Response& res, std::chrono::milliseconds interval,
                        size_t bytes);
    // Answers the status line and headers of a body it never sends, then drops
    // the connection with a reset, as a server that dies mid-request: the
    // client's next write on it fails (EPIPE).
    void hangUp(const httplib::Request& req, httplib::Response& res);

private:
    Options options_;
    std::unique_ptr<TestCertificateAuthority> ca_;
    std::unique_ptr<TestCertificateAuthority> otherCa_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::string tempDir_;
    std::string caBundlePath_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> requests_;
    Interceptor interceptor_;
};
