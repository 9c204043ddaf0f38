#pragma once
// How a document tells the user something went wrong in an edit it could not
// finish. The application shows the boxes; the document never opens one itself.

#include <QString>

class IDocumentPrompt {
public:
    // A critical box without parent ("Error").
    virtual void showError(const QString& title, const QString& text) = 0;
    // A warning box over the main window ("Warning!").
    virtual void showWarning(const QString& title, const QString& text) = 0;

protected:
    ~IDocumentPrompt() = default;
};
