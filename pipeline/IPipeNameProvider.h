#pragma once
// Names of ports and pipes as the document, the grid and the panes show them.
// The application answers from the device and the document's name tables.

#include <QString>

#include "engine/Pipe.h"

class IPipeNameProvider {
public:
    virtual ~IPipeNameProvider() = default;
    // The name of one port side in a PortNameStyle; the answering layer is
    // written to source when given (not for PNS_NONE).
    virtual QString portName(int* source, int direction, engine::port_t port, int style) const = 0;
    // The display name of a pipe record: Input and Output pipes by their port,
    // the others by a short upper-case name of their type.
    virtual QString pipeName(const engine::pipe_t& pipe, bool shortLabel) const = 0;
};
