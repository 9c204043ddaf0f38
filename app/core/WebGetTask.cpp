#include "app/core/WebGetTask.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <memory>

#include "support/core/Platform.h"
#include "support/core/WebOrigin.h"
#include "support/std/DeadlineWatchdog.h"

std::string userAgentText(const std::string& applicationName, const std::string& version,
                          const std::string& organization) {
    std::string name = applicationName;
    for (char& c : name)
        if (c == '/') c = '_';
    return name + "/" + version + " ['" + organization + "'] " + platformName().toStdString();
}

WebGetTask::WebGetTask(const QUrl& url, QObject* parent, WebLimits limits)
    : QObject(parent),
      url_(url),
      caBundle_(caBundlePath().toStdString()),
      userAgent_(userAgentText(QCoreApplication::applicationName().toStdString(),
                               QCoreApplication::applicationVersion().toStdString(),
                               QCoreApplication::organizationName().toStdString())),
      limits_(limits) {
    setAutoDelete(false);
}

WebGetTask::~WebGetTask() {
    QMutexLocker lock(&mutex_);
    if (!pool_) return;  // never started: nothing will ever set the done flag
    // Still waiting in the pool: taken out, it will never run.
    if (!done_ && pool_->tryTake(this)) return;
    while (!done_) doneCondition_.wait(&mutex_);
}

void WebGetTask::start(QThreadPool* pool) {
    {
        QMutexLocker lock(&mutex_);
        pool_ = pool ? pool : QThreadPool::globalInstance();
    }
    pool_->start(this, 0);
}

int WebGetTask::resultCode() const {
    QMutexLocker lock(&mutex_);
    return result_.load();
}

QByteArray WebGetTask::body() const {
    QMutexLocker lock(&mutex_);
    return body_;
}

void WebGetTask::cancel() {
    QMutexLocker lock(&mutex_);
    result_ = RESULT_CANCELLED;
    // Also a server that sends nothing at all is left at once.
    if (watchdog_ != nullptr) watchdog_->expireNow();
}

void WebGetTask::run() {
    // The whole address: scheme, host, an explicit port, path and query.
    std::string origin = url_.scheme().toStdString() + "://" + url_.host(QUrl::FullyEncoded).toStdString();
    if (url_.port() != -1) origin += ":" + std::to_string(url_.port());
    std::string target = url_.path(QUrl::FullyEncoded).toStdString();
    if (target.empty()) target = "/";
    if (url_.hasQuery()) target += "?" + url_.query(QUrl::FullyEncoded).toStdString();

    int result = 0;
    int status = 0;
    bool refused = false;  // over the cap, or past the deadline
    std::string received;
    // A cancel that came before the run stands.
    if (result_.load() == 0) {
        auto client = std::make_unique<httplib::Client>(origin);
        if (!caBundle_.empty()) client->set_ca_cert_path(caBundle_);
        client->set_default_headers({{"User-Agent", userAgent_}, {"Accept-Encoding", "gzip, deflate"}});
        client->set_follow_location(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.deadlineMs);
        const auto perRead = std::chrono::milliseconds(limits_.deadlineMs);
        client->set_connection_timeout(perRead);
        client->set_read_timeout(perRead);
        client->set_write_timeout(perRead);
        const size_t cap = size_t(limits_.maxBody);
        bool first = true;
        DeadlineWatchdog watchdog(deadline, [&client] { client->stop(); });
        {
            QMutexLocker lock(&mutex_);
            watchdog_ = &watchdog;
            if (result_.load() != 0) watchdog.expireNow();
        }
        // The body goes through a receiver as well: chunked answers report no
        // progress, and a cancel or the cap must still stop them.
        httplib::Result res = client->Get(
            target.c_str(),
            [this, &received, &refused, cap](const char* data, size_t n) {
                if (n > cap - std::min(cap, received.size())) {
                    refused = true;
                    return false;
                }
                received.append(data, n);
                return result_.load() == 0;
            },
            [this, &first, &refused, cap](uint64_t current, uint64_t total) {
                // An announced length over the cap is refused before its body.
                if (total > cap) {
                    refused = true;
                    return false;
                }
                if (first) {
                    first = false;
                    emit progressMaximumChanged(int(uint32_t(total)));
                }
                emit progressChanged(int(uint32_t(current)));
                return result_.load() == 0;
            });
        {
            QMutexLocker lock(&mutex_);
            watchdog_ = nullptr;
        }
        result = int(res.error());
        if (res) status = res->status;
        if (result != 0 && watchdog.expired()) refused = true;
    }

    {
        QMutexLocker lock(&mutex_);
        const bool cancelled = result_.load() != 0;
        if (result != 0 && cancelled) {
            result = RESULT_CANCELLED;
        } else if (refused) {
            result = RESULT_READ;
        } else if (cancelled && result == 0 && status == 0) {
            result = result_.load();
        }
        if (result == 0) {
            if (status >= 200 && status <= 299)
                body_ = QByteArray(received.data(), int(received.size()));
            else
                result = status;
        }
        result_ = result;
    }
    emit finished();
    // The done flag last: once it is set the owner may destroy this task.
    QMutexLocker lock(&mutex_);
    done_ = true;
    doneCondition_.wakeAll();
}

CheckForUpdatesTask::CheckForUpdatesTask(QObject* parent, const WebLimits& limits)
    : WebGetTask(webUrl(QString::fromLatin1(PATH)), parent, limits) {}
