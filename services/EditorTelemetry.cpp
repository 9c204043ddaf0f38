/*
 * Queues telemetry events in a SQLite file and uploads them from there. logEvent() stamps an event
 * and wraps it in a WriteEvent, which encrypts and inserts it through writer_; the one
 * SubmitEventsTask gets its statements on sender_, and main_ serves schema and cleanup. When an
 * upload ends, sendingFinished() arms the timer, whose timeout calls triggerSending() for the next
 * one. init() has to succeed before events are accepted, and the destructor drains the writer
 * before its last upload.
 */
#include "services/EditorTelemetry.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <chrono>

#include "services/BuiltInKeys.h"
#include "services/Encryption.h"
#include "services/TelemetrySql.h"

using namespace telemetry_sql;

namespace {

int64_t nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000; }

bool prepare(sqlite3* db, const char* sql, sqlite3_stmt** statement) {
    return sqlite3_prepare_v2(db, sql, int(strlen(sql)) + 1, statement, nullptr) == SQLITE_OK;
}

void finalize(sqlite3_stmt*& statement) {
    sqlite3_finalize(statement);
    statement = nullptr;
}

void closeDb(sqlite3*& db) {
    sqlite3_close_v2(db);
    db = nullptr;
}

// One event on its way into the queue file, written on a pool thread.
class WriteEvent : public IAsyncTask {
public:
    WriteEvent(sqlite3_stmt* insert, qint64 keyId, IEncryptionAPI* encryption, TelemetryEvent event)
        : insert_(insert), keyId_(keyId), encryption_(encryption), event_(std::move(event)) {
        setDeleteWhenFinished(true);
    }

    // The insert statement and the encryption object are shared between these tasks, so two of
    // them must not run at once. A record that cannot be encrypted is dropped rather than stored
    // in the clear.
    void execute() override {
        QByteArray record = encodeEventRecord(event_);
        if (!encryption_->encrypt(record)) return;
        sqlite3_bind_int64(insert_, 1, keyId_);
        // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds because record
        // outlives the step, and clearing the bindings drops the pointer before record is
        // destroyed.
        sqlite3_bind_blob(insert_, 2, record.constData(), record.size(), SQLITE_STATIC);
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
        sqlite3_clear_bindings(insert_);
    }

private:
    sqlite3_stmt* insert_;
    qint64 keyId_;
    IEncryptionAPI* encryption_;
    TelemetryEvent event_;
};

}  // namespace

EditorTelemetry::EditorTelemetry(QObject* owner, IEncryptionAPI* encryption)
    : QObject(nullptr),
      encryption_(encryption != nullptr ? encryption
                                        : new Encryption(reinterpret_cast<const char*>(telemetryPublicKey().data),
                                                         telemetryPublicKey().length)),
      timer_(this),
      writerQueue_(new AsyncTaskManager(this)),
      senderQueue_(new AsyncTaskManager(this)) {
    (void)owner;
    timer_.setSingleShot(true);
}

void EditorTelemetry::setEndpoint(const TelemetryEndpoint& endpoint) {
    endpoint_ = endpoint;
    if (task_ != nullptr) task_->setEndpoint(endpoint);
}

bool EditorTelemetry::init(bool enabled, const char* databasePath, const QUuid& installId, const QUuid& sessionId) {
    // A second call on an open service is refused; a failed one ends in closeAll(), which nulls
    // main_, so init() can be tried again.
    if (main_ != nullptr) return false;
    enabled_ = enabled;
    installId_ = installId;
    sessionId_ = sessionId;
    // main_ opens first because only it may create the file. The write-ahead mode lets the sender
    // read while the writer commits, and the timeout makes a connection wait up to 5000 ms for a
    // lock.
    bool ok = sqlite3_open_v2(databasePath, &main_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                              nullptr) == SQLITE_OK &&
              sqlite3_busy_timeout(main_, 5000) == SQLITE_OK &&
              sqlite3_exec(main_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok &&
         sqlite3_open_v2(databasePath, &writer_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK &&
         sqlite3_busy_timeout(writer_, 5000) == SQLITE_OK;
    ok = ok &&
         sqlite3_open_v2(databasePath, &sender_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK &&
         sqlite3_busy_timeout(sender_, 5000) == SQLITE_OK;
    if (!ok) {
        closeAll();
        return false;
    }
    // When started disabled, whatever earlier runs left in the queue is dropped before
    // createSchema() runs its create statements.
    if (!enabled_) {
        sqlite3_exec(main_, "DROP TABLE IF EXISTS keys", nullptr, nullptr, nullptr);
        sqlite3_exec(main_, "DROP TABLE IF EXISTS telemetry", nullptr, nullptr, nullptr);
    }
    return createSchema();
}

bool EditorTelemetry::createSchema() {
    sqlite3_stmt* insertKey = nullptr;
    auto fail = [&] {
        finalize(insertKey);
        closeAll();
        return false;
    };
    if (sqlite3_exec(main_, kCreateTelemetry, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(main_, kCreateKeys, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    // The tables must exist by now, since preparing resolves their names. The key insert is
    // prepared on writer_ because sqlite3_last_insert_rowid() reports per connection.
    if (!prepare(writer_, kInsertEvent, &insertEvent_) || !prepare(writer_, kInsertKey, &insertKey) ||
        !prepare(sender_, kSelectBatch, &selectBatch_) || !prepare(sender_, kDeleteEvent, &deleteEvent_) ||
        !prepare(sender_, kTouchKey, &touchKey_) || !prepare(main_, kDeleteOldKeys, &deleteOldKeys_) ||
        !prepare(main_, kDeleteOrphans, &deleteOrphans_))
        return fail();
    cleanup();

    // An empty wrapped key means events nobody could ever read: stay off instead.
    const QByteArray key = encryption_->encryptedKey();
    if (key.isEmpty()) return fail();
    if (sqlite3_bind_blob(insertKey, 1, key.constData(), key.size(), SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_int64(insertKey, 2, nowSeconds()) != SQLITE_OK)
        return fail();
    const int rc = sqlite3_step(insertKey);
    sqlite3_reset(insertKey);
    // The row id of this run's wrapped key goes into each event row, which ties a record to the
    // key it was encrypted with; 0 stands for a failed insert.
    keyId_ = rc == SQLITE_DONE ? sqlite3_last_insert_rowid(writer_) : 0;
    if (keyId_ == 0) return fail();
    finalize(insertKey);
    sqlite3_bind_int64(touchKey_, 2, keyId_);

    task_ = new SubmitEventsTask(sender_, selectBatch_, deleteEvent_, touchKey_, -1, enabled_);
    // The same task object is enqueued for each upload, so the queue must not delete it; the
    // destructor does.
    task_->setDeleteWhenFinished(false);
    task_->setEndpoint(endpoint_);
    connect(task_, &IAsyncTask::finished, this, &EditorTelemetry::sendingFinished);
    connect(&timer_, &QTimer::timeout, this, &EditorTelemetry::triggerSending);
    timer_.setSingleShot(true);
    task_->setForce(enabled_);
    senderQueue_->enqueue(task_);
    return true;
}

void EditorTelemetry::cleanup() {
    if (main_ == nullptr || deleteOldKeys_ == nullptr || deleteOrphans_ == nullptr) return;
    sqlite3_exec(main_, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    // The cutoff is one hour back: at 1700000000 it is 1699996400. Keys go first so that the
    // orphan statement sees their removal, and one transaction keeps other connections from seeing
    // the state in between.
    sqlite3_bind_int64(deleteOldKeys_, 1, nowSeconds() - 3600);
    sqlite3_step(deleteOldKeys_);
    sqlite3_reset(deleteOldKeys_);
    sqlite3_step(deleteOrphans_);
    sqlite3_reset(deleteOrphans_);
    if (sqlite3_exec(main_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(main_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Works on a half-opened service too, as SQLite ignores null pointers here. Statements go before
// the connections they belong to.
void EditorTelemetry::closeAll() {
    finalize(insertEvent_);
    finalize(selectBatch_);
    finalize(deleteEvent_);
    finalize(touchKey_);
    finalize(deleteOldKeys_);
    finalize(deleteOrphans_);
    closeDb(sender_);
    closeDb(writer_);
    closeDb(main_);
}

// Does not look at enabled_, so events are stored while sending is off. The caller's event gets
// the ids written into it, and the task holds its own copy.
void EditorTelemetry::logEvent(TelemetryEvent& event) {
    if (writer_ == nullptr || insertEvent_ == nullptr) return;
    event.setInstallId(installId_);
    event.setSessionId(sessionId_);
    writerQueue_->enqueue(new WriteEvent(insertEvent_, keyId_, encryption_.get(), event));
}

void EditorTelemetry::flushWrites() { writerQueue_->waitIdle(); }

// Either way one forced upload is queued first, with enabled_ true while it lasts, so what is
// already logged gets an attempt before the new value takes effect.
void EditorTelemetry::setEnabled(bool value) {
    timer_.stop();
    backOff_ = 0;
    writerQueue_->waitIdle();
    enabled_ = true;
    if (task_ != nullptr) {
        task_->setForce(true);
        senderQueue_->enqueue(task_);
    }
    senderQueue_->waitIdle();
    backOff_ = 0;
    enabled_ = value;
}

void EditorTelemetry::triggerSending() {
    if (task_ == nullptr) return;
    task_->setForce(enabled_);
    senderQueue_->enqueue(task_);
}

// Failures in a row give back-offs of 3, 9, 27, 81 and then 243 seconds, where it stays; a success
// returns it to 0. On top come 30 seconds, so the first failure waits 33 s and the longest wait is
// 273 s.
void EditorTelemetry::sendingFinished(IAsyncTask* task) {
    (void)task;
    if (task_ == nullptr) return;
    if (task_->result() < 0)
        backOff_ = backOff_ == 0 ? 3 : (backOff_ < 243 ? backOff_ * 3 : backOff_);
    else
        backOff_ = 0;
    timer_.start(backOff_ * 1000 + 30000);
}

EditorTelemetry::~EditorTelemetry() {
    if (task_ != nullptr) {
        // Otherwise the last upload's finish would arm the timer again.
        disconnect(task_, &IAsyncTask::finished, this, &EditorTelemetry::sendingFinished);
        // A running upload and the last one share one short bound: the exit waits no longer.
        task_->finishBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownFlushMs));
    }
    timer_.stop();
    // The writer has to drain first, or the last upload would miss events still waiting to be
    // inserted.
    writerQueue_->clear(true);
    if (task_ != nullptr) {
        task_->setForce(enabled_);
        senderQueue_->enqueue(task_);
        senderQueue_->waitIdle();
    }
    // The task was given statements that closeAll() finalizes, so it goes first.
    delete task_;
    task_ = nullptr;
    cleanup();
    closeAll();
    encryption_.reset();
}

TelemetryStart prepareEditorTelemetry(QSettings& settings) {
    TelemetryStart start;
    start.installId = settings.value(QStringLiteral("guid")).toUuid();
    if (start.installId.isNull()) {
        start.installId = QUuid::createUuid();
        settings.setValue(QStringLiteral("guid"), start.installId);
    }
    start.sessionId = QUuid::createUuid();
    QDir dir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    if (!dir.exists()) dir.mkpath(QStringLiteral("."));
    // sqlite3_open_v2() expects the file name in UTF-8.
    start.databasePath = dir.absoluteFilePath(QString::fromLatin1(EditorTelemetry::kDatabaseName)).toUtf8();
    return start;
}

bool startEditorTelemetry(EditorTelemetry& telemetry, bool enabled, const TelemetryStart& start) {
    return telemetry.init(enabled, start.databasePath.constData(), start.installId, start.sessionId);
}

bool startEditorTelemetry(EditorTelemetry& telemetry, bool enabled, QSettings& settings) {
    return startEditorTelemetry(telemetry, enabled, prepareEditorTelemetry(settings));
}
