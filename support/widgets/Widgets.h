#pragma once
// Small widgets several windows share.

#include <QLabel>
#include <QProgressDialog>

// A progress dialog that Escape cannot close, and whose cancel button and
// window close (from the desktop) only ask: they emit canceled() and leave
// resetting or closing to whoever listens, so the dialog stays until what it
// follows has answered. shown() tells when the dialog is on screen, so work
// can start behind it.
class BProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    BProgressDialog(const QString& labelText, const QString& cancelText, int minimum, int maximum,
                    QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit BProgressDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void shown();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void keepOpenOnCancel();
};

// A word-wrapped label whose height always follows its text at its current width;
// its width is left to the layout.
class StatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

public slots:
    void setText(const QString& txt);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitHeight(int width);
};
