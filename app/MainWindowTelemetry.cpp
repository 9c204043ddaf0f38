// The window's side of the usage records: thin calls into the telemetry controller.
#include "app/velmora_editor.h"

void velmora_editor::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    usage_.firstPainted();
}

EditorTelemetry* velmora_editor::telemetry() const { return usage_.service(); }

void velmora_editor::logTelemetry(TelemetryEvent event) { usage_.log(event); }

void velmora_editor::onSendAnonymousTelemetryChanged() { usage_.onSendingChanged(); }

void velmora_editor::startTelemetry() {
    usage_.start(ui_.actionSendAnonymousTelemetry, [this] { return updates_.automaticUpdateCheck(); });
}
