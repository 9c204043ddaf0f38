/*
 * Each call places a hold on the stack before forwarding to the inner prompt, so the hold spans
 * the whole call, including any modal loop, and is released by scope on return or exception.
 */
#include "app/HoldingPrompt.h"

int HoldingPrompt::ask(const PromptRequest& request) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.ask(request);
}

QString HoldingPrompt::chooseFile(const FileRequest& request) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.chooseFile(request);
}

int HoldingPrompt::run(QDialog& dialog, bool unasked) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.run(dialog, unasked);
}

void HoldingPrompt::runWindow(QWidget& window, bool unasked) {
    const DeviceMirror::Hold hold(mirror_);
    inner_.runWindow(window, unasked);
}

int HoldingPrompt::runProgress(QProgressDialog& dialog, bool unasked) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.runProgress(dialog, unasked);
}

void HoldingPrompt::showProgress(QProgressDialog& dialog, const std::function<void()>& work) {
    const DeviceMirror::Hold hold(mirror_);
    inner_.showProgress(dialog, work);
}

QAction* HoldingPrompt::runMenu(QMenu& menu, const QPoint& at) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.runMenu(menu, at);
}

// Here the hold outlasts the call: it ends when the last copy of the returned pointer goes, so the
// caller must keep one.
std::shared_ptr<void> HoldingPrompt::holdDocument() { return std::make_shared<DeviceMirror::Hold>(mirror_); }
