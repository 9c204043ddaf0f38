#pragma once
// The main window's prompt: it asks through another prompt (real widgets, or
// a test's recording one) and parents every box, file choice, dialog, progress
// dialog and window to the window that holds the input. A box parented to a window that
// a modal window blocks would, once closed, hand the input back to the
// blocked window and leave it stacked over the modal one, which still holds
// the input: the user would face a window that ignores every click.

#include "support/core/Prompt.h"

class WindowPrompt : public IPrompt {
public:
    explicit WindowPrompt(IPrompt& inner) : inner_(inner) {}

    int ask(const PromptRequest& request) override;
    QString chooseFile(const FileRequest& request) override;
    int run(QDialog& dialog, bool unasked = false) override;
    void runWindow(QWidget& window, bool unasked = false) override;
    int runProgress(QProgressDialog& dialog, bool unasked = false) override;
    void showProgress(QProgressDialog& dialog, const std::function<void()>& work) override;
    // A popup takes the input wherever it opens: it goes as it is.
    QAction* runMenu(QMenu& menu, const QPoint& at) override;

    // The parent for something asked over `requested`: the modal window that
    // holds the input when it blocks `requested` (or when none was named);
    // otherwise `requested`, or the main window when none was named.
    static QWidget* parentFor(QWidget* requested);

private:
    IPrompt& inner_;
};
