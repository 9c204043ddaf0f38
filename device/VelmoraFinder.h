#pragma once
// Finds the devices attached to the ports of an ICommAPI: pings every candidate
// port, identifies each one that answers (firmware version, serial number,
// name) and keeps the list of found devices, telling a listener which came and
// went. Devices are told apart by their description, so a device whose name or
// firmware changed is reported as removed and added. Runs on the GUI thread
// and blocks it, at most 500 ms per request.

#include <cstdint>
#include <string>
#include <vector>

#include "device/CommAPI.h"
#include "device/DevCom.h"
#include "device/DeviceClock.h"
#include "device/SerialNumber.h"
#include "device/Transports.h"

class VelmoraFinder : public ICommAPI::IListener {
public:
    struct Velmora {
        // Name, " v", major.minor.patch, a blank and the serial text.
        std::string description;
        SerialNumber serialNumber;
        ICommAPI* inApi = nullptr;
        uint32_t inPort = 0;
        ICommAPI* outApi = nullptr;
        uint32_t outPort = 0;
        uint32_t hardwareVersion = 0;  // device value 0
        uint32_t firmwareVersion = 0;  // device value 1: major 16-23, minor 8-15, patch 0-7
        uint32_t value3 = 0;           // device value 3; connecting needs 1 or 2
        uint32_t runMode = 0;          // device value 13: 1 bootloader, 2 application
    };

    class IListener {
    public:
        virtual ~IListener() = default;
        virtual void devicesChanged(const std::vector<Velmora>& added, const std::vector<Velmora>& removed) = 0;
    };

    // Installs itself as the api's listener; the destructor puts the previous one back.
    explicit VelmoraFinder(ICommAPI* api, DeviceClock* clock = nullptr);
    ~VelmoraFinder() override;
    VelmoraFinder(const VelmoraFinder&) = delete;
    VelmoraFinder& operator=(const VelmoraFinder&) = delete;

    // Searches all ports (re-listing them first when asked) and reports the
    // difference to the devices found before, also when there is none.
    void refresh(bool rescanPorts);
    std::vector<Velmora> devices() const { return devices_; }
    bool findBySerial(const SerialNumber& serial, Velmora* out) const;
    bool findByDescription(const std::string& description, Velmora* out) const;
    void setListener(IListener* listener) { listener_ = listener; }

    // Bidirectional ports are searched one by one; otherwise every output is
    // probed and every input read.
    std::vector<Velmora> findDevices(const std::vector<PortRef>& ports);
    // Ports of a found device stay open for the connection that follows.
    std::vector<Velmora> searchBidirectional(const std::vector<PortRef>& ports);
    // The description of the device behind the endpoint, empty on failure.
    std::string identify(PortReader& reader, DevCom::Responder& endpoint, SerialNumber* serial);

    void portsChanged(const std::vector<PortRef>&, const std::vector<PortRef>&) override {}

    static constexpr int PROBE_WAIT_MS = 8;
    // The ping's answer on a bidirectional port may take this long: opening
    // the port sent the 1024-byte resync burst ahead of it, 89 ms on a
    // 115200-baud line. The wait ends as soon as the answer is in.
    static constexpr int PROBE_REPLY_WAIT_MS = 150;
    static constexpr int PROBE_ROUNDS = 8;

private:
    // Reads values 1, 0, 13 and 3 into the record; false when any fails.
    bool readValues(PortReader& reader, DevCom::Responder& endpoint, Velmora& record);

    ICommAPI* api_;
    DeviceClock& clock_;
    ICommAPI::IListener* previous_ = nullptr;
    IListener* listener_ = nullptr;
    std::vector<Velmora> devices_;
};
