#include "device/VelmoraSync.h"

#include "engine/MidiMappings.h"

// Pipeline and memory transfers. A download is not offered yet: the caller
// sees a cancelled one.
std::shared_ptr<engine::HeapPipes> VelmoraSync::downloadPipeline(int* result, int) {
    if (result) *result = isConnected() ? 0 : DL_NOT_CONNECTED;
    return nullptr;
}
