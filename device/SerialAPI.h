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

#include "device/CommAPI.h"
#include "device/Frame.h"

struct sp_port;

class SerialAPI : public ICommAPI {
public:
    static constexpr unsigned IO_TIMEOUT_MS = 5000;
    static constexpr size_t READ_CHUNK = 256;
    static constexpr int BAUD_RATE = 115200;

    SerialAPI();
    ~SerialAPI() override;
    SerialAPI(const SerialAPI&) = delete;
    SerialAPI& operator=(const SerialAPI&) = delete;

    IListener* listener() const override { return listener_; }
    void setListener(IListener* listener) override { listener_ = listener; }
    void refresh() override;
    std::vector<PortRef> ports() const override;
    bool open(uint32_t id) override;
    void close(uint32_t id) override;
    int portKind(uint32_t id) const override;
    bool isOpen(uint32_t id) const override;
    bool isPresent(uint32_t id) const override;
    std::optional<std::string> portName(uint32_t id) const override;
    std::optional<std::string> errorText(uint32_t id) const override;
    int writeFrame(uint32_t id, const uint8_t* bytes, size_t length) override;
    int readFrame(uint32_t id, uint8_t* buffer, size_t capacity) override;
    bool resync(uint32_t id) override;

    // Re-lists the system's ports and reports what appeared and vanished.
    void enumerate();
    void closeAll();

private:
    struct PortEntry {
        uint32_t id = 0;
        std::string serial;
        std::string error;
        FrameDecoder receive{FrameDecoder::Mode::Strict};
        sp_port* handle = nullptr;
        bool open = false;
    };

    PortEntry* entry(uint32_t id);
    const PortEntry* entry(uint32_t id) const;
    void closeEntry(PortEntry& e);

    std::map<uint32_t, std::unique_ptr<PortEntry>> ports_;
    std::map<std::string, uint32_t> serialIndex_;
    IListener* listener_ = nullptr;
    bool filled_ = false;
    uint32_t lastId_ = 0;
};
