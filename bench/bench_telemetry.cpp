// Telemetry against bare SQLite, side by side: logging events until the writer
// is idle against prepared INSERTs of blobs of the same size on a WAL file
// (aim: at most 4x), and building one batch of 50 events against the bare batch
// SELECT copying the rows into one buffer (aim: at most 2x).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <vector>

#include "WireBench.h"
#include "services/BuiltInKeys.h"
#include "services/EditorTelemetry.h"
#include "services/Encryption.h"
#include "services/SubmitEventsTask.h"
#include "services/TelemetryBatch.h"
#include "services/TelemetrySql.h"

namespace {

// Shared by both insert benchmarks, so their items per second compare directly.
constexpr int kEvents = 1000;

// Logged by one benchmark and measured by encryptedRecordSize() for the others, so all of them
// work on rows of the same size.
TelemetryEvent sampleEvent() {
    TelemetryEvent event("connect");
    event["sn"] = hashSerial(QStringLiteral("VLM-0001-ABCD"));
    event["r"] = 0;
    event["m"] = 2;
    event["p"] = 0;
    event["hw"] = QStringLiteral("2.0");
    event["sw"] = QStringLiteral("1.16.0");
    return event;
}

// Encodes and encrypts the sample in place, then takes its length. Measuring the real output keeps
// the bare blobs in step when the event fields or the encryption change.
int encryptedRecordSize() {
    Encryption encryption(reinterpret_cast<const char*>(kTelemetryPublicKey), int(sizeof kTelemetryPublicKey));
    QByteArray record = encodeEventRecord(sampleEvent());
    encryption.encrypt(record);
    return record.size();
}

// Creates both tables before returning, because the callers prepare statements against them
// straight away. The caller owns the handle and closes it.
sqlite3* openWal(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, telemetry_sql::kCreateTelemetry, nullptr, nullptr, nullptr);
    sqlite3_exec(db, telemetry_sql::kCreateKeys, nullptr, nullptr, nullptr);
    return db;
}

// Opening the database stays outside the timed loop. Wall time is used because work done on
// another thread would not show in this thread's CPU time.
void BM_LogEventsUntilWriterIdle(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("EditorTelemetry.db")).toUtf8();
    EditorTelemetry telemetry;
    if (!telemetry.init(false, path.constData(), QUuid::createUuid(), QUuid::createUuid())) {
        state.SkipWithError("telemetry did not open");
        return;
    }
    const TelemetryEvent prototype = sampleEvent();
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            // A fresh copy per event keeps the prototype unchanged whatever logEvent() does with
            // its argument; the copy is part of the measured time.
            TelemetryEvent event = prototype;
            telemetry.logEvent(event);
        }
        // Inside the timed loop, so an iteration ends when its events are written and not merely
        // queued.
        telemetry.flushWrites();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_LogEventsUntilWriterIdle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareInsertsOfSameSizedBlobs(benchmark::State& state) {
    QTemporaryDir dir;
    sqlite3* db = openWal(dir.filePath(QStringLiteral("bare.db")));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, telemetry_sql::kInsertEvent, -1, &insert, nullptr);
    // Bound with SQLITE_STATIC, so SQLite keeps only the pointer: the vector must outlive every
    // step of the statement. Its content does not matter, only its length.
    const std::vector<char> blob(size_t(encryptedRecordSize()), 'x');
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            sqlite3_bind_int64(insert, 1, 1);
            sqlite3_bind_blob(insert, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
            // No transaction is opened around the loop, so each step commits on its own.
            sqlite3_step(insert);
            // A stepped statement must be reset before its parameters can be bound again in the
            // next pass.
            sqlite3_reset(insert);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_BareInsertsOfSameSizedBlobs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A queue file with one key and 50 encrypted-sized events.
struct BatchFile {
    // Inserts the key first, then exactly as many events as one batch may hold. The statement
    // pointer is reused, so the key statement is finalized before the event statement is prepared.
    BatchFile() {
        db = openWal(dir.filePath(QStringLiteral("batch.db")));
        const std::vector<char> key(256, 'k');
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, telemetry_sql::kInsertKey, -1, &s, nullptr);
        sqlite3_bind_blob(s, 1, key.data(), int(key.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, 0);
        sqlite3_step(s);
        sqlite3_finalize(s);
        const std::vector<char> blob(size_t(encryptedRecordSize()), 'e');
        sqlite3_prepare_v2(db, telemetry_sql::kInsertEvent, -1, &s, nullptr);
        for (int i = 0; i < kBatchMaxEvents; ++i) {
            sqlite3_bind_int64(s, 1, 1);
            sqlite3_bind_blob(s, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    // The destructor body runs before the members are destroyed, so the database is closed before
    // dir removes the folder beneath it.
    ~BatchFile() { sqlite3_close_v2(db); }
    QTemporaryDir dir;
    sqlite3* db = nullptr;
};

void BM_CollectEvents(benchmark::State& state) {
    BatchFile file;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(file.db, telemetry_sql::kSelectBatch, -1, &select, nullptr);
    SubmitEventsTask task(file.db, select, nullptr, nullptr, -1, false);
    // The task lives on the stack, so it must not be deleted through the pool's automatic
    // deletion.
    task.setDeleteWhenFinished(false);
    // Allocated once outside the loop, so the allocation is not counted; the bare benchmark does
    // the same.
    std::vector<unsigned char> buffer(kBatchBufferSize);
    int32_t rowIds[kBatchMaxEvents];
    for (auto _ : state) {
        const int n = task.collectEvents(rowIds, kBatchMaxEvents, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(select);
}
BENCHMARK(BM_CollectEvents)->Unit(benchmark::kMicrosecond);

// The lower bound for BM_CollectEvents: same file contents, query and buffer size, but nothing
// beyond stepping and copying.
void BM_BareSelectIntoOneBuffer(benchmark::State& state) {
    BatchFile file;
    sqlite3_stmt* select = nullptr;
    // The batch's own query, so the difference is the builder's work.
    sqlite3_prepare_v2(file.db, telemetry_sql::kSelectBatch, -1, &select, nullptr);
    std::vector<unsigned char> buffer(kBatchBufferSize);
    for (auto _ : state) {
        size_t at = 0;
        sqlite3_bind_int(select, 1, kBatchMaxEvents);
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Column 0 is skipped; columns 1 and 2 are packed one after the other. They are copied
            // at once because the column pointers do not survive the next step.
            for (int column = 1; column <= 2; ++column) {
                const int n = sqlite3_column_bytes(select, column);
                memcpy(buffer.data() + at, sqlite3_column_blob(select, column), size_t(n));
                at += size_t(n);
            }
        }
        // Rewinds the query, so the next iteration reads the same rows from the start.
        sqlite3_reset(select);
        benchmark::DoNotOptimize(at);
    }
    sqlite3_finalize(select);
}
BENCHMARK(BM_BareSelectIntoOneBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

VELMORA_BENCHMARK_MAIN_WITH_QT()
