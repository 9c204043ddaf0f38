#pragma once
// The patch list model's background tasks. Each runs once on the model's
// serial queue; the model reads its fields in the slot its finished() reaches.
// A task carries everything it needs from the GUI thread, so nothing reads the
// model while it runs.

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QPersistentModelIndex>
#include <QString>

#include <memory>
#include <vector>

#include "sharing/client/LoomhallClient.h"
#include "support/core/AsyncTaskManager.h"

struct LoomhallPayloadCompletion;

// HTML of the service (titles, excerpts, details) as plain text, UTF-8 both ways.
std::string loomhallPlainText(const std::string& html);

class InitLHClientTask : public IAsyncTask {
    Q_OBJECT
public:
    InitLHClientTask(loomhall::Client* client, const QString& caPath) : client_(client), caPath_(caPath) {}
    void execute() override;

    int result = -1;

private:
    loomhall::Client* client_;
    QString caPath_;
};

class FetchLHPatchPageTask : public IAsyncTask {
    Q_OBJECT
public:
    // The query handle shares the model's search object.
    FetchLHPatchPageTask(loomhall::Client* client, const loomhall::Query& query) : client_(client), query_(query) {}
    void execute() override;

    int result = -1;
    std::vector<loomhall::Patch> patches;
    QMap<int32_t, QImage> images;
    // Thumbnails as images: pixmaps are made on the GUI thread.
    QMap<int32_t, QImage> thumbnails;

private:
    loomhall::Client* client_;
    loomhall::Query query_;
};

class FetchLHPatchTask : public IAsyncTask {
    Q_OBJECT
public:
    // cached: the patch's details are already known and not fetched again.
    FetchLHPatchTask(loomhall::Client* client, const QPersistentModelIndex& row, const loomhall::Patch& patch,
                     const loomhall::PatchExtended* cached, std::shared_ptr<LoomhallPayloadCompletion> payload);
    void execute() override;
    // Answers the payload, if any, as a failed download without running.
    void completeUnrun();

    loomhall::Patch patch;
    loomhall::PatchExtended details;
    int result = -1;
    QPersistentModelIndex row;
    QByteArray bytes;
    bool hasPayload() const { return payload_ != nullptr; }

private:
    loomhall::Client* client_;
    bool cached_ = false;
    std::shared_ptr<LoomhallPayloadCompletion> payload_;
};
