#pragma once
// A header section's right edge dragged with the mouse, as a user sizes a column.

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTest>

namespace testsupport {

inline void dragSectionEdge(QHeaderView* header, int section, int dx) {
    QWidget* vp = header->viewport();
    const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    const QPoint from(edge, vp->height() / 2), to(edge + dx, vp->height() / 2);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
}

}  // namespace testsupport
