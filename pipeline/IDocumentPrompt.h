#pragma once
// How a document tells the user something went wrong in an edit it could not
// finish. The application shows the boxes; the document never opens one itself.

#include <QString>

#include "support/core/Prompt.h"

class IDocumentPrompt {
public:
    // A critical box without parent ("Error"); unasked when it comes of its
    // own accord (after a wait), not as the answer to the user's act.
    virtual void showError(const QString& title, const QString& text, bool unasked = false) = 0;
    // A warning box over the main window ("Warning!").
    virtual void showWarning(const QString& title, const QString& text) = 0;

protected:
    ~IDocumentPrompt() = default;
};

// The document's boxes on the program's prompt: errors without parent,
// warnings over the given window.
class DocumentPrompt : public IDocumentPrompt {
public:
    DocumentPrompt(IPrompt& prompt, QWidget* window) : prompt_(prompt), window_(window) {}
    void showError(const QString& title, const QString& text, bool unasked = false) override {
        PromptRequest box = IPrompt::okBox(PromptRequest::Critical, nullptr, title, text);
        box.unasked = unasked;
        prompt_.ask(box);
    }
    void showWarning(const QString& title, const QString& text) override { prompt_.warning(window_, title, text); }

private:
    IPrompt& prompt_;
    QWidget* window_;
};
