#pragma once
// A serial queue of background tasks: one task at a time on Qt's global thread
// pool, in the order handed in, each completion delivered on the GUI thread.

#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <deque>

class IAsyncTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    explicit IAsyncTask(QObject* parent = nullptr);
    ~IAsyncTask() override;

    // The task's work; runs on a pool thread.
    virtual void execute() = 0;

    void run() override;

    // Set (the default): the queue deletes the task once its completion was delivered.
    void setDeleteWhenFinished(bool value) { m_deleteWhenFinished = value; }
    bool deleteWhenFinished() const { return m_deleteWhenFinished; }

signals:
    void finished(IAsyncTask* task);

private:
    bool m_deleteWhenFinished = true;
    // Held by the pool thread for the whole run, emit included, so deleting the
    // task on the GUI thread never pulls it out from under its own signal.
    QMutex m_running;
};

class AsyncTaskManager : public QObject {
    Q_OBJECT
public:
    explicit AsyncTaskManager(QObject* parent = nullptr);
    // Drops the waiting tasks and waits for the running one.
    ~AsyncTaskManager() override;

    // The queue does not own a waiting task; the same task may be enqueued again
    // once it has finished (only with delete-when-finished cleared).
    void enqueue(IAsyncTask* task);
    // Runs the event loop (EventWait) until everything queued, including what
    // is enqueued meanwhile, has run and its completion was delivered. No time-out.
    void waitIdle();
    // wait true: waitIdle. wait false: drop the waiting tasks (neither run nor
    // deleted) and wait only for the running one.
    void clear(bool wait);

    bool isIdle() const { return m_current == nullptr && m_queue.empty(); }
    int pendingCount() const { return int(m_queue.size()); }

private slots:
    void onTaskFinished(IAsyncTask* task);

private:
    void startNext();

    std::deque<IAsyncTask*> m_queue;
    IAsyncTask* m_current = nullptr;
};
