/*
 * Feeds a Qt view with search results that arrive in pages and hands out patch files on request.
 * Work leaves as tasks through enqueue() and returns in the completion slots, which update the
 * rows and then the state: start() leads to onClientInitialized(), that to setQuery() and
 * startQuery(), and each fetched page to onPageFetched(). The trailing busy or error row is
 * derived from m_state, so rows and state have to change together. m_pending mirrors the queue so
 * that dropped tasks can still be answered, while m_completing and m_notifying mark the moments
 * when a nested call must be postponed.
 */
#include "sharing/browser/LoomhallModel.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

#include "sharing/browser/LoomhallFileMimeData.h"
#include "sharing/browser/LoomhallTasks.h"
#include "support/core/Settings.h"
#include "velmora/Version.h"

namespace {

// A blank setting selects the default, and trailing slashes go, however many. Client::download()
// expects the text after the origin to start with a slash, so an origin that kept its own would
// match no file URL.
std::string originFromSettings() {
    QString origin = makeSettings()->value("loomhall/origin").toString().trimmed();
    while (origin.endsWith('/')) origin.chop(1);
    return origin.isEmpty() ? std::string(loomhall::DEFAULT_ORIGIN) : origin.toStdString();
}

QString caBundleFromSettings() { return makeSettings()->value("loomhall/ca_bundle").toString(); }

}  // namespace

// The temporary origin string lives until the client's constructor has copied it.
LoomhallModel::LoomhallModel(QObject* parent)
    : QAbstractItemModel(parent),
      m_caOverride(caBundleFromSettings()),
      m_client("VelmoraEditor",
               loomhall::Version{velmora::VERSION_MAJOR, velmora::VERSION_MINOR, velmora::VERSION_PATCH, ""}, "Dravik",
               originFromSettings().c_str()) {
    // Queued signals can carry these types only once they are registered, so this comes before the
    // first connection.
    loomhall::registerLoomhallMetaTypes();
    qRegisterMetaType<LoomhallModel::Type>("LoomhallModel::Type");
    qRegisterMetaType<LoomhallModel::State>("LoomhallModel::State");
    m_spinnerTimer.setInterval(100);
    m_spinnerTimer.setSingleShot(false);
    connect(&m_spinnerTimer, &QTimer::timeout, this, &LoomhallModel::animate);
}

LoomhallModel::~LoomhallModel() {
    // The running task finishes; the dropped ones are answered so no payload
    // waits for them, and deleted.
    m_closing = true;
    // From here on m_closing makes the completion slots return early, and answerDropped(false)
    // fills waiting payloads without emitting a signal from a model being destroyed.
    m_spinnerTimer.stop();
    m_tasks.clear(false);
    answerDropped(false);
}

namespace {
// Counts a scope in and out on every return path. A counter rather than a flag lets scopes nest:
// when onPageFetched() calls setState(), the inner scope's end must not clear the outer one's
// mark.
struct CompletionScope {
    explicit CompletionScope(int& depth) : depth_(depth) { ++depth_; }
    ~CompletionScope() { --depth_; }
    int& depth_;
};
}  // namespace

// ---- States

void LoomhallModel::setState(State s) {
    // Held until stateChanged has been delivered, so a fetchMore() call made by a view in reaction
    // to any of this is queued instead of nested.
    const CompletionScope notifying(m_notifying);
    // The trailing row sits right behind the patches: with five patches it is row 5.
    const int n = int(m_patches.size());
    const State old = m_state;
    bool set = false;
    // Between removing one trailing row and inserting the other the list has
    // none, so the views count rows right inside each bracket.
    const bool replaced = (hasBusyRow(old) && hasErrorRow(s)) || (hasErrorRow(old) && hasBusyRow(s));
    // A change from one busy state to another keeps its row, so neither bracket is opened. m_state
    // is assigned between begin and end because rowCount() reads it.
    if ((hasBusyRow(old) && !hasBusyRow(s)) || (hasErrorRow(old) && !hasErrorRow(s))) {
        if (hasBusyRow(old)) m_spinnerTimer.stop();
        beginRemoveRows(QModelIndex(), n, n);
        // STATE_INITIALIZING_DONE serves as a stopover that has no extra row. With five patches,
        // going from STATE_QUERYING_MORE to STATE_QUERYING_ERROR makes rowCount() report 6, then
        // 5, then 6.
        m_state = replaced ? STATE_INITIALIZING_DONE : s;
        set = !replaced;
        endRemoveRows();
    }
    if (!hasErrorRow(old) && hasErrorRow(s)) {
        beginInsertRows(QModelIndex(), n, n);
        m_state = s;
        set = true;
        endInsertRows();
    } else if (!hasBusyRow(old) && hasBusyRow(s)) {
        m_spinnerTimer.start();
        beginInsertRows(QModelIndex(), n, n);
        m_state = s;
        set = true;
        endInsertRows();
    }
    // Reached with set still false when no row came or went, for example when STATE_QUERYING is
    // set twice. The signal goes out in that case too.
    if (!set) m_state = s;
    emit stateChanged(s);
}

// ---- Queue

void LoomhallModel::enqueue(IAsyncTask* task) {
    // Noted here as well as in the queue, because answerDropped() finds the dropped tasks through
    // this list.
    m_pending.push_back(task);
    m_tasks.enqueue(task);
}

void LoomhallModel::finishedTask(IAsyncTask* task) {
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), task), m_pending.end());
}

// Call this only after the queue was cleared, since it deletes whatever m_pending still holds.
void LoomhallModel::answerDropped(bool emitSignals) {
    std::vector<IAsyncTask*> dropped;
    // Swapping first leaves m_pending empty, so a slot that reacts to fileDownloaded by enqueuing
    // a new task does not alter the list being walked.
    dropped.swap(m_pending);
    for (IAsyncTask* task : dropped) {
        if (auto* fetch = qobject_cast<FetchLHPatchTask*>(task)) {
            fetch->completeUnrun();
            // A payload has just been answered by completeUnrun(); a plain download has nobody but
            // the signal's receivers to tell.
            if (emitSignals && !fetch->hasPayload()) {
                emit fileDownloaded(fetch->row, loomhall::result_t(-1), loomhall::PatchExtended(fetch->patch),
                                    QByteArray());
            }
        }
        delete task;
    }
}

// ---- Initialisation and searches

void LoomhallModel::start(const char* caPath) {
    // Outside these two states and STATE_QUERYING_ERROR the call does nothing, so calling it again
    // during initialisation does not queue a second task.
    if (m_state == STATE_NONE || m_state == STATE_INITIALIZING_ERROR) {
        const QString path = m_caOverride.isEmpty() ? QString::fromUtf8(caPath ? caPath : "") : m_caOverride;
        auto* task = new InitLHClientTask(&m_client, path);
        connect(task, &IAsyncTask::finished, this, &LoomhallModel::onClientInitialized);
        enqueue(task);
        setState(STATE_INITIALIZING);
    } else if (m_state == STATE_QUERYING_ERROR) {
        setQuery(loomhall::QueryParams(m_params));
    }
}

void LoomhallModel::onClientInitialized(IAsyncTask* task) {
    // Keeps m_completing raised to the end, so the setQuery() below reaches startQuery() as a
    // nested call and is postponed there.
    const CompletionScope scope(m_completing);
    finishedTask(task);
    if (m_closing) return;
    m_lastResult = static_cast<InitLHClientTask*>(task)->result;
    if (m_lastResult < 0) {
        setState(STATE_INITIALIZING_ERROR);
        return;
    }
    m_platformId = m_client.platformId("Velmora");
    // Must come before setQuery(), which ignores calls in any earlier state.
    setState(STATE_INITIALIZING_DONE);
    setQuery(loomhall::QueryParams(m_params));
}

// Stores the parameters without searching; the end of the initialisation or a retry through
// start() picks them up.
void LoomhallModel::assignQuery(const loomhall::QueryParams& params) { m_params = params; }

void LoomhallModel::setQuery(const loomhall::QueryParams& params) {
    // Relies on the order of the State enum: the three states in which the client is not ready
    // come before STATE_INITIALIZING_DONE.
    if (m_state < STATE_INITIALIZING_DONE) return;
    m_params = params;
    // Every search is for the device's platform, five patches a page.
    m_params.setPlatforms({m_platformId});
    m_params.setPerPage(PAGE_SIZE);
    startQuery(m_client.query(m_params));
}

void LoomhallModel::startQuery(const loomhall::Query& query) {
    if (m_completing > 0) {
        // Called from a task's completion (the end of the initialisation, or
        // whoever reacts to a signal emitted there): the queue still counts
        // that task as running until its own completion slot, queued behind
        // this one, has run, so clearing it here would wait for ever.
        QMetaObject::invokeMethod(
            this, [this, query] { startQuery(query); }, Qt::QueuedConnection);
        return;
    }
    // Set before the queue is cleared, so the views already show the busy row while that call
    // waits.
    setState(STATE_QUERYING);
    m_tasks.clear(false);
    // The wait may have let other slots run.
    setState(STATE_QUERYING);
    // The busy row survives the reset: rowCount() is 1 afterwards, with no patches. The old query
    // handle is replaced only now, after the wait for the task that may have been using it.
    beginResetModel();
    m_patches.clear();
    m_details.clear();
    m_images.clear();
    m_thumbnails.clear();
    m_query = query;
    m_totalItems = 0;
    m_hasMorePages = false;
    endResetModel();
    // After the reset: a dropped download reports for a row that is gone.
    answerDropped(true);
    enqueuePageTask();
}

void LoomhallModel::enqueuePageTask() {
    auto* task = new FetchLHPatchPageTask(&m_client, m_query);
    connect(task, &IAsyncTask::finished, this, &LoomhallModel::onPageFetched);
    enqueue(task);
}

void LoomhallModel::onPageFetched(IAsyncTask* t) {
    // Raised while the rows and the state change, so a search started by a receiver of these
    // signals is postponed until this slot is done.
    const CompletionScope scope(m_completing);
    finishedTask(t);
    if (m_closing) return;
    auto* task = static_cast<FetchLHPatchPageTask*>(t);
    m_lastResult = task->result;
    // No task runs now: the search's totals can be read.
    m_totalItems = m_query.totalItems();
    m_hasMorePages = m_query.hasMorePages();
    // A successful answer without patches is treated like a failure and ends in the error row.
    if (task->result >= 0 && !task->patches.empty()) {
        const int n = int(m_patches.size());
        const int k = int(task->patches.size());
        const CompletionScope notifying(m_notifying);
        // With five patches present and five arriving, rows 5 to 9 are announced and the busy row
        // moves from 5 to 10. The pictures are stored before endInsertRows(), so a view that asks
        // for them at once finds them.
        beginInsertRows(QModelIndex(), n, n + k - 1);
        m_patches.insert(m_patches.end(), task->patches.begin(), task->patches.end());
        for (auto it = task->images.cbegin(); it != task->images.cend(); ++it) {
            // The first picture of an id stays, should a later page list the same patch again.
            if (!m_images.contains(it.key())) m_images.insert(it.key(), it.value());
        }
        for (auto it = task->thumbnails.cbegin(); it != task->thumbnails.cend(); ++it) {
            if (m_thumbnails.contains(it.key())) continue;
            QPixmap pixmap = QPixmap::fromImage(it.value());
            // At ratio 2 the 160 pixels of a thumbnail cover 80 logical units.
            pixmap.setDevicePixelRatio(2);
            m_thumbnails.insert(it.key(), pixmap);
        }
        endInsertRows();
        // Only after endInsertRows(), because setState() opens its own bracket to remove the busy
        // row.
        setState(STATE_IDLING);
    } else {
        setState(STATE_QUERYING_ERROR);
    }
}

// After a failed page this answers false, so views stop asking by themselves; a direct fetchMore()
// call can still retry.
bool LoomhallModel::canFetchMore(const QModelIndex&) const { return m_hasMorePages && m_state != STATE_QUERYING_ERROR; }

void LoomhallModel::fetchMore(const QModelIndex&) {
    if (m_notifying > 0) {
        // Asked by a view while the model announces a change: answer once the
        // change is complete, not with rows moving inside it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Asked again because the state or the search may have changed before the queued
                // call runs.
                if (canFetchMore(QModelIndex())) fetchMore(QModelIndex());
            },
            Qt::QueuedConnection);
        return;
    }
    // Allows one page task at a time: while a page is on its way the state is neither of these two
    // and the request is dropped.
    if (m_state != STATE_IDLING && m_state != STATE_QUERYING_ERROR) return;
    auto* task = new FetchLHPatchPageTask(&m_client, m_query);
    connect(task, &IAsyncTask::finished, this, &LoomhallModel::onPageFetched);
    setState(STATE_QUERYING_MORE);
    enqueue(task);
}

// ---- Patch files

FetchLHPatchTask* LoomhallModel::makePatchTask(const QPersistentModelIndex& row, LoomhallFileMimeData* payload) {
    const loomhall::Patch* p = patchAt(row);
    // The task gets its own copy, as m_patches may change before it runs. A row that no longer
    // exists yields an empty patch, for which no cached details are looked up.
    const loomhall::Patch patch = p ? *p : loomhall::Patch();
    auto cached = m_details.constFind(patch.id);
    auto* task =
        new FetchLHPatchTask(&m_client, row, patch, p && cached != m_details.constEnd() ? &cached.value() : nullptr,
                             payload ? payload->completion() : nullptr);
    connect(task, &IAsyncTask::finished, this, &LoomhallModel::onPatchDownloaded);
    return task;
}

void LoomhallModel::downloadPatch(const QPersistentModelIndex& row) {
    // STATE_INITIALIZING is let through: the queue is serial, so the download runs after the
    // initialisation queued before it.
    if (m_state == STATE_NONE || m_state == STATE_INITIALIZING_ERROR) return;
    enqueue(makePatchTask(row, nullptr));
}

LoomhallFileMimeData* LoomhallModel::mimeDataForDrag(const QPersistentModelIndex& row) {
    if (m_state == STATE_NONE || m_state == STATE_INITIALIZING_ERROR) return nullptr;
    // A patch without a picture gives an invalid variant here, which becomes an empty image or
    // pixmap in the payload.
    const QVariant thumbnail = data(row, ROLE_THUMBNAIL);
    const QVariant image = data(row, ROLE_IMAGE);
    auto* payload = new LoomhallFileMimeData(image.canConvert<QImage>() ? image.value<QImage>() : QImage(),
                                             thumbnail.canConvert<QPixmap>() ? thumbnail.value<QPixmap>() : QPixmap());
    enqueue(makePatchTask(row, payload));
    return payload;
}

void LoomhallModel::onPatchDownloaded(IAsyncTask* t) {
    const CompletionScope scope(m_completing);
    finishedTask(t);
    if (m_closing) return;
    auto* task = static_cast<FetchLHPatchTask*>(t);
    // The result covers the file download too, so details are not cached when the file failed.
    if (task->result >= 0) m_details.insert(task->details.id, task->details);
    // A payload was already filled in by the task itself, so the signal is for plain downloads.
    if (!task->hasPayload()) {
        emit fileDownloaded(task->row, loomhall::result_t(task->result), task->details, task->bytes);
    }
}

// ---- Pictures and spinner

QImage LoomhallModel::makeThumbnailImage(const QImage& picture) {
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return QImage();
    // Scales the shorter side to 160 and cuts the middle out of the longer one. A picture of 800
    // by 400 gets factor 0.4, becomes 320 by 160 and is cropped from x = 80; one of 80 by 40 is
    // enlarged to the same size.
    const float f = float(THUMBNAIL_SIZE) / float(std::min(picture.width(), picture.height()));
    const int w = int(std::lround(float(picture.width()) * f));
    const int h = int(std::lround(float(picture.height()) * f));
    const QRect crop =
        QRect(w / 2 - THUMBNAIL_SIZE / 2, h / 2 - THUMBNAIL_SIZE / 2, THUMBNAIL_SIZE, THUMBNAIL_SIZE).normalized();
    return picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(crop);
}

QPixmap LoomhallModel::makeThumbnail(const QImage& picture) {
    const QImage image = makeThumbnailImage(picture);
    if (image.isNull()) return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

void LoomhallModel::animate() {
    switch (m_spinner) {
    case '-':
        m_spinner = '\\';
        break;
    case '\\':
        m_spinner = '|';
        break;
    case '|':
        m_spinner = '/';
        break;
    default:
        m_spinner = '-';
        break;
    }
    // Without a column the trailing row is not on screen: nothing to repaint.
    if (columnCount() > 0) {
        const QModelIndex cell = index(int(m_patches.size()), 0);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
    // Sent even while the list has no column, so an indicator outside the view can keep turning.
    emit progressIndicatorUpdated(m_spinner);
}

// ---- Item model

QModelIndex LoomhallModel::index(int row, int column, const QModelIndex&) const {
    // The column has no upper limit here, since ROLE_TAG uses it as the number of a category,
    // beyond what columnCount() reports.
    if (row < 0 || column < 0 || row >= rowCount()) return QModelIndex();
    return createIndex(row, column, quintptr(0));
}

QModelIndex LoomhallModel::parent(const QModelIndex&) const { return QModelIndex(); }

int LoomhallModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const int n = int(m_patches.size());
    // Depends on m_state, which is why setState() changes it inside an insert or remove bracket
    // when the trailing row comes or goes.
    return hasBusyRow(m_state) || hasErrorRow(m_state) ? n + 1 : n;
}

int LoomhallModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return m_patches.empty() ? 0 : 1;
}

Qt::ItemFlags LoomhallModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const QVariant type = data(index, ROLE_TYPE);
    bool isInt = false;
    const int t = type.toInt(&isInt);
    if (type.isValid() && isInt && (t == TYPE_BUSY_INDICATOR || t == TYPE_QUERYING_ERROR)) return Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

const loomhall::Patch* LoomhallModel::patchAt(const QModelIndex& index) const {
    // Gives null for the trailing row. The pointer refers into m_patches and is good only until
    // the list next changes.
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_patches.size())) return nullptr;
    return &m_patches[size_t(index.row())];
}

QVariant LoomhallModel::data(const QModelIndex& index, int role) const {
    // Answered for any index, from the totals copied when the last page came.
    if (role == ROLE_TOTAL_ITEMS) return QVariant(uint(m_totalItems));
    if (!index.isValid() || index.row() < 0 || index.column() < 0) return QVariant();
    const int n = int(m_patches.size());
    if (index.row() == n) {
        if (index.column() != 0) return QVariant();
        if (role == ROLE_TYPE) {
            if (hasBusyRow(m_state)) return int(TYPE_BUSY_INDICATOR);
            if (hasErrorRow(m_state)) return int(TYPE_QUERYING_ERROR);
            return QVariant();
        }
        if (role == Qt::DisplayRole) {
            if (hasBusyRow(m_state)) return QString(QChar(m_spinner));
            return QString::number(m_lastResult);
        }
        return QVariant();
    }
    const loomhall::Patch* p = patchAt(index);
    if (!p) return QVariant();
    if (role == ROLE_TAG) {
        // Handled before the check for column 0 below: column 2 asks for the patch's third
        // category, and a column past the last gives an invalid variant.
        if (size_t(index.column()) < p->categories.size()) {
            return QVariant::fromValue(p->categories[size_t(index.column())]);
        }
        return QVariant();
    }
    if (index.column() != 0) return QVariant();
    switch (role) {
    case ROLE_TITLE:
        return QString::fromStdString(p->title);
    case ROLE_EXCERPT:
        return QString::fromStdString(p->excerpt);
    case ROLE_DESCRIPTION: {
        auto it = m_details.constFind(p->id);
        // The excerpt stands in until a download has brought the full text.
        return QString::fromStdString(it != m_details.constEnd() ? it->content : p->excerpt);
    }
    case ROLE_IMAGE: {
        auto it = m_images.constFind(p->id);
        return it != m_images.constEnd() ? QVariant(*it) : QVariant();
    }
    case ROLE_THUMBNAIL: {
        auto it = m_thumbnails.constFind(p->id);
        return it != m_thumbnails.constEnd() ? QVariant(*it) : QVariant();
    }
    case ROLE_TYPE:
        return int(TYPE_ITEM);
    case ROLE_NUM_TAGS:
        return uint(p->categories.size());
    case ROLE_AUTHOR:
        return QVariant::fromValue(p->author);
    case ROLE_PATCH:
        return QVariant::fromValue(*p);
    case ROLE_PATCH_EX: {
        auto it = m_details.constFind(p->id);
        return it != m_details.constEnd() ? QVariant::fromValue(*it) : QVariant();
    }
    default:
        return QVariant();
    }
}
