#include "support/widgets/Help.h"

#include <QPixmap>
#include <QTextDocument>

namespace {
QString& helpDir() {
    static QString dir;
    return dir;
}
}  // namespace

QString helpDirectory() { return helpDir(); }
void setHelpDirectory(const QString& dir) { helpDir() = dir; }

QUrl helpFileUrl(const QString& page) {
    // fromLocalFile, not "file:///" + path: an absolute path already starts with its slash.
    return QUrl::fromLocalFile(helpDir() + QLatin1Char('/') + page + QStringLiteral(".html"));
}

QUrl helpPageUrl(int topic) {
    switch (topic) {
    case HELP_INSERT_PREVIEW:
        return helpFileUrl(QStringLiteral("insert-preview"));
    case HELP_INSERTING_FROM_LOOMHALL:
        return helpFileUrl(QStringLiteral("inserting-from-loomhall"));
    case HELP_MIDI_MONITOR:
        return helpFileUrl(QStringLiteral("midi-monitor"));
    case HELP_PORT_NAMING:
        return helpFileUrl(QStringLiteral("port-naming"));
    case HELP_MIDI_MAPPINGS:
        return helpFileUrl(QStringLiteral("midi-mappings"));
    default:
        return helpFileUrl(QStringLiteral("index"));
    }
}

QUrl pipeHelpUrl(const QString& docSlug) {
    return helpFileUrl(docSlug.isEmpty() ? QStringLiteral("quick-links") : docSlug);
}

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent) {}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    if (type == QTextDocument::ImageResource) {
        QPixmap white(1, 1);
        white.fill(Qt::white);
        return white;
    }
    return QTextBrowser::loadResource(type, name);
}
