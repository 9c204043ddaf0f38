#pragma once
// One upload of queued telemetry: up to 50 events in queue order, packed with
// their wrapped session keys, POSTed to the maker's telemetry endpoint; the sent
// rows are deleted only after a 200.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/core/AsyncTaskManager.h"

struct sqlite3;
struct sqlite3_stmt;

// Where the batches go: the maker's web origin ("https://host:port") and the PEM
// bundle that checks it (empty: the system's trusted certificates).
struct TelemetryEndpoint {
    std::string origin;
    std::string caBundle;
    int connectTimeoutMs = 3000;
    int ioTimeoutMs = 5000;
    // The whole POST, however the server answers (a trickle passes every read time-out).
    int deadlineMs = 20000;
};

class DeadlineWatchdog;

class SubmitEventsTask : public IAsyncTask {
    Q_OBJECT
public:
    SubmitEventsTask(sqlite3* db, sqlite3_stmt* selectBatch, sqlite3_stmt* deleteEvent, sqlite3_stmt* touchKey,
                     int result, bool force, QObject* parent = nullptr);

    void execute() override;

    // Fills the buffer with one batch; the taken row ids go to rowIds (0 after the
    // last). Rows that no batch can carry are listed in unsendable(). Returns the
    // bytes written or a negative SQLite result code.
    int collectEvents(int32_t* rowIds, int rowLimit, unsigned char* buffer, size_t bufferSize);
    const std::vector<int64_t>& unsendable() const { return unsendable_; }

    void setForce(bool force) { force_ = force; }
    bool force() const { return force_; }
    int result() const { return result_; }
    void setEndpoint(const TelemetryEndpoint& endpoint) { endpoint_ = endpoint; }
    // From any thread: the running submission and every later one end by then.
    void finishBy(std::chrono::steady_clock::time_point deadline);

    static const char* userAgent();
    static constexpr const char* kPath = "/velmora/telemetry/v1/";
    static constexpr int kCommitAttempts = 20;

private:
    bool deleteRows(const int64_t* ids, size_t count);
    bool deleteRows(const int32_t* ids, int limit);

    sqlite3* db_;
    sqlite3_stmt* selectBatch_;
    sqlite3_stmt* deleteEvent_;
    sqlite3_stmt* touchKey_;
    int result_;
    bool force_;
    TelemetryEndpoint endpoint_;
    std::vector<int64_t> unsendable_;
    std::mutex deadlineMutex_;
    DeadlineWatchdog* watchdog_ = nullptr;  // while a POST runs
    std::chrono::steady_clock::time_point finishBy_ = std::chrono::steady_clock::time_point::max();
};
