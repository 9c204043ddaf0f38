/*
 * Maps firmware to a memory layout code and works out the order for storing presets.
 */
#include "device/DeviceMemory.h"

uint32_t memoryVersionFor(const version_info_t& firmware) {
    struct Revision {
        uint8_t major, minor, patch;  // the first firmware with this layout
        uint32_t code;
    };
    // Newest first, since the first match wins: 1.14.2 fails 1.14.4 and gets 274 from 1.14.1.
    static const Revision revisions[] = {
        {1, 16, 0, 276}, {1, 14, 4, 275},  {1, 14, 1, 274}, {1, 14, 0, 273},
        {1, 12, 1, 264}, {1, 11, 11, 263}, {1, 11, 5, 262}, {1, 10, 2, 261},
    };
    for (const Revision& r : revisions)
        if (firmware.atLeast(r.major, r.minor, r.patch)) return r.code;
    return 0;
}

std::vector<uint8_t> presetWriteOrder(uint8_t presetCount, uint8_t lastStored) {
    std::vector<uint8_t> order;
    for (unsigned p = 1; p < presetCount; ++p)
        if (p != lastStored) order.push_back(uint8_t(p));
    order.push_back(0);
    if (lastStored != 0) order.push_back(lastStored);
    // Drops a lastStored outside the range: count 4 with 9 gives 1, 2, 3, 0.
    if (order.size() > presetCount) order.resize(presetCount);
    return order;
}
