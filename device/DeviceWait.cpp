/*
 * Grants waits one at a time and carries them out while holding the guard. enter hands out a Turn
 * that owns the guard only if nobody held it, and the Turn gives it back on release or
 * destruction. Waiting for a reply and pausing both run the event loop as the turn's mode says.
 */
#include "device/DeviceWait.h"

#include <QCoreApplication>

#include "device/ReplyWait.h"

DeviceWait::Turn DeviceWait::enter(Mode mode) {
    if (held_) return Turn(nullptr, mode);
    held_ = true;
    return Turn(this, mode);
}

bool DeviceWait::pause(int ms, Mode mode) {
    const Turn turn = enter(mode);
    if (!turn) return false;
    turn.pause(ms);
    return true;
}

void DeviceWait::runEvents(Mode mode) {
    if (mode == PLAIN) return;
    QCoreApplication::processEvents(mode == EVENTS_BUT_INPUT ? QEventLoop::ExcludeUserInputEvents
                                                             : QEventLoop::AllEvents);
}

void DeviceWait::Turn::release() {
    // Clearing owner_ makes a second release harmless: it cannot free a guard that a later turn
    // holds.
    if (owner_) owner_->held_ = false;
    owner_ = nullptr;
}

bool DeviceWait::Turn::forReply(IFrameSource& source, DevCom::Responder& endpoint, uint8_t seq, int timeoutMs,
                                uint8_t reply, const std::function<bool()>& rejected) const {
    if (!owner_) return false;
    std::function<void()> events;
    if (mode_ != PLAIN) events = [mode = mode_] { runEvents(mode); };
    return waitForFrameReply(source, endpoint, seq, timeoutMs, reply, owner_->clock(), rejected, events);
}

void DeviceWait::Turn::pause(int ms) const {
    if (!owner_) return;
    runEvents(mode_);
    owner_->clock().sleepMs(ms);
}
