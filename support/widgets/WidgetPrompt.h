#pragma once
// The prompt of the running program: real message boxes, file dialogs and
// modal runs of the program's dialogs.

#include <QImage>

#include <vector>

#include "support/core/Prompt.h"

class QAbstractButton;
class QMessageBox;

class WidgetPrompt : public IPrompt {
public:
    int ask(const PromptRequest& request) override;
    QString chooseFile(const FileRequest& request) override;
    int run(QDialog& dialog) override;
    void runWindow(QWidget& window) override;

    // Builds the box a request shows, without showing it; its buttons in the
    // request's order.
    static std::vector<QAbstractButton*> compose(QMessageBox& box, const PromptRequest& request);
    // The box a request shows, drawn as it appears on screen.
    static QImage picture(const PromptRequest& request);
};
