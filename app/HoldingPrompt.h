#pragma once
// The window's prompt as the document sees it: it asks through another prompt
// and holds the document (DeviceMirror::Hold) while whatever it shows is open,
// so that a preset switch the device reports meanwhile (the monitor runs while
// a modal loop waits) replaces nothing under the box, dialog, preview or learn
// that was opened for the document. The question comes once it has closed.

#include "app/DeviceMirror.h"
#include "support/core/Prompt.h"

class HoldingPrompt : public IPrompt {
public:
    explicit HoldingPrompt(IPrompt& inner) : inner_(inner) {}
    // The mirror whose document is held; null holds nothing.
    void holdFor(DeviceMirror* mirror) { mirror_ = mirror; }

    int ask(const PromptRequest& request) override;
    QString chooseFile(const FileRequest& request) override;
    int run(QDialog& dialog, bool unasked = false) override;
    void runWindow(QWidget& window, bool unasked = false) override;
    int runProgress(QProgressDialog& dialog, bool unasked = false) override;
    void showProgress(QProgressDialog& dialog, const std::function<void()>& work) override;
    QAction* runMenu(QMenu& menu, const QPoint& at) override;
    std::shared_ptr<void> holdDocument() override;

private:
    IPrompt& inner_;
    DeviceMirror* mirror_ = nullptr;
};
