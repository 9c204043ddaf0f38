/*
 * Keeps the names and the map buttons of a properties tree readable as the pane and the model
 * change. reset and restore record the starting widths and which of them are held, then call fit,
 * which model signals and viewport resizes call again. fit widens the first column to the longest
 * name and takes the room from the second. A boundary dragged by the user sets userSized_, which
 * stops the fitting until reset or restore clears it. setting_ marks the class's own resizing, so
 * that the two are not confused.
 */
#include "properties/PropertiesColumns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include "properties/ParamDelegate.h"

PropertiesColumns::PropertiesColumns(QTreeView* tree, ParamDelegate* delegate)
    : QObject(tree), tree_(tree), delegate_(delegate) {
    QHeaderView* header = tree_->header();
    header->setSectionsMovable(false);
    header->setStretchLastSection(true);
    // Covers only the sections that exist now, which is why the model has to be set beforehand.
    for (int c = 0; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::Interactive);
    // A Name or Value boundary moved by anyone but us is the user's doing;
    // the stretched Map column moves with the pane.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (!setting_ && logical < 2) userSized_ = true;
    });
    // The connections belong to the model set at this moment; one set later would not be followed.
    if (QAbstractItemModel* model = tree_->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &PropertiesColumns::fit);
        connect(model, &QAbstractItemModel::layoutChanged, this, &PropertiesColumns::fit);
        connect(model, &QAbstractItemModel::rowsInserted, this, &PropertiesColumns::fit);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PropertiesColumns::fit);
        connect(model, &QAbstractItemModel::dataChanged, this, &PropertiesColumns::fit);
    }
    viewport_ = tree_->viewport();
    viewport_->installEventFilter(this);
}

std::array<int, 3> PropertiesColumns::designWidths() const {
    const QFontMetrics fm(tree_->font());
    // The Map column holds the two mapping buttons whole, however short its title.
    const int buttons = delegate_ ? delegate_->buttonRects(QRect(0, 0, 1, 1)).second.right() + 1 : 0;
    return {fm.horizontalAdvance(QStringLiteral("Manual Retrigger        ")),
            fm.horizontalAdvance(QStringLiteral("AAAAAAAAAAAA   ")),
            std::max(fm.horizontalAdvance(QStringLiteral("Map")), buttons)};
}

int PropertiesColumns::paneWidth() const {
    const std::array<int, 3> widths = designWidths();
    return widths[0] + widths[1] + widths[2] + 2 * tree_->frameWidth() +
           tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void PropertiesColumns::reset() {
    const std::array<int, 3> design = designWidths();
    given_ = {design[0], design[1]};
    kept_ = {false, false};
    // Cleared before fit is called, as fit does nothing while it is set.
    userSized_ = false;
    setWidths(design);
    fit();
}

// restore(200, -1) holds the name column at 200 and leaves the value column to fit. The map width
// is applied but not remembered.
void PropertiesColumns::restore(int name, int value, int map) {
    given_ = {name >= 0 ? name : tree_->columnWidth(0), value >= 0 ? value : tree_->columnWidth(1)};
    kept_ = {name >= 0, value >= 0};
    userSized_ = false;
    setWidths({given_[0], given_[1], map >= 0 ? map : tree_->columnWidth(2)});
    fit();
}

bool PropertiesColumns::eventFilter(QObject* watched, QEvent* event) {
    // Compared by the pointer kept: while the tree is destroyed, its viewport still reports.
    if (watched == viewport_ && event->type() == QEvent::Resize) fit();
    // False lets the viewport go on to handle the event itself.
    return false;
}

int PropertiesColumns::namesWidth() const {
    const QAbstractItemModel* model = tree_->model();
    if (!model || !delegate_) return 0;
    QStyleOptionViewItem option;
    option.initFrom(tree_->viewport());
    option.widget = tree_;
    const int indent = tree_->indentation();
    int widest = 0;
    // A std::function, because the lambda has to call itself for the children of each row.
    std::function<void(const QModelIndex&, int)> visit = [&](const QModelIndex& parent, int depth) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex name = model->index(r, 0, parent);
            widest = std::max(widest, depth * indent + delegate_->sizeHint(option, name).width());
            visit(name, depth + 1);
        }
    };
    // With a decorated root the top rows are already one step in. At an indentation of 20 they
    // start at 20 and their children at 40.
    visit(QModelIndex(), tree_->rootIsDecorated() ? 1 : 0);
    // The style draws texts without margins: a gap keeps the longest name off its value.
    return widest > 0 ? widest + QFontMetrics(tree_->font()).horizontalAdvance(QStringLiteral("  ")) : 0;
}

void PropertiesColumns::fit() {
    if (userSized_ || (kept_[0] && kept_[1])) return;
    const int name = kept_[0] ? given_[0] : std::max(given_[0], namesWidth());
    const int buttons = designWidths()[2];
    // The Value column gives way before a name or the Map buttons do.
    const int room = tree_->viewport()->width() - name - buttons;
    const int value = kept_[1] ? given_[1] : std::max(std::min(given_[1], room), tree_->header()->minimumSectionSize());
    // setColumnWidth emits sectionResized before it returns. Without the flag the constructor's
    // handler would take that for the user's doing and end all later fitting.
    setting_ = true;
    if (tree_->columnWidth(0) != name) tree_->setColumnWidth(0, name);
    if (tree_->columnWidth(1) != value) tree_->setColumnWidth(1, value);
    setting_ = false;
}

void PropertiesColumns::setWidths(const std::array<int, 3>& widths) {
    setting_ = true;
    for (int c = 0; c < 3; ++c)
        if (tree_->columnWidth(c) != widths[size_t(c)]) tree_->setColumnWidth(c, widths[size_t(c)]);
    setting_ = false;
}
