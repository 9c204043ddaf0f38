/*
 * Shows HTML pages in a text view that supplies some of their resources and decides what a clicked
 * link does. While a page loads, Qt asks loadResource for each linked item; known names get a
 * built style sheet or the stored picture, and the rest go to QTextBrowser. The view opens no link
 * by itself, so a click ends in onAnchorClicked, which scrolls or consults the link rule.
 */
#include "sharing/browser/LHDescriptionBrowser.h"

#include "support/core/OpenUrl.h"

namespace {
const char kStyleSheet[] =
    "\n"
    "body {background-color: #fff; font-family: Arial, Helvetica, sans-serif;font-size: large; color: #000;}\n"
    "p {font-size: large;} \n"
    "h1, h2 {\n"
    "\tfont-size: x-large;\n"
    "\ttext-align:left;\n"
    "\tcolor:#000;\n"
    "\tfont-weight: normal;\n"
    "} \n"
    "a {text-decoration: underline; color: black;}\n"
    ".patch-image {\n"
    "\tfloat: left;\n"
    "\tmargin: 5px 5px 5px 5px;\n"
    "}\n"
    ".patch-url {\n"
    "\tfont-size: large;\n"
    "}\n"
    ".patch-meta span {\n"
    "\tcolor: #555555;\n"
    "}\n";
}  // namespace

LHDescriptionBrowser::LHDescriptionBrowser(QWidget* parent) : QTextBrowser(parent) {
    // Links are never followed inside the view: a description is not a web page.
    setOpenExternalLinks(false);
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &LHDescriptionBrowser::onAnchorClicked);
}

void LHDescriptionBrowser::setImage(const QImage& image) { image_ = image; }

QString LHDescriptionBrowser::styleSheetText(bool withLists) {
    QString text = QString::fromLatin1(kStyleSheet);
    if (!withLists) text += QStringLiteral("ul { list-style-type: none; }");
    return text;
}

bool LHDescriptionBrowser::opensExternally(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QVariant LHDescriptionBrowser::loadResource(int type, const QUrl& name) {
    const QString text = name.toString();
    if (text == QLatin1String("vli:///style")) return styleSheetText(false);
    if (text == QLatin1String("vli:///style_with_lists")) return styleSheetText(true);
    if (text == QLatin1String("vli:///image")) return image_;
    return QTextBrowser::loadResource(type, name);
}

void LHDescriptionBrowser::onAnchorClicked(const QUrl& url) {
    // "#notes" has neither scheme nor path, so it scrolls; "page.html#notes" has a path and goes
    // on to the rule.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        scrollToAnchor(url.fragment());  // a place on the same page
        return;
    }
    // An empty rule opens nothing, and a link the rule refuses is dropped silently.
    if (externalLinkRule_ && externalLinkRule_(url)) openUrlOrTell(prompt_ ? prompt_() : nullptr, this, url);
}
