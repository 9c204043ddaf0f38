#pragma once
// One reversible change of a document, as its history keeps it. The history
// runs redo when the edit is pushed; ids and merging are never needed, since
// one undo step is one macro of edits.

class DocumentEdit {
public:
    DocumentEdit() = default;
    virtual ~DocumentEdit() = default;
    DocumentEdit(const DocumentEdit&) = delete;
    DocumentEdit& operator=(const DocumentEdit&) = delete;

    virtual void undo() = 0;
    virtual void redo() = 0;
};
