#pragma once
// ICommAPI over libserialport, offering exactly the device's serial ports: USB
// ports whose USB serial number (after an optional "fw_") is a kind-1 serial.
// The program that links the device library chooses the libserialport
// implementation; this class only calls its functions. GUI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/FramedCommAPI.h"

struct sp_port;

class SerialAPI : public FramedCommAPI {
public:
    static constexpr unsigned IO_TIMEOUT_MS = 5000;
    static constexpr int BAUD_RATE = 115200;

    SerialAPI();
    ~SerialAPI() override;
    SerialAPI(const SerialAPI&) = delete;
    SerialAPI& operator=(const SerialAPI&) = delete;

    IListener* listener() const override { return listener_; }
    void setListener(IListener* listener) override { listener_ = listener; }
    void refresh() override;
    bool open(uint32_t id) override;
    void close(uint32_t id) override;
    bool isPresent(uint32_t id) const override;
    bool resync(uint32_t id) override;

    // Re-lists the system's ports and reports what appeared and vanished.
    void enumerate();
    void closeAll();

protected:
    bool canTransfer(const FramedPort& p) const override;
    bool sendBytes(FramedPort& p, const uint8_t* bytes, size_t n) override;
    int receiveBytes(FramedPort& p, uint8_t* out, size_t capacity) override;
    bool awaitBytes(FramedPort& p, int ms) override;

private:
    // The port's name is its serial text.
    struct PortEntry : FramedPort {
        sp_port* handle = nullptr;
    };

    PortEntry* entry(uint32_t id) const { return static_cast<PortEntry*>(port(id)); }
    static PortEntry& entryOf(FramedPort& p) { return static_cast<PortEntry&>(p); }
    void closeEntry(PortEntry& e);

    std::map<std::string, uint32_t> serialIndex_;
    IListener* listener_ = nullptr;
    bool filled_ = false;
    uint32_t lastId_ = 0;
};
