#pragma once
// What a parameter handler's action may ask of the properties pane; the pane
// (PipeModel) implements it and runs a change's action on itself.

#include <cstdint>

class IPipeModelActions {
public:
    virtual ~IPipeModelActions() = default;
    // Asks the window to edit the name of a port side (direction * 16 + port).
    virtual void editPortName(uint16_t pnid) = 0;
    // Asks the pane to restart its preview.
    virtual void resetPreview() = 0;
};
