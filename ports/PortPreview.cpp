/*
 * Draws a port's icon with its name below into an image and puts that into a scene as a single
 * pixmap. The view size and the drawing use the same scale and rounding, so the picture fits the
 * fixed view exactly.
 */
#include "ports/PortPreview.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include "engine/DefaultPipes.h"
#include "properties/PipeCatalogue.h"

double portPreviewScale() {
    // This is the primary screen, whichever one the view is on; 120 dpi gives 1.25.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

void fixPreviewSize(QGraphicsView* view) {
    const double s = portPreviewScale();
    const int w = view->frameWidth();
    // Adding 0.5 rounds to the nearest pixel: scale 1.25 gives 80 x 100, plus the frame on both
    // sides.
    view->setFixedSize(int(64 * s + 0.5) + 2 * w, int(80 * s + 0.5) + 2 * w);
}

void showPortPreview(QGraphicsScene* scene, engine::port_t port, const QString& caption) {
    const engine::pipe_t pipe = engine::makeInputPipe(port);
    const QString icon = pipeIconPath(pipe, false);
    // Returns before the scene is cleared, so the previous picture stays.
    if (icon.isEmpty()) return;
    scene->clear();
    const double s = portPreviewScale();
    const QSize size(int(64 * s + 0.5), int(80 * s + 0.5));
    if (size.isEmpty()) return;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The icon takes a square at the top and the caption the strip below: 64 and 16 pixels high at
    // scale 1.
    const QRectF iconRect(0, 0, size.width(), size.width());
    QSvgRenderer svg(icon);
    if (svg.isValid()) {
        svg.render(&p, iconRect);
    } else {
        // Without the drawing, a plain tile of the port's kind.
        static const char* const kinds[] = {"MIDI", "USB", "VIRT", "?"};
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.setBrush(QColor(230, 236, 245));
        p.drawRoundedRect(iconRect.adjusted(2, 2, -2, -2), 6, 6);
        p.drawText(iconRect, Qt::AlignCenter, QLatin1String(kinds[std::min(portKind(port), 3)]));
    }
    QFont f = p.font();
    f.setPixelSize(std::max(7, int(9 * s)));
    p.setFont(f);
    p.setPen(QColor(20, 20, 20));
    p.drawText(QRectF(0, size.width(), size.width(), size.height() - size.width()),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
    // Painting must end before the image is converted.
    p.end();
    // The scene owns the new item, and the next call's clear() deletes it.
    scene->addPixmap(QPixmap::fromImage(image));
}

bool ctrlHeld(const QKeyEvent* k) {
    // The Ctrl key's own press and release report the modifier toggled.
    if (k->key() == Qt::Key_Control) return k->type() == QEvent::KeyPress;
    return k->modifiers() & Qt::ControlModifier;
}
