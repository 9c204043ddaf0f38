/*
 * Gives the device link its real time: a monotonic clock, so differences between two readings
 * survive system clock changes, and waits that sleep on the port.
 */
#include "device/DeviceClock.h"

#include <chrono>
#include <thread>

namespace {

class SteadyDeviceClock : public DeviceClock {
public:
    int64_t nowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace

void DeviceClock::idle(PortRef port, int ms) {
    if (ms <= 0) return;
    // A true result ends the wait early; an unset port skips the call and takes the pause below.
    if (port.isSet() && port.api->waitForInput(port.id, ms)) return;
    // A port that is gone or cannot be waited on: pause instead of spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DeviceClock::sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DeviceClock& DeviceClock::steady() {
    static SteadyDeviceClock clock;
    return clock;
}
