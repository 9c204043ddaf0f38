#pragma once
// Clicks a link of a text browser where the user would: the middle of the
// link's first character, scrolled into view.

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace testsupport {

// Whether the page had a link to href (the first one is clicked).
inline bool clickLink(QTextBrowser& view, const QString& href) {
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().anchorHref() != href) continue;
            QTextCursor cursor(view.document());
            cursor.setPosition(f.position() + 1);
            view.setTextCursor(cursor);
            view.ensureCursorVisible();
            cursor.setPosition(f.position());
            const QRect at = view.cursorRect(cursor);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(at.right() + 3, at.center().y()));
            QCoreApplication::processEvents();
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
