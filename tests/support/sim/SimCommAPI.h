#pragma once
// An in-process ICommAPI whose ports are simulated devices: fast and
// deterministic, for tests of everything above the serial layer. Frames go
// straight into the device's SimLink and replies are read back in the chunks
// the link produced, so split, coalesced and delayed frames arrive as they
// would from a port. Time is the given clock (a ManualClock in most tests).
//
// Ports are named by the device's serial text and keep their id when a
// device is unplugged and plugged back; refresh() reports the changes since
// the previous refresh to the listener. Single-threaded.
//
// A port is present while its device is plugged in and on the bus: a device
// that restarts or drops off (SimDevice::leaveBus) closes its port and comes
// back under the same id when its time off the bus is over, or under a new id
// after setNewIdOnReturn.
//
//   ManualClock clock;
//   SimDevice device;
//   SimCommAPI api(clock);
//   uint32_t port = api.addDevice(device);
//   api.link(port)->queueFault(FrameFault::delay(500));  // then clock.advance(500)

#include <map>
#include <memory>
#include <string>

#include "device/FramedCommAPI.h"
#include "tests/support/sim/SimClock.h"
#include "tests/support/sim/SimLink.h"

class SimDevice;

class SimCommAPI : public FramedCommAPI {
public:
    explicit SimCommAPI(const SimClock& clock = SteadyClock::instance());
    ~SimCommAPI() override;

    // Attaches a device (it must outlive this api); present at once, reported
    // as appeared by the next refresh. Returns its port id.
    uint32_t addDevice(SimDevice& device);
    // Unplugs (closing the port) or plugs the device back.
    void setPresent(uint32_t id, bool present);
    // A non-empty text makes open fail with it as the error text.
    void setOpenError(uint32_t id, const std::string& text);
    // From now on the port's device takes a new id each time it comes back to
    // the bus, as a device enumerated anew may get other ports: the id it left
    // stays absent, and the next refresh reports the new one (with the old
    // line's byte rate) as appeared.
    void setNewIdOnReturn(uint32_t id);

    // The USB serial number the port shows now ("fw_..." in the bootloader); empty for no port.
    std::string usbSerial(uint32_t id) const;

    SimLink* link(uint32_t id);
    SimDevice* device(uint32_t id);
    int resyncCount(uint32_t id) const;

    IListener* listener() const override { return listener_; }
    void setListener(IListener* listener) override { listener_ = listener; }
    void refresh() override;
    bool open(uint32_t id) override;
    void close(uint32_t id) override;
    bool isPresent(uint32_t id) const override;
    bool resync(uint32_t id) override;

protected:
    // A device that left the bus since the last look has lost its open port.
    void look(FramedPort& p) const override;
    bool canTransfer(const FramedPort& p) const override;
    bool sendBytes(FramedPort& p, const uint8_t* bytes, size_t n) override;
    int receiveBytes(FramedPort& p, uint8_t* out, size_t capacity) override;
    // Sleeps on the clock until the line's next chunk is due (a driven clock does not sleep).
    bool awaitBytes(FramedPort& p, int ms) override;

private:
    struct Port : FramedPort {
        std::unique_ptr<SimLink> link;
        std::string openError;
        bool present = true;
        bool reported = false;  // present at the last refresh
        int resyncs = 0;
        uint32_t departures = 0;  // the device's departures from the bus seen so far
        bool newIdOnReturn = false;
        uint32_t since = 0;     // with newIdOnReturn: the device's departures when the id was given
        bool replaced = false;  // a later id carries the device
    };
    // With newIdOnReturn: the device has left this id for good.
    static bool leftForGood(const Port& p);

    Port* simPort(uint32_t id) const { return static_cast<Port*>(port(id)); }
    static bool present(const Port& p);

    const SimClock& clock_;
    IListener* listener_ = nullptr;
    uint32_t lastId_ = 0;
};
