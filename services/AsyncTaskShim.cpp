/*
 * Runs queued tasks one at a time on Qt's global pool: enqueue() appends, startNext() hands over
 * the front task, and its finished signal leads to onTaskFinished(), which starts the next.
 */
#include "services/AsyncTaskShim.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace services_local {

// The pool must not delete the task after run(), since onTaskFinished() still reads it and decides
// on deletion.
IAsyncTask::IAsyncTask(QObject* parent) : QObject(parent) { setAutoDelete(false); }

void IAsyncTask::run() {
  execute();
  emit finished(this);
}

AsyncTaskManager::AsyncTaskManager(QObject* parent) : QObject(parent) {}

AsyncTaskManager::~AsyncTaskManager() { clear(false); }

void AsyncTaskManager::enqueue(IAsyncTask* task) {
  fifo_.push_back(task);
  startNext();
}

void AsyncTaskManager::startNext() {
  if (current_ != nullptr || fifo_.empty()) return;
  current_ = fifo_.front();
  fifo_.pop_front();
  // Emitted on a pool thread, the signal is queued to the manager's thread, which has to process
  // events for the queue to advance.
  connect(current_, &IAsyncTask::finished, this, &AsyncTaskManager::onTaskFinished);
  QThreadPool::globalInstance()->start(current_, 0);
}

void AsyncTaskManager::onTaskFinished(IAsyncTask* task) {
  disconnect(task, &IAsyncTask::finished, this, &AsyncTaskManager::onTaskFinished);
  if (task->deleteWhenFinished()) delete task;
  current_ = nullptr;
  startNext();
}

void AsyncTaskManager::waitIdle() {
  while (!isIdle()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void AsyncTaskManager::clear(bool wait) {
  if (wait) {
    waitIdle();
    return;
  }
  fifo_.clear();
  while (current_ != nullptr)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace services_local
