#pragma once
// One HTTPS GET on a thread of a pool: progress as signals, cancellable from
// the GUI thread, the outcome (a result code and the body) kept for the owner
// to read once finished() came. The owner keeps the task (often on its stack)
// and starts it with start(); destroying a started task waits for its run to
// end, destroying one that was never started does not wait. Every task has a
// size cap and a deadline (WebLimits); an answer over the cap, or one not
// complete by the deadline, ends with RESULT_READ and no body.
//
//   CheckForUpdatesTask task;
//   connect(&task, &WebGetTask::finished, &dialog, &QDialog::accept);
//   task.start();
//   prompt.runProgress(dialog);
//   if (task.resultCode() == 0) use(task.body());

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>
#include <string>

#include "support/core/WebOrigin.h"

class DeadlineWatchdog;

class QThreadPool;

// "Velmora Editor/1.16.2 ['Dravik'] Linux": the name with every "/" made "_".
std::string userAgentText(const std::string& applicationName, const std::string& version,
                          const std::string& organization);

class WebGetTask : public QObject, public QRunnable {
    Q_OBJECT

public:
    // Result codes besides 0 (success) and HTTP statuses outside 200-299:
    // the HTTP client's errors 1-13, among them these.
    enum : int {
        RESULT_CONNECTION = 2,
        RESULT_READ = 4,
        RESULT_CANCELLED = 7,
        RESULT_SSL_LOADING_CERTS = 9,
        RESULT_SSL_SERVER_VERIFICATION = 10
    };

    // Takes the CA bundle path and the user agent now, on the caller's thread.
    explicit WebGetTask(const QUrl& url, QObject* parent = nullptr, WebLimits limits = kNewsLimits);
    ~WebGetTask() override;
    WebGetTask(const WebGetTask&) = delete;
    WebGetTask& operator=(const WebGetTask&) = delete;

    // Runs the task on the pool (null: the global one) with priority 0.
    void start(QThreadPool* pool = nullptr);
    void run() override;

    QUrl url() const { return url_; }
    int resultCode() const;
    QByteArray body() const;

signals:
    void finished();
    void progressMaximumChanged(int maximum);
    void progressChanged(int progress);

public slots:
    void cancel();

private:
    mutable QMutex mutex_;
    QWaitCondition doneCondition_;
    bool done_ = false;
    QThreadPool* pool_ = nullptr;  // set by start()
    const QUrl url_;
    const std::string caBundle_;
    const std::string userAgent_;
    const WebLimits limits_;
    DeadlineWatchdog* watchdog_ = nullptr;  // while a transfer runs; cancel() ends it at once
    QByteArray body_;
    // Read by the transfer's progress callback without the mutex.
    std::atomic<int> result_{0};
};

// The update check's GET of the news document on the maker's web origin.
class CheckForUpdatesTask : public WebGetTask {
    Q_OBJECT

public:
    explicit CheckForUpdatesTask(QObject* parent = nullptr, const WebLimits& limits = kNewsLimits);
    static constexpr const char* PATH = "/velmora/version/v4/";
};
