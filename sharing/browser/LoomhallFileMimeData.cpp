/*
 * Hands out a patch's data during drag and drop while its download may still be running. A shared
 * completion state collects bytes, result code and patch under one mutex; the readers of these
 * three wait until it is filled or the wait limit has passed, then copy their value under the same
 * mutex. retrieveData() maps the custom formats onto those readers, so a drop target asking for
 * them may block, whereas the image and thumbnail given at construction are returned at once.
 */
#include "sharing/browser/LoomhallFileMimeData.h"
#include "sharing/browser/LoomhallMetaTypes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include "support/core/EventWait.h"

const char* const LoomhallFileMimeData::PRESET_MIME = IOnlinePresetPayload::PRESET_MIME;
const char* const LoomhallFileMimeData::RESULT_MIME = "application/x-velmora-online-result";
const char* const LoomhallFileMimeData::PATCH_MIME = "application/x-velmora-online-patch";
const char* const LoomhallFileMimeData::IMAGE_MIME = "application/x-velmora-online-image";
const char* const LoomhallFileMimeData::THUMBNAIL_MIME = "application/x-velmora-online-thumbnail";

void LoomhallPayloadCompletion::fill(const QByteArray& data, int code, const loomhall::PatchExtended& details) {
    QMutexLocker lock(&mutex);
    bytes = data;
    result = code;
    patch = details;
    // Set under the same lock as the three values, so a reader that sees done also sees all of
    // them.
    done = true;
    filled.wakeAll();
    // A reader on the application's thread waits in its event loop.
    EventWait::wake();
}

LoomhallFileMimeData::LoomhallFileMimeData(const QImage& image, const QPixmap& thumbnail)
    : state_(std::make_shared<LoomhallPayloadCompletion>()), image_(image), thumbnail_(thumbnail) {
    loomhall::registerLoomhallMetaTypes();
}

// Gives the download the same bounded time as a reader; the completion state
// outlives the payload, so a task that finishes later writes into nothing freed.
LoomhallFileMimeData::~LoomhallFileMimeData() { waitForCompletion(); }

// The custom formats are listed whether or not the download has finished, so a target can decide
// on a drop without waiting.
QStringList LoomhallFileMimeData::formats() const {
    return QStringList{PRESET_MIME, RESULT_MIME, IMAGE_MIME, THUMBNAIL_MIME, PATCH_MIME} + QMimeData::formats();
}

bool LoomhallFileMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == PRESET_MIME || mimeType == RESULT_MIME || mimeType == IMAGE_MIME || mimeType == THUMBNAIL_MIME ||
           mimeType == PATCH_MIME || QMimeData::hasFormat(mimeType);
}

void LoomhallFileMimeData::complete(const QByteArray& bytes, int result, const loomhall::PatchExtended& patch) {
    state_->fill(bytes, result, patch);
}

bool LoomhallFileMimeData::isComplete() const {
    QMutexLocker lock(&state_->mutex);
    return state_->done;
}

bool LoomhallFileMimeData::waitForCompletion() const {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return EventWait::until([this] { return isComplete(); }, waitLimitMs_);
    // No event loop of the application's to run here: the task wakes the condition.
    QMutexLocker lock(&state_->mutex);
    // One deadline spans the whole loop: a wake-up without done after 20000 of 60000 ms leaves
    // 40000 ms to wait, not a fresh 60000.
    const QDeadlineTimer deadline(waitLimitMs_);
    while (!state_->done && !deadline.hasExpired()) state_->filled.wait(&state_->mutex, deadline);
    return state_->done;
}

// Locks only after waiting, because waitForCompletion() takes the same non-recursive mutex.
// Reading done again under the lock lets a completion that arrives just after the limit still
// count. The caller must unlock in either case.
bool LoomhallFileMimeData::waitLocked() const {
    waitForCompletion();
    state_->mutex.lock();
    return state_->done;
}

QByteArray LoomhallFileMimeData::preset() const {
    const bool done = waitLocked();
    QByteArray out = done ? state_->bytes : QByteArray();
    state_->mutex.unlock();
    return out;
}

int LoomhallFileMimeData::result() const {
    const bool done = waitLocked();
    const int out = done ? state_->result : -1;
    state_->mutex.unlock();
    return out;
}

loomhall::PatchExtended LoomhallFileMimeData::patch() const {
    const bool done = waitLocked();
    loomhall::PatchExtended out = done ? state_->patch : loomhall::PatchExtended();
    state_->mutex.unlock();
    return out;
}

QVariant LoomhallFileMimeData::retrieveData(const QString& mimeType, QVariant::Type type) const {
    if (mimeType == PRESET_MIME) return preset();
    if (mimeType == RESULT_MIME) return result();
    if (mimeType == PATCH_MIME) return QVariant::fromValue(patch());
    if (mimeType == IMAGE_MIME) return QVariant::fromValue(image_);
    if (mimeType == THUMBNAIL_MIME) return QVariant::fromValue(thumbnail_);
    return QMimeData::retrieveData(mimeType, type);
}
