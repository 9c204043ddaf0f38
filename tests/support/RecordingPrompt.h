#pragma once
// The prompt of every test: it records what was asked (boxes, file choices,
// dialogs, windows, progress dialogs, menus) and answers from a script, in the
// order asked. Something asked with neither a scripted nor a standing answer
// fails the test at once and is answered as closed (no button, no file, the
// dialog rejected, the window closed, no menu entry), so nothing waits for a
// user. A progress dialog asks nothing: unscripted, it runs as the program
// runs it.

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPoint>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

#include "support/core/Prompt.h"

class RecordingPrompt : public IPrompt {
public:
    struct Asked {
        enum What { Box, File, Dialog, Window, Progress, Menu };
        What what = Box;
        PromptRequest box;          // a box
        FileRequest file;           // a file choice
        QString dialogClass;        // a dialog, window, progress dialog or menu: its class name,
        QString dialogTitle;        // its title,
        QWidget* parent = nullptr;  // its parent (boxes and files: theirs)
        int answer = -1;            // the button index or dialog result given
        QString path;               // the file given
        QString label;              // a progress dialog: its label when shown
        QStringList entries;        // a menu: its entries' texts ("---" a separator)
        QPoint at;                  // a menu: where it pops up
        QString entry;              // a menu: the entry chosen, empty for none
        bool unasked = false;       // a box, dialog, window or progress dialog shown of the program's own accord

        QString title() const { return what == Box ? box.title : what == File ? file.caption : dialogTitle; }
        // The texts of a box's buttons ("OK", "Yes", ... for standard ones).
        QStringList buttonTexts() const {
            QStringList texts;
            for (const PromptButton& b : box.buttons) texts << textOf(b);
            return texts;
        }
    };
    std::vector<Asked> asked;

    // Box answers.
    using BoxAnswer = std::function<int(const PromptRequest&)>;
    // Presses the button of this text (custom) or name ("OK", "Yes", "No", "Cancel").
    RecordingPrompt& press(const QString& button) {
        return onBox([button](const PromptRequest& r) {
            for (size_t i = 0; i < r.buttons.size(); ++i)
                if (textOf(r.buttons[i]) == button) return int(i);
            ADD_FAILURE() << "box \"" << r.title.toStdString() << "\" has no button " << button.toStdString();
            return -1;
        });
    }
    // Closes the box with its escape key (its escape button, else none).
    RecordingPrompt& close() {
        return onBox([](const PromptRequest& r) { return r.escapeButton; });
    }
    RecordingPrompt& onBox(BoxAnswer answer) {
        Step step(Asked::Box);
        step.box = std::move(answer);
        steps_.push_back(std::move(step));
        return *this;
    }

    // File answers: the path chosen (as typed: the request's default suffix
    // is added as the dialog adds it), empty for cancel.
    RecordingPrompt& choose(const QString& path) {
        return onFile([path](const FileRequest&) { return path; });
    }
    RecordingPrompt& onFile(std::function<QString(const FileRequest&)> answer) {
        Step step(Asked::File);
        step.file = std::move(answer);
        steps_.push_back(std::move(step));
        return *this;
    }

    // Dialog answers: act acts on the real dialog of class D while it is
    // shown (no event loop runs) and answers its result code, say Accepted
    // after filling it in; or clicks the dialog's own button.
    template <class D>
    RecordingPrompt& onDialog(std::function<int(D&)> act) {
        Step step(Asked::Dialog);
        step.dialog = [act](QDialog& d) {
            D* typed = qobject_cast<D*>(&d);
            if (!typed) {
                ADD_FAILURE() << "a " << d.metaObject()->className() << " was run, not a "
                              << D::staticMetaObject.className();
                return int(QDialog::Rejected);
            }
            return act(*typed);
        };
        steps_.push_back(std::move(step));
        return *this;
    }

    // Standing answers for what the queue does not script (a rig that answers
    // every box alike); asked unless the queue's next answer is of that kind.
    void answerBoxesWith(BoxAnswer answer) { boxesOtherwise_ = std::move(answer); }
    void answerFilesWith(std::function<QString(const FileRequest&)> answer) { filesOtherwise_ = std::move(answer); }
    void answerDialogsWith(std::function<int(QDialog&)> act) { dialogsOtherwise_ = std::move(act); }

    // Window answers: act acts on the shown window of class W and closes it.
    template <class W>
    RecordingPrompt& onWindow(std::function<void(W&)> act) {
        Step step(Asked::Window);
        step.window = [act](QWidget& w) {
            if (W* typed = qobject_cast<W*>(&w))
                act(*typed);
            else
                ADD_FAILURE() << "a " << w.metaObject()->className() << " was shown, not a "
                              << W::staticMetaObject.className();
        };
        steps_.push_back(std::move(step));
        return *this;
    }
    void answerWindowsWith(std::function<void(QWidget&)> act) { windowsOtherwise_ = std::move(act); }

    // Progress answers: act sees the shown progress dialog of class D and
    // calls proceed() to let what it follows run as the program runs it (the
    // dialog's loop until it closes, or the work behind it); it may act on the
    // dialog before and after, or connect to what happens meanwhile. What it
    // leaves unrun runs after it.
    using Proceed = std::function<void()>;
    template <class D>
    RecordingPrompt& onProgress(std::function<void(D&, const Proceed&)> act) {
        Step step(Asked::Progress);
        step.progress = [act](QProgressDialog& d, const Proceed& proceed) {
            if (D* typed = qobject_cast<D*>(&d))
                act(*typed, proceed);
            else
                ADD_FAILURE() << "a " << d.metaObject()->className() << " was shown, not a "
                              << D::staticMetaObject.className();
        };
        steps_.push_back(std::move(step));
        return *this;
    }
    // Runs f once the flow behind a progress dialog runs events (its first
    // wait), so that a cancel or the device's answer reaches it while it waits.
    static void onceWaiting(QObject& context, std::function<void()> f) {
        QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
    }

    // Menu answers: the entry of this text (as the action's text, with its "&").
    RecordingPrompt& chooseEntry(const QString& text) {
        return onMenu([text](QMenu& m, const QPoint&) -> QAction* {
            for (QAction* a : m.actions())
                if (a->text() == text) return a;
            ADD_FAILURE() << "the menu has no entry " << text.toStdString();
            return nullptr;
        });
    }
    // act sees the menu (not shown) and where it would pop up, and answers the
    // entry chosen, null for the menu closed; the entry is triggered as a click does.
    RecordingPrompt& onMenu(std::function<QAction*(QMenu&, const QPoint&)> act) {
        Step step(Asked::Menu);
        step.menu = std::move(act);
        steps_.push_back(std::move(step));
        return *this;
    }

    // Every scripted answer was used.
    bool done() const { return steps_.empty(); }
    size_t pending() const { return steps_.size(); }
    // What was asked of one kind, in order.
    std::vector<Asked> only(Asked::What what) const {
        std::vector<Asked> out;
        for (const Asked& a : asked)
            if (a.what == what) out.push_back(a);
        return out;
    }
    std::vector<Asked> boxes() const { return only(Asked::Box); }

    int ask(const PromptRequest& request) override {
        Asked a;
        a.what = Asked::Box;
        a.box = request;
        a.parent = request.parent;
        a.unasked = request.unasked;
        if (const BoxAnswer answer = take(Asked::Box, request.title, boxesOtherwise_, &Step::box))
            a.answer = answer(request);
        asked.push_back(a);
        return a.answer;
    }
    QString chooseFile(const FileRequest& request) override {
        Asked a;
        a.what = Asked::File;
        a.file = request;
        a.parent = request.parent;
        if (const auto answer = take(Asked::File, request.caption, filesOtherwise_, &Step::file))
            a.path = withDefaultSuffix(request, answer(request));
        asked.push_back(a);
        return a.path;
    }
    int run(QDialog& dialog, bool unasked = false) override {
        Asked a;
        a.what = Asked::Dialog;
        a.unasked = unasked;
        a.dialogClass = QString::fromLatin1(dialog.metaObject()->className());
        a.dialogTitle = dialog.windowTitle();
        a.parent = dialog.parentWidget();
        a.answer = QDialog::Rejected;
        // Recorded before the answer runs, so a dialog asking something itself comes after it.
        const size_t at = asked.size();
        asked.push_back(a);
        if (const auto act = take(Asked::Dialog, a.dialogClass, dialogsOtherwise_, &Step::dialog)) {
            // Shown as the program would show it; the answer ends it as its
            // button would, unless it ended it itself.
            dialog.show();
            bool finished = false;
            const QMetaObject::Connection c =
                QObject::connect(&dialog, &QDialog::finished, [&finished] { finished = true; });
            const int result = act(dialog);
            if (!finished) dialog.done(result);
            QObject::disconnect(c);
            if (!finished) {
                ADD_FAILURE() << "the " << a.dialogClass.toStdString() << " did not close with result " << result;
                return QDialog::Rejected;
            }
            asked[at].answer = dialog.result();
            return dialog.result();
        }
        dialog.setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }

    void runWindow(QWidget& window, bool unasked = false) override {
        Asked a;
        a.what = Asked::Window;
        a.unasked = unasked;
        a.dialogClass = QString::fromLatin1(window.metaObject()->className());
        a.dialogTitle = window.windowTitle();
        a.parent = window.parentWidget();
        asked.push_back(a);
        const auto act = take(Asked::Window, a.dialogClass, windowsOtherwise_, &Step::window);
        window.show();
        if (act) act(window);
        if (window.isVisible()) {
            if (act) ADD_FAILURE() << "the " << a.dialogClass.toStdString() << " was left open";
            window.close();
        }
    }

    // The longest a progress dialog may run in a test before it is rejected as hung.
    static constexpr int PROGRESS_LIMIT_MS = 120000;

    int runProgress(QProgressDialog& dialog, bool unasked = false) override {
        const size_t at = recordProgress(dialog);
        asked[at].unasked = unasked;
        // Modal as the program's run makes it, before it shows.
        const bool wasModal = dialog.testAttribute(Qt::WA_ShowModal);
        dialog.setAttribute(Qt::WA_ShowModal, true);
        dialog.show();
        bool ran = false;
        const Proceed loop = [&] {
            if (ran) return;
            ran = true;
            if (!dialog.isVisible()) return;  // closed already (a cancel)
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &dialog, [&dialog] {
                ADD_FAILURE() << "the " << dialog.metaObject()->className() << " \"" << dialog.labelText().toStdString()
                              << "\" was still open after " << PROGRESS_LIMIT_MS << " ms";
                dialog.reject();
            });
            limit.start(PROGRESS_LIMIT_MS);
            dialog.exec();
        };
        if (const auto act = takeProgress()) act(dialog, loop);
        loop();
        dialog.setAttribute(Qt::WA_ShowModal, wasModal);
        asked[at].answer = dialog.result();
        return dialog.result();
    }

    void showProgress(QProgressDialog& dialog, const std::function<void()>& work) override {
        recordProgress(dialog);
        dialog.show();
        bool ran = false;
        const Proceed proceed = [&] {
            if (ran) return;
            ran = true;
            work();
        };
        if (const auto act = takeProgress()) act(dialog, proceed);
        proceed();
        dialog.close();
    }

    QAction* runMenu(QMenu& menu, const QPoint& at) override {
        Asked a;
        a.what = Asked::Menu;
        a.dialogClass = QString::fromLatin1(menu.metaObject()->className());
        a.dialogTitle = menu.title();
        a.parent = menu.parentWidget();
        a.at = at;
        for (QAction* entry : menu.actions())
            a.entries << (entry->isSeparator() ? QStringLiteral("---") : entry->text());
        QAction* chosen = nullptr;
        if (const auto act = take(Asked::Menu, a.entries.value(0), MenuAnswer(), &Step::menu)) chosen = act(menu, at);
        if (chosen && (chosen->isSeparator() || !chosen->isEnabled())) {
            ADD_FAILURE() << "the menu entry \"" << chosen->text().toStdString() << "\" cannot be chosen";
            chosen = nullptr;
        }
        a.entry = chosen ? chosen->text() : QString();
        asked.push_back(a);
        if (chosen) {
            // As a click on the entry: the action, then the menu, tell it.
            chosen->trigger();
            emit menu.triggered(chosen);
        }
        return chosen;
    }

    // The name the dialog answers for a path taken as a name typed in its
    // folder: a name without a dot gets the default suffix (a folder stays).
    static QString withDefaultSuffix(const FileRequest& request, const QString& typed) {
        if (typed.isEmpty() || request.defaultSuffix.isEmpty() || QFileInfo(typed).isDir() ||
            QFileInfo(typed).fileName().contains(QLatin1Char('.')))
            return typed;
        return typed + QLatin1Char('.') + request.defaultSuffix;
    }

    static QString textOf(const PromptButton& b) {
        switch (b.standard) {
        case PromptButton::Ok:
            return QStringLiteral("OK");
        case PromptButton::Yes:
            return QStringLiteral("Yes");
        case PromptButton::No:
            return QStringLiteral("No");
        case PromptButton::Cancel:
            return QStringLiteral("Cancel");
        case PromptButton::Save:
            return QStringLiteral("Save");
        case PromptButton::Discard:
            return QStringLiteral("Discard");
        case PromptButton::NoStandard:
            break;
        }
        return b.text;
    }

private:
    using ProgressAnswer = std::function<void(QProgressDialog&, const Proceed&)>;
    using MenuAnswer = std::function<QAction*(QMenu&, const QPoint&)>;
    struct Step {
        explicit Step(Asked::What kind) : what(kind) {}
        Asked::What what;
        BoxAnswer box;
        std::function<QString(const FileRequest&)> file;
        std::function<int(QDialog&)> dialog;
        std::function<void(QWidget&)> window;
        ProgressAnswer progress;
        MenuAnswer menu;
    };
    size_t recordProgress(QProgressDialog& dialog) {
        Asked a;
        a.what = Asked::Progress;
        a.dialogClass = QString::fromLatin1(dialog.metaObject()->className());
        a.dialogTitle = dialog.windowTitle();
        a.label = dialog.labelText();
        a.parent = dialog.parentWidget();
        asked.push_back(a);
        return asked.size() - 1;
    }
    // The scripted act when the queue's next answer is for a progress
    // dialog; else none, and the dialog runs as it would.
    ProgressAnswer takeProgress() {
        if (steps_.empty() || steps_.front().what != Asked::Progress) return {};
        ProgressAnswer act = std::move(steps_.front().progress);
        steps_.pop_front();
        return act;
    }
    static const char* name(Asked::What what) {
        return what == Asked::Box        ? "box"
               : what == Asked::File     ? "file choice"
               : what == Asked::Dialog   ? "dialog"
               : what == Asked::Window   ? "window"
               : what == Asked::Progress ? "progress dialog"
                                         : "menu";
    }
    // The answer to a question of this kind: the standing one unless the
    // queue's next answer is of this kind, else the queue's (taken); empty,
    // after a failure, when there is none.
    template <class F>
    F take(Asked::What what, const QString& title, const F& standing, F Step::*slot) {
        if (standing && (steps_.empty() || steps_.front().what != what)) return standing;
        F answer;
        if (Step* s = next(what, title)) {
            answer = std::move(s->*slot);
            steps_.pop_front();
        }
        return answer;
    }
    // The next step when it answers this kind of question; else a failure.
    Step* next(Asked::What what, const QString& title) {
        if (steps_.empty()) {
            ADD_FAILURE() << "unscripted " << name(what) << " \"" << title.toStdString() << "\"";
            return nullptr;
        }
        if (steps_.front().what != what) {
            ADD_FAILURE() << "a " << name(what) << " \"" << title.toStdString() << "\" was asked where a "
                          << name(steps_.front().what) << " was scripted";
            return nullptr;
        }
        return &steps_.front();
    }

    std::deque<Step> steps_;
    BoxAnswer boxesOtherwise_;
    std::function<int(QDialog&)> dialogsOtherwise_;
    std::function<void(QWidget&)> windowsOtherwise_;
    std::function<QString(const FileRequest&)> filesOtherwise_;
};
