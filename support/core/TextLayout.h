#pragma once
// Fitting text into a box of a few lines.

#include <QString>

class QFont;
class QFontMetricsF;
class QTextOption;

// Lays the text out paragraph by paragraph (split at line feeds) in lines of
// the width until maxHeight is used; the last kept line ends in U+2026 when
// anything was left out. Kept lines are trimmed and joined with line feeds.
QString elideMultiline(const QString& text, const QFont& font, const QTextOption& option, const QFontMetricsF& metrics,
                       qreal width, qreal maxHeight);
