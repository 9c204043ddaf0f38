#pragma once
// The list of shared patches behind the patch browser: owns the service's
// client, runs one search at a time page by page as the view asks for more,
// and keeps per patch its picture, thumbnail and, once fetched, its details.
// Network work runs as tasks of the model's own serial queue; their results
// come back in the slots below on the GUI thread. While busy or failed the
// list ends with one extra row, the busy indicator or the error.
//
// The service's origin is "loomhall/origin" of the settings (a placeholder
// under a reserved domain when unset) and "loomhall/ca_bundle", when set,
// replaces the CA path start() is given; both are read when the model is made.

#include <QAbstractItemModel>
#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QTimer>

#include <vector>

#include "sharing/browser/LoomhallMetaTypes.h"
#include "sharing/client/LoomhallClient.h"
#include "support/core/AsyncTaskManager.h"

class LoomhallFileMimeData;
class FetchLHPatchTask;

class LoomhallModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum State {
        STATE_NONE = 0,
        STATE_INITIALIZING,
        STATE_INITIALIZING_ERROR,
        STATE_INITIALIZING_DONE,
        STATE_QUERYING,
        STATE_QUERYING_MORE,
        STATE_QUERYING_ERROR,
        STATE_IDLING
    };
    Q_ENUM(State)
    enum Type { TYPE_ITEM = 0, TYPE_BUSY_INDICATOR, TYPE_QUERYING_ERROR };
    Q_ENUM(Type)
    enum Role {
        ROLE_TITLE = Qt::UserRole,
        ROLE_EXCERPT,
        ROLE_DESCRIPTION,
        ROLE_IMAGE,
        ROLE_THUMBNAIL,
        ROLE_TYPE,
        ROLE_TAG,
        ROLE_NUM_TAGS,
        ROLE_AUTHOR,
        ROLE_PATCH,
        ROLE_PATCH_EX,
        ROLE_TOTAL_ITEMS
    };

    static constexpr int PAGE_SIZE = 5;
    static constexpr int THUMBNAIL_SIZE = 160;

    explicit LoomhallModel(QObject* parent = nullptr);
    ~LoomhallModel() override;

    State state() const { return m_state; }
    int lastResult() const { return m_lastResult; }
    loomhall::Client& client() { return m_client; }
    // The CA bundle of the settings that replaces start()'s path; empty when unset.
    const QString& caBundleOverride() const { return m_caOverride; }

    // Initialises the client, or retries a failed search.
    void start(const char* caPath);
    void setQuery(const loomhall::QueryParams& params);
    void assignQuery(const loomhall::QueryParams& params);
    void startQuery(const loomhall::Query& query);
    // The outcome comes back as fileDownloaded.
    void downloadPatch(const QPersistentModelIndex& row);
    // A payload a task completes; owned by the caller. Null before the client works.
    LoomhallFileMimeData* mimeDataForDrag(const QPersistentModelIndex& row);

    static QImage makeThumbnailImage(const QImage& picture);
    static QPixmap makeThumbnail(const QImage& picture);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void stateChanged(LoomhallModel::State state);
    void progressIndicatorUpdated(char c);
    void fileDownloaded(QPersistentModelIndex index, loomhall::result_t code, loomhall::PatchExtended patchEx,
                        QByteArray data);

public slots:
    void onClientInitialized(IAsyncTask* task);
    void onPageFetched(IAsyncTask* task);
    void onPatchDownloaded(IAsyncTask* task);
    void animate();

private:
    static bool hasBusyRow(State s) {
        return s == STATE_INITIALIZING || s == STATE_QUERYING || s == STATE_QUERYING_MORE;
    }
    static bool hasErrorRow(State s) { return s == STATE_INITIALIZING_ERROR || s == STATE_QUERYING_ERROR; }
    void setState(State s);
    void enqueue(IAsyncTask* task);
    void finishedTask(IAsyncTask* task);
    void enqueuePageTask();
    FetchLHPatchTask* makePatchTask(const QPersistentModelIndex& row, LoomhallFileMimeData* payload);
    // Answers and deletes the tasks a cleared queue dropped.
    void answerDropped(bool emitSignals);
    const loomhall::Patch* patchAt(const QModelIndex& index) const;

    State m_state = STATE_NONE;
    QString m_caOverride;
    loomhall::Client m_client;
    int32_t m_platformId = 0;
    int m_lastResult = -1;
    loomhall::QueryParams m_params;
    loomhall::Query m_query;
    std::vector<loomhall::Patch> m_patches;
    QHash<int32_t, loomhall::PatchExtended> m_details;
    QHash<int32_t, QImage> m_images;
    QHash<int32_t, QPixmap> m_thumbnails;
    // The search's totals as of the last page, read by the GUI while a task
    // writes the search's own.
    uint32_t m_totalItems = 0;
    bool m_hasMorePages = false;
    AsyncTaskManager m_tasks;
    // Tasks handed to the queue whose completion has not arrived.
    std::vector<IAsyncTask*> m_pending;
    bool m_closing = false;
    int m_completing = 0;  // inside a task's completion slot
    int m_notifying = 0;   // inside a change announced to the views
    char m_spinner = '-';
    QTimer m_spinnerTimer;
};
