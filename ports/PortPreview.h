#pragma once
// The preview both port-name dialogs show: the port's Input pipe icon with the
// name as its caption, drawn into a scene.

#include <QGraphicsView>
#include <QString>

#include "engine/Pipe.h"

class QGraphicsScene;
class QKeyEvent;

// The scale of pixel sizes on this screen (96 dpi is 1).
double portPreviewScale();
// Fixes the view to a 64 x 80 icon at the current scale plus its frame.
void fixPreviewSize(QGraphicsView* view);
void showPortPreview(QGraphicsScene* scene, engine::port_t port, const QString& caption);

// Whether Ctrl is down after this key event (the Ctrl key's own events report it toggled).
bool ctrlHeld(const QKeyEvent* k);
