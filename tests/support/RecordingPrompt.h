#pragma once
// The prompt of every test: it records what was asked (boxes, file choices,
// dialogs, windows) and answers from a script, in the order asked. Something
// asked with neither a scripted nor a standing answer fails the test at once
// and is answered as closed (no button, no file, the dialog rejected, the
// window closed), so nothing waits for a user.

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

#include "support/core/Prompt.h"

class RecordingPrompt : public IPrompt {
public:
    struct Asked {
        enum What { Box, File, Dialog, Window };
        What what = Box;
        PromptRequest box;          // a box
        FileRequest file;           // a file choice
        QString dialogClass;        // a dialog or window: its class name,
        QString dialogTitle;        // its title,
        QWidget* parent = nullptr;  // its parent (boxes and files: theirs)
        int answer = -1;            // the button index or dialog result given
        QString path;               // the file given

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
        steps_.push_back({Asked::Box, std::move(answer), {}, {}, {}});
        return *this;
    }

    // File answers: the path chosen, empty for cancel.
    RecordingPrompt& choose(const QString& path) {
        return onFile([path](const FileRequest&) { return path; });
    }
    RecordingPrompt& onFile(std::function<QString(const FileRequest&)> answer) {
        steps_.push_back({Asked::File, {}, std::move(answer), {}, {}});
        return *this;
    }

    // Dialog answers: act acts on the real dialog of class D while it is
    // shown (no event loop runs) and answers its result code, say Accepted
    // after filling it in; or clicks the dialog's own button.
    template <class D>
    RecordingPrompt& onDialog(std::function<int(D&)> act) {
        steps_.push_back({Asked::Dialog,
                          {},
                          {},
                          [act](QDialog& d) {
                              D* typed = qobject_cast<D*>(&d);
                              if (!typed) {
                                  ADD_FAILURE() << "a " << d.metaObject()->className() << " was run, not a "
                                                << D::staticMetaObject.className();
                                  return int(QDialog::Rejected);
                              }
                              return act(*typed);
                          },
                          {}});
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
        Step step{Asked::Window, {}, {}, {}, {}};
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
            a.path = answer(request);
        asked.push_back(a);
        return a.path;
    }
    int run(QDialog& dialog) override {
        Asked a;
        a.what = Asked::Dialog;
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

    void runWindow(QWidget& window) override {
        Asked a;
        a.what = Asked::Window;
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
    struct Step {
        Asked::What what;
        BoxAnswer box;
        std::function<QString(const FileRequest&)> file;
        std::function<int(QDialog&)> dialog;
        std::function<void(QWidget&)> window;
    };
    static const char* name(Asked::What what) {
        return what == Asked::Box      ? "box"
               : what == Asked::File   ? "file choice"
               : what == Asked::Dialog ? "dialog"
                                       : "window";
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
