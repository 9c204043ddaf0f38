// The serial task queue against Qt's real global thread pool, and the event
// wait it blocks in.

#include "support/core/AsyncTaskManager.h"
#include "support/core/EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Makes the one QCoreApplication that timers and event delivery need, unless one already exists.
// It is kept for the rest of the process and never deleted, so any test may call this in any
// order.
void ensureApp() {
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both must
    // outlive this call.
    static int argc = 1;
    static char name[] = "app_support_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// Wraps a callable as a task and counts how often it was executed. The count is atomic because
// execute() runs on a pool thread while the test reads it from its own.
class FnTask : public IAsyncTask {
public:
    explicit FnTask(std::function<void()> work) : m_work(std::move(work)) {}
    void execute() override {
        ++runs;
        m_work();
    }
    std::atomic<int> runs{0};

private:
    std::function<void()> m_work;
};

// What the tasks of one test saw on their pool threads.
struct Journal {
    // Guards order, which pool threads append to. The tests read it without the lock, but only
    // once the queue is idle.
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};

    // The returned callable captures this, so the journal must outlive every task made from it;
    // the tests declare it before the queue, which is therefore destroyed first.
    std::function<void()> entry(int id, int sleepMs = 0) {
        return [this, id, sleepMs] {
            const int now = ++active;
            int seen = maxActive.load();
            // Raises maxActive to now unless another thread has stored as much. A failed exchange
            // reloads seen: with now 2 and seen 1, a rival's 2 ends the loop because 2 > 2 is
            // false.
            while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
            }
            if (sleepMs) QThread::msleep(sleepMs);
            {
                std::lock_guard<std::mutex> g(lock);
                order.push_back(id);
            }
            // Lowered only after the sleep and the entry in order, so an overlap anywhere in the
            // body shows up in maxActive.
            --active;
        };
    }
};

class AsyncTaskManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_F(AsyncTaskManagerTest, RunsTasksOneAtATimeInEnqueueOrder) {
    Journal journal;
    AsyncTaskManager queue;
    // QPointer turns null when its object is deleted, which lets the test observe the deletion
    // without touching freed memory.
    std::vector<QPointer<FnTask>> tasks;
    for (int i = 0; i < 8; ++i) {
        // Odd ids sleep 5 ms and even ones do not, so tasks running side by side would tend to
        // finish out of order.
        tasks.emplace_back(new FnTask(journal.entry(i, i % 2 ? 5 : 0)));
        queue.enqueue(tasks.back());
    }
    EXPECT_FALSE(queue.isIdle());
    queue.waitIdle();
    EXPECT_TRUE(queue.isIdle());
    EXPECT_EQ(journal.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(journal.maxActive.load(), 1);
    for (const auto& task : tasks) EXPECT_TRUE(task.isNull()) << "deleted after completion by default";
}

TEST_F(AsyncTaskManagerTest, TaskEnqueuedWhileOneRunsStartsOnlyAfterItsCompletionReachedTheGuiThread) {
    AsyncTaskManager queue;
    QSemaphore release;
    std::atomic<bool> firstDelivered{false};
    std::atomic<bool> secondSawDelivery{false};
    // Holds the first task until the test releases it; the 5 s limit turns a broken queue into a
    // failure instead of a hang.
    auto* first = new FnTask([&] { release.tryAcquire(1, 5000); });
    // Owners connect before enqueuing, so their slot runs before the queue's.
    QObject::connect(first, &IAsyncTask::finished, [&](IAsyncTask* task) {
        EXPECT_EQ(task, first);
        EXPECT_EQ(static_cast<FnTask*>(task)->runs.load(), 1) << "results readable before deletion";
        firstDelivered = true;
    });
    // Copies the flag as the second task sees it when it starts; checking only afterwards could
    // not tell which came first.
    auto* second = new FnTask([&] { secondSawDelivery = firstDelivered.load(); });
    queue.enqueue(first);
    queue.enqueue(second);
    // Counts waiting tasks only: of the two enqueued, the first is held by the semaphore and only
    // the second is pending.
    EXPECT_EQ(queue.pendingCount(), 1);
    release.release();
    queue.waitIdle();
    EXPECT_TRUE(firstDelivered);
    EXPECT_TRUE(secondSawDelivery);
}

TEST_F(AsyncTaskManagerTest, KeptTaskCanBeEnqueuedAgainAndRunsOncePerEntry) {
    AsyncTaskManager queue;
    FnTask task([] {});
    // The task lives on the stack, so the queue must not delete it.
    task.setDeleteWhenFinished(false);
    int delivered = 0;
    QObject::connect(&task, &IAsyncTask::finished, [&] { ++delivered; });
    queue.enqueue(&task);
    queue.waitIdle();
    EXPECT_EQ(task.runs.load(), 1);
    // Again later, and twice at once.
    queue.enqueue(&task);
    queue.enqueue(&task);
    queue.waitIdle();
    // One run from before plus two entries of the same object make three; entries are not merged.
    EXPECT_EQ(task.runs.load(), 3);
    EXPECT_EQ(delivered, 3);
}

TEST_F(AsyncTaskManagerTest, WaitIdleAlsoWaitsForTasksEnqueuedWhileWaiting) {
    Journal journal;
    AsyncTaskManager queue;
    auto* first = new FnTask(journal.entry(1, 5));
    // Enqueues from the completion of the last known task, the moment at which a wait that checked
    // too early would return.
    QObject::connect(first, &IAsyncTask::finished, [&] { queue.enqueue(new FnTask(journal.entry(2))); });
    queue.enqueue(first);
    queue.waitIdle();
    EXPECT_EQ(journal.order, (std::vector<int>{1, 2}));
}

TEST_F(AsyncTaskManagerTest, WaitIdleOnAnIdleQueueProcessesNoEvents) {
    AsyncTaskManager queue;
    bool fired = false;
    // A zero timer fires only when events are processed, so fired reveals whether the calls below
    // entered an event loop.
    QTimer::singleShot(0, [&] { fired = true; });
    queue.waitIdle();
    queue.clear(true);
    queue.clear(false);
    EXPECT_FALSE(fired);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST_F(AsyncTaskManagerTest, ClearWithoutWaitingDropsWaitingTasksAndWaitsForTheRunningOne) {
    Journal journal;
    AsyncTaskManager queue;
    // Sleeps 30 ms so that it is still under way when the queue is cleared.
    QPointer<FnTask> running = new FnTask(journal.entry(1, 30));
    FnTask waiting1(journal.entry(2));
    FnTask waiting2(journal.entry(3));
    queue.enqueue(running);
    queue.enqueue(&waiting1);
    queue.enqueue(&waiting2);
    queue.clear(false);
    EXPECT_TRUE(queue.isIdle());
    EXPECT_EQ(journal.order, (std::vector<int>{1}));
    EXPECT_TRUE(running.isNull()) << "the running task's completion was delivered";
    // Dropped tasks are neither run nor deleted (both live on this stack).
    EXPECT_EQ(waiting1.runs.load(), 0);
    EXPECT_EQ(waiting2.runs.load(), 0);
    // A task queued after the clear runs next: the dropped ones never come back.
    queue.enqueue(new FnTask(journal.entry(4)));
    queue.waitIdle();
    // Gives any leftover event for the dropped tasks a chance to run before the order is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.order, (std::vector<int>{1, 4}));
}

TEST_F(AsyncTaskManagerTest, DestroyingTheQueueWaitsForTheRunningTask) {
    std::atomic<bool> done{false};
    auto* queue = new AsyncTaskManager;
    QPointer<FnTask> task = new FnTask([&] {
        QThread::msleep(30);
        // Set after the sleep, so a destructor that returned early would find it still false.
        done = true;
    });
    FnTask dropped([] {});
    queue->enqueue(task);
    queue->enqueue(&dropped);
    delete queue;
    EXPECT_TRUE(done);
    EXPECT_TRUE(task.isNull());
    EXPECT_EQ(dropped.runs.load(), 0);
}

TEST_F(AsyncTaskManagerTest, TasksOfDifferentQueuesMayOverlap) {
    // With a single pool thread the first task would block the second and the overlap could not
    // happen.
    if (QThreadPool::globalInstance()->maxThreadCount() < 2)
        GTEST_SKIP() << "the global thread pool runs one thread only";
    AsyncTaskManager a;
    AsyncTaskManager b;
    QSemaphore aStarted;
    QSemaphore bStarted;
    std::atomic<bool> sawOther{false};
    // Each task announces itself and then waits for the other. If the second queue had to wait for
    // the first, this acquire would time out after 5 s and leave sawOther false.
    a.enqueue(new FnTask([&] {
        aStarted.release();
        sawOther = bStarted.tryAcquire(1, 5000);
    }));
    b.enqueue(new FnTask([&] {
        bStarted.release();
        aStarted.tryAcquire(1, 5000);
    }));
    a.waitIdle();
    b.waitIdle();
    EXPECT_TRUE(sawOther);
}

// The wait ends at its limit every time, also when the limit's timer fires a
// little early (a wait that blocked on after it had nothing left to wake it);
// it ends at once on what an event or another thread's wake brings.
TEST(EventWaitTest, EndsAtItsLimitOrWhenDoneIsBroughtByAnEventOrAWake) {
    ensureApp();
    // The limits run from 25 to 31 ms, and the 40 rounds give an early timer many chances to show.
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(EventWait::until([] { return false; }, 25 + i % 7)) << i;

    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    EXPECT_TRUE(EventWait::until([&] { return posted; }));

    std::atomic<bool> flag{false};
    std::thread other([&] {
        // The flag must be set before the wake: the other way round, the waiter could check, find
        // false and sleep again with no further wake.
        flag = true;
        EventWait::wake();
    });
    EXPECT_TRUE(EventWait::until([&] { return flag.load(); }));
    other.join();
}

}  // namespace
