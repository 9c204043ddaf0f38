/*
 * Keeps the web origin and the CA bundle path for the whole process and builds addresses from the
 * origin at the time of the call, so one handed out earlier does not follow a later change.
 * Trailing slashes are cut from the origin because the paths joined to it bring their own leading
 * slash.
 */
#include "support/core/WebOrigin.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
// A reserved domain: nothing answers there until a build or a setting names the real host.
QString origin = QStringLiteral("https://www.dravik.example");
QString caBundle;
}  // namespace

QString webOrigin() { return origin; }

void setWebOrigin(const QString& value) {
    origin = value;
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
}

QUrl webUrl(const QString& path) { return QUrl(origin + path); }

QString productPageUrl() { return origin + QStringLiteral("/velmora/"); }

QString caBundlePath() { return caBundle; }

void setCaBundlePath(const QString& path) { caBundle = path; }

QString findCaBundlePath(const QString& programDir) {
    const QString name = QStringLiteral("/ca-bundle.crt");
    // The parent of the program's directory: "/opt/app/bin" gives "/opt/app", so the bundle is
    // looked for there first, then in the working directory, then in the system's places.
    const QString above = QFileInfo(QFileInfo(programDir).absoluteFilePath()).absolutePath();
    for (const QString& candidate : {above + name, QDir::currentPath() + name})
        if (QFileInfo(candidate).isFile()) return candidate;
    for (const char* system : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"})
        if (QFileInfo(QString::fromLatin1(system)).isFile()) return QString::fromLatin1(system);
    return QString();
}

void applyWebSettings(QSettings& settings) {
    const QString o = settings.value(QStringLiteral("web/origin")).toString();
    // A missing or empty setting leaves the current value alone, so neither value can be cleared
    // from the settings.
    if (!o.isEmpty()) setWebOrigin(o);
    const QString ca = settings.value(QStringLiteral("web/ca_bundle")).toString();
    if (!ca.isEmpty()) setCaBundlePath(ca);
}
