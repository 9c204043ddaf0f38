#pragma once
// A serial task queue on Qt's global pool, kept local to the services until the
// application's shared queue is available to them.

#include <QObject>
#include <QRunnable>
#include <deque>

namespace services_local {

class IAsyncTask : public QObject, public QRunnable {
  Q_OBJECT
 public:
  explicit IAsyncTask(QObject* parent = nullptr);
  void setDeleteWhenFinished(bool value) { deleteWhenFinished_ = value; }
  bool deleteWhenFinished() const { return deleteWhenFinished_; }
  virtual void execute() = 0;
  void run() override;

 signals:
  void finished(IAsyncTask* task);

 private:
  bool deleteWhenFinished_ = true;
};

class AsyncTaskManager : public QObject {
  Q_OBJECT
 public:
  explicit AsyncTaskManager(QObject* parent = nullptr);
  ~AsyncTaskManager() override;
  void enqueue(IAsyncTask* task);
  void startNext();
  void waitIdle();
  void clear(bool wait);
  bool isIdle() const { return current_ == nullptr && fifo_.empty(); }

 private slots:
  void onTaskFinished(IAsyncTask* task);

 private:
  std::deque<IAsyncTask*> fifo_;
  IAsyncTask* current_ = nullptr;
};

}  // namespace services_local

using services_local::AsyncTaskManager;
using services_local::IAsyncTask;
