// Export Everything, Import Everything and the whole-memory upload: thin calls
// into the memory controller.
#include "app/velmora_editor.h"

void velmora_editor::exportAll() { flows_->memory().exportAll(); }

void velmora_editor::importAll() { flows_->memory().importAll(); }

uint32_t velmora_editor::uploadMemory(const device_memory_t& memory, VelmoraSync* sync) {
    return flows_->memory().uploadMemory(memory, sync);
}

uint8_t velmora_editor::tuningSlotCount() const { return flows_->memory().tuningSlotCount(); }

const QString* velmora_editor::tuningName(uint8_t slot) const { return flows_->memory().tuningName(slot); }

int velmora_editor::liveParamValue(engine::pipe_id_t pipe, int paramIndex) {
    return flows_->memory().liveParamValue(pipe, paramIndex);
}

void velmora_editor::setDeviceClock(DeviceClock* clock) {
    flows_->firmware().setDeviceClock(clock);
    sync_.setClock(clock);
}
