#pragma once
// The prompt of the running program: real message boxes, file dialogs,
// modal runs of the program's dialogs and progress dialogs, popup menus.

#include <QImage>

#include <vector>

#include "support/core/Prompt.h"

class QAbstractButton;
class QMessageBox;

class WidgetPrompt : public IPrompt {
public:
    int ask(const PromptRequest& request) override;
    QString chooseFile(const FileRequest& request) override;
    int run(QDialog& dialog, bool unasked = false) override;
    void runWindow(QWidget& window, bool unasked = false) override;
    int runProgress(QProgressDialog& dialog, bool unasked = false) override;
    void showProgress(QProgressDialog& dialog, const std::function<void()>& work) override;
    QAction* runMenu(QMenu& menu, const QPoint& at) override;

    // Builds the box a request shows, without showing it; its buttons in the
    // request's order.
    static std::vector<QAbstractButton*> compose(QMessageBox& box, const PromptRequest& request);
    // The box a request shows, drawn as it appears on screen.
    static QImage picture(const PromptRequest& request);
    // A link clicked in the box's text opens as every address does
    // (openUrlOrTell): one no browser takes is told through teller.
    static void openLinksTelling(QMessageBox& box, IPrompt* teller);
};
