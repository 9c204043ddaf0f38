#include "support/core/OpenUrl.h"

#include <QDesktopServices>

#include "support/core/Prompt.h"

namespace {
UrlOpener& opener() {
    static UrlOpener open;
    return open;
}
}  // namespace

void setUrlOpener(UrlOpener open) { opener() = std::move(open); }

bool openUrlOrTell(IPrompt* prompt, QWidget* parent, const QUrl& url) {
    const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (opened || !prompt) return opened;
    PromptRequest box = IPrompt::okBox(
        PromptRequest::Warning, parent, QStringLiteral("Warning"),
        QStringLiteral("No web browser could be started for this address:\n\n%1\n\nCopy it into a browser to open it.")
            .arg(url.toString()));
    box.format = Qt::PlainText;
    box.selectable = true;
    prompt->ask(box);
    return false;
}
