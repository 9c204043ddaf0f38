#pragma once
// What the main window tells the grid and the properties pane about the
// connected device: its microtuning slots and the live values of pipe parameters.

#include <QString>

#include <cstdint>

#include "engine/Pipe.h"

class ILiveDeviceInfo {
public:
    virtual ~ILiveDeviceInfo() = default;

    // The device's number of microtuning slots; 8 without a device.
    virtual uint8_t tuningSlotCount() const = 0;
    // The slot's name; null for a slot the device does not have.
    virtual const QString* tuningName(uint8_t slot) const = 0;
    // The device's current value of a pipe parameter; 0 when it cannot be
    // asked, as for an index outside 0..MAX_PARAM_INDEX.
    virtual int liveParamValue(engine::pipe_id_t pipe, int paramIndex) = 0;
};
