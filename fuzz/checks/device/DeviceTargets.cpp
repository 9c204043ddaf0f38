/*
 * Pairs the device checks with their text names in one table and hands it out by reference.
 */
#include "fuzz/checks/device/DeviceChecks.h"

namespace fuzzcheck {

const std::vector<Target>& deviceTargets() {
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const std::vector<Target> targets = {
        {"serial_number", checkSerialNumber},
        {"firmware_header", checkFirmwareHeader},
        {"frame_stream", checkFrameStream},
        {"devcom_host", checkDevComHost},
        {"devcom_device", checkDevComDevice},
        {"usb_midi", checkUsbMidi},
        {"sysex", checkSysex},
        {"probe_stream", checkProbeStream},
        {"comments_blob", checkCommentsBlob},
    };
    return targets;
}

}  // namespace fuzzcheck
