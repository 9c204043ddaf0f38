#pragma once
// Where the maker's web services are and which certificates vouch for them:
// process-wide values beside each other, set by the main window at start and
// by tests. The update check, the firmware and editor downloads, the news and
// the telemetry upload all build their addresses from webOrigin().

#include <QString>
#include <QUrl>

class QSettings;

// What the program takes of a web answer of each kind, and how long a request
// may take from connecting to its last byte, however the server answers. A
// larger or later answer fails like any other transfer.
struct WebLimits {
    qint64 maxBody;
    int deadlineMs;
};
// The news document: the built-in copy is 42 KB; nothing larger is stored either.
constexpr WebLimits kNewsLimits{1 << 20, 30000};
// A firmware file: a device holds a few hundred KB of it.
constexpr WebLimits kFirmwareLimits{8 << 20, 300000};

// Scheme, host and port without a trailing slash, e.g. "https://127.0.0.1:8443".
QString webOrigin();
void setWebOrigin(const QString& origin);
// The origin followed by path (which starts with "/").
QUrl webUrl(const QString& path);
// The product page named in the update and firmware messages.
QString productPageUrl();

// The PEM file of trusted certificates for HTTPS; empty lets the HTTP client
// use the system's store.
QString caBundlePath();
void setCaBundlePath(const QString& path);
// "ca-bundle.crt" in the directory above the program's directory, else in the
// current directory, else the system's CA bundle, else empty.
QString findCaBundlePath(const QString& programDir);

// Reads "web/origin" and "web/ca_bundle"; a key that is unset or empty leaves
// its value alone, so a person or a test can aim a running editor elsewhere.
void applyWebSettings(QSettings& settings);
