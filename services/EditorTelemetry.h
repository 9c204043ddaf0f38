#pragma once
// The telemetry service: stamps events with the install and session ids, writes
// them encrypted into a local SQLite queue on a background writer, and uploads
// the queue in batches on a timer with a back-off after failures.
//
// Owner's road: construct, setEndpoint(origin, CA bundle), init(...) once, then
// logEvent() for every event; setEnabled() when the user switches sending;
// destroying the service flushes the writer and submits once more.

#include <QObject>
#include <QTimer>
#include <QUuid>
#include <memory>

#include "services/SubmitEventsTask.h"
#include "services/TelemetryEvent.h"
#include "support/core/AsyncTaskManager.h"

class IEncryptionAPI;
class QSettings;

class EditorTelemetry : public QObject {
    Q_OBJECT
public:
    // encryption: the envelope to use, owned; null takes the built-in telemetry key.
    explicit EditorTelemetry(QObject* owner = nullptr, IEncryptionAPI* encryption = nullptr);
    ~EditorTelemetry() override;

    bool init(bool enabled, const char* databasePath, const QUuid& installId, const QUuid& sessionId);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool value);
    void logEvent(TelemetryEvent& event);

    void setEndpoint(const TelemetryEndpoint& endpoint);
    // Waits, spinning the event loop, until every logged event is in the file.
    void flushWrites();

    int backOff() const { return backOff_; }
    QTimer& submitTimer() { return timer_; }
    SubmitEventsTask* submitTask() const { return task_; }
    qint64 currentKeyId() const { return keyId_; }

    static constexpr const char* kDatabaseName = "EditorTelemetry.db";
    // How long the upload at shutdown may hold the exit, whatever the server does.
    static constexpr int kShutdownFlushMs = 3000;

public slots:
    void triggerSending();
    void sendingFinished(IAsyncTask* task);

private:
    bool createSchema();
    void cleanup();
    void closeAll();

    bool enabled_ = true;
    sqlite3* main_ = nullptr;
    sqlite3* writer_ = nullptr;
    sqlite3* sender_ = nullptr;
    sqlite3_stmt* insertEvent_ = nullptr;
    sqlite3_stmt* selectBatch_ = nullptr;
    sqlite3_stmt* deleteEvent_ = nullptr;
    sqlite3_stmt* touchKey_ = nullptr;
    sqlite3_stmt* deleteOldKeys_ = nullptr;
    sqlite3_stmt* deleteOrphans_ = nullptr;
    qint64 keyId_ = 0;
    std::unique_ptr<IEncryptionAPI> encryption_;
    QUuid installId_;
    QUuid sessionId_;
    QTimer timer_;
    SubmitEventsTask* task_ = nullptr;
    AsyncTaskManager* writerQueue_;
    AsyncTaskManager* senderQueue_;
    TelemetryEndpoint endpoint_;
    int backOff_ = 0;
};

// What the main window does at start: install id from "guid" (made once), a new
// session id, the queue file "EditorTelemetry.db" in the application's local data
// directory (created when missing), then EditorTelemetry::init.
bool startEditorTelemetry(EditorTelemetry& telemetry, bool enabled, QSettings& settings);

// The same in two steps: the ids and the queue file taken at once, the
// database opened later (the window opens it once it has been painted).
struct TelemetryStart {
    QUuid installId;
    QUuid sessionId;
    QByteArray databasePath;
};
TelemetryStart prepareEditorTelemetry(QSettings& settings);
bool startEditorTelemetry(EditorTelemetry& telemetry, bool enabled, const TelemetryStart& start);
