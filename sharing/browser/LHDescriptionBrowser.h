#pragma once
// The read-only HTML view of descriptions: the main window's description pane,
// the insert preview's patch pages and the news changelog. It serves the pages'
// "vli:" resources itself (two style sheets and one picture); links within the
// page move the page, and web links, or those a window's own rule names, go to
// the system's browser.

#include <QImage>
#include <QTextBrowser>

#include <functional>

class IPrompt;

class LHDescriptionBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit LHDescriptionBrowser(QWidget* parent = nullptr);

    // Does not reload the page: set the picture before a page showing "vli:///image".
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    // The prompt that tells the address of a web link no browser could open,
    // found at each click: a window may be given its prompt after its views.
    void setPrompt(std::function<IPrompt*()> prompt) { prompt_ = std::move(prompt); }

    QVariant loadResource(int type, const QUrl& name) override;

    // The style sheet the pages link; the bulleted variant keeps list bullets.
    static QString styleSheetText(bool withLists);
    // Only http and https go to the desktop; descriptions come from anyone.
    static bool opensExternally(const QUrl& url);
    // Which links (other than those within the page) go to the system's
    // browser, in place of opensExternally: for a window whose pages are its own.
    void setExternalLinkRule(std::function<bool(const QUrl&)> rule) { externalLinkRule_ = std::move(rule); }

private slots:
    void onAnchorClicked(const QUrl& url);

private:
    QImage image_;
    std::function<IPrompt*()> prompt_;
    std::function<bool(const QUrl&)> externalLinkRule_ = opensExternally;
};
