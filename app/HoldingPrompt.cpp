#include "app/HoldingPrompt.h"

int HoldingPrompt::ask(const PromptRequest& request) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.ask(request);
}

QString HoldingPrompt::chooseFile(const FileRequest& request) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.chooseFile(request);
}

int HoldingPrompt::run(QDialog& dialog) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.run(dialog);
}

void HoldingPrompt::runWindow(QWidget& window) {
    const DeviceMirror::Hold hold(mirror_);
    inner_.runWindow(window);
}

int HoldingPrompt::runProgress(QProgressDialog& dialog) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.runProgress(dialog);
}

void HoldingPrompt::showProgress(QProgressDialog& dialog, const std::function<void()>& work) {
    const DeviceMirror::Hold hold(mirror_);
    inner_.showProgress(dialog, work);
}

QAction* HoldingPrompt::runMenu(QMenu& menu, const QPoint& at) {
    const DeviceMirror::Hold hold(mirror_);
    return inner_.runMenu(menu, at);
}

std::shared_ptr<void> HoldingPrompt::holdDocument() { return std::make_shared<DeviceMirror::Hold>(mirror_); }
