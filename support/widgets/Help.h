#pragma once
// The local help pages beside the program, and the browser that shows them.

#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

class IPrompt;

// Directory of the help pages; the main window finds it at start.
QString helpDirectory();
void setHelpDirectory(const QString& dir);

// The help page file of the given name ("index", "midi-monitor", ...).
QUrl helpFileUrl(const QString& page);

enum HelpTopic {
    HELP_INSERT_PREVIEW = 1,
    HELP_INSERTING_FROM_LOOMHALL = 2,
    HELP_MIDI_MONITOR = 3,
    HELP_PORT_NAMING = 4,
    HELP_MIDI_MAPPINGS = 5,
};

// The page of a topic; unknown topics lead to the index.
QUrl helpPageUrl(int topic);

// The page of a pipe by its documentation page name; "quick-links" for a pipe
// without one. The pipe record's overload is beside the pipe catalogue.
QUrl pipeHelpUrl(const QString& docSlug);

// Shows help pages without their pictures: every image is a white pixel.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;

    // Links to other sites (any scheme but file and qrc) then open in the
    // system's browser, and an address none could open is told through the
    // prompt found at the click (null: nobody is told). Links between help
    // pages stay here.
    void openWebLinksTelling(std::function<IPrompt*()> prompt);

private:
    void onAnchorClicked(const QUrl& url);

    std::function<IPrompt*()> prompt_;
};
