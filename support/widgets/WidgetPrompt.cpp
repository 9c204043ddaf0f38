#include "support/widgets/WidgetPrompt.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

#include "support/core/OpenUrl.h"

std::vector<QAbstractButton*> WidgetPrompt::compose(QMessageBox& box, const PromptRequest& request) {
    box.setIcon(QMessageBox::Icon(request.icon));
    box.setWindowTitle(request.title);
    box.setText(request.text);
    box.setTextFormat(request.format);
    if (request.linksOpen)
        box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    else if (request.selectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    std::vector<QAbstractButton*> added;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        const PromptButton& b = request.buttons[i];
        QPushButton* button = b.standard != PromptButton::NoStandard
                                  ? box.addButton(QMessageBox::StandardButton(b.standard))
                                  : box.addButton(b.text, QMessageBox::ButtonRole(b.role));
        if (int(i) == request.defaultButton) box.setDefaultButton(button);
        if (int(i) == request.escapeButton) box.setEscapeButton(button);
        added.push_back(button);
    }
    return added;
}

void WidgetPrompt::openLinksTelling(QMessageBox& box, IPrompt* teller) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label) return;
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, &box,
                     [&box, teller](const QString& link) { openUrlOrTell(teller, &box, QUrl(link)); });
}

int WidgetPrompt::ask(const PromptRequest& request) {
    if (request.kind == PromptRequest::About) {
        // The toolkit's about box, built as it builds it, but for its links.
        QMessageBox box(QMessageBox::Information, request.title, request.text, QMessageBox::Ok, request.parent);
        const QIcon icon = box.windowIcon();
        box.setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
        openLinksTelling(box, this);
        box.exec();
        return 0;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::NoButton, request.parent);
    const std::vector<QAbstractButton*> buttons = compose(box, request);
    openLinksTelling(box, this);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == box.clickedButton()) return int(i);
    return -1;
}

QImage WidgetPrompt::picture(const PromptRequest& request) {
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::NoButton, request.parent);
    compose(box, request);
    box.show();
    const QImage image = box.grab().toImage();
    box.hide();
    return image;
}

QString WidgetPrompt::chooseFile(const FileRequest& request) {
    if (request.defaultSuffix.isEmpty())
        return request.save
                   ? QFileDialog::getSaveFileName(request.parent, request.caption, request.startPath, request.filter)
                   : QFileDialog::getOpenFileName(request.parent, request.caption, request.startPath, request.filter);
    // The toolkit's functions take no default suffix: their dialog, built as they build it.
    QFileDialog dialog(request.parent, request.caption, request.startPath, request.filter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

int WidgetPrompt::run(QDialog& dialog) { return dialog.exec(); }

void WidgetPrompt::runWindow(QWidget& window) {
    window.show();
    // Block on events rather than spin: an open window keeps no core busy.
    while (window.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int WidgetPrompt::runProgress(QProgressDialog& dialog) { return dialog.exec(); }

void WidgetPrompt::showProgress(QProgressDialog& dialog, const std::function<void()>& work) {
    dialog.show();
    work();
    dialog.close();
}

QAction* WidgetPrompt::runMenu(QMenu& menu, const QPoint& at) { return menu.exec(at); }
