/*
 * Runs queued tasks one after another on the global thread pool. enqueue() and onTaskFinished()
 * both go through startNext(), which does nothing while m_current is set; that pointer is what
 * keeps the tasks serial.
 */
#include "support/core/AsyncTaskManager.h"

#include <QMutexLocker>
#include <QThreadPool>

#include "support/core/EventWait.h"

// Otherwise the pool would delete the task after run(), before onTaskFinished() has used it.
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
    // A task enqueued again would otherwise be connected twice.
    disconnect(task, &IAsyncTask::finished, this, &AsyncTaskManager::onTaskFinished);
    if (task == m_current) m_current = nullptr;
    if (task->deleteWhenFinished()) delete task;
    startNext();
}

// Each task's end arrives here as a queued signal, and the next task starts from it.
void AsyncTaskManager::waitIdle() {
    EventWait::until([this] { return isIdle(); });
}

void AsyncTaskManager::clear(bool wait) {
    if (wait) {
        waitIdle();
        return;
    }
    m_queue.clear();
    // The queue is emptied first, so the startNext() that follows the running task's completion
    // finds none of the dropped tasks.
    EventWait::until([this] { return m_current == nullptr; });
}
