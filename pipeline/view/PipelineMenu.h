#pragma once
// The grid's context menu over a document and the inserts it runs: from a
// file, from the document itself, from a device preset.

#include <QDataStream>
#include <QString>

#include <functional>

#include "pipeline/view/IPipelineMenuHandler.h"

class IPrompt;
class PipelineModel;

class PipelineMenu : public IPipelineMenuHandler {
public:
    // prompt runs the port dialog; without one the port cannot be asked for,
    // so Change Port of All does nothing.
    explicit PipelineMenu(PipelineModel* model, IPrompt* prompt = nullptr) : model_(model), prompt_(prompt) {}
    virtual ~PipelineMenu() = default;

    QList<MenuEntry> contextMenuEntries(int row, int column) override;
    void executeMenuEntry(IModelDataProvider* provider, int row, int column, int id) override;
    // Previews the pipelines-file body in stream through the provider and
    // inserts what the user accepts before row (appends for -1 or the spare
    // row); the result is reported to the provider and returned.
    int insertFromStream(IModelDataProvider* provider, const QString& name, int row, QDataStream& stream);
    void insertFromFile(IModelDataProvider* provider, int row);
    // Asks for a port and moves every first pipe of the cell's type on the
    // cell's port there, as one edit; false when nothing moved.
    bool changePortOfAll(int row, int column);

private:
    PipelineModel* model_;
    IPrompt* prompt_;
};
