#pragma once
// What the grid asks of its document; the grid never edits it by itself.

#include <QModelIndexList>
#include <Qt>

class QMimeData;
class DocumentEdit;

class IPipelineUIActions {
public:
    // A drag that started in the grid ended without a drop target.
    virtual void onDragFinished(const QMimeData* mime, Qt::KeyboardModifiers modifiers, bool overSameView) = 0;
    // extra: the view's own command, pushed last inside the same undo step; taken over.
    virtual void deleteItems(const QModelIndexList& indexes, DocumentEdit* extra) = 0;
    virtual void requestAddComment(const QModelIndex& index) = 0;
    virtual void copyCommentText(const QModelIndex& index) = 0;

protected:
    ~IPipelineUIActions() = default;
};
