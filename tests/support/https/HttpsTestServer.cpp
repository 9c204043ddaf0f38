/*
 * Runs an HTTPS server on a thread of its own, so tests can drive a client against real TLS
 * connections. The constructor issues the certificate and writes the CA bundle to a temporary
 * folder; start() binds the port and serves; stop(), which the destructor also calls, ends the
 * thread. Requests are recorded and shown to the test's interceptor before routing, with one mutex
 * guarding both the record and the interceptor. The helpers at the end produce slow, endless,
 * large or broken responses, and those that wait or stream watch a shared flag that stop() raises.
 */
#include "tests/support/https/HttpsTestServer.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <openssl/ssl.h>
#include <sys/socket.h>

namespace {

// mkdtemp() creates the folder and writes its final name over the X's in place, so pattern holds
// the real path on return.
std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-https-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("test server: no temporary folder");
    return pattern;
}

// Every process that serves (the sample server, the tests) does as the editor
// does: a peer that hung up fails the write (EPIPE) instead of ending the
// process, as a client's deadline or a server that stops may close a socket
// the other side still writes to.
void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace

HttpsTestServer::HttpsTestServer() : HttpsTestServer(Options()) {}

// The comma expression ignores SIGPIPE while options_ is being initialised, before the server
// exists and anything can write to a socket.
HttpsTestServer::HttpsTestServer(const Options& options)
    : options_((ignoreBrokenPipes(), options)),
      ca_(std::make_unique<TestCertificateAuthority>()),
      stopping_(std::make_shared<std::atomic<bool>>(false)) {
    TestLeafCertificate leaf;
    // The bundle written below is ca_'s in either case. With anotherCa the certificate comes from
    // an authority outside that bundle, so a client that trusts only the bundle has to refuse the
    // connection.
    if (options_.anotherCa) {
        otherCa_ = std::make_unique<TestCertificateAuthority>("Velmora Other CA");
        leaf = otherCa_->issue(options_.certificateHosts);
    } else {
        leaf = ca_->issue(options_.certificateHosts);
    }
    // The SSL server takes its own references to the certificate and key.
    server_ = std::make_unique<httplib::SSLServer>(leaf.certificate.get(), leaf.key.get());
    if (!server_->is_valid()) throw std::runtime_error("test server: TLS set-up failed");
    // In seconds: an idle kept-alive connection soon gives its worker thread back.
    server_->set_keep_alive_timeout(1);
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        SeenRequest seen{req.method, req.target, req.headers};
        Interceptor interceptor;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(std::move(seen));
            // Copied under the lock but called after it is released. An interceptor may hold a
            // request for long, or call requests() itself, without blocking other requests or
            // locking the mutex twice.
            interceptor = interceptor_;
        }
        return interceptor && interceptor(req, res) ? httplib::Server::HandlerResponse::Handled
                                                    : httplib::Server::HandlerResponse::Unhandled;
    });
    tempDir_ = makeTempDir();
    caBundlePath_ = tempDir_ + "/ca-bundle.pem";
    if (!ca_->writePem(caBundlePath_)) throw std::runtime_error("test server: CA bundle not written");
}

HttpsTestServer::~HttpsTestServer() {
    stop();
    // Errors are swallowed, as a destructor must not throw over a leftover folder.
    std::error_code ignored;
    std::filesystem::remove_all(tempDir_, ignored);
}

bool HttpsTestServer::start() {
    if (isRunning()) return true;
    // Binding happens on the caller's thread, so a port in use is reported as false before any
    // thread starts. Without a fixed port the system picks a free one, and origin() then names it.
    if (options_.port > 0) {
        if (!server_->bind_to_port(options_.host, options_.port)) return false;
        port_ = options_.port;
    } else {
        port_ = server_->bind_to_any_port(options_.host);
        if (port_ <= 0) return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The server ignores stop() until its loop runs: wait for it, so a server
    // stopped at once does not keep serving.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return server_->is_running();
}

void HttpsTestServer::stop() {
    if (!thread_.joinable()) return;
    // Raised before the join: a handler in the middle of a slow or endless response gives up when
    // it sees the flag, where the join would otherwise wait for it.
    stopping_->store(true);
    server_->stop();
    thread_.join();
}

std::string HttpsTestServer::origin() const { return "https://" + options_.host + ":" + std::to_string(port_); }

// Returns a copy, as server threads may add requests while the test looks at the result.
std::vector<HttpsTestServer::SeenRequest> HttpsTestServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t HttpsTestServer::requestCount(const std::string& targetPrefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const SeenRequest& r : requests_) {
        // A plain text prefix: "/api" counts "/api/list" and also "/apix". A target shorter than
        // the prefix does not match, and an empty prefix counts every request.
        if (r.target.compare(0, targetPrefix.size(), targetPrefix) == 0) ++n;
    }
    return n;
}

void HttpsTestServer::setInterceptor(Interceptor interceptor) {
    std::lock_guard<std::mutex> lock(mutex_);
    interceptor_ = std::move(interceptor);
}

void HttpsTestServer::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// Sends the body one byte per interval: 5 bytes at 200 ms take about a second. The provider runs
// after this method has returned, so it captures copies and shares the flag instead of using this
// object.
void HttpsTestServer::trickle(httplib::Response& res, std::chrono::milliseconds interval, size_t bytes,
                              const std::string& contentType) {
    auto stopping = stopping_;
    res.set_chunked_content_provider(contentType, [stopping, interval, bytes](size_t offset, httplib::DataSink& sink) {
        if (offset >= bytes) {
            sink.done();
            return true;
        }
        // Sleep in short slices so a stopping server is not held up.
        const auto until = std::chrono::steady_clock::now() + interval;
        while (std::chrono::steady_clock::now() < until) {
            // Returning false breaks the response off, so the client sees an incomplete body
            // rather than a normal end.
            if (stopping->load() || !sink.is_writable()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return sink.write("x", 1);
    });
}

// Streams the start of a JSON array, "[1,1,1,...", that never closes, for clients that must limit
// what they accept. It ends only when the server stops or the connection fails.
void HttpsTestServer::endless(httplib::Response& res, const std::string& contentType) {
    auto stopping = stopping_;
    res.set_chunked_content_provider(contentType, [stopping](size_t offset, httplib::DataSink& sink) {
        if (stopping->load() || !sink.is_writable()) return false;
        // Built once and shared by all responses. Each piece adds 2 characters, so it comes to
        // exactly 65536.
        static const std::string chunk = [] {
            std::string s;
            while (s.size() < 65536) s += "1,";
            return s;
        }();
        // The offset is 0 only until the first write, so the bracket goes out once.
        if (offset == 0) return sink.write("[", 1);
        return sink.write(chunk.data(), chunk.size());
    });
}

void HttpsTestServer::slowFirstByte(httplib::Response& res, std::chrono::milliseconds delay, const std::string& body,
                                    const std::string& contentType) {
    const auto until = std::chrono::steady_clock::now() + delay;
    // Blocks the handler itself, so not even the status line is sent during the delay. A stopping
    // server cuts the wait short.
    while (std::chrono::steady_clock::now() < until && !stopping_->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    res.set_content(body, contentType);
}

// The returned counter shows how much of the body the server has written so far, which lets a test
// see whether a client that gave up really stopped the transfer. It is shared with the provider,
// so it stays valid after the response ends.
std::shared_ptr<const std::atomic<size_t>> HttpsTestServer::large(httplib::Response& res, size_t bytes,
                                                                  const std::string& contentType) {
    auto stopping = stopping_;
    auto sent = std::make_shared<std::atomic<size_t>>(0);
    res.set_content_provider(bytes, contentType,
                             [stopping, sent, bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (stopping->load() || !sink.is_writable()) return false;
                                 static const std::string chunk(65536, 'x');
                                 // Keeps the last piece within the announced length: for 100000
                                 // bytes it sends 65536, then 34464.
                                 const size_t n = std::min(chunk.size(), bytes - offset);
                                 if (!sink.write(chunk.data(), n)) return false;
                                 *sent += n;
                                 return true;
                             });
    return sent;
}

// Writes straight to the TLS connection, past the library, because the headers themselves are to
// be slow. The X-Trickle value grows by one byte per interval and the blank line that ends the
// headers is never sent, so the client keeps waiting for a complete response.
void HttpsTestServer::trickleHeaders(const httplib::Request& req, httplib::Response& res,
                                     std::chrono::milliseconds interval, size_t bytes) {
    // The connection is this handler's thread's until it returns.
    SSL* ssl = const_cast<SSL*>(req.ssl);
    const std::string start = "HTTP/1.1 200 OK\r\nX-Trickle: ";
    bool open = ssl && SSL_write(ssl, start.data(), int(start.size())) > 0;
    for (size_t sent = 0; open && sent < bytes; ++sent) {
        // Sleep in short slices so a stopping server is not held up.
        const auto until = std::chrono::steady_clock::now() + interval;
        while (open && std::chrono::steady_clock::now() < until) {
            open = !stopping_->load();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A failed write means the client has gone, and ends the loop.
        open = open && SSL_write(ssl, "x", 1) > 0;
    }
    // What the server would answer now must not reach a client still there.
    hangUp(req, res);
}

void HttpsTestServer::hangUp(const httplib::Request& req, httplib::Response& res) {
    // Closed with a zero linger, the socket sends a reset instead of a FIN.
    const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
    if (fd >= 0) {
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    // Announces one byte of body and then refuses to supply it, so the response cannot be
    // completed and the connection is given up instead of being kept for another request.
    res.set_content_provider(1, "application/octet-stream", [](size_t, size_t, httplib::DataSink&) { return false; });
}
