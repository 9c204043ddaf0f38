/*
 * Drives EditorTelemetry end to end and lets a test look at both sides of an upload. An upload
 * travels from submitNow over HTTPS to the collector's handler, which parses and stores the body,
 * and records() later turns the stored groups back into JSON. Client and collector share the one
 * key pair of telemetryServerKey(), so what testEncryption() wraps can be unwrapped here. The
 * handler runs on the server's side while the test asks questions, which is why the collector's
 * state sits behind one mutex. QueueFile looks at the queue database directly, without going
 * through the service.
 */
#pragma once
// The telemetry service against a loopback HTTPS collector that unwraps the
// session keys with a throw-away private key and decrypts every record.

#include <sqlite3.h>
#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestCrypto.h"
#include "services/EditorTelemetry.h"
#include "services/Encryption.h"
#include "services/TelemetryBatch.h"
#include "tests/support/https/HttpsTestServer.h"

// QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so all of
// these are static. An application made elsewhere is left alone, because Qt allows only one at a
// time.
inline void ensureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "services_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// Generated at the first call and then kept, so the public half given to the client and the
// private half used in records() belong together.
inline const TestRsaKey& telemetryServerKey() {
    static const TestRsaKey key;
    return key;
}

// The caller owns the returned object. The DER bytes belong to the static key and outlive it.
inline IEncryptionAPI* testEncryption() {
    const std::string& der = telemetryServerKey().publicDer();
    return new Encryption(der.data(), int(der.size()));
}

using testsupport::waitFor;

// The maker's telemetry endpoint as the tests need it.
class TelemetryCollector {
public:
    // A body that fails to parse is stored and answered like a good one, so a test has to look at
    // wellFormed itself.
    struct Batch {
        std::vector<TelemetryBatchGroup> groups;
        std::string userAgent;
        std::string contentType;
        bool wellFormed = false;
    };

    TelemetryCollector() {
        server.routes().Post(SubmitEventsTask::kPath, [this](const httplib::Request& req, httplib::Response& res) {
            Batch batch;
            batch.wellFormed = parseTelemetryBatch(reinterpret_cast<const unsigned char*>(req.body.data()),
                                                   req.body.size(), batch.groups);
            batch.userAgent = req.get_header_value("User-Agent");
            batch.contentType = req.get_header_value("Content-Type");
            std::unique_lock<std::mutex> lock(mutex_);
            batches_.push_back(batch);
            // Counted before the wait below, so a test can see through arrived() that a request is
            // in while its answer is still held back.
            ++arrived_;
            changed_.notify_all();
            // Waiting gives up the mutex, so setStatus(), arrived() and batches() keep working
            // during a hold.
            changed_.wait(lock, [this] { return !holding_; });
            // Read after the wait: a status set while the request is held is the one it gets.
            const int status = status_;
            // A redirect needs a target. This one lies outside the submit path, so a client that
            // followed it would not add a batch here.
            if (status >= 300 && status < 400) res.set_header("Location", "/elsewhere/");
            res.status = status;
        });
        server.start();
    }
    // A handler parked by hold() has nothing else to wake it.
    ~TelemetryCollector() { release(); }

    TelemetryEndpoint endpoint() const {
        TelemetryEndpoint e;
        e.origin = server.origin();
        e.caBundle = server.caBundlePath();
        return e;
    }

    void setStatus(int status) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    int arrived() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }
    std::vector<Batch> batches() {
        std::lock_guard<std::mutex> lock(mutex_);
        return batches_;
    }

    // Every event of every batch, decrypted, in upload order.
    std::vector<QJsonObject> records() {
        // Works on the copy that batches() returns, so the mutex is free while decrypting.
        std::vector<QJsonObject> out;
        for (const Batch& batch : batches())
            for (const auto& group : batch.groups) {
                const std::string key = telemetryServerKey().unwrap(group.key);
                for (const auto& event : group.events) {
                    std::string plain;
                    if (key.empty() || !decryptRecord(key, event, plain)) {
                        // A placeholder with the blob's size keeps the count and order of events
                        // intact and makes a failed decryption visible in comparisons.
                        out.push_back(QJsonObject{{"undecryptable", int(event.size())}});
                        continue;
                    }
                    out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(plain)).object());
                }
            }
        return out;
    }

    HttpsTestServer server;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Batch> batches_;
    int arrived_ = 0;
    int status_ = 200;
    bool holding_ = false;
};

// A second, plain connection to the queue file.
class QueueFile {
public:
    // Without the CREATE flag a wrong path fails instead of leaving a new empty database behind.
    explicit QueueFile(const std::string& path) { sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr); }
    ~QueueFile() { sqlite3_close_v2(db_); }
    int64_t scalar(const char* sql) {
        sqlite3_stmt* s = nullptr;
        // Stays -1 when the statement fails or gives no row, which a count(*) cannot return.
        int64_t value = -1;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return value;
    }
    std::string text(const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return value;
    }
    bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The statement needs two placeholders, the integer first and the blob second. The first
    // failing step ends the chain, and finalize runs either way.
    bool insertBlob(const char* sql, int64_t a, const std::string& blob) {
        sqlite3_stmt* s = nullptr;
        bool ok = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK &&
                  sqlite3_bind_int64(s, 1, a) == SQLITE_OK &&
                  sqlite3_bind_blob(s, 2, blob.data(), int(blob.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                  sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return ok;
    }
    int64_t events() { return scalar("SELECT count(*) FROM telemetry"); }

private:
    sqlite3* db_ = nullptr;
};

// Runs one submission now and waits until its completion was handled.
inline bool submitNow(EditorTelemetry& telemetry) {
    telemetry.flushWrites();
    // A running timer is the sign of completion below, so one still running from before would end
    // the wait too early.
    telemetry.submitTimer().stop();
    telemetry.triggerSending();
    return waitFor([&] { return telemetry.submitTimer().isActive(); });
}
