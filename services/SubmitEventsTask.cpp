/*
 * Uploads one batch of queued events and removes them from the database once the server has
 * answered 200. execute packs the rows through collectEvents, drops those that fit no batch, posts
 * the buffer and then hands the sent row ids to deleteRows. The outcome lands in result_: 0 when
 * done or with nothing to send, negative after an SQLite, connection or HTTP failure. finishBy may
 * run on another thread meanwhile, so deadlineMutex_ guards finishBy_ and watchdog_.
 */
#include "services/SubmitEventsTask.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QDateTime>
#include <algorithm>
#include <memory>

#include "services/TelemetryBatch.h"
#include "services/TelemetryEvent.h"
#include "support/core/Platform.h"
#include "support/std/DeadlineWatchdog.h"

namespace {

int64_t nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000; }

}  // namespace

SubmitEventsTask::SubmitEventsTask(sqlite3* db, sqlite3_stmt* selectBatch, sqlite3_stmt* deleteEvent,
                                   sqlite3_stmt* touchKey, int result, bool force, QObject* parent)
    : IAsyncTask(parent),
      db_(db),
      selectBatch_(selectBatch),
      deleteEvent_(deleteEvent),
      touchKey_(touchKey),
      result_(result),
      force_(force) {}

const char* SubmitEventsTask::userAgent() {
    // Static, so the pointer handed out stays valid after the return.
    static const std::string text =
        std::string("VelmoraEditor / ") + kEditorVersionText + " ['Dravik'] " + platformName().toStdString();
    return text.c_str();
}

int SubmitEventsTask::collectEvents(int32_t* rowIds, int rowLimit, unsigned char* buffer, size_t bufferSize) {
    unsendable_.clear();
    // The writer is told no size and may fill up to kBatchBufferSize - 1 bytes, so a smaller
    // buffer is refused here.
    if (bufferSize < kBatchBufferSize) return -SQLITE_MISUSE;
    sqlite3_reset(selectBatch_);
    sqlite3_bind_int(selectBatch_, 1, rowLimit);
    TelemetryBatchWriter writer(buffer);
    int taken = 0;
    int rc = SQLITE_DONE;
    // The limit is tested before the step: a full batch leaves rc at SQLITE_ROW, an exhausted
    // select at SQLITE_DONE, and the check after the loop accepts both.
    while (taken < rowLimit && (rc = sqlite3_step(selectBatch_)) == SQLITE_ROW) {
        const int64_t rowId = sqlite3_column_int64(selectBatch_, 0);
        const void* key = sqlite3_column_blob(selectBatch_, 1);
        const size_t keyLength = size_t(sqlite3_column_bytes(selectBatch_, 1));
        const void* event = sqlite3_column_blob(selectBatch_, 2);
        const size_t eventLength = size_t(sqlite3_column_bytes(selectBatch_, 2));
        switch (writer.add(key, keyLength, event, eventLength)) {
        case TelemetryBatchWriter::Add::Taken:
            rowIds[taken++] = int32_t(rowId);
            break;
        case TelemetryBatchWriter::Add::Unsendable:
            unsendable_.push_back(rowId);
            break;
        // The row stays queued for a later run. The scan goes on, since a shorter event may still
        // fit.
        case TelemetryBatchWriter::Add::Later:
            break;
        }
    }
    // Ends the select's read before the caller deletes rows or waits on the network.
    sqlite3_reset(selectBatch_);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return -rc;
    return int(writer.size());
}

bool SubmitEventsTask::deleteRows(const int64_t* ids, size_t count) {
    if (count == 0) return true;
    // Takes the write lock at once, so a busy database shows here and not halfway through the
    // deletes.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
        ok = sqlite3_bind_int64(deleteEvent_, 1, ids[i]) == SQLITE_OK && sqlite3_step(deleteEvent_) == SQLITE_DONE;
        sqlite3_reset(deleteEvent_);
    }
    if (ok) {
        int rc = SQLITE_BUSY;
        // A COMMIT that meets SQLITE_BUSY leaves the transaction open, so it can simply be tried
        // again.
        for (int attempt = 0; attempt < kCommitAttempts && rc == SQLITE_BUSY; ++attempt)
            rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        ok = rc == SQLITE_OK;
    }
    // Otherwise the connection would stay inside the transaction and the next BEGIN would fail.
    if (!ok) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

bool SubmitEventsTask::deleteRows(const int32_t* ids, int limit) {
    std::vector<int64_t> list;
    // execute zeroes the array first, so the first 0 marks the end: 7, 9, 0 deletes two rows.
    for (int i = 0; i < limit && ids[i] != 0; ++i) list.push_back(ids[i]);
    return deleteRows(list.data(), list.size());
}

void SubmitEventsTask::finishBy(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(deadlineMutex_);
    // The deadline only moves earlier; a later time than the stored one changes nothing.
    finishBy_ = std::min(finishBy_, deadline);
    if (watchdog_ != nullptr) watchdog_->bringForward(finishBy_);
}

void SubmitEventsTask::execute() {
    // Refreshed on every run, sending or not, so this session's key never looks unused.
    sqlite3_bind_int64(touchKey_, 1, nowSeconds());
    sqlite3_step(touchKey_);
    sqlite3_reset(touchKey_);

    result_ = 0;
    if (!force_) return;

    std::vector<unsigned char> buffer(kBatchBufferSize, 0);
    int32_t rowIds[kBatchMaxEvents] = {};
    const int n = collectEvents(rowIds, kBatchMaxEvents, buffer.data(), buffer.size());
    // Rows no batch can ever carry would hold their places in every select for good.
    if (!unsendable_.empty() && !deleteRows(unsendable_.data(), unsendable_.size())) {
        result_ = -SQLITE_BUSY;
        return;
    }
    if (n <= 0 || n >= int(kBatchBufferSize)) {
        result_ = n;
        return;
    }

    // No transaction spans the POST: the writer keeps inserting meanwhile, and the
    // deletes below touch only the rows that went up.
    httplib::Client client(endpoint_.origin);
    if (!client.is_valid()) {
        result_ = -int(httplib::Error::Connection);
        return;
    }
    // A redirect thus comes back as a plain status: a 302 ends below as -302 with the rows kept.
    client.set_follow_location(false);
    client.set_connection_timeout(std::chrono::milliseconds(endpoint_.connectTimeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(endpoint_.ioTimeoutMs));
    client.set_write_timeout(std::chrono::milliseconds(endpoint_.ioTimeoutMs));
    if (!endpoint_.caBundle.empty()) client.set_ca_cert_path(endpoint_.caBundle.c_str());
    client.enable_server_certificate_verification(true);

    const httplib::Headers headers = {{"User-Agent", userAgent()}};
    const unsigned char* body = buffer.data();
    const size_t size = size_t(n);
    // Declared after client, so it is destroyed before the client its callback uses.
    DeadlineWatchdog watchdog(std::chrono::steady_clock::now() + std::chrono::milliseconds(endpoint_.deadlineMs),
                              [&client] { client.stop(); });
    {
        std::lock_guard<std::mutex> lock(deadlineMutex_);
        watchdog_ = &watchdog;
        // Passes on a deadline set before the POST, when finishBy had no watchdog to tell.
        watchdog.bringForward(finishBy_);
    }
    auto response = client.Post(
        kPath, headers, size,
        [body, size](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= size) return false;
            sink.write(reinterpret_cast<const char*>(body + offset), std::min(length, size - offset));
            return true;
        },
        "application/octet-stream");
    {
        std::lock_guard<std::mutex> lock(deadlineMutex_);
        // Cleared under the lock before the watchdog goes out of scope, so finishBy cannot reach a
        // destroyed one.
        watchdog_ = nullptr;
    }

    if (!response) {
        result_ = -int(response.error());
        return;
    }
    if (response->status != 200) {
        result_ = -response->status;
        return;
    }
    // If the delete fails after a 200, the rows are still queued and a later run can send them
    // again.
    result_ = deleteRows(rowIds, kBatchMaxEvents) ? 0 : -SQLITE_BUSY;
}
