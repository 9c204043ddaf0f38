#pragma once
// Screenshots of the GUI tests, for a person to look at: PNG files in
// screenshots/ beside the test programs in the build tree.

#include <QCoreApplication>
#include <QDir>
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

}  // namespace testsupport
