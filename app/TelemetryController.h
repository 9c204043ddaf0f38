#pragma once
// The editor's usage records: the telemetry service, when its queue opens
// (after the window's first paint, or at the first record), the menu switch
// that turns sending on and off, and the records of the port-name dialogs.

#include <QObject>

#include <functional>
#include <memory>

#include "ports/PortNameCommands.h"
#include "services/EditorTelemetry.h"

class IEncryptionAPI;
class QAction;

class TelemetryController : public QObject, public IPortNameEvents {
    Q_OBJECT
public:
    // encryption: the records' envelope, owned; null takes the built-in key.
    explicit TelemetryController(IEncryptionAPI* encryption = nullptr, QObject* parent = nullptr);
    ~TelemetryController() override;

    // Takes the stored switch (checking sendingAction by it), the endpoint,
    // the ids and the queue file; the queue itself opens later (ensureStarted).
    // automaticUpdateCheck: read for the "launch" record.
    void start(QAction* sendingAction, std::function<bool()> automaticUpdateCheck);
    // The window has been painted: the queue opens once the event loop runs again.
    void firstPainted();
    // Opens the queue and logs "launch", once; nothing before start.
    void ensureStarted();
    // The service, its queue opened first; null after shutdown.
    EditorTelemetry* service();
    // Logs a record (the service drops it while not open).
    void log(TelemetryEvent event);
    // Waits for the queue's writes and submits once more; nothing is logged after.
    void shutdown();

    // IPortNameEvents
    void portNamesEdited(int source, int result, const QString names[32], const QString before[32]) override;
    void portNamesMerged(int source, int result, const QString* merged, const QString* current,
                         const QString* incoming) override;

public slots:
    // The menu switch changed: record it, then store and apply it.
    void onSendingChanged();

private:
    std::unique_ptr<EditorTelemetry> telemetry_;
    QAction* sendingAction_ = nullptr;
    std::function<bool()> automaticUpdateCheck_;
    TelemetryStart start_;
    bool prepared_ = false;
    bool sending_ = true;
    bool started_ = false;
    bool queued_ = false;
};
