#pragma once
// The drag payload of a shared patch. The drag starts at once, empty; a
// background task downloads the patch and completes the payload. A reader of
// the preset, result or patch formats waits, with the event loop running
// (EventWait: the browser's queue may start the download only once its
// previous task's end is delivered), until the payload is complete or the
// wait limit has passed; so does the payload's end.

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QMutex>
#include <QPixmap>
#include <QWaitCondition>

#include <memory>

#include "pipeline/IOnlinePresetPayload.h"
#include "sharing/browser/LoomhallMetaTypes.h"

// What the download task fills. The task holds it with the payload, so a
// payload whose destructor stopped waiting leaves the task nothing dangling.
struct LoomhallPayloadCompletion {
    void fill(const QByteArray& bytes, int result, const loomhall::PatchExtended& patch);

    QMutex mutex;
    QWaitCondition filled;
    QByteArray bytes;
    int result = -1;
    loomhall::PatchExtended patch;
    bool done = false;
};

class LoomhallFileMimeData : public QMimeData, public IOnlinePresetPayload {
    Q_OBJECT

public:
    static const char* const PRESET_MIME;     // the patch file's bytes
    static const char* const RESULT_MIME;     // int, negative when the download failed
    static const char* const PATCH_MIME;      // loomhall::PatchExtended
    static const char* const IMAGE_MIME;      // QImage
    static const char* const THUMBNAIL_MIME;  // QPixmap
    // How long a reader waits for the download by default.
    static constexpr int DEFAULT_WAIT_MS = 60000;

    LoomhallFileMimeData(const QImage& image, const QPixmap& thumbnail);
    ~LoomhallFileMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // Called once by the download task, from any thread.
    void complete(const QByteArray& bytes, int result, const loomhall::PatchExtended& patch);
    bool isComplete() const;
    // For the task that completes the payload.
    std::shared_ptr<LoomhallPayloadCompletion> completion() const { return state_; }
    void setWaitLimit(int milliseconds) { waitLimitMs_ = milliseconds; }

    // Typed readers. Each waits for completion; a payload still incomplete
    // at the limit reads as a failed download (result -1, no bytes).
    QByteArray preset() const override;
    int result() const override;
    loomhall::PatchExtended patch() const override;
    // Given at creation: these never wait.
    QImage image() const override { return image_; }
    QPixmap thumbnail() const override { return thumbnail_; }

protected:
    QVariant retrieveData(const QString& mimeType, QVariant::Type type) const override;

private:
    // Until complete or the limit has passed; true when complete.
    bool waitForCompletion() const;
    // True when complete within the limit; the mutex is held on return.
    bool waitLocked() const;

    std::shared_ptr<LoomhallPayloadCompletion> state_;
    QImage image_;
    QPixmap thumbnail_;
    int waitLimitMs_ = DEFAULT_WAIT_MS;
};
