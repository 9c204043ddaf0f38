#pragma once
// Time source of the device link's waits. The program runs on the steady
// clock; tests hand in a clock they drive, which moves on whenever a wait polls
// and finds nothing, so a timeout costs polls instead of real time.

#include <cstdint>

class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    virtual int64_t nowMs() const = 0;
    // A poll found nothing to read. The steady clock lets the time pass by itself.
    virtual void idle() {}
    // A pause without polling (discovery's short wait before its single read).
    virtual void sleepMs(int ms);

    static DeviceClock& steady();
};
