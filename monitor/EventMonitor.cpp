/*
 * Builds the monitor widget: a filtered tree of MIDI events, a tempo readout, a notice of dropped
 * events and a settings menu. Rows flow from the attached event model through the member proxy to
 * the view, while clock timestamps are taken from the event model itself. A repeating timer turns
 * those timestamps into the BPM text while the widget is visible; the show and hide events start
 * it and wind it down. setModel has to run before loadSettings, because it sets column widths of
 * its own.
 */
#include "monitor/EventMonitor.h"

#include <QDateTime>
#include <QDir>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpacerItem>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

#include "monitor/EventFilterDialog.h"
#include "monitor/EventModel.h"
#include "support/core/Prompt.h"

namespace {

constexpr int REFRESH_MS = 500;
// The tempo falls back to 0.0 once this much wall-clock time has passed without a clock event.
constexpr qint64 CLOCK_SILENCE_MS = 2500;

std::function<double()>& scaleFactorProvider() {
    static std::function<double()> provider;
    return provider;
}

// The provider wins when one is set. Otherwise a screen at 144 DPI gives 144 / 96 = 1.5, and a
// session without a primary screen gives 1.0.
double scaleFactor() {
    if (scaleFactorProvider()) return scaleFactorProvider()();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

// loadSettings reads these full paths, while saveSettings spells the short names out again inside
// a group. Both have to change together, or a saved value is no longer found.
const char KEY_TIMESTAMP_WIDTH[] = "event_monitor/timestamp_width";
const char KEY_TYPE_WIDTH[] = "event_monitor/type_width";
const char KEY_INCOMING_WIDTH[] = "event_monitor/incoming_width";
const char KEY_DECODE[] = "event_monitor/decode_events";
const char KEY_IN_MESSAGES[] = "event_monitor/incoming_filter_mask";
const char KEY_IN_CHANNELS[] = "event_monitor/incoming_ch_mask";
const char KEY_OUT_MESSAGES[] = "event_monitor/outgoing_filter_mask";
const char KEY_OUT_CHANNELS[] = "event_monitor/outgoing_ch_mask";

}  // namespace

void EventMonitor::setScaleFactorProvider(std::function<double()> provider) {
    scaleFactorProvider() = std::move(provider);
}

// The proxy is both a member and a child of the widget. Members are destroyed first and a QObject
// then leaves its parent's child list, so the base destructor does not delete it again.
EventMonitor::EventMonitor(IPrompt& prompt, QWidget* parent)
    : QWidget(parent), m_prompt(prompt), m_proxy(this), m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("EventMonitor"));
    resize(473, 300);
    setWindowTitle(tr("MIDI Monitor"));

    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_verticalLayout->setSpacing(0);
    m_verticalLayout->setContentsMargins(0, 0, 0, 0);

    m_horizontalLayout = new QHBoxLayout;
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_horizontalLayout->setSpacing(12);
    m_label = new QLabel(tr("BPM:"), this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_bpm = new QLabel(QStringLiteral("0.0"), this);
    m_bpm->setObjectName(QStringLiteral("bpm"));
    m_bpm->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_clear = new QPushButton(tr("&Clear"), this);
    m_clear->setObjectName(QStringLiteral("clear"));
    m_settings = new QPushButton(tr("&Settings..."), this);
    m_settings->setObjectName(QStringLiteral("settings"));
    // How many old events the cap dropped, until the next Clear.
    m_dropped = new QLabel(this);
    m_dropped->setObjectName(QStringLiteral("dropped"));
    m_dropped->hide();
    m_horizontalLayout->addWidget(m_label);
    m_horizontalLayout->addWidget(m_bpm);
    m_horizontalLayout->addWidget(m_clear);
    m_horizontalLayout->addWidget(m_settings);
    m_horizontalLayout->addWidget(m_dropped);
    m_horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_verticalLayout->addLayout(m_horizontalLayout);

    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("eventView"));
    m_view->setStyleSheet(QString());
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setIndentation(0);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setItemsExpandable(false);
    m_verticalLayout->addWidget(m_view);

    setTabOrder(m_clear, m_settings);
    setTabOrder(m_settings, m_view);

    // Covers only the widgets that exist at this point, including the inner ones of the tree view;
    // a child created later would not take part in focusGained.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    m_view->setModel(&m_proxy);

    // The scroll position has to be read before the rows go in, since the insertion moves the
    // maximum away. With scrolling per pixel, being within 3 pixels of the end counts as being at
    // the bottom.
    connect(&m_proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = m_view->verticalScrollBar();
        m_follow = bar && bar->maximum() - bar->value() <= 3;
    });
    // The user cannot expand rows here, so code opens the new ones, or their children would stay
    // out of sight. A user who has scrolled up to older events is left there.
    connect(&m_proxy, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        for (int row = first; row <= last; ++row) m_view->expand(m_proxy.index(row, 0, parent));
        if (m_follow) m_view->scrollToBottom();
    });
    connect(m_clear, &QPushButton::pressed, this, [this] {
        if (m_events) m_events->clear();
        m_clockTicks.clear();
    });
    connect(m_settings, &QPushButton::pressed, this, &EventMonitor::showSettingsMenu);

    m_timer = new QTimer(this);
    m_timer->setInterval(REFRESH_MS);
    connect(m_timer, &QTimer::timeout, this, &EventMonitor::updateBpm);

    onDpiChanged(0);
}

// The argument is ignored: the spacing comes from scaleFactor(), for example 4 * 1.5 = 6 pixels.
// The minimum width fits a three-digit tempo, so the buttons beside it do not jump as the digits
// change.
void EventMonitor::onDpiChanged(double) {
    m_bpm->setMinimumWidth(QFontMetrics(m_view->font()).horizontalAdvance(QStringLiteral("120.0")));
    m_bpm->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_verticalLayout->setSpacing(int(4 * scaleFactor()));
}

void EventMonitor::setModel(EventModel* events, EventMonitorProxyModel::ParamRowLookup paramRows) {
    m_events = events;
    if (events) {
        connect(events, &EventModel::cleared, this, [this] {
            m_clockTicks.clear();
            m_bpm->setText(QStringLiteral("0.0"));
        });
        connect(events, &EventModel::droppedCountChanged, this, &EventMonitor::onDroppedCountChanged);
    }
    m_clockTicks.clear();
    m_proxy.setSourceModel(events);
    m_proxy.setParamRowLookup(std::move(paramRows));
    // Wide enough for the usual texts until saved widths are loaded.
    const QFontMetrics metrics(m_view->font());
    // The header has sections only when the proxy has a source with columns, so the widths are set
    // after setSourceModel.
    m_view->header()->resizeSection(EventModel::COL_TIMESTAMP,
                                    metrics.horizontalAdvance(QStringLiteral(" 00:00.000  ")));
    m_view->header()->resizeSection(EventModel::COL_TYPE, metrics.horizontalAdvance(QStringLiteral("Param Chg.  ")));
    m_view->header()->resizeSection(EventModel::COL_INCOMING,
                                    metrics.horizontalAdvance(QStringLiteral("Ch. 16 Aftertouch 127 127  ")));
    m_follow = false;
    if (events) {
        // Ticks are taken from the event model and not from the proxy, so the tempo goes on while
        // the filters hide clock events.
        connect(events, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) { collectClockTicks(parent, first, last); });
        onDroppedCountChanged(events->droppedCount());
    }
}

QString EventMonitor::bpmText() const { return m_bpm->text(); }

QString EventMonitor::droppedText() const { return m_dropped->isVisibleTo(this) ? m_dropped->text() : QString(); }

void EventMonitor::onDroppedCountChanged(quint64 count) {
    m_dropped->setText(count ? tr("%1 older events dropped.").arg(count) : QString());
    m_dropped->setVisible(count != 0);
}

// A clock that passes through appears both as an incoming and as an outgoing event. Counting both
// would double the tempo, so the incoming column is read only when the inserted rows hold no
// outgoing clock.
void EventMonitor::collectClockTicks(const QModelIndex& parent, int first, int last) {
    if (!collectClockTicks(parent, first, last, EventModel::COL_OUTGOING))
        collectClockTicks(parent, first, last, EventModel::COL_INCOMING);
}

// Appends the timestamp of each clock event in one column and says whether there was one. Children
// of new top-level rows are visited too, since the signal names only the top rows.
bool EventMonitor::collectClockTicks(const QModelIndex& parent, int first, int last, int column) {
    bool found = false;
    auto visit = [&](const QModelIndex& index) {
        const QVariant value = index.data();
        if (value.userType() != qMetaTypeId<MidiEventWord>() ||
            engine::eventKind(value.value<MidiEventWord>().word) != engine::MK_CLOCK)
            return;
        m_clockTicks.push_back(index.siblingAtColumn(EventModel::COL_TIMESTAMP).data().toUInt());
        m_lastTickMs = m_nowMs();
        found = true;
    };
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_events->index(row, column, parent);
        visit(index);
        if (!parent.isValid()) {
            const QModelIndex top = index.siblingAtColumn(0);
            const int children = m_events->rowCount(top);
            for (int c = 0; c < children; ++c) visit(m_events->index(c, column, top));
        }
    }
    return found;
}

void EventMonitor::updateBpm() {
    double tempo = 0;
    const size_t n = m_clockTicks.size();
    if (n >= 2 && m_clockTicks.front() != m_clockTicks.back()) {
        const qint64 silence = m_nowMs() - m_lastTickMs;
        if (silence < CLOCK_SILENCE_MS) {
            // Unsigned difference: a wrapped timestamp still counts forward.
            const uint32_t span = m_clockTicks.back() - m_clockTicks.front();
            // Timestamps run at 3125 per second and MIDI clock at 24 per quarter note, so the
            // tempo is 60 / 24 = 2.5 divided by the seconds per clock. For n = 25 and a span of
            // 1562 that is 1562 / (24 * 3125) = 0.02083 s, shown as 120.0.
            tempo = 2.5 / (span / ((n - 1) * 3125.0));
            // Dropping the older half lets the value follow tempo changes: 25 ticks become 13. Two
            // or three ticks are kept, so the last tempo stays on display until the silence limit.
            if (n >= 4) m_clockTicks.erase(m_clockTicks.begin(), m_clockTicks.begin() + long(n / 2));
        } else {
            // After a pause the old ticks go, so that the gap does not count as one long clock
            // interval when the clock resumes.
            m_clockTicks.clear();
        }
    }
    const QString text = QString::number(tempo, 'f', 1);
    if (m_bpm->text() != text) m_bpm->setText(text);
    if (!isVisible()) emit visibilityChanged(false);
}

// Makes the view read the event texts again after a switch of raw display. With no rows there is
// no valid index range, so nothing is sent.
void EventMonitor::refreshData() {
    const int rows = m_proxy.rowCount();
    if (rows > 0)
        emit m_proxy.dataChanged(m_proxy.index(0, EventModel::COL_INCOMING),
                                 m_proxy.index(rows - 1, EventModel::COL_OUTGOING));
}

// The check marks show the state at the time of building. On the two filter entries a mark means
// that some message or channel bit is set; choosing the entry opens the dialog.
QMenu* EventMonitor::createSettingsMenu() {
    auto* menu = new QMenu(m_settings);
    QAction* raw = menu->addAction(tr("&Raw Display"));
    raw->setCheckable(true);
    raw->setChecked(!m_proxy.decode());
    connect(raw, &QAction::triggered, this, [this](bool checked) {
        if (m_proxy.decode() == !checked) return;
        m_proxy.setDecode(!checked);
        refreshData();
    });
    QAction* incoming = menu->addAction(tr("&Incoming Filters..."));
    incoming->setCheckable(true);
    incoming->setChecked(m_proxy.messageMask(true) != 0 || m_proxy.channelMask(true) != 0);
    connect(incoming, &QAction::triggered, this, [this] { promptFilters(true); });
    QAction* outgoing = menu->addAction(tr("&Outgoing Filters..."));
    outgoing->setCheckable(true);
    outgoing->setChecked(m_proxy.messageMask(false) != 0 || m_proxy.channelMask(false) != 0);
    connect(outgoing, &QAction::triggered, this, [this] { promptFilters(false); });
    menu->addSeparator();
    connect(menu->addAction(tr("Export as &CSV...")), &QAction::triggered, this, &EventMonitor::exportCsv);
    return menu;
}

void EventMonitor::showSettingsMenu() {
    // The menu is deleted when this method returns, so runMenu has to block until the menu is
    // closed.
    const std::unique_ptr<QMenu> menu(createSettingsMenu());
    m_prompt.runMenu(*menu, m_settings->mapToGlobal(m_settings->rect().bottomLeft()));
}

// Set bits stand for what is hidden. Leaving the dialog without accepting keeps the old masks.
void EventMonitor::promptFilters(bool incoming) {
    EventFilterDialog dialog(this, m_proxy.messageMask(incoming), m_proxy.channelMask(incoming));
    if (m_prompt.run(dialog) == QDialog::Accepted)
        m_proxy.setMasks(incoming, dialog.messageMask(), dialog.channelMask());
}

void EventMonitor::exportCsv() {
    const QString name = m_prompt.saveFileWithSuffix(this, tr("Export as CSV..."), QString(), tr("CSV files (*.csv)"),
                                                     QStringLiteral(".csv"));
    if (name.isEmpty()) return;
    // Written aside and renamed over the old file, so a failed export destroys nothing.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        m_prompt.critical(this, tr("Error"),
                          tr("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(name)));
        return;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    m_proxy.writeCsv(out);
    // Moves the stream's buffer into the file, so that the status below covers the last rows. If a
    // check fails before commit(), the QSaveFile destructor discards the new data.
    out.flush();
    // commit() would report a short write at its final flush as success: flush first.
    if (out.status() != QTextStream::Ok || !file.flush() || !file.commit())
        m_prompt.critical(this, tr("Error"), tr("File %1 couldn't be written!").arg(QDir::toNativeSeparators(name)));
}

// An absent key keeps the present width, turns decoding on or sets the mask to 0, which hides
// nothing.
void EventMonitor::loadSettings(QSettings* settings) {
    QHeaderView* header = m_view->header();
    header->resizeSection(0, settings->value(KEY_TIMESTAMP_WIDTH, header->sectionSize(0)).toInt());
    header->resizeSection(1, settings->value(KEY_TYPE_WIDTH, header->sectionSize(1)).toInt());
    header->resizeSection(2, settings->value(KEY_INCOMING_WIDTH, header->sectionSize(2)).toInt());
    const bool decode = settings->value(KEY_DECODE, true).toBool();
    if (decode != m_proxy.decode()) {
        m_proxy.setDecode(decode);
        refreshData();
    }
    m_proxy.setMasks(true, settings->value(KEY_IN_MESSAGES, 0u).toUInt(), m_proxy.channelMask(true));
    m_proxy.setMasks(true, m_proxy.messageMask(true), uint16_t(settings->value(KEY_IN_CHANNELS, 0u).toUInt()));
    m_proxy.setMasks(false, settings->value(KEY_OUT_MESSAGES, 0u).toUInt(), m_proxy.channelMask(false));
    m_proxy.setMasks(false, m_proxy.messageMask(false), uint16_t(settings->value(KEY_OUT_CHANNELS, 0u).toUInt()));
}

void EventMonitor::saveSettings(QSettings* settings) {
    const QHeaderView* header = m_view->header();
    settings->beginGroup(QStringLiteral("event_monitor"));
    settings->setValue(QStringLiteral("timestamp_width"), header->sectionSize(0));
    settings->setValue(QStringLiteral("type_width"), header->sectionSize(1));
    settings->setValue(QStringLiteral("incoming_width"), header->sectionSize(2));
    settings->setValue(QStringLiteral("decode_events"), m_proxy.decode());
    settings->setValue(QStringLiteral("incoming_filter_mask"), uint(m_proxy.messageMask(true)));
    settings->setValue(QStringLiteral("incoming_ch_mask"), uint(m_proxy.channelMask(true)));
    settings->setValue(QStringLiteral("outgoing_filter_mask"), uint(m_proxy.messageMask(false)));
    settings->setValue(QStringLiteral("outgoing_ch_mask"), uint(m_proxy.channelMask(false)));
    settings->endGroup();
}

// Only a mouse click on a child counts, not focus gained by Tab. The event is passed on either
// way.
bool EventMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
        emit focusGained();
    return QWidget::eventFilter(watched, event);
}

void EventMonitor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // hideEvent leaves the timer single-shot with an interval of 0, so both are put back. The
    // restart also replaces a pending closing tick, so a quick hide and show does not end in a
    // false report.
    m_timer->setSingleShot(false);
    m_timer->start(REFRESH_MS);
    emit visibilityChanged(true);
}

void EventMonitor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // One more tick, which finds the monitor hidden and says so.
    m_timer->setSingleShot(true);
    m_timer->start(0);
}
