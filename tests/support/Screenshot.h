#pragma once
// Screenshots of the GUI tests, for a person to look at: PNG files in
// screenshots/ beside the test programs in the build tree.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace testsupport {

// The file of a screenshot by name (".png" added unless the name has it).
inline QString screenshotPath(const QString& name) {
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath(QStringLiteral("screenshots"));
    const QString file = name.endsWith(QLatin1String(".png")) ? name : name + QStringLiteral(".png");
    return dir.filePath(QStringLiteral("screenshots/") + file);
}

// Writes what the widget shows now; true when written.
inline bool screenshot(QWidget* w, const QString& name) { return w->grab().save(screenshotPath(name)); }

// The same with the tool tip shown over it: a tool tip is a window of its own,
// which a grab of the widget leaves out; the picture grows to hold it whole.
inline bool screenshotWithToolTip(QWidget* w, const QString& name) {
    const QPixmap window = w->grab();
    QRect area(QPoint(0, 0), window.size() / window.devicePixelRatio());
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    const QRect tipRect = tip ? QRect(w->mapFromGlobal(tip->pos()), tip->size()) : QRect();
    area = area.united(tipRect);
    QPixmap shot(area.size());
    shot.fill(Qt::darkGray);
    QPainter painter(&shot);
    painter.drawPixmap(-area.topLeft(), window);
    if (tip) painter.drawPixmap(tipRect.topLeft() - area.topLeft(), tip->grab());
    painter.end();
    return shot.save(screenshotPath(name));
}

}  // namespace testsupport
