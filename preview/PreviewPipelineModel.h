#pragma once
// The grid's view of the previewed document: edit texts only where the
// preview lets the user edit, and Input/Output pipes on a virtual port the
// edited preset uses too marked "in use".

#include <QIdentityProxyModel>

class PipelineModel;

class PreviewPipelineModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    // The used flags are taken from edited now.
    PreviewPipelineModel(PipelineModel* previewed, PipelineModel* edited, QObject* parent = nullptr);

    static constexpr int StateUsedInMain = 0x8;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void pipeChanged(QModelIndex index);
    void pipeSelectionChanged(QModelIndex index);

public slots:
    void onPipeChanged(QModelIndex index);
    void onPipeSelectionChanged(QModelIndex index);

private:
    PipelineModel* previewed_;
    PipelineModel* edited_;
    bool used_[16] = {};
};
