/*
 * Does the blocking network and decoding work of the patch list, away from the GUI thread. Each
 * execute() leaves its outcome in public fields, with a negative result for failure, which the
 * model reads once the task has finished. A page task also fetches and shrinks the artwork; a
 * patch task gets details first and then the file, and fills its payload itself.
 */
#include "sharing/browser/LoomhallTasks.h"

#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>

#include "sharing/browser/LoomhallFileMimeData.h"
#include "sharing/browser/LoomhallModel.h"

std::string loomhallPlainText(const std::string& html) {
    return QTextDocumentFragment::fromHtml(QString::fromStdString(html)).toPlainText().toStdString();
}

void InitLHClientTask::execute() {
    const QByteArray path = caPath_.toUtf8();
    // The named byte array keeps the path alive during init(); an empty path is passed as null.
    result = client_->init(caPath_.isEmpty() ? nullptr : path.constData());
}

void FetchLHPatchPageTask::execute() {
    patches.clear();
    const loomhall::QueryParams* params = query_.params();
    if (params) patches.reserve(std::min<uint32_t>(params->perPage(), 100));
    result = query_.fetchNextPage();
    if (result < 0) return;
    // A copy, so the plain-text conversion below leaves the query's own records as they came.
    patches = *query_.patches();
    for (const loomhall::Patch& p : patches) {
        const QUrl url(QString::fromStdString(p.artwork_url), QUrl::TolerantMode);
        if (p.artwork_url.empty() || !url.isValid()) continue;
        std::vector<uint8_t> data;
        const QByteArray encoded = url.toEncoded(QUrl::FullyEncoded);
        // Missing or unreadable artwork costs the patch its picture, not the page its success.
        if (client_->download(data, encoded.constData()) < 0) continue;
        const QImage image = QImage::fromData(data.data(), int(data.size()));
        if (image.isNull()) continue;
        images.insert(p.id, image);
        thumbnails.insert(p.id, LoomhallModel::makeThumbnailImage(image));
    }
    for (loomhall::Patch& p : patches) {
        p.excerpt = loomhallPlainText(p.excerpt);
        p.title = loomhallPlainText(p.title);
    }
}

FetchLHPatchTask::FetchLHPatchTask(loomhall::Client* client, const QPersistentModelIndex& r,
                                   const loomhall::Patch& listed, const loomhall::PatchExtended* cached,
                                   std::shared_ptr<LoomhallPayloadCompletion> payload)
    : patch(listed), row(r), client_(client), cached_(cached != nullptr), payload_(std::move(payload)) {
    if (cached) details = *cached;
}

void FetchLHPatchTask::execute() {
    if (cached_) {
        result = 0;
    } else {
        result = client_->getPatch(details, patch);
        details.content = loomhallPlainText(details.content);
    }
    // Without files the result stays a success and bytes stays empty.
    if (result >= 0 && !details.files.empty()) {
        const loomhall::File& file = details.files.front();
        // The service's size is a hint only: never reserve more than a file may be.
        const size_t hint = size_t(std::max<int32_t>(0, file.filesize));
        bytes.reserve(int(std::min(hint, client_->limits().maxFileBody)));
        std::vector<uint8_t> data;
        result = client_->download(data, file.url.c_str());
        bytes.append(reinterpret_cast<const char*>(data.data()), int(data.size()));
    }
    // Runs on failure as well, so whoever waits for the payload is released.
    if (payload_) payload_->fill(bytes, result, details);
}

void FetchLHPatchTask::completeUnrun() {
    result = -1;
    bytes.clear();
    if (payload_) payload_->fill(QByteArray(), -1, loomhall::PatchExtended(patch));
}
