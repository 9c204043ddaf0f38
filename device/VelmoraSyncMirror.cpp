#include "device/VelmoraSync.h"

using namespace DevCom;

int VelmoraSync::beginChange() {
    if (!isConnected()) return 0;
    executeTimed([](Responder& e) { return e.requestSetValue(VALUE_EDIT_IN_PROGRESS, 1); }, STANDARD_TIMEOUT_MS);
    monitorTimer_.stop();
    // The pass leaves the monitor timer stopped: no pass may interleave with
    // the edit until endChange.
    return monitorPass(false);
}

void VelmoraSync::endChange() {
    if (!isConnected()) return;
    executeTimed([](Responder& e) { return e.requestSetValue(VALUE_EDIT_IN_PROGRESS, 0); }, STANDARD_TIMEOUT_MS);
    startMonitorTimer();
}
