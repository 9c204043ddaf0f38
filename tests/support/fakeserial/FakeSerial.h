#pragma once
// A stand-in for the libserialport functions the serial layer calls, over
// POSIX terminals, for tests, benchmarks and the simulator tool. It lists the
// simulated devices as USB ports with their USB serial numbers and opens their
// pseudo-terminals. Devices are found two ways:
//  - in-process: registerPort() from the test that runs the simulator;
//  - across processes: a simulator publishes one small file per device in a
//    directory, and every process that scans that directory lists them.
// Link velmora_fakeserial instead of libserialport to use it.

#include <string>
#include <vector>

namespace fakeserial {

struct PortInfo {
    std::string name;       // the port name: the terminal's path
    std::string usbSerial;  // e.g. "VL-1A2B3C4" or "fw_VL-1A2B3C4"; empty for none
    bool usb = true;        // false lists the port as a native serial port
};

// In-process registry; a port of the same name is replaced.
void registerPort(const PortInfo& port);
void unregisterPort(const std::string& name);
void clearRegisteredPorts();

// The directory simulators publish to: $VELMORA_SIM_DIR, else
// $XDG_RUNTIME_DIR/velmora-sim, else /tmp/velmora-sim-<uid>.
std::string defaultDirectory();
// The directory sp_list_ports scans; empty switches scanning off. Until set,
// defaultDirectory() is scanned.
void setScanDirectory(const std::string& dir);
std::string scanDirectory();

// Writes a device's file into dir (created when missing); the file's path or
// empty on failure. The file names this process, so listings skip it once the
// process is gone.
std::string publishPort(const std::string& dir, const PortInfo& port);
void unpublishPort(const std::string& file);

// Registered ports, then published ones of live processes whose terminals exist.
std::vector<PortInfo> listPorts();

}  // namespace fakeserial
