#pragma once
// How the synchroniser passes the time its requests wait, and the guard that
// keeps those waits from nesting.
//
// A wait is plain (it sleeps on the port until bytes arrive or its time is up)
// or runs the event loop between its polls, so that a progress dialog stays
// alive and its cancel reaches the operation; a wait the user has no say in
// (the flasher looking for its device) leaves the user's input for later.
// Slots run from that event loop may ask for device requests of their own; a
// wait entered while another is in progress is refused, since it would read
// the frames the outer wait is waiting for and leave the device between two
// conversations.
//
//   DeviceWait::Turn turn = waits.enter(DeviceWait::EVENTS);
//   if (!turn) return 0;                 // another wait is in progress
//   turn.forReply(source, endpoint, seq, timeoutMs, reply, rejected);

#include <cstdint>
#include <functional>

#include "device/DevCom.h"
#include "device/DeviceClock.h"
#include "device/Transports.h"

class DeviceWait {
public:
    enum Mode { PLAIN, EVENTS, EVENTS_BUT_INPUT };

    // One wait granted or refused; a granted one holds the guard until it goes.
    class Turn {
    public:
        Turn(Turn&& other) noexcept : owner_(other.owner_), mode_(other.mode_) { other.owner_ = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() { release(); }

        explicit operator bool() const { return owner_ != nullptr; }
        void release();

        // The reply of kind `reply` (0: any reply) to seq, as waitForFrameReply
        // waits for it, in this turn's mode. False on a refused turn.
        bool forReply(IFrameSource& source, DevCom::Responder& endpoint, uint8_t seq, int timeoutMs, uint8_t reply,
                      const std::function<bool()>& rejected) const;
        // A pause without polling the port; with events the loop runs first.
        void pause(int ms) const;

    private:
        friend class DeviceWait;
        Turn(DeviceWait* owner, Mode mode) : owner_(owner), mode_(mode) {}

        DeviceWait* owner_;
        Mode mode_;
    };

    explicit DeviceWait(DeviceClock& clock) : clock_(&clock) {}
    DeviceWait(const DeviceWait&) = delete;
    DeviceWait& operator=(const DeviceWait&) = delete;

    // Refused (false) while another turn is held.
    [[nodiscard]] Turn enter(Mode mode);
    // A pause in its own turn; false, without pausing, when refused.
    bool pause(int ms, Mode mode);
    bool busy() const { return held_; }

    DeviceClock& clock() const { return *clock_; }
    void setClock(DeviceClock& clock) { clock_ = &clock; }

private:
    static void runEvents(Mode mode);

    DeviceClock* clock_;
    bool held_ = false;
};
