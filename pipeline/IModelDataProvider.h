#pragma once
// What a document asks of the application when it inserts pipelines from a
// file or a device preset: a file name, the preview, and the report.

#include <QString>

#include <memory>

class QDataStream;
class QImage;
class PipelineModel;

class IModelDataProvider {
public:
    // A pipelines file chosen by the user; empty when cancelled.
    virtual QString requestOpenFileName() = 0;
    // Reads the pipelines-file body from stream into a temporary document and
    // previews it; answers the document the user accepted, else null.
    virtual bool insertFromDevice(std::shared_ptr<PipelineModel>& out, int source, bool append, QDataStream& stream,
                                  const QString& name, int freePipes, int freeMappings, int reserved,
                                  const QImage& image) = 0;
    // An insertPipelines result (PipelineModel::InsertResult), or 4 when nothing came back.
    virtual void onInsertResult(int result) = 0;

protected:
    ~IModelDataProvider() = default;
};
