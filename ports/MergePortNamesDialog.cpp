/*
 * Lets the user merge two sets of 64 port names, table 0 for the preset and table 1 for the device
 * defaults, one row per listed port. A row has a button for the current name, one for the incoming
 * name and a text box whose content is the result. A button runs chooseSide(), which fills the
 * box; typing runs textChanged(), which sets the buttons to match; both end in afterChange(),
 * which refreshes the status, the conflicts and the preview. Each blocks the other's signals so
 * that they do not trigger one another. The caller reads the outcome through mergedNames() and
 * selectionMask().
 */
#include "ports/MergePortNamesDialog.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "ports/PortPreview.h"
#include "properties/PipeCatalogue.h"
#include "support/widgets/Widgets.h"

MergePortNamesDialog::MergePortNamesDialog(QWidget* parent, const uint64_t* previousMask, bool fillEmptyPreset,
                                           bool fillEmptyDefault, const QString current[64], const QString incoming[64],
                                           int tables, bool onlyDiffering, bool defaultsInUndo, bool hideVirtualPorts)
    : QDialog(parent),
      scene_(new QGraphicsScene(this)),
      onlyDiffering_(onlyDiffering),
      defaultsInUndo_(defaultsInUndo),
      hideVirtualPorts_(hideVirtualPorts) {
    // -1 means that no preset row is listed for that port.
    std::fill(std::begin(presetRowOf_), std::end(presetRowOf_), -1);
    for (int i = 0; i < 64; ++i) {
        current_[i] = current[i];
        incoming_[i] = incoming[i];
        // Both sets go through the same fixup before they are compared, so the listing below and
        // the buttons work on names in the same form.
        validator_.fixup(current_[i]);
        validator_.fixup(incoming_[i]);
    }
    buildForm();
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    preview_->setScene(scene_);
    preview_->viewport()->setFocusPolicy(Qt::NoFocus);
    // Remembered before any row is coloured, because updateStatus() uses it to take the conflict
    // colour off again.
    base_ = tmplMerged_->palette().color(QPalette::Base);
    lastInChain_ = tmplMerged_;

    const bool fill[2] = {fillEmptyPreset, fillEmptyDefault};
    for (int t = 0; t < 2; ++t) {
        // Bit 0 of tables lists the preset names, bit 1 the defaults; 3 lists both. Preset rows
        // have to come first, since addRow() looks among the earlier rows for the preset row that
        // a default row feeds.
        if (!(tables & (t == 0 ? 1 : 2))) continue;
        for (int direction = 0; direction < 2; ++direction) {
            for (int port = 0; port < 16; ++port) {
                if (hideVirtualPorts_ && portKind(engine::port_t(port)) == 2) continue;
                const int index = portNameIndex(t, direction, port);
                const QString& cur = current_[index];
                const QString& inc = incoming_[index];
                // Equal names are not enough to leave a row out. If both presets leave a port
                // unnamed but their defaults are "Synth" and "Piano", the effective names differ
                // and the row is listed.
                if (onlyDiffering_ && cur == inc &&
                    inherited(current_, t, direction, port) == inherited(incoming_, t, direction, port))
                    continue;
                bool keepCurrent = true;
                // An earlier selection decides first: a set bit means the incoming side. Without
                // one the current name stays, unless filling is on for this table and the current
                // name is empty. With filling, "" against "Bass" starts on incoming, while "Keys"
                // against "Bass" stays on current.
                if (previousMask)
                    keepCurrent = !((*previousMask >> ((t * 2 + direction) * 16 + port)) & 1);
                else if (cur != inc && fill[t])
                    keepCurrent = !cur.isEmpty();
                addRow(t, keepCurrent, pnid(direction, port), cur, inc, inherited(current_, t, direction, port));
            }
        }
    }
    if (rows_.empty()) {
        // The template row stays out of sight when nothing is listed.
        for (QWidget* w : {static_cast<QWidget*>(tmplLocation_), static_cast<QWidget*>(tmplPort_),
                           static_cast<QWidget*>(tmplCurrent_), static_cast<QWidget*>(tmplIncoming_),
                           static_cast<QWidget*>(tmplMerged_)})
            w->hide();
    } else {
        rows_.front().merged->setFocus(Qt::OtherFocusReason);
    }
    fixPreviewSize(preview_);
    // The neighbours can be linked only now that all rows exist.
    setNavigation();
    updateStatus();
    showPreview(0);
    installEventFilter(this);
}

MergePortNamesDialog::~MergePortNamesDialog() = default;

// Builds the fixed form with one template row in grid row 1. addRow() uses those widgets for the
// first listed row and creates new ones from the second on.
void MergePortNamesDialog::buildForm() {
    setObjectName(QStringLiteral("MergePortNamesDialog"));
    resize(1170, 279);
    setWindowTitle(QStringLiteral("Merge Port Names..."));
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Preview"), this));
    preview_ = new QGraphicsView(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFocusPolicy(Qt::NoFocus);
    left->addWidget(preview_);
    left->addStretch(1);
    top->addLayout(left);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("scrollArea"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contents_ = new QWidget(scroll_);
    grid_ = new QGridLayout(contents_);
    grid_->setObjectName(QStringLiteral("gridMain"));
    const char* const headings[] = {"Mem Location", "Port", "Main Preset", "Incoming Preset", "Merged Name"};
    for (int c = 0; c < 5; ++c) grid_->addWidget(new QLabel(QLatin1String(headings[c]), contents_), 0, c);
    tmplLocation_ = new QLabel(QStringLiteral("Preset"), contents_);
    tmplLocation_->setObjectName(QStringLiteral("lblPlaceholderMemLoc"));
    tmplPort_ = new QLabel(QStringLiteral("MIDI IN A"), contents_);
    tmplPort_->setObjectName(QStringLiteral("lblPlaceholderPort"));
    tmplCurrent_ = new QPushButton(QStringLiteral("Current Name"), contents_);
    tmplCurrent_->setObjectName(QStringLiteral("btnPlaceholderCurrent"));
    tmplIncoming_ = new QPushButton(QStringLiteral("Incoming Name"), contents_);
    tmplIncoming_->setObjectName(QStringLiteral("btnPlaceholderIncoming"));
    tmplMerged_ = new QLineEdit(contents_);
    tmplMerged_->setObjectName(QStringLiteral("edtPlaceholderMerged"));
    grid_->addWidget(tmplLocation_, 1, 0);
    grid_->addWidget(tmplPort_, 1, 1);
    grid_->addWidget(tmplCurrent_, 1, 2);
    grid_->addWidget(tmplIncoming_, 1, 3);
    grid_->addWidget(tmplMerged_, 1, 4);
    grid_->setColumnStretch(2, 1);
    grid_->setColumnStretch(3, 1);
    grid_->setColumnStretch(4, 1);
    // Stands below the last row and takes the spare height, so that the rows stay at the top;
    // addRow() moves it down as rows are added.
    spacer_ = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    grid_->addItem(spacer_, 2, 0);
    scroll_->setWidget(contents_);
    top->addWidget(scroll_, 1);
    auto* bottom = new QHBoxLayout;
    status_ = new StatusLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));
    status_->setWordWrap(true);
    bottom->addWidget(status_, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);
    connect(ok, &QPushButton::pressed, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The name that applies when the port has none of its own in this table. A preset name falls back
// to the default name in the same set, then to the factory name; a default name falls back to the
// factory name. The port's own entry is not looked at, so callers test that first.
QString MergePortNamesDialog::inherited(const QString names[64], int table, int direction, int port) const {
    if (table == 0) {
        const QString& d = names[portNameIndex(1, direction, port)];
        if (!d.isEmpty()) return d;
        return factoryPortName(direction, port);
    }
    if (table == 1) return factoryPortName(direction, port);
    return QString();
}

// The name in effect for a row: an empty box counts as its placeholder. The conflict test and the
// preview use this, so inherited names take part in both.
QString MergePortNamesDialog::shownName(const QLineEdit* box) {
    return (box->text().isEmpty() ? box->placeholderText() : box->text()).trimmed();
}

void MergePortNamesDialog::addRow(int t, bool keepCurrent, uint16_t id, const QString& cur, const QString& inc,
                                  const QString& placeholder) {
    // The id indexes presetRowOf_ and, with table * 32 added, the 64 names, so anything from 32 up
    // would reach into another table or past the end.
    if (id >= 32) return;
    const int index = int(rows_.size());
    MergeRow row;
    row.table = t;
    row.pnid = id;
    if (rows_.empty()) {
        row.location = tmplLocation_;
        row.port = tmplPort_;
        row.current = tmplCurrent_;
        row.incoming = tmplIncoming_;
        row.merged = tmplMerged_;
    } else {
        row.location = new QLabel(contents_);
        row.port = new QLabel(contents_);
        row.current = new QPushButton(contents_);
        row.incoming = new QPushButton(contents_);
        row.merged = new QLineEdit(contents_);
        // Grid row 0 holds the headings. The second listed row has index 1 and goes to grid row 2,
        // where the spacer stood, so the spacer is taken out first and put back in row 3.
        const int gridRow = index + 1;
        grid_->removeItem(spacer_);
        grid_->addWidget(row.location, gridRow, 0);
        grid_->addWidget(row.port, gridRow, 1);
        grid_->addWidget(row.current, gridRow, 2);
        grid_->addWidget(row.incoming, gridRow, 3);
        grid_->addWidget(row.merged, gridRow, 4);
        grid_->addItem(spacer_, gridRow + 1, 0);
        // Continues the tab chain from the previous row's text box: current, incoming, merged.
        setTabOrder(lastInChain_, row.current);
        setTabOrder(row.current, row.incoming);
        setTabOrder(row.incoming, row.merged);
    }
    lastInChain_ = row.merged;
    row.current->setCheckable(true);
    row.incoming->setCheckable(true);
    row.merged->setValidator(&validator_);
    // The toggled handlers are connected further down, so setting the starting state does not run
    // chooseSide().
    row.current->setChecked(keepCurrent);
    row.incoming->setChecked(!keepCurrent);
    row.merged->setPlaceholderText(placeholder);

    const int direction = pnidDirection(id), port = pnidPort(id);
    const QString inhCur = inherited(current_, t, direction, port);
    const QString inhInc = inherited(incoming_, t, direction, port);
    row.currentHasName = !cur.isEmpty();
    row.incomingHasName = !inc.isEmpty();
    // A star marks a name that is inherited, not set on that side. starShown_ makes updateStatus()
    // explain the mark.
    row.current->setText(row.currentHasName ? cur : QStringLiteral("* %1").arg(inhCur));
    row.incoming->setText(row.incomingHasName ? inc : QStringLiteral("* %1").arg(inhInc));
    if (!row.currentHasName || !row.incomingHasName) starShown_ = true;
    row.location->setText(t == 0 ? QStringLiteral("Preset") : QStringLiteral("Default"));
    row.port->setText(portLongLabel(direction, port));
    // "value" is the side's own name, possibly empty; "effectiveValue" falls back to the inherited
    // one. chooseSide() copies either, while textChanged() compares with "value" alone.
    row.current->setProperty("value", cur);
    row.current->setProperty("effectiveValue", cur.isEmpty() ? inhCur : cur);
    row.incoming->setProperty("value", inc);
    row.incoming->setProperty("effectiveValue", inc.isEmpty() ? inhInc : inc);
    {
        QSignalBlocker block(row.merged);
        row.merged->setText(keepCurrent ? cur : inc);
    }
    // A preset row without a name inherits from the default row of the same port, so its
    // placeholder must show what this row's box holds, not the stored default. The link is kept
    // for afterChange(), which repeats this on later edits.
    if (t == 1) {
        for (int i = 0; i < index; ++i) {
            if (rows_[size_t(i)].pnid == id) {
                presetRowOf_[id] = i;
                rows_[size_t(i)].merged->setPlaceholderText(shownName(row.merged));
                break;
            }
        }
    }
    for (QWidget* w :
         {static_cast<QWidget*>(row.current), static_cast<QWidget*>(row.incoming), static_cast<QWidget*>(row.merged)}) {
        // Tells eventFilter() which row a widget belongs to when it gets the focus.
        w->setProperty("vl_item_id", index);
        w->installEventFilter(this);
    }
    rows_.push_back(row);

    // The handlers capture the index and the buttons, because row is a local copy that is gone
    // when they run.
    QPushButton* current = row.current;
    QPushButton* incoming = row.incoming;
    // A click on the button already chosen would switch it off. Checking it again raises
    // toggled(true), which runs chooseSide() once more, so a second click restores the side's name
    // after a Ctrl-click, and a Ctrl-click on the chosen side works as well.
    connect(current, &QPushButton::toggled, this, [this, index, current](bool checked) {
        if (checked)
            chooseSide(index, 0);
        else
            current->setChecked(true);
    });
    connect(incoming, &QPushButton::toggled, this, [this, index, incoming](bool checked) {
        if (checked)
            chooseSide(index, 1);
        else
            incoming->setChecked(true);
    });
    connect(row.merged, &QLineEdit::textChanged, this,
            [this, index](const QString& text) { textChanged(index, text); });
}

void MergePortNamesDialog::chooseSide(int r, int side) {
    MergeRow& row = rows_[size_t(r)];
    QPushButton* chosen = side == 0 ? row.current : row.incoming;
    QPushButton* other = side == 0 ? row.incoming : row.current;
    {
        // Without the block, the other button's handler would see it unchecked and check it again.
        QSignalBlocker block(other);
        other->setChecked(false);
    }
    // For a button showing "* Synth" a plain click empties the box, which keeps the name
    // inherited; with Ctrl held "Synth" itself is written into it.
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    {
        // If textChanged() ran here, an effective name that equals neither side's own name would
        // uncheck the button just chosen.
        QSignalBlocker block(row.merged);
        row.merged->setText(chosen->property(ctrl ? "effectiveValue" : "value").toString());
    }
    afterChange(r);
}

// Makes the buttons follow the typed text. The current side is tested first, so it wins when both
// sides have the same name. Text that matches neither leaves both unchecked, which marks a name of
// the user's own. The blockers keep the button handlers from overwriting what is being typed.
void MergePortNamesDialog::textChanged(int r, const QString& text) {
    MergeRow& row = rows_[size_t(r)];
    QSignalBlocker b1(row.current), b2(row.incoming);
    if (row.current->property("value").toString() == text) {
        row.current->setChecked(true);
        row.incoming->setChecked(false);
    } else if (row.incoming->property("value").toString() == text) {
        row.incoming->setChecked(true);
        row.current->setChecked(false);
    } else {
        row.current->setChecked(false);
        row.incoming->setChecked(false);
    }
    afterChange(r);
}

void MergePortNamesDialog::afterChange(int r) {
    const MergeRow& row = rows_[size_t(r)];
    // Comes before updateStatus(), because the preset row's placeholder counts as its name in the
    // conflict test.
    if (row.table == 1) {
        const int i = presetRowOf_[row.pnid];
        if (i >= 0 && i < int(rows_.size())) rows_[size_t(i)].merged->setPlaceholderText(shownName(row.merged));
    }
    updateStatus();
    showPreview(r);
}

// Stores each widget's neighbours as properties that eventFilter() looks up by arrow key. Left and
// right run on across row ends, from a text box to the next row's current button; up and down stay
// in the column. Null marks an end.
void MergePortNamesDialog::setNavigation() {
    const int n = int(rows_.size());
    auto obj = [](QWidget* w) { return QVariant::fromValue<QObject*>(w); };
    for (int i = 0; i < n; ++i) {
        const MergeRow& row = rows_[size_t(i)];
        const MergeRow* prev = i > 0 ? &rows_[size_t(i - 1)] : nullptr;
        const MergeRow* next = i + 1 < n ? &rows_[size_t(i + 1)] : nullptr;
        row.current->setProperty("vl_right", obj(row.incoming));
        row.current->setProperty("vl_left", obj(prev ? prev->merged : nullptr));
        row.incoming->setProperty("vl_left", obj(row.current));
        row.incoming->setProperty("vl_right", obj(row.merged));
        row.merged->setProperty("vl_left", obj(row.incoming));
        row.merged->setProperty("vl_right", obj(next ? next->current : nullptr));
        row.current->setProperty("vl_up", obj(prev ? prev->current : nullptr));
        row.current->setProperty("vl_down", obj(next ? next->current : nullptr));
        row.incoming->setProperty("vl_up", obj(prev ? prev->incoming : nullptr));
        row.incoming->setProperty("vl_down", obj(next ? next->incoming : nullptr));
        row.merged->setProperty("vl_up", obj(prev ? prev->merged : nullptr));
        row.merged->setProperty("vl_down", obj(next ? next->merged : nullptr));
    }
}

void MergePortNamesDialog::updateStatus() {
    if (rows_.empty()) return;
    defaultsChanged_ = false;
    // Any default row not left on the current side counts as a change, a typed name included.
    for (const MergeRow& row : rows_)
        if (row.table == 1 && (row.incoming->isChecked() || !row.current->isChecked())) defaultsChanged_ = true;
    bool anyConflict = false;
    // The pair loop only ever sets the flag, so marks from the last run are cleared first.
    for (MergeRow& row : rows_) row.conflict = false;
    for (size_t a = 0; a < rows_.size(); ++a) {
        for (size_t b = a + 1; b < rows_.size(); ++b) {
            MergeRow& ra = rows_[a];
            MergeRow& rb = rows_[b];
            // Names clash only within the same table, direction and kind of port, so an input and
            // an output may share a name. Each pair is compared once and both rows are marked;
            // with three equal names all three are.
            if (ra.table != rb.table || ra.pnid >= 32 || rb.pnid >= 32) continue;
            if (pnidDirection(ra.pnid) != pnidDirection(rb.pnid)) continue;
            if (portKind(engine::port_t(pnidPort(ra.pnid))) != portKind(engine::port_t(pnidPort(rb.pnid)))) continue;
            if (shownName(ra.merged) == shownName(rb.merged)) ra.conflict = rb.conflict = anyConflict = true;
        }
    }
    for (MergeRow& row : rows_) {
        QPalette pal = row.merged->palette();
        pal.setColor(QPalette::All, QPalette::Base, row.conflict ? pink_ : base_);
        row.merged->setPalette(pal);
    }
    QString text = QStringLiteral("Enter the desired names into the text edit boxes.");
    if (onlyDiffering_) text += QStringLiteral(" Only differing port names are listed.");
    if (starShown_)
        text += QStringLiteral(
            " Buttons with * mark indicate that the name doesn't override the device or factory "
            "default, and that they show the effective name. Click with the mouse and Ctrl held "
            "down to copy the text into the merged box.");
    if (anyConflict) text += QStringLiteral(" Names highlighted in red indicate name conflicts.");
    if (!defaultsInUndo_ && defaultsChanged_)
        text += QStringLiteral(" Changes to device default port names are not stored in the undo history.");
    // This runs on each change of a box, so text that is already shown is not set again.
    if (status_->text() != text) status_->setText(text);
}

QString MergePortNamesDialog::statusText() const { return status_->text(); }

void MergePortNamesDialog::showPreview(int r) {
    // Also covers the constructor's call for row 0 when no rows are listed.
    if (r < 0 || r >= int(rows_.size())) return;
    const MergeRow& row = rows_[size_t(r)];
    // The low four bits are the port without its direction: id 19 gives port 3.
    const engine::port_t port = engine::port_t(row.pnid >= 32 ? 0 : row.pnid & 15);
    showPortPreview(scene_, port, shownName(row.merged));
}

// Writes the listed rows only, so the caller has to fill out beforehand with what should stand for
// the others. Table 1 with id 5 goes to slot 37. An empty box gives an empty name, not its
// placeholder.
void MergePortNamesDialog::mergedNames(QString out[64]) const {
    // Trimmed: the validator bounds the trimmed text, so outer blanks could
    // take a name past the bytes a port name holds.
    for (const MergeRow& row : rows_) out[row.table * 32 + row.pnid] = row.merged->text().trimmed();
}

// A bit is set when the row is not on the current side, so typed names count like incoming ones;
// unlisted ports stay 0. The constructor reads previousMask in the same sense. Table 1 with id 3
// sets bit 35, which is why the 1 is widened to 64 bits before the shift.
uint64_t MergePortNamesDialog::selectionMask() const {
    uint64_t mask = 0;
    for (const MergeRow& row : rows_)
        if (!row.current->isChecked()) mask |= uint64_t(1) << (row.table * 32 + row.pnid);
    return mask;
}

bool MergePortNamesDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        // Mouse tracking is on only while Ctrl is held. A move without Ctrl ends it here too, in
        // case the key's release did not reach this filter.
        if (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
            setMouseTracking(false);
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        if (ctrlHeld(k)) {
            setCursor(Qt::PointingHandCursor);
            setMouseTracking(true);
        } else {
            setMouseTracking(false);
            unsetCursor();
        }
        if (event->type() != QEvent::KeyPress) break;
        const char* property = nullptr;
        switch (k->key()) {
        case Qt::Key_Left:
            property = "vl_left";
            break;
        case Qt::Key_Right:
            property = "vl_right";
            break;
        case Qt::Key_Up:
            property = "vl_up";
            break;
        case Qt::Key_Down:
            property = "vl_down";
            break;
        default:
            break;
        }
        if (!property) break;
        // Left and right leave a text box only from its start or its end; elsewhere they move the
        // text cursor as usual.
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            if (k->key() == Qt::Key_Left && edit->cursorPosition() != 0) break;
            if (k->key() == Qt::Key_Right && edit->cursorPosition() != edit->text().size()) break;
        }
        // At the edge of the table, or for a widget without these properties, the target is null
        // and the key gets its normal handling.
        if (auto* target = qobject_cast<QWidget*>(watched->property(property).value<QObject*>())) {
            // With the tab reason a text box selects its content on arrival, as it does when
            // tabbed into.
            target->setFocus(Qt::TabFocusReason);
            return true;
        }
        break;
    }
    case QEvent::FocusIn: {
        bool ok = false;
        // A widget without the property leaves ok false, so the preview stays on the last row.
        const int r = watched->property("vl_item_id").toInt(&ok);
        if (ok && watched->property("vl_item_id").isValid()) showPreview(r);
        auto* w = qobject_cast<QWidget*>(watched);
        // Limited to widgets inside the scrolled contents, since the dialog's other widgets have
        // no place in that area.
        if (w && contents_->isAncestorOf(w)) scroll_->ensureWidgetVisible(w, 50, 50);
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
