#pragma once
// Time source of the device link's waits. The program runs on the steady
// clock, whose waits sleep on the port until bytes arrive or the time is up;
// tests hand in a clock they drive, which moves on whenever a wait polls and
// finds nothing, so a timeout costs polls instead of real time.

#include <cstdint>

#include "device/CommAPI.h"

class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    virtual int64_t nowMs() const = 0;
    // A poll of port found nothing to read: wait up to ms for its next bytes.
    // The steady clock sleeps on the port (briefly, when it cannot wait on it).
    virtual void idle(PortRef port, int ms);
    // A pause without polling (discovery's short wait before its single read).
    virtual void sleepMs(int ms);

    static DeviceClock& steady();
};
