#include "support/core/AsyncTaskManager.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>
#include <QThreadPool>

IAsyncTask::IAsyncTask(QObject* parent) : QObject(parent) { setAutoDelete(false); }

IAsyncTask::~IAsyncTask() {
    // The pool thread may still be inside the emit of finished().
    m_running.lock();
    m_running.unlock();
}

void IAsyncTask::run() {
    QMutexLocker locker(&m_running);
    execute();
    emit finished(this);
}

AsyncTaskManager::AsyncTaskManager(QObject* parent) : QObject(parent) {}

AsyncTaskManager::~AsyncTaskManager() { clear(false); }

void AsyncTaskManager::enqueue(IAsyncTask* task) {
    if (!task) return;
    m_queue.push_back(task);
    startNext();
}

void AsyncTaskManager::startNext() {
    if (m_current || m_queue.empty()) return;
    m_current = m_queue.front();
    m_queue.pop_front();
    connect(m_current, &IAsyncTask::finished, this, &AsyncTaskManager::onTaskFinished);
    QThreadPool::globalInstance()->start(m_current, 0);
}

void AsyncTaskManager::onTaskFinished(IAsyncTask* task) {
    disconnect(task, &IAsyncTask::finished, this, &AsyncTaskManager::onTaskFinished);
    if (task == m_current) m_current = nullptr;
    if (task->deleteWhenFinished()) delete task;
    startNext();
}

namespace {
// Blocks until an event arrives instead of spinning a core.
void processEventsOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }
}  // namespace

void AsyncTaskManager::waitIdle() {
    while (!isIdle()) processEventsOnce();
}

void AsyncTaskManager::clear(bool wait) {
    if (wait) {
        waitIdle();
        return;
    }
    m_queue.clear();
    while (m_current) processEventsOnce();
}
