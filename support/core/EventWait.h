#pragma once
// The GUI thread's wait for work that goes on through its event loop: a pool
// task whose queue starts it from the last task's queued finished(), or whose
// end arrives as a queued signal. Besides the device link's waits
// (DeviceWait) and the prompt's modal runs, it is the one place where a call
// runs the event loop. It blocks until the next event arrives, never spinning.
//
//   EventWait::until([&] { return queue.isIdle(); });
//   if (!EventWait::until([&] { return payload.isComplete(); }, 60000)) ...;  // the limit passed
//   EventWait::wake();  // from the thread that completed it, when that posted no event
//   EventWait::until([&] { return ended; }, 3000, EventWait::Input::HeldBack);  // no clicks or keys meanwhile

#include <functional>

namespace EventWait {

// What becomes of the user's clicks and keys during a wait: delivered as they
// come, or held back and delivered once the wait is over.
enum class Input { Delivered, HeldBack };

// Runs this thread's events until done() holds: true then, false when
// limitMs (negative: no limit) passed first. A thread without an event loop
// cannot wait this way: it answers done() at once.
bool until(const std::function<bool()>& done, int limitMs = -1, Input input = Input::Delivered);

// Wakes the application thread's wait once what it waits for changed
// without an event of its own (a flag set under a lock). Any thread.
void wake();

}  // namespace EventWait
