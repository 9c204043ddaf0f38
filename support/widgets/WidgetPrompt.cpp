#include "support/widgets/WidgetPrompt.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

#include <memory>

#include "support/core/OpenUrl.h"

namespace {

// Holds every key of the program off a box the user did not ask for until it
// has shown for keyQuietMs() with none pressed; each key pressed meanwhile
// starts that time again. The keys are dropped: they reach nothing behind the
// box and answer nothing in it. The mouse is never held off.
class KeyGuard : public QObject {
public:
    explicit KeyGuard(QWidget& box) : box_(box) {
        quiet_.start();
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~KeyGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == &box_ && !rested()) quiet_.start();
            return false;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            if (rested()) return false;
            quiet_.start();
            // An accepted override keeps the key from being taken for a shortcut (a mnemonic).
            event->accept();
            return true;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return !rested();
        default:
            return false;
        }
    }

private:
    bool rested() {
        if (!resting_ && quiet_.elapsed() >= keyQuietMs()) resting_ = true;
        return resting_;
    }

    QWidget& box_;
    QElapsedTimer quiet_;
    bool resting_ = false;
};

}  // namespace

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
    std::unique_ptr<KeyGuard> guard(request.unasked ? new KeyGuard(box) : nullptr);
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
