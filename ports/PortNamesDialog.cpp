/*
 * Lets the user edit 32 port names, 16 for each direction, in line edits indexed by pnid. The
 * constructor builds the form, fills the boxes from the provider, then computes conflicts, status
 * text and view mode. Every text change runs refresh(), which redraws the preview, recomputes
 * conflicts and colours and rewrites the status line. An event filter on the boxes, the dialog and
 * the boxes' holder turns Ctrl and mouse clicks into the copy and clear modes. Edits live only in
 * the boxes; nothing here writes to the provider, and a caller collects the result with
 * portNames().
 */
#include "ports/PortNamesDialog.h"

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
#include <QTimer>
#include <QVBoxLayout>

#include "ports/PortPreview.h"
#include "support/widgets/ScreenFit.h"
#include "support/widgets/Widgets.h"

namespace {

const char* const kindNames[] = {"Midi", "Usb", "Virtual"};

// Ports 0-3, 4-7 and 8-15 select the three kind names, so direction 0 and port 5 give "txtUsbIn"
// followed by the port's letter.
QString boxObjectName(int direction, int port) {
    const int kind = port < 4 ? 0 : port < 8 ? 1 : 2;
    return QStringLiteral("txt%1%2%3")
        .arg(QLatin1String(kindNames[kind]), direction == 0 ? QStringLiteral("In") : QStringLiteral("Out"),
             portLetter(port));
}

// Ports of one conflict group: MIDI, USB and virtual ports each among themselves.
int portGroup(int port) { return port < 4 ? 0 : port < 8 ? 1 : 2; }

}  // namespace

PortNamesDialog::PortNamesDialog(QWidget* parent, IPipeNameProvider* provider, bool defaultNames, bool synchronised,
                                 uint16_t focusPnid)
    : QDialog(parent),
      defaultNames_(defaultNames),
      synchronised_(synchronised),
      provider_(provider),
      scene_(new QGraphicsScene(this)) {
    buildForm();
    preview_->viewport()->setFocusPolicy(Qt::NoFocus);
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    // The view does not take ownership of the scene; the scene goes with the dialog, its parent.
    preview_->setScene(scene_);

    setWindowTitle(defaultNames_ ? QStringLiteral("Edit Default Port Names...")
                                 : QStringLiteral("Edit Preset Port Names..."));
    // Taken before recolour() first changes a box's palette, since this is the colour an unmarked
    // box returns to.
    base_ = boxes_[0]->palette().color(QPalette::Base);

    // The pnid property serves two purposes: clickBox() and the focus handling read the index from
    // it, and eventFilter() knows a name box by its presence.
    for (uint16_t id = 0; id < 32; ++id) {
        QLineEdit* b = boxes_[id];
        b->setProperty("pnid", int(id));
        connect(b, &QLineEdit::textChanged, this, [this, id]() { refresh(id); });
    }
    if (defaultNames_) {
        // Defaults exist for MIDI and USB ports only.
        for (QWidget* w : virtualWidgets_) w->hide();
        // Without the virtual columns two thirds of the width is enough: 1437 becomes 958.
        resize(width() * 2 / 3, height());
    }
    // Remembered before any view mode replaces it with the pointing hand; setViewMode() restores
    // it.
    boxCursor_ = boxes_[0]->cursor();
    for (QLineEdit* b : boxes_) {
        b->installEventFilter(this);
        b->setValidator(&validator_);
    }

    // A box gets real text only when the name comes from the layer being edited; otherwise it
    // stays empty and the name shows as a placeholder. Text would be returned by portNames() and
    // so turn an inherited name into an explicit one. In a defaults edit the placeholder remains
    // the factory name set by buildForm().
    const int style = defaultNames_ ? PNS_INHERITED : PNS_EFFECTIVE;
    for (int direction = 0; direction < 2; ++direction) {
        for (int port = 0; port < 16; ++port) {
            QLineEdit* b = boxes_[pnid(direction, port)];
            int source = -1;
            const QString name = provider_->portName(&source, direction, engine::port_t(port), style);
            // Filling must not trigger refresh(), which would compare half-filled boxes and redraw
            // the preview for each of them.
            QSignalBlocker block(b);
            if (!defaultNames_) {
                if (source == PNS_PRESET) b->setText(name);
                b->setPlaceholderText(provider_->portName(nullptr, direction, engine::port_t(port), PNS_INHERITED));
            } else if (source == PNS_DEFAULT) {
                b->setText(name);
            }
            // The name from the other point of view, read once here and shown by recolour() in the
            // tooltip.
            b->setProperty("otherName", provider_->portName(nullptr, direction, engine::port_t(port),
                                                            defaultNames_ ? PNS_EFFECTIVE : PNS_INHERITED));
        }
    }

    // A focusPnid of 32 or more means no particular port; box 0 then takes the focus, and
    // showPreview() falls back to the same index.
    const uint16_t focus = focusPnid < 32 ? focusPnid : 0;
    boxes_[focus]->setFocus(Qt::OtherFocusReason);
    boxes_[focus]->selectAll();
    fixPreviewSize(preview_);
    // Has to come before setViewMode() below, whose status text reads the conflict marks.
    recomputeConflicts();
    showPreview(focusPnid);

    // Where the button is hidden its signal stays unconnected too, so the clear mode cannot be
    // entered from it.
    if (defaultNames_ || synchronised_)
        btnClearDefaults_->hide();
    else
        connect(btnClearDefaults_, &QPushButton::toggled, this, &PortNamesDialog::onClearDefaultsToggled);
    setViewMode(VIEW_NORMAL);
    // Keys and pointer moves that do not go to a box arrive at the dialog or at the boxes' holder,
    // so both are watched as well.
    installEventFilter(this);
    scroll_->widget()->installEventFilter(this);
    fitToScreen(this, size(), scroll_);
}

PortNamesDialog::~PortNamesDialog() = default;

void PortNamesDialog::buildForm() {
    setObjectName(QStringLiteral("PortNamesDialog"));
    resize(1437, 479);
    setWindowTitle(QStringLiteral("Port Names..."));
    auto* outer = new QVBoxLayout(this);
    // The boxes scroll on a screen too small for them; the status and the buttons stay below, in view.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("namesScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    auto* names = new QWidget(scroll_);
    auto* grid = new QGridLayout(names);
    grid->setContentsMargins(0, 0, 0, 0);
    auto heading = [&](const QString& text, int column) {
        auto* l = new QLabel(text, names);
        grid->addWidget(l, 0, column);
        return l;
    };
    heading(QStringLiteral("Preview"), 0);
    heading(QStringLiteral("Input"), 2);
    heading(QStringLiteral("Output"), 3);
    // Everything that belongs to virtual ports is collected in this list, so that a defaults edit
    // can hide it in one loop.
    virtualWidgets_ << heading(QStringLiteral("Virtual Input"), 5) << heading(QStringLiteral("Virtual Output"), 6);
    preview_ = new QGraphicsView(names);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(preview_, 1, 0, 8, 1, Qt::AlignHCenter | Qt::AlignTop);
    for (int port = 0; port < 16; ++port) {
        const bool virt = port >= 8;
        // Ports 0-7 and 8-15 share rows 1-8 side by side. Port 10, for example, lands in row 3
        // with its label in column 4, its input box in column 5 and its output box in column 6.
        const int row = virt ? port - 7 : port + 1;
        const int labelColumn = virt ? 4 : 1;
        const QString label =
            virt ? portLetter(port) : (port < 4 ? QStringLiteral("MIDI ") : QStringLiteral("USB ")) + portLetter(port);
        auto* l = new QLabel(label, names);
        grid->addWidget(l, row, labelColumn);
        if (virt) virtualWidgets_ << l;
        for (int direction = 0; direction < 2; ++direction) {
            auto* b = new QLineEdit(names);
            b->setObjectName(boxObjectName(direction, port));
            b->setPlaceholderText(factoryPortName(direction, port));
            grid->addWidget(b, row, labelColumn + 1 + direction);
            boxes_[pnid(direction, port)] = b;
            if (virt) virtualWidgets_ << b;
        }
    }
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 1);
    grid->setColumnStretch(6, 1);
    scroll_->setWidget(names);
    outer->addWidget(scroll_, 1);
    auto* bottom = new QHBoxLayout;
    status_ = new StatusLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));
    status_->setWordWrap(true);
    status_->setText(QStringLiteral("Status Text"));
    bottom->addWidget(status_, 1);
    btnClearDefaults_ = new QPushButton(QStringLiteral("Clea&r Defaults..."), this);
    btnClearDefaults_->setObjectName(QStringLiteral("btnClearDefaults"));
    btnClearDefaults_->setCheckable(true);
    btnOk_ = new QPushButton(QStringLiteral("OK"), this);
    btnOk_->setObjectName(QStringLiteral("btnOK"));
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnClearDefaults_);
    bottom->addWidget(btnOk_);
    bottom->addWidget(btnCancel_);
    outer->addLayout(bottom);
    // Connected to pressed, so the dialog closes when the button goes down rather than on release.
    connect(btnOk_, &QPushButton::pressed, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::pressed, this, &QDialog::reject);
}

void PortNamesDialog::portNames(QString out[32]) const {
    for (int id = 0; id < 32; ++id) out[id] = boxes_[id]->text().trimmed();
}

QString PortNamesDialog::statusText() const { return status_->text(); }

// The name as the user sees it, typed or grey. Conflicts and the preview use it, so an inherited
// name counts just like a typed one, and outer blanks make no difference.
QString PortNamesDialog::shownName(uint16_t id) const {
    const QLineEdit* b = boxes_[id];
    return (b->text().isEmpty() ? b->placeholderText() : b->text()).trimmed();
}

// The status comes last because it reports the conflicts just computed.
void PortNamesDialog::refresh(uint16_t id) {
    showPreview(id);
    recomputeConflicts();
    updateStatus();
}

// Compares each pair of ports within one direction and one group. An input may therefore share its
// name with an output, and a MIDI port with a USB port. If MIDI inputs 0 and 1 both show "Synth",
// both are marked. The comparison is case-sensitive.
void PortNamesDialog::recomputeConflicts() {
    std::fill(std::begin(conflicts_), std::end(conflicts_), uint8_t(0));
    for (int direction = 0; direction < 2; ++direction) {
        for (int a = 0; a < 16; ++a) {
            for (int b = a + 1; b < 16; ++b) {
                if (portGroup(a) != portGroup(b)) continue;
                const uint16_t ia = pnid(direction, a), ib = pnid(direction, b);
                if (shownName(ia) == shownName(ib)) conflicts_[ia] = conflicts_[ib] = 1;
            }
        }
    }
    // All boxes are recoloured, not just the edited one: changing one name can create or resolve
    // the conflict of another box.
    for (uint16_t id = 0; id < 32; ++id) recolour(id);
}

void PortNamesDialog::recolour(uint16_t id) {
    QLineEdit* b = boxes_[id];
    int source = -1;
    // Only the source matters here. It comes from the provider, not from the text typed in the
    // box, so typing does not change whether a preset overrides the name.
    provider_->portName(&source, pnidDirection(id), engine::port_t(pnidPort(id)), PNS_EFFECTIVE);
    const QString other = b->property("otherName").toString();
    if (defaultNames_ && source == PNS_PRESET)
        b->setToolTip(QStringLiteral("Name in Preset: %1").arg(other));
    else if (!defaultNames_ && source != PNS_FACTORY && !b->text().isEmpty())
        b->setToolTip(QStringLiteral("Name in Device Defaults: %1").arg(other));
    else
        b->setToolTip(QString());
    // An override by the preset takes precedence over a conflict, so a box with both is shown in
    // lavender.
    QColor colour = base_;
    if (defaultNames_ && source == PNS_PRESET)
        colour = lavender_;
    else if (conflicts_[id])
        colour = pink_;
    QPalette pal = b->palette();
    pal.setColor(QPalette::All, QPalette::Base, colour);
    b->setPalette(pal);
}

// Builds the line from independent parts: a hint for the current mode, then notes on overrides,
// conflicts and undo where they apply. It reads mode_ and conflicts_, so both must be up to date
// before the call.
void PortNamesDialog::updateStatus() {
    QStringList parts;
    if (mode_ == VIEW_COPY) {
        parts << (defaultNames_
                      ? QStringLiteral("Click on text boxes to replace the names with the ones from current preset.")
                      : QStringLiteral("Click on text boxes to replace the names with the ones from device defaults."));
    } else if (mode_ == VIEW_CLEAR_DEFAULTS) {
        parts << QStringLiteral("Click on text boxes to reset the default device name with built-in one.");
    } else {
        bool anyEmpty = false;
        for (const QLineEdit* b : boxes_) anyEmpty = anyEmpty || b->text().isEmpty();
        if (anyEmpty)
            parts << QStringLiteral(
                         "Greyed out text shows %1 default names. Hold down Ctrl and click to copy the "
                         "names from %2.")
                         .arg(defaultNames_ ? QStringLiteral("factory") : QStringLiteral("device"),
                              defaultNames_ ? QStringLiteral("current preset") : QStringLiteral("device defaults"));
    }
    if (defaultNames_) {
        bool overridden = false;
        // One overridden name is enough for the note, so the search stops at the first.
        for (uint16_t id = 0; id < 32 && !overridden; ++id) {
            int source = -1;
            provider_->portName(&source, pnidDirection(id), engine::port_t(pnidPort(id)), PNS_EFFECTIVE);
            overridden = source == PNS_PRESET;
        }
        if (overridden)
            parts << QStringLiteral(
                "Boxes highlighted in purple indicate which names are overridden in the current "
                "preset.");
    }
    if (std::any_of(std::begin(conflicts_), std::end(conflicts_), [](uint8_t c) { return c != 0; }))
        parts << QStringLiteral("Names highlighted in red indicate name conflicts.");
    if (defaultNames_) parts << QStringLiteral("Default name edits are not stored in undo history.");
    status_->setText(parts.join(QLatin1Char(' ')));
}

void PortNamesDialog::onClearDefaultsToggled(bool checked) { setViewMode(checked ? VIEW_CLEAR_DEFAULTS : VIEW_NORMAL); }

void PortNamesDialog::setViewMode(int mode) {
    mode_ = mode;
    if (mode == VIEW_NORMAL) {
        // If the button was checked, this emits toggled and enters setViewMode(VIEW_NORMAL) once
        // more. The button is unchecked by then, so the nesting ends there.
        btnClearDefaults_->setChecked(false);
        updateStatus();
        unsetCursor();
        for (QLineEdit* b : boxes_) b->setCursor(boxCursor_);
        setMouseTracking(false);
        scroll_->widget()->setMouseTracking(false);
    } else {
        {
            // Without the blocker a change of the button would come back through
            // onClearDefaultsToggled() and set the mode again.
            QSignalBlocker block(btnClearDefaults_);
            btnClearDefaults_->setChecked(mode == VIEW_CLEAR_DEFAULTS);
        }
        updateStatus();
        setCursor(Qt::PointingHandCursor);
        for (QLineEdit* b : boxes_) b->setCursor(Qt::PointingHandCursor);
        // The pointer over the gaps between the boxes meets the boxes' holder, not the dialog.
        setMouseTracking(true);
        scroll_->widget()->setMouseTracking(true);
    }
}

// Applies the current mode to the clicked box; in normal mode the click is left to ordinary
// editing.
void PortNamesDialog::clickBox(QLineEdit* b) {
    const uint16_t id = uint16_t(b->property("pnid").toUInt());
    if (id >= 32) return;
    const int direction = pnidDirection(id);
    const engine::port_t port = engine::port_t(pnidPort(id));
    if (mode_ == VIEW_COPY && defaultNames_) {
        int source = -1;
        const QString name = provider_->portName(&source, direction, port, PNS_PRESET);
        // Copied only when the preset itself names the port; otherwise the box keeps what it has.
        if (source == PNS_PRESET) b->setText(name);
    } else if (mode_ == VIEW_COPY) {
        // Turns the grey name into typed text, replacing anything typed before, so portNames()
        // will return it.
        b->setText(b->placeholderText());
    } else if (mode_ == VIEW_CLEAR_DEFAULTS) {
        // Only the grey name changes to the factory one; typed text stays.
        b->setPlaceholderText(provider_->portName(nullptr, direction, port, PNS_FACTORY));
        // The text itself has not changed, so Qt emits nothing. Emitting the signal by hand runs
        // refresh(), as the new placeholder can alter the preview and the conflicts.
        emit b->textChanged(b->text());
    } else {
        return;
    }
    b->setFocus();
    // The filter runs before the box handles the mouse press, which would place the cursor and
    // drop a selection made now. The timer selects after that, and having b as its context cancels
    // it if the box is destroyed first.
    QTimer::singleShot(0, b, [b]() { b->selectAll(); });
}

void PortNamesDialog::showPreview(uint16_t id) {
    if (id >= 32) id = 0;
    // The low four bits of a pnid are the port, so 18 previews port 2.
    showPortPreview(scene_, engine::port_t(id & 15), shownName(id));
}

bool PortNamesDialog::eventFilter(QObject* watched, QEvent* event) {
    auto* b = qobject_cast<QLineEdit*>(watched);
    const bool isBox = b && b->property("pnid").isValid();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (isBox) clickBox(b);
        break;
    case QEvent::MouseMove: {
        // A press or release of Ctrl while another window has the keyboard is not seen here, so
        // pointer moves bring the copy mode back in line with the modifier.
        const bool ctrl = static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier;
        if (ctrl && mode_ == VIEW_NORMAL)
            setViewMode(VIEW_COPY);
        else if (!ctrl && mode_ == VIEW_COPY)
            setViewMode(VIEW_NORMAL);
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool ctrl = ctrlHeld(k);
        if (ctrl) {
            // Ctrl starts copying only from normal mode; the clear mode stays on while it is held.
            if (mode_ == VIEW_NORMAL) setViewMode(VIEW_COPY);
        } else if (event->type() == QEvent::KeyPress && mode_ != VIEW_NORMAL) {
            // Any key pressed without Ctrl ends either special mode. Keys other than Escape then
            // go on to the box as usual.
            setViewMode(VIEW_NORMAL);
            if (k->key() == Qt::Key_Escape) {
                // Escape leaves the mode rather than closing the dialog.
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease && mode_ == VIEW_COPY) {
            // A release ends only the copy mode; the clear mode lasts until a key press or the
            // button ends it.
            setViewMode(VIEW_NORMAL);
        }
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (isBox) {
            const uint16_t id = uint16_t(b->property("pnid").toUInt());
            recolour(id);
            // Losing the focus leaves the preview alone, so it keeps showing the last port.
            if (event->type() == QEvent::FocusIn) showPreview(id);
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void PortNamesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The layouts settle now (the status takes the height of its width),
    // without running anything else that waits in the event queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // At its least height, now that the status has the height of its width;
    // on a short screen the boxes scroll.
    fitToScreen(this, QSize(width(), 0), scroll_);
}
