#pragma once
// The rig's QObjects: the desktop's URL handler and the answering of modal windows.

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <vector>

#include "app/WhatsNewDialog.h"

namespace news_rig {

// Records the addresses the editor hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// Answers each WhatsNewDialog or QMessageBox a flow opens, in order, with the
// next handler; a window with no handler left is closed and counted as
// unexpected.
class ModalWatcher : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QWidget*)>;

    ModalWatcher() {
        connect(&timer_, &QTimer::timeout, this, &ModalWatcher::poll);
        timer_.start(15);
    }
    void expect(Handler handler) { handlers_.push_back(std::move(handler)); }

    std::vector<QString> seen;  // "class: title" of every window answered
    int unexpected = 0;
    bool allHandled() const { return handlers_.empty(); }

private slots:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || handled_.contains(w)) continue;
            if (qobject_cast<WhatsNewDialog*>(w) == nullptr && qobject_cast<QMessageBox*>(w) == nullptr) continue;
            handled_.append(w);
            seen.push_back(QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(": ") + w->windowTitle());
            if (handlers_.empty()) {
                ++unexpected;
                w->close();
            } else {
                Handler h = std::move(handlers_.front());
                handlers_.pop_front();
                h(w);
            }
            return;
        }
    }

private:
    QTimer timer_;
    std::deque<Handler> handlers_;
    QList<QPointer<QWidget>> handled_;
};

}  // namespace news_rig
