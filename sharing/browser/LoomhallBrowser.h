#pragma once
// The patch-sharing dock's widget: a status area while the service is reached
// (or after that failed), else a search line, a sort choice and the cards of
// the current search. Search texts use a few prefixed words: "category:" and
// "author:" with a slug seen in the list, "before:" and "after:" with a date.

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>

#include "sharing/browser/LoomhallItemDelegate.h"
#include "sharing/browser/LoomhallModel.h"
#include "sharing/client/LoomhallQuery.h"

class IPrompt;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QVBoxLayout;

namespace Ui {
// The browser's form.
struct LoomhallBrowser {
    QVBoxLayout* verticalLayoutMain = nullptr;
    QFrame* statusFrame = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* statusLabel = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLineEdit* txtSearch = nullptr;
    QPushButton* btnSearch = nullptr;
    QLabel* orderByLabel = nullptr;
    QComboBox* orderBy = nullptr;
    LoomhallListView* lhview = nullptr;

    void setupUi(QWidget* browser);
    void retranslateUi(QWidget* browser);
};
}  // namespace Ui

// Names of the categories, tags and authors of listed patches, one map pair
// per kind: the same id or slug may name a category and a tag at once.
struct LoomhallNames {
    std::map<int32_t, loomhall::TaxonomyInline> ids[3];  // by LoomhallItemDelegate::TagType
    std::map<QString, int32_t> slugs[3];
    void record(LoomhallItemDelegate::TagType kind, const loomhall::TaxonomyInline& name);
};

class LoomhallBrowser : public QWidget {
    Q_OBJECT
public:
    enum OrderBy {
        OB_MODIFIED_DESC = 0,
        OB_MODIFIED_ASC,
        OB_VIEW_COUNT_DESC,
        OB_VIEW_COUNT_ASC,
        OB_DOWNLOAD_COUNT_DESC,
        OB_DOWNLOAD_COUNT_ASC,
        OB_LIKE_COUNT_DESC,
        OB_LIKE_COUNT_ASC,
        OB_COUNT
    };
    Q_ENUM(OrderBy)

    explicit LoomhallBrowser(QWidget* parent = nullptr);
    ~LoomhallBrowser() override;

    // Null means none; handed to the model whenever it starts.
    void setCaCertPath(const char* path);
    // What holds the edited document while a card is dragged and from a
    // patch's activation until its insert has ended (null: nothing).
    void setPrompt(IPrompt* prompt);
    void loadSettings(QSettings* settings);
    void saveSettings(QSettings* settings);

    static loomhall::QueryParams textToQuery(const QString& text, const LoomhallNames& names);
    static QString queryToText(const loomhall::QueryParams& params, const LoomhallNames& names);
    loomhall::QueryParams textToQuery(const QString& text) const { return textToQuery(text, names_); }
    QString queryToText(const loomhall::QueryParams& params) const { return queryToText(params, names_); }
    // The stored name of a sort choice; "" for OB_COUNT and beyond.
    static const char* orderByName(int orderBy);

    const Ui::LoomhallBrowser& form() const { return *ui_; }
    LoomhallModel& model() { return model_; }
    LoomhallItemDelegate* delegate() const { return delegate_; }
    const LoomhallNames& names() const { return names_; }

signals:
    void patchDownloaded(loomhall::PatchExtended patch, QImage image, QPixmap thumbnail, loomhall::result_t code,
                         loomhall::File file, QByteArray data);
    void pressed(QModelIndex index);
    void invalidateLayout();

public slots:
    void searchForTag(loomhall::TaxonomyInline tag, LoomhallItemDelegate::TagType type);
    void resetQuery();
    void onDpiChanged(double dpi);

private slots:
    void onStateChanged(LoomhallModel::State state);
    void onProgressIndicatorUpdated(char c);
    void onSearchClicked();
    void onRetryClicked(const QString& link);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onOrderByIndexChanged(int index);
    void onOrderByChanged(LoomhallBrowser::OrderBy orderBy);
    void onPatchActivated(const QModelIndex& index);
    void onPatchDownloaded(QPersistentModelIndex index, loomhall::result_t code, loomhall::PatchExtended details,
                           QByteArray data);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addSortChoice(loomhall::QueryParams& params) const;
    void runQuery(loomhall::QueryParams params);
    void startModel();

    std::unique_ptr<Ui::LoomhallBrowser> ui_;
    LoomhallItemDelegate* delegate_ = nullptr;
    LoomhallNames names_;
    QString caCertPath_;
    IPrompt* prompt_ = nullptr;
    // One per activation whose download has not reported, oldest first (the
    // model reports downloads in the order they were asked for): a preset
    // switch meanwhile waits, so the patch goes into the document it was
    // activated over. Whatever is left goes with the browser, whose model then
    // reports nothing more.
    std::deque<std::shared_ptr<void>> activationHolds_;
    LoomhallModel model_;
};
