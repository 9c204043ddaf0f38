/*
 * Runs searches against a LoomhallModel and shows either a status area or the search controls with
 * the list of results. A search starts from the text line, a clicked tag or the sort box; each
 * path builds QueryParams and ends in runQuery, which adds the sort choice and hands the query to
 * the model. Rows coming back feed names_, which turns slugs typed in the search line into ids and
 * ids back into slugs. The model starts when the widget is shown. Activating a card disables the
 * widget until its download reports, and the result then goes out through patchDownloaded.
 */
#include "sharing/browser/LoomhallBrowser.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include "sharing/client/LoomhallJson.h"
#include "support/core/Prompt.h"
#include "support/core/Scale.h"

namespace {
// One entry of the sort box. The settings name is what gets stored, so changing it makes saved
// choices unrecognised; the "%1" in the text is later replaced by an arrow.
struct OrderChoice {
    const char* settingsName;
    const char* text;
    loomhall::SortKey key;
};
// Indexed by OrderBy, so the rows must keep the order of that enum. Descending choices sit at even
// indices and ascending ones at odd indices; the arrows and addSortChoice rely on that parity
// rather than on the names.
const OrderChoice kOrderChoices[LoomhallBrowser::OB_COUNT] = {
    {"modified_desc", "Modified %1", loomhall::SK_MODIFIED},
    {"modified_asc", "Modified %1", loomhall::SK_MODIFIED},
    {"view_count_desc", "Views %1", loomhall::SK_VIEW_COUNT},
    {"view_count_asc", "Views %1", loomhall::SK_VIEW_COUNT},
    {"download_count_desc", "Downloads %1", loomhall::SK_DOWNLOAD_COUNT},
    {"download_count_asc", "Downloads %1", loomhall::SK_DOWNLOAD_COUNT},
    {"like_count_desc", "Likes %1", loomhall::SK_LIKE_COUNT},
    {"like_count_asc", "Likes %1", loomhall::SK_LIKE_COUNT},
};
const QChar kDownArrow(0x02C5);
const QChar kUpArrow(0x02C4);

// Reads a row's type and tells whether it had one. On failure toInt still writes 0 to *type, so
// callers must test the result before using the value.
bool knownType(const QModelIndex& index, int* type) {
    const QVariant v = index.data(LoomhallModel::ROLE_TYPE);
    bool ok = false;
    *type = v.toInt(&ok);
    return v.isValid() && ok;
}
}  // namespace

void Ui::LoomhallBrowser::setupUi(QWidget* browser) {
    if (browser->objectName().isEmpty()) browser->setObjectName(QStringLiteral("LoomhallBrowser"));
    browser->resize(736, 394);
    browser->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    verticalLayoutMain = new QVBoxLayout(browser);
    verticalLayoutMain->setObjectName(QStringLiteral("verticalLayoutMain"));
    verticalLayoutMain->setSpacing(8);
    verticalLayoutMain->setContentsMargins(0, 0, 0, 0);

    statusFrame = new QFrame(browser);
    statusFrame->setObjectName(QStringLiteral("statusFrame"));
    QPalette palette = statusFrame->palette();
    // All three colour groups are set so that the frame stays white when the window loses focus or
    // the widget is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, QColor(255, 255, 255));
        palette.setColor(group, QPalette::Window, QColor(255, 255, 255));
    }
    statusFrame->setPalette(palette);
    // A plain child widget does not paint its Window colour unless this is on; without it the
    // palette above would not show as a background.
    statusFrame->setAutoFillBackground(true);
    statusFrame->setFrameShape(QFrame::StyledPanel);
    statusFrame->setFrameShadow(QFrame::Sunken);
    verticalLayout = new QVBoxLayout(statusFrame);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    statusLabel = new QLabel(statusFrame);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setWordWrap(true);
    verticalLayout->addWidget(statusLabel);
    verticalLayoutMain->addWidget(statusFrame);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    txtSearch = new QLineEdit(browser);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    txtSearch->setStyleSheet(QStringLiteral("QLineEdit { padding-left: 12px; }"));
    txtSearch->setClearButtonEnabled(true);
    horizontalLayout->addWidget(txtSearch);
    btnSearch = new QPushButton(browser);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    horizontalLayout->addWidget(btnSearch);
    orderByLabel = new QLabel(browser);
    orderByLabel->setObjectName(QStringLiteral("orderByLabel"));
    horizontalLayout->addWidget(orderByLabel);
    orderBy = new QComboBox(browser);
    orderBy->setObjectName(QStringLiteral("orderBy"));
    // The items start empty because retranslateUi sets their texts by index, and setItemText does
    // nothing for an item that does not exist. The leading "::" is needed: inside this struct the
    // bare name means the form, not the widget with the enum.
    for (int i = 0; i < ::LoomhallBrowser::OB_COUNT; ++i) orderBy->addItem(QString());
    orderBy->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    orderBy->setFrame(true);
    horizontalLayout->addWidget(orderBy);
    orderByLabel->setBuddy(orderBy);
    verticalLayoutMain->addLayout(horizontalLayout);

    lhview = new LoomhallListView(browser);
    lhview->setObjectName(QStringLiteral("lhview"));
    lhview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A permanent scroll bar keeps the viewport's width the same for short and long results, so
    // cards do not change width as rows arrive.
    lhview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lhview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lhview->setAutoScroll(true);
    lhview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lhview->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lhview->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lhview->setSelectionRectVisible(true);
    // Cards are as wide as the view: lay them out again when it resizes.
    lhview->setResizeMode(QListView::Adjust);
    verticalLayoutMain->addWidget(lhview);

    QWidget::setTabOrder(txtSearch, btnSearch);
    QWidget::setTabOrder(btnSearch, orderBy);
    QWidget::setTabOrder(orderBy, lhview);
    // Comes last because it writes to the widgets created above.
    retranslateUi(browser);
}

void Ui::LoomhallBrowser::retranslateUi(QWidget* browser) {
    // The form is not a QObject and has no tr() of its own, so the translation context is named by
    // hand.
    auto tr = [](const char* text) { return QCoreApplication::translate("LoomhallBrowser", text); };
    browser->setWindowTitle(tr("Loomhall"));
    statusLabel->setText(tr("Loading Loomhall... -"));
    txtSearch->setPlaceholderText(tr("Search presets..."));
    btnSearch->setText(tr("Search"));
    orderByLabel->setText(tr("Sort:"));
    // Writes the raw texts with "%1" still in them. The constructor puts in the arrows, so another
    // call to this method needs that step repeated.
    for (int i = 0; i < ::LoomhallBrowser::OB_COUNT; ++i) orderBy->setItemText(i, tr(kOrderChoices[i].text));
}

// Files a name under both its id and its slug, so queries can be translated either way. A later
// record with the same id or slug replaces the earlier entry. The kind indexes arrays of three,
// hence the range check.
void LoomhallNames::record(LoomhallItemDelegate::TagType kind, const loomhall::TaxonomyInline& name) {
    if (kind < 0 || kind > 2) return;
    ids[kind][name.id] = name;
    slugs[kind][QString::fromStdString(name.slug)] = name.id;
}

const char* LoomhallBrowser::orderByName(int orderBy) {
    return orderBy >= 0 && orderBy < OB_COUNT ? kOrderChoices[orderBy].settingsName : "";
}

// Builds the form, wires it to the model and the delegate, and gives the model a first query, but
// does not start it: that waits for showEvent.
LoomhallBrowser::LoomhallBrowser(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::LoomhallBrowser>()), model_(this) {
    // Done before the connections, since the queued tagClicked below can only carry argument types
    // that Qt's meta-type system knows.
    loomhall::registerLoomhallMetaTypes();
    ui_->setupUi(this);
    for (int k = 0; k < OB_COUNT; ++k)
        ui_->orderBy->setItemText(k, ui_->orderBy->itemText(k).arg(k % 2 == 0 ? kDownArrow : kUpArrow));
    ui_->orderBy->setFixedHeight(ui_->btnSearch->sizeHint().height());

    // Connected after the items exist. Adding the first item to an empty combo box changes its
    // index from -1 to 0, which would otherwise count as a choice by the user.
    connect(ui_->orderBy, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &LoomhallBrowser::onOrderByIndexChanged);
    // This is the object name Qt itself gives the action behind the line's clear button. It exists
    // because setupUi enabled that button. If it is not found, the button still empties the text
    // but no longer resets the query.
    if (auto* clear = ui_->txtSearch->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        connect(clear, &QAction::triggered, this, &LoomhallBrowser::resetQuery);
    connect(ui_->statusLabel, &QLabel::linkActivated, this, &LoomhallBrowser::onRetryClicked);
    connect(ui_->txtSearch, &QLineEdit::returnPressed, this, &LoomhallBrowser::onSearchClicked);
    connect(ui_->btnSearch, &QPushButton::clicked, this, &LoomhallBrowser::onSearchClicked);
    connect(&model_, &LoomhallModel::stateChanged, this, &LoomhallBrowser::onStateChanged);
    connect(&model_, &LoomhallModel::progressIndicatorUpdated, this, &LoomhallBrowser::onProgressIndicatorUpdated);

    delegate_ = new LoomhallItemDelegate(ui_->lhview);
    // These connections are made before setModel, and Qt calls direct slots in the order they were
    // connected, so the delegate hears of a change before the view does.
    connect(&model_, &QAbstractItemModel::dataChanged, delegate_, &LoomhallItemDelegate::invalidateData);
    connect(&model_, &QAbstractItemModel::layoutChanged, delegate_, &LoomhallItemDelegate::invalidateLayout);
    connect(&model_, &QAbstractItemModel::modelReset, delegate_, &LoomhallItemDelegate::invalidateLayout);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &LoomhallBrowser::onRowsInserted);
    connect(&model_, &LoomhallModel::fileDownloaded, this, &LoomhallBrowser::onPatchDownloaded);
    // Queued, so the new search runs from the event loop after the delegate has finished with the
    // click, not in the middle of its event handling.
    connect(delegate_, &LoomhallItemDelegate::tagClicked, this, &LoomhallBrowser::searchForTag, Qt::QueuedConnection);
    connect(this, &LoomhallBrowser::invalidateLayout, delegate_, &LoomhallItemDelegate::invalidateLayout);

    ui_->lhview->setModel(&model_);
    ui_->lhview->setItemDelegate(delegate_);
    connect(ui_->lhview, &QAbstractItemView::activated, this, &LoomhallBrowser::onPatchActivated);
    connect(ui_->lhview, &QAbstractItemView::pressed, this, &LoomhallBrowser::pressed);

    // The sort box stands at index 0 here, so the first query asks for the modified date in
    // descending order.
    loomhall::QueryParams params;
    addSortChoice(params);
    model_.assignQuery(params);
    // No signal has been sent for the initial state, so the visibility of the two areas is set by
    // hand.
    onStateChanged(model_.state());
}

// The view is a child widget and outlives this body, so it must let go of the delegate before that
// is deleted. The delegate goes here, while the model it is connected to still exists.
LoomhallBrowser::~LoomhallBrowser() {
    ui_->lhview->setItemDelegate(nullptr);
    delete delegate_;
    delegate_ = nullptr;
}

void LoomhallBrowser::setCaCertPath(const char* path) { caCertPath_ = path ? QString::fromUtf8(path) : QString(); }

void LoomhallBrowser::setPrompt(IPrompt* prompt) {
    prompt_ = prompt;
    delegate_->setPrompt(prompt);
}

void LoomhallBrowser::startModel() {
    // The pointer passed to start() points into this local, which must therefore live until the
    // call returns.
    const QByteArray path = caCertPath_.toUtf8();
    model_.start(path.constData());
}

// Runs on every show, not just the first, so a dock that is hidden and shown again calls start()
// again.
void LoomhallBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startModel();
}

// Splits the text at spaces and sorts the words into filters and free text. If "drums" is recorded
// as category 12, "category:drums soft pad" gives categories {12} and the search "soft pad".
// Parameters with nothing to hold stay unset. The sort is not part of the text; runQuery adds it.
loomhall::QueryParams LoomhallBrowser::textToQuery(const QString& text, const LoomhallNames& names) {
    loomhall::IdList categories, authors;
    QStringList words;
    bool hasBefore = false, hasAfter = false;
    int64_t before = 0, after = 0;
    // An unknown slug is searched for as plain text without its prefix: "author:bob" becomes the
    // word "bob" if no such author has been recorded. The match is exact, including case.
    auto lookUp = [&](const QString& word, int prefixLength, int kind, loomhall::IdList& ids) {
        const QString rest = word.mid(prefixLength);
        const auto found = names.slugs[kind].find(rest);
        if (found != names.slugs[kind].end())
            ids.push_back(found->second);
        else
            words << rest;
    };
    // A time that does not parse sets no limit, and its word is not added to the search text
    // either.
    auto readTime = [](const QString& word, int prefixLength, bool& has, int64_t& time) {
        const QByteArray bytes = word.mid(prefixLength).toLatin1();
        int64_t t = -1;
        has = loomhall::parseTime(t, bytes.constData(), size_t(bytes.size())) == loomhall::RES_OK;
        if (has) time = t;
    };
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : pieces) {
        if (word.startsWith(QLatin1String("category:")))
            lookUp(word, 9, LoomhallItemDelegate::TT_CATEGORY, categories);
        else if (word.startsWith(QLatin1String("author:")))
            lookUp(word, 7, LoomhallItemDelegate::TT_AUTHOR, authors);
        else if (word.startsWith(QLatin1String("before:")))
            readTime(word, 7, hasBefore, before);
        else if (word.startsWith(QLatin1String("after:")))
            readTime(word, 6, hasAfter, after);
        else
            words << word;
    }
    loomhall::QueryParams params;
    if (!categories.empty()) params.setCategories(categories);
    if (!authors.empty()) params.setAuthor(authors);
    if (hasBefore) params.setBefore(before);
    if (hasAfter) params.setAfter(after);
    if (!words.isEmpty()) params.setSearch(words.join(QLatin1Char(' ')).toUtf8().toStdString());
    return params;
}

// Writes the set parameters as search words, in the order of their indices. An id whose name was
// never recorded is left out, as is a time that formats to nothing, and the sort produces no word.
QString LoomhallBrowser::queryToText(const loomhall::QueryParams& params, const LoomhallNames& names) {
    QStringList words;
    auto time = [&](const char* prefix, int64_t t) {
        const std::string formatted = loomhall::formatTime(t);
        if (!formatted.empty()) words << QString::fromLatin1(prefix) + QString::fromStdString(formatted);
    };
    auto slugs = [&](const char* prefix, int kind, const loomhall::IdList& ids) {
        for (int32_t id : ids) {
            const auto found = names.ids[kind].find(id);
            if (found != names.ids[kind].end())
                words << QString::fromLatin1(prefix) + QString::fromStdString(found->second.slug);
        }
    };
    for (uint32_t i = 0; i < loomhall::QP_COUNT; ++i) {
        if (!params.isSet(i)) continue;
        switch (i) {
        case loomhall::QP_SEARCH:
            words << QString::fromStdString(params.search());
            break;
        case loomhall::QP_BEFORE:
            time("before:", params.before());
            break;
        case loomhall::QP_AFTER:
            time("after:", params.after());
            break;
        case loomhall::QP_AUTHOR:
            slugs("author:", LoomhallItemDelegate::TT_AUTHOR, params.author());
            break;
        case loomhall::QP_CATEGORIES:
            slugs("category:", LoomhallItemDelegate::TT_CATEGORY, params.categories());
            break;
        case loomhall::QP_TAGS:
            slugs("tag:", LoomhallItemDelegate::TT_TAG, params.tags());
            break;
        default:
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

void LoomhallBrowser::addSortChoice(loomhall::QueryParams& params) const {
    int index = ui_->orderBy->currentIndex();
    // A combo box without a selection reports -1; the first choice stands in for it.
    if (index < 0 || index >= OB_COUNT) index = 0;
    params.setOrderBy(kOrderChoices[index].key);
    // Even indices are the descending choices: index 3 gives the view count with false, index 2
    // the same key with true.
    params.setOrder(index % 2 == 0);
}

// The common end of every search. The parameters are taken by value, so the sort added here does
// not reach the caller's copy. The selection and scroll position belonged to the old results and
// are dropped.
void LoomhallBrowser::runQuery(loomhall::QueryParams params) {
    addSortChoice(params);
    model_.setQuery(params);
    ui_->lhview->clearSelection();
    ui_->lhview->scrollToTop();
}

void LoomhallBrowser::onSearchClicked() { runQuery(textToQuery(ui_->txtSearch->text())); }

// Uses empty parameters instead of reading the search line, so it does not matter whether the
// clear button has already emptied the text.
void LoomhallBrowser::resetQuery() { runQuery(loomhall::QueryParams()); }

void LoomhallBrowser::searchForTag(loomhall::TaxonomyInline tag, LoomhallItemDelegate::TagType type) {
    loomhall::QueryParams params;
    switch (type) {
    case LoomhallItemDelegate::TT_CATEGORY:
        params.setCategories({tag.id});
        break;
    case LoomhallItemDelegate::TT_AUTHOR:
        params.setAuthor({tag.id});
        break;
    case LoomhallItemDelegate::TT_TAG:
        params.setTags({tag.id});
        break;
    default:
        break;
    }
    // Must come before queryToText below, which finds the slug by id; for a name not recorded yet
    // the search line would stay empty.
    if (type != LoomhallItemDelegate::TT_PLAIN_TEXT) names_.record(type, tag);
    runQuery(params);
    // Setting the text from code does not emit returnPressed, so this starts no second search.
    ui_->txtSearch->setText(queryToText(params));
}

void LoomhallBrowser::onOrderByIndexChanged(int index) {
    if (index < 0 || index >= OB_COUNT) return;
    onOrderByChanged(OrderBy(index));
}

// The argument is not needed: the combo box already holds the new index when it signals, and
// addSortChoice reads it there. The search line is parsed again, so text typed but not yet
// submitted takes effect too.
void LoomhallBrowser::onOrderByChanged(LoomhallBrowser::OrderBy) {
    loomhall::QueryParams params;
    addSortChoice(params);
    model_.assignQuery(params);
    onSearchClicked();
}

void LoomhallBrowser::onStateChanged(LoomhallModel::State state) {
    // Depends on the order of the State enum: everything from STATE_QUERYING_MORE on shows the
    // list, everything before it the status area. A new state has to be placed accordingly.
    const bool listed = state >= LoomhallModel::STATE_QUERYING_MORE;
    if (state == LoomhallModel::STATE_INITIALIZING_ERROR) {
        // The link target "retry" is the word onRetryClicked compares with, so the two must change
        // together.
        ui_->statusLabel->setText(QStringLiteral("<p>Error loading Loomhall. (code %1)</p><p>Please double-check "
                                                 "whether the network is up.</p><p><a href=\"retry\">Retry?</a></p>")
                                      .arg(model_.lastResult()));
    }
    for (QWidget* w : {static_cast<QWidget*>(ui_->txtSearch), static_cast<QWidget*>(ui_->btnSearch),
                       static_cast<QWidget*>(ui_->orderBy), static_cast<QWidget*>(ui_->orderByLabel),
                       static_cast<QWidget*>(ui_->lhview)})
        w->setVisible(listed);
    ui_->statusFrame->setVisible(!listed);
}

void LoomhallBrowser::onProgressIndicatorUpdated(char c) {
    const LoomhallModel::State s = model_.state();
    // Limited to the two loading states so that a late tick cannot overwrite the error text and
    // its retry link.
    if (s == LoomhallModel::STATE_INITIALIZING || s == LoomhallModel::STATE_QUERYING)
        ui_->statusLabel->setText(QStringLiteral("Loading Loomhall %1").arg(QChar::fromLatin1(c)));
}

void LoomhallBrowser::onRetryClicked(const QString& link) {
    if (link == QLatin1String("retry")) startModel();
}

// Collects the names that textToQuery and queryToText look up. Entries are not removed when the
// results change, so a slug seen in an earlier search can still be typed later.
void LoomhallBrowser::onRowsInserted(const QModelIndex& parent, int first, int last) {
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model_.index(row, 0, parent);
        int type = -1;
        if (!knownType(index, &type) || type != LoomhallModel::TYPE_ITEM) continue;
        const QVariant v = index.data(LoomhallModel::ROLE_PATCH);
        if (!v.canConvert<loomhall::Patch>()) continue;
        const loomhall::Patch p = v.value<loomhall::Patch>();
        for (const auto& c : p.categories) names_.record(LoomhallItemDelegate::TT_CATEGORY, c);
        for (const auto& t : p.tags) names_.record(LoomhallItemDelegate::TT_TAG, t);
        // The author is copied field by field into the type that the name maps hold.
        loomhall::TaxonomyInline author;
        author.id = p.author.id;
        author.slug = p.author.slug;
        author.name = p.author.name;
        names_.record(LoomhallItemDelegate::TT_AUTHOR, author);
    }
}

void LoomhallBrowser::onPatchActivated(const QModelIndex& index) {
    int type = -1;
    // Busy and error rows carry no patch to download.
    if (knownType(index, &type) &&
        (type == LoomhallModel::TYPE_BUSY_INDICATOR || type == LoomhallModel::TYPE_QUERYING_ERROR))
        return;
    // Blocks further activations until onPatchDownloaded enables the widget again.
    setEnabled(false);
    // An entry is pushed even when there is no prompt. The queue is matched to downloads by
    // position alone, so leaving out an empty one would make a later download release the wrong
    // hold.
    activationHolds_.push_back(prompt_ ? prompt_->holdDocument() : nullptr);
    model_.downloadPatch(QPersistentModelIndex(index));
}

void LoomhallBrowser::onPatchDownloaded(QPersistentModelIndex index, loomhall::result_t code,
                                        loomhall::PatchExtended details, QByteArray data) {
    // Let go once this returns: the window inserts the patch inside the emit.
    std::shared_ptr<void> held;
    if (!activationHolds_.empty()) {
        held = std::move(activationHolds_.front());
        activationHolds_.pop_front();
    }
    // Comes before the index check; otherwise a row that vanished during the download would leave
    // the widget disabled.
    setEnabled(true);
    // A persistent index turns invalid when its row is removed, for example by a new query. The
    // result is then dropped without a signal.
    if (!index.isValid()) return;
    const QImage image = index.data(LoomhallModel::ROLE_IMAGE).value<QImage>();
    const QPixmap thumbnail = index.data(LoomhallModel::ROLE_THUMBNAIL).value<QPixmap>();
    // A failed download, or one that lists no files, is still reported, with an empty File;
    // receivers have to look at the code.
    const loomhall::File file = code >= 0 && !details.files.empty() ? details.files.front() : loomhall::File();
    emit patchDownloaded(details, image, thumbnail, code, file, data);
}

// Recomputes the sizes that depend on the screen's scale, read from the widget and not from the
// argument. At a scale factor of 1.5 the minimum height is 270.
void LoomhallBrowser::onDpiChanged(double) {
    setMinimumHeight(int(180 * scaleFactor(this)));
    delegate_->invalidateLayout();
    ui_->verticalLayoutMain->setSpacing(style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent));
    // Six pixels at 96 dpi, so 9 at 144 dpi. This replaces the fixed padding set in setupUi.
    const int padding = lroundf(float(logicalDpi(this) * 6 / 96));
    ui_->txtSearch->setStyleSheet(QStringLiteral("QLineEdit { padding-left: %1px; }").arg(padding));
    // Room for the whole placeholder beside the padding and the clear button.
    QLineEdit* line = ui_->txtSearch;
    line->setMinimumWidth(line->fontMetrics().horizontalAdvance(line->placeholderText()) + padding +
                          line->minimumSizeHint().width());
    ui_->lhview->viewport()->update();
}

void LoomhallBrowser::loadSettings(QSettings* settings) {
    const QByteArray value =
        settings->value(QStringLiteral("loomhall/order_by"), QStringLiteral("modified_desc")).toString().toUtf8();
    // A stored name that matches no choice falls back to the first one.
    int index = 0;
    for (int k = 0; k < OB_COUNT; ++k) {
        if (value.startsWith(kOrderChoices[k].settingsName)) {
            index = k;
            break;
        }
    }
    // Signals only if the index really changes, in which case the sort handler also runs a search.
    ui_->orderBy->setCurrentIndex(index);
}

// Stores the choice by name, so a saved setting still means the same if the table is reordered.
// The group and key together form the "loomhall/order_by" that loadSettings reads.
void LoomhallBrowser::saveSettings(QSettings* settings) {
    int index = ui_->orderBy->currentIndex();
    if (index < 0 || index >= OB_COUNT) index = 0;
    settings->beginGroup(QStringLiteral("loomhall"));
    settings->setValue(QStringLiteral("order_by"), QString::fromLatin1(kOrderChoices[index].settingsName));
    settings->endGroup();
}
