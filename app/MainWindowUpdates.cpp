// The window's side of the news and update flows, and the port-name and
// microtuning commands, each a thin call into the object that does the work.
#include "app/velmora_editor.h"
#include "properties/PipeModel.h"
#include "support/widgets/Help.h"

void velmora_editor::runStartupCheck() { updates_.runStartupCheck(); }

void velmora_editor::editPortNames(uint16_t port, bool defaultNames) {
    showHelpPage(helpPageUrl(HELP_PORT_NAMING));
    portNames_.editPortNames(port, defaultNames);
}

void velmora_editor::importPortNames(bool defaultNames) {
    showHelpPage(helpPageUrl(HELP_PORT_NAMING));
    portNames_.importPortNames(defaultNames);
}

void velmora_editor::manageMicrotunings() {
    portNames_.manageMicrotunings(&sync_);
    // Tuning names in the pane follow the device's slots.
    if (pipeModel_) emit pipeModel_->layoutChanged();
}
