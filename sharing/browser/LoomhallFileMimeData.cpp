#include "sharing/browser/LoomhallFileMimeData.h"
#include "sharing/browser/LoomhallMetaTypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>

const char* const LoomhallFileMimeData::PRESET_MIME = IOnlinePresetPayload::PRESET_MIME;
const char* const LoomhallFileMimeData::RESULT_MIME = "application/x-velmora-online-result";
const char* const LoomhallFileMimeData::PATCH_MIME = "application/x-velmora-online-patch";
const char* const LoomhallFileMimeData::IMAGE_MIME = "application/x-velmora-online-image";
const char* const LoomhallFileMimeData::THUMBNAIL_MIME = "application/x-velmora-online-thumbnail";

namespace {
// Slices of the wait, with the event loop run between them.
constexpr unsigned long WAIT_SLICE_MS = 5;
}  // namespace

LoomhallFileMimeData::LoomhallFileMimeData(const QImage& image, const QPixmap& thumbnail)
    : image_(image), thumbnail_(thumbnail) {
    loomhall::registerLoomhallMetaTypes();
}

// The task may still write into the payload: give it the same bounded time.
LoomhallFileMimeData::~LoomhallFileMimeData() {
    QElapsedTimer clock;
    clock.start();
    while (!isComplete() && clock.elapsed() < waitLimitMs_) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        QMutexLocker lock(&mutex_);
        if (!complete_) filled_.wait(&mutex_, WAIT_SLICE_MS);
    }
}

QStringList LoomhallFileMimeData::formats() const {
    return QStringList{PRESET_MIME, RESULT_MIME, IMAGE_MIME, THUMBNAIL_MIME, PATCH_MIME} + QMimeData::formats();
}

bool LoomhallFileMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == PRESET_MIME || mimeType == RESULT_MIME || mimeType == IMAGE_MIME ||
           mimeType == THUMBNAIL_MIME || mimeType == PATCH_MIME || QMimeData::hasFormat(mimeType);
}

void LoomhallFileMimeData::complete(const QByteArray& bytes, int result, const loomhall::PatchExtended& patch) {
    QMutexLocker lock(&mutex_);
    bytes_ = bytes;
    result_ = result;
    patch_ = patch;
    complete_ = true;
    filled_.wakeAll();
}

bool LoomhallFileMimeData::isComplete() const {
    QMutexLocker lock(&mutex_);
    return complete_;
}

bool LoomhallFileMimeData::waitLocked() const {
    QElapsedTimer clock;
    clock.start();
    mutex_.lock();
    while (!complete_ && clock.elapsed() < waitLimitMs_) {
        if (QCoreApplication::instance()) {
            // The event loop may be what completes the payload.
            mutex_.unlock();
            QCoreApplication::processEvents();
            mutex_.lock();
            if (complete_) break;
        }
        filled_.wait(&mutex_, WAIT_SLICE_MS);
    }
    return complete_;
}

QByteArray LoomhallFileMimeData::preset() const {
    const bool done = waitLocked();
    QByteArray out = done ? bytes_ : QByteArray();
    mutex_.unlock();
    return out;
}

int LoomhallFileMimeData::result() const {
    const bool done = waitLocked();
    const int out = done ? result_ : -1;
    mutex_.unlock();
    return out;
}

loomhall::PatchExtended LoomhallFileMimeData::patch() const {
    const bool done = waitLocked();
    loomhall::PatchExtended out = done ? patch_ : loomhall::PatchExtended();
    mutex_.unlock();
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
