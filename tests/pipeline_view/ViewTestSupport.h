#pragma once
// Shared pieces of the grid tests: the caption font loaded as the program
// loads it, design-pixel scale, and where screenshots go.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <QWidget>
#include "support/core/EditorResources.h"
#include "support/core/Scale.h"
#include "tests/support/Screenshot.h"

#include <QStringList>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "[" << l.join(QStringLiteral(" | ")).toStdString() << "]";
}

namespace viewtest {

// The shared GUI test main makes the application; the caption font is loaded
// as the program's start-up loads it.
inline void ensureApp() {
    ASSERT_NE(QApplication::instance(), nullptr);
    loadCaptionFont();
}

// Design pixels equal screen pixels: the zoom undoes the platform's DPI.
inline void unitScale() {
    QWidget probe;
    setZoomScale(1.0 / probe.logicalDpiX());
}

// Screenshots land in the build tree beside the test program.
using testsupport::screenshotPath;

inline bool near(QRgb a, QRgb b, int tolerance = 40) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace viewtest
