// Export Everything, Import Everything and the whole-memory upload: thin calls
// into the memory controller.
#include "app/velmora_editor.h"

void velmora_editor::exportAll() { memory_.exportAll(); }

void velmora_editor::importAll() { memory_.importAll(); }

uint32_t velmora_editor::uploadMemory(const device_memory_t& memory, VelmoraSync* sync) {
    return memory_.uploadMemory(memory, sync);
}

uint8_t velmora_editor::tuningSlotCount() const { return memory_.tuningSlotCount(); }

const QString* velmora_editor::tuningName(uint8_t slot) const { return memory_.tuningName(slot); }

int velmora_editor::liveParamValue(engine::pipe_id_t pipe, int paramIndex) {
    return memory_.liveParamValue(pipe, paramIndex);
}

void velmora_editor::setDeviceClock(DeviceClock* clock) {
    firmware_.setDeviceClock(clock);
    sync_.setClock(clock);
}
