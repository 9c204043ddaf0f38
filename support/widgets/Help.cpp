/*
 * Builds file URLs for the local help pages and routes link clicks in the browser that shows them.
 * Page URLs all go through helpFileUrl(), which reads one process-wide directory at each call, so
 * setHelpDirectory() has to run first; a URL built earlier keeps the old directory. Clicks reach
 * onAnchorClicked() only after openWebLinksTelling(); until then QTextBrowser follows links
 * itself.
 */
#include "support/widgets/Help.h"

#include <QPixmap>
#include <QTextDocument>

#include "support/core/OpenUrl.h"

namespace {
QString& helpDir() {
    // Built at first use, so it is ready even for a caller running during static initialisation.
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
    // Answered without looking at the name, so no image file is read.
    if (type == QTextDocument::ImageResource) {
        QPixmap white(1, 1);
        white.fill(Qt::white);
        return white;
    }
    return QTextBrowser::loadResource(type, name);
}

void HelpBrowser::openWebLinksTelling(std::function<IPrompt*()> prompt) {
    prompt_ = std::move(prompt);
    // The toolkit would hand web links to the desktop itself, which tells
    // nothing when no browser opens them: every link comes here instead.
    setOpenLinks(false);
    // Unique, so a second call replaces the prompt without a click being handled twice.
    connect(this, &QTextBrowser::anchorClicked, this, &HelpBrowser::onAnchorClicked, Qt::UniqueConnection);
}

void HelpBrowser::onAnchorClicked(const QUrl& url) {
    const QString scheme = url.scheme();
    if (url.isRelative() || scheme == QLatin1String("file") || scheme == QLatin1String("qrc")) {
        setSource(url);
        return;
    }
    openUrlOrTell(prompt_ ? prompt_() : nullptr, this, url);
}
