/*
 * Breaks each paragraph into lines with its own QTextLayout and keeps a line as long as the height
 * used before it is below the limit, so the last one kept may reach past it.
 */
#include "support/core/TextLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

QString elideMultiline(const QString& text, const QFont& font, const QTextOption& option, const QFontMetricsF& metrics,
                       qreal width, qreal maxHeight) {
    if (maxHeight <= 0) return QString();
    QStringList paragraphs = text.split(QLatin1Char('\n'));
    QStringList kept;
    qreal used = 0;
    bool cut = false;
    while (!paragraphs.isEmpty() && used < maxHeight) {
        const QString paragraph = paragraphs.takeFirst();
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // Lines past the limit are still created, since the loop ends only when the paragraph
            // has no text left; they are just not kept.
            if (used >= maxHeight) {
                cut = true;
                continue;
            }
            kept << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            used += line.height() + metrics.leading();
        }
        layout.endLayout();
    }
    if (!kept.isEmpty() && (!paragraphs.isEmpty() || used > maxHeight || cut)) {
        // The ellipsis is added before eliding, so it appears even when the line itself fits the
        // width.
        kept.last() = metrics.elidedText(kept.last() + QChar(0x2026), Qt::ElideRight, width);
    }
    return kept.join(QLatin1Char('\n'));
}
