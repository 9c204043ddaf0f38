#pragma once
// The answers to what a flow asks through its prompt.

#include <QUrl>
#include <functional>
#include <vector>

#include "app/WhatsNewDialog.h"
#include "tests/support/RecordingPrompt.h"

namespace news_rig {

// Answers, in order, the What's New windows and boxes a flow asks for.
class FlowAnswers {
public:
    explicit FlowAnswers(RecordingPrompt& prompt) : prompt_(prompt) {}

    // The next is the What's New window: act closes it or clicks one of its buttons.
    void expect(std::function<void(WhatsNewDialog&)> act) {
        prompt_.onDialog<WhatsNewDialog>([act](WhatsNewDialog& d) {
            act(d);
            return d.result();
        });
    }
    // The next is a box: answer gives the index of the button pressed (-1: closed).
    void expectBox(std::function<int(const PromptRequest&)> answer) { prompt_.onBox(std::move(answer)); }
    void expectBoxClosed() {
        expectBox([](const PromptRequest&) { return -1; });
    }

    // "WhatsNewDialog: title" or "box: title" of every dialog and box asked, in order.
    std::vector<QString> seen() const {
        std::vector<QString> out;
        for (const RecordingPrompt::Asked& a : prompt_.asked)
            if (a.what == RecordingPrompt::Asked::Dialog || a.what == RecordingPrompt::Asked::Box)
                out.push_back((a.what == RecordingPrompt::Asked::Dialog ? a.dialogClass : QStringLiteral("box")) +
                              QStringLiteral(": ") + a.title());
        return out;
    }
    // The same of what came of the program's own accord, progress dialogs
    // included ("progress: label").
    std::vector<QString> unasked() const {
        std::vector<QString> out;
        for (const RecordingPrompt::Asked& a : prompt_.asked) {
            if (!a.unasked) continue;
            if (a.what == RecordingPrompt::Asked::Progress)
                out.push_back(QStringLiteral("progress: ") + a.label);
            else
                out.push_back((a.what == RecordingPrompt::Asked::Dialog ? a.dialogClass : QStringLiteral("box")) +
                              QStringLiteral(": ") + a.title());
        }
        return out;
    }
    bool allHandled() const { return prompt_.done(); }

private:
    RecordingPrompt& prompt_;
};

}  // namespace news_rig
