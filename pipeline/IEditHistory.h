#pragma once
// Where a document's edits go: the owner's undo stack. Every user edit is one
// macro; macros nest, and only the outermost one is an undo step.

#include <QString>

class DocumentEdit;

class IEditHistory {
public:
    virtual void beginMacro(const QString& text) = 0;
    virtual void endMacro() = 0;
    // Runs the edit's redo at once and takes it over.
    virtual void push(DocumentEdit* edit) = 0;
    // Forgets every step (a loaded file starts a new history).
    virtual void clear() = 0;
    // Undoes the last step and forgets it, redo included: an edit the device
    // link refused in part is taken back whole.
    virtual void dropLastStep() = 0;

protected:
    ~IEditHistory() = default;
};
