/*
 * Turns a user's cancel or close of a progress dialog into a bare signal, and keeps a label as
 * tall as its text needs. Both dialog constructors cut the base's own reaction to canceled(), so
 * what follows is up to its listeners. Text and width changes of the label meet in one fitting
 * step.
 */
#include "support/widgets/Widgets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QResizeEvent>

BProgressDialog::BProgressDialog(const QString& labelText, const QString& cancelText, int minimum, int maximum,
                                 QWidget* parent, Qt::WindowFlags flags)
    : QProgressDialog(labelText, cancelText, minimum, maximum, parent, flags) {
    keepOpenOnCancel();
}

BProgressDialog::BProgressDialog(QWidget* parent, Qt::WindowFlags flags) : QProgressDialog(parent, flags) {
    keepOpenOnCancel();
}

void BProgressDialog::keepOpenOnCancel() {
    // The base connects these by name, so only a by-name disconnect finds the link.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
}

bool BProgressDialog::event(QEvent* e) {
    // Accepting the ShortcutOverride keeps the base's Escape shortcut from firing; swallowing the
    // KeyPress keeps QDialog from rejecting.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        e->accept();
        return true;
    }
    return QProgressDialog::event(e);
}

void BProgressDialog::showEvent(QShowEvent* e) {
    QProgressDialog::showEvent(e);
    emit shown();
}

void BProgressDialog::closeEvent(QCloseEvent* e) {
    // The program's own close() still closes it.
    if (!e->spontaneous()) {
        // The base emits canceled() here too, so listeners also hear a close the program made.
        QProgressDialog::closeEvent(e);
        return;
    }
    emit canceled();
    e->ignore();
}

StatusLabel::StatusLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {}

QSize StatusLabel::sizeHint() const { return QLabel::sizeHint(); }
QSize StatusLabel::minimumSizeHint() const { return QLabel::minimumSizeHint(); }
int StatusLabel::heightForWidth(int width) const { return QLabel::heightForWidth(width); }

void StatusLabel::fitHeight(int width) {
    // Only the height is fixed; the width stays the layout's.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int h = heightForWidth(width);
    // QLabel answers -1 before it has a text; the height then stays free.
    if (h >= 0) setFixedHeight(h);
    updateGeometry();
}

void StatusLabel::setText(const QString& txt) {
    QLabel::setText(txt);
    fitHeight(width());
}

// Fixing the height may resize again, but the same width gives the same height, so it settles.
void StatusLabel::resizeEvent(QResizeEvent* e) { fitHeight(e->size().width()); }
