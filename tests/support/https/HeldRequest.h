#pragma once
// A request a test server holds on its own thread until the test lets it go;
// bounded, so a failing test cannot leave the server stuck.
//
//   HeldRequest held;
//   server.setInterceptor([&](const httplib::Request& r, httplib::Response&) {
//       if (r.path == "/slow") held.hold();
//       return false;
//   });
//   held.releaseFromTheEventLoop();
//   call();  // released once call() waits in the event loop

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

struct HeldRequest {
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    void hold() {
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Lets it go from the event loop, once the test's next call waits in it.
    void releaseFromTheEventLoop() {
        QTimer::singleShot(0, [this] { released = true; });
    }
};

}  // namespace testsupport
