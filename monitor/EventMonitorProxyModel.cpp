/*
 * Shows the source's events as a tree of two levels with hidden rows left out, and turns event
 * words into display text and CSV. m_tops holds the accepted top-level source rows in ascending
 * order, each with its accepted children, and the index and mapping methods translate through it.
 * The slots for source signals and refilter() change that list step by step between matching begin
 * and end calls; moves, layout changes and resets rebuild it as a whole. The masks decide through
 * passesFilter() what is accepted, for the tree and for the export alike.
 */
#include "monitor/EventMonitorProxyModel.h"

#include <QTextStream>

#include <algorithm>

#include "properties/ParamValues.h"

namespace {

const char HEX[] = "0123456789abcdef";

void appendHex(QString& text, uint8_t byte) {
    text += QLatin1Char(HEX[byte >> 4]);
    text += QLatin1Char(HEX[byte & 0x0F]);
}

// Keeps the last two digits only: 7 gives "07" and 123 gives "23".
void appendTwoDigits(QString& text, unsigned value) {
    text += QLatin1Char(char('0' + value / 10 % 10));
    text += QLatin1Char(char('0' + value % 10));
}

// Fills %1 with the channel counted from 1 (status 0x93 gives 4) and leaves the higher markers for
// the arg() calls of the caller.
QString channelMessage(const char* format, engine::midi_event_t e) {
    return QString::fromLatin1(format).arg((engine::eventStatus(e) & 0x0F) + 1);
}

// The decoded text of step two; empty when the event has none.
QString decodedText(engine::midi_event_t e, bool* appendBytes) {
    using namespace engine;
    const uint8_t status = eventStatus(e);
    const uint8_t d1 = eventData1(e);
    const uint8_t d2 = eventData2(e);
    *appendBytes = false;
    // The code index selects the kind of message, and the status byte is looked at only where one
    // index covers several. An empty result makes eventText() print the bytes instead.
    switch (eventCin(e)) {
    case 0x8:
    case 0x9:
        return channelMessage("Ch. %1 Note %2 %3 %4", e)
            .arg(eventCin(e) == 0x9 ? QStringLiteral("On") : QStringLiteral("Off"))
            .arg(EventMonitorProxyModel::noteText(d1 > 127 ? 127 : d1))
            .arg(d2);
    case 0xA:
        return channelMessage("Ch. %1 Aftertouch %2 %3", e)
            .arg(EventMonitorProxyModel::noteText(d1 > 127 ? 127 : d1))
            .arg(d2);
    case 0xB:
        return channelMessage("Ch. %1 CC %2 %3", e).arg(d1).arg(d2);
    case 0xC:
        return channelMessage("Ch. %1 PgmChg %2", e).arg(d1);
    case 0xD:
        return channelMessage("Ch. %1 Pressure %2", e).arg(d1);
    case 0xE:
        // The low seven bits come from the first data byte and the high seven from the second.
        // Subtracting 8192 puts the rest position at 0: d2 = 64, d1 = 0 gives 64 * 128 - 8192 = 0,
        // and the range is -8192 to 8191.
        return channelMessage("Ch. %1 Pitch Bend %2", e).arg(((d2 & 0x7F) << 7 | (d1 & 0x7F)) - 8192);
    case 0x2:
        // Bits 4 to 6 are the piece number and the low nibble its value, so data 0x35 gives "MTC 3
        // 5".
        if (status == 0xF1) return QStringLiteral("MTC %1 %2").arg((d1 >> 4) & 7).arg(d1 & 0x0F);
        if (status == 0xF3) return QStringLiteral("SongSel. %1").arg(d1);
        return QString();
    case 0x3:
        if (status == 0xF2) {
            // The position counts sixteenth notes, shown as bar and beat in 4/4, both from 1. d2 =
            // 2 and d1 = 10 give 2 * 128 + 10 = 266, which is bar 266 / 16 + 1 = 17 and beat 66 %
            // 4 + 1 = 3.
            const unsigned v = unsigned(d2) << 7 | d1;
            return QStringLiteral("SongPosPtr. %1 (%2:%3)").arg(v).arg((v >> 4) + 1).arg(((v >> 2) & 3) + 1);
        }
        return QString();
    case 0x5:
        if (status == 0xF6) return QStringLiteral("Tune Req.");
        // These two get no name and fall back to hex bytes; any other status with this index is
        // taken as SysEx.
        if (status == 0xF4 || status == 0xF5) return QString();
        *appendBytes = true;
        return QStringLiteral("SysEx");
    case 0x4:
    case 0x6:
    case 0x7:
        *appendBytes = true;
        return QStringLiteral("SysEx");
    case 0xF:
        switch (status) {
        case 0xF8:
            return QStringLiteral("Clock");
        case 0xFA:
            return QStringLiteral("Start");
        case 0xFB:
            return QStringLiteral("Continue");
        case 0xFC:
            return QStringLiteral("Stop");
        case 0xFE:
            return QStringLiteral("Active Sensing");
        case 0xFF:
            return QStringLiteral("Reset");
        default: {
            QString text = QStringLiteral("Unknown ");
            appendHex(text, status);
            return text;
        }
        }
    default:
        return QString();
    }
}

}  // namespace

EventMonitorProxyModel::EventMonitorProxyModel(QObject* parent) : QAbstractProxyModel(parent) {
    EventModel::registerMetaTypes();
}

void EventMonitorProxyModel::setSourceModel(QAbstractItemModel* model) {
    beginResetModel();
    // The connections to the old source are dropped first, or its signals would go on changing
    // m_tops.
    for (const QMetaObject::Connection& c : m_sourceConnections) disconnect(c);
    m_sourceConnections.clear();
    // Null for a source of another type. Such a source shows top-level rows only, because child
    // indexes need the stable ids of the EventModel.
    m_events = qobject_cast<EventModel*>(model);
    QAbstractProxyModel::setSourceModel(model);
    if (model) {
        using M = QAbstractItemModel;
        using P = EventMonitorProxyModel;
        // Moves and layout changes are handled as full resets: the list is rebuilt between the two
        // signals of the source. This costs the views their expanded rows and selection but needs
        // no row arithmetic.
        auto reset = [this] { beginResetModel(); };
        auto rebuilt = [this] {
            rebuild();
            endResetModel();
        };
        m_sourceConnections = {
            connect(model, &M::rowsInserted, this, &P::onRowsInserted),
            connect(model, &M::rowsAboutToBeRemoved, this, &P::onRowsAboutToBeRemoved),
            connect(model, &M::rowsRemoved, this, &P::onRowsRemoved),
            connect(model, &M::dataChanged, this, &P::onDataChanged),
            connect(model, &M::headerDataChanged, this, &M::headerDataChanged),
            connect(model, &M::modelAboutToBeReset, this, reset),
            connect(model, &M::modelReset, this, rebuilt),
            connect(model, &M::layoutAboutToBeChanged, this, reset),
            connect(model, &M::layoutChanged, this, rebuilt),
            connect(model, &M::rowsAboutToBeMoved, this, reset),
            connect(model, &M::rowsMoved, this, rebuilt),
            connect(model, &QObject::destroyed, this,
                    [this] {
                        // m_events would dangle otherwise, and the rows that point into the source
                        // are no longer valid.
                        beginResetModel();
                        m_events = nullptr;
                        m_tops.clear();
                        endResetModel();
                    }),
        };
    }
    rebuild();
    endResetModel();
}

void EventMonitorProxyModel::setMasks(bool incoming, uint32_t messages, uint16_t channels) {
    (incoming ? m_inMessages : m_outMessages) = messages;
    (incoming ? m_inChannels : m_outChannels) = channels;
    refilter();
}

QString EventMonitorProxyModel::noteText(int note) {
    NoteValue value;
    value.value = note;
    value.min = 0;
    value.max = 127;
    value.kind = NoteValue::NOTE_NUMBER_KIND;
    return value.toString(NoteValue::DEFAULT_STYLE);
}

QString EventMonitorProxyModel::eventText(engine::midi_event_t e, bool decode) {
    uint8_t channel = 0;
    // Tested before the decode switch, so this text also appears in raw display. Channel 255
    // stands for all channels; others are counted from 0 and shown from 1.
    if (engine::isNotesResetEvent(e, &channel)) {
        if (channel == 255) return QStringLiteral("All notes off on all Ch.");
        return QStringLiteral("All notes off on Ch. %1").arg(channel + 1);
    }
    QString text;
    bool appendBytes = true;
    if (decode) text = decodedText(e, &appendBytes);
    // With decoding on, an event without a name still shows its bytes. SysEx gets both, as in
    // "SysEx f0 7e 01".
    if (text.isEmpty()) appendBytes = true;
    if (appendBytes) {
        const int size = engine::eventMidiSize(e);
        for (int i = 0; i < size; ++i) {
            if (!text.isEmpty()) text += QLatin1Char(' ');
            appendHex(text, engine::eventByte(e, unsigned(i + 1)));
        }
    }
    return text;
}

// The channel test comes first and applies to channel voice kinds only: channel mask 0x0200 hides
// channel 10, whatever the message bits say.
bool EventMonitorProxyModel::passesFilter(engine::midi_event_t e, uint32_t messageMask, uint16_t channelMask) {
    const int kind = engine::eventKind(e);
    if (engine::isChannelVoiceKind(kind) && (channelMask >> (engine::eventStatus(e) & 0x0F) & 1)) return false;
    if (kind == engine::MK_INVALID) return true;
    // The end of a SysEx is hidden with the SysEx bit.
    if (kind == engine::MK_SYSEX_END) return !(messageMask >> engine::MK_SYSEX & 1);
    // Shifting a 32-bit mask by a negative count or by 32 and more is undefined, so kinds without
    // a bit are let through.
    if (kind < 0 || kind >= 32) return true;
    return !(messageMask >> kind & 1);
}

QString EventMonitorProxyModel::timestampText(uint32_t ticks, bool leadingBlank) {
    // 3125 ticks make one second: 198000 ticks are 63360 ms, shown as "01:03.360". The product
    // needs 64 bits, as it outgrows 32 bits after about 23 minutes. The text starts again at 00:00
    // after each hour.
    const uint64_t ms = uint64_t(ticks) * 1000 / 3125;
    QString text;
    text.reserve(10);
    if (leadingBlank) text += QLatin1Char(' ');
    appendTwoDigits(text, unsigned(ms / 60000 % 60));
    text += QLatin1Char(':');
    appendTwoDigits(text, unsigned(ms / 1000 % 60));
    text += QLatin1Char('.');
    const unsigned milli = unsigned(ms % 1000);
    text += QLatin1Char(char('0' + milli / 100));
    appendTwoDigits(text, milli % 100);
    return text;
}

QString EventMonitorProxyModel::typeText(const QVariant& type) {
    if (!type.isValid()) return QString();
    switch (type.value<EventModel::EventType>()) {
    case EventModel::ET_EVENT:
        return QStringLiteral("Event");
    case EventModel::ET_TIMED:
        return QStringLiteral("Timed");
    case EventModel::ET_MAPPING:
        return QStringLiteral("Mapping");
    case EventModel::ET_PARAM_CHANGE:
        return QStringLiteral("Param Chg.");
    case EventModel::ET_OVERFLOW:
        return QStringLiteral("Overflow");
    case EventModel::ET_MAPPED_EVENT_DROP:
        return QStringLiteral("Mapped Event Drop");
    default:
        return QString();
    }
}

// DisplayRole follows the raw display switch, DecodedRole ignores it so that the export has
// decoded texts either way, and RawRole hands out the source's own value, such as the tick count
// or the event word.
QVariant EventMonitorProxyModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::DisplayRole || role == DecodedRole) return text(index, role == DecodedRole || m_decode);
    if (role == RawRole) return QAbstractProxyModel::data(index, Qt::DisplayRole);
    return QAbstractProxyModel::data(index, role);
}

QString EventMonitorProxyModel::text(const QModelIndex& index, bool decoded) const {
    const QVariant value = QAbstractProxyModel::data(index, Qt::DisplayRole);
    switch (index.column()) {
    case EventModel::COL_TIMESTAMP:
        return value.isValid() ? timestampText(value.toUInt()) : QString();
    case EventModel::COL_TYPE:
        return typeText(value);
    case EventModel::COL_INCOMING:
    case EventModel::COL_OUTGOING:
        if (value.userType() == qMetaTypeId<MidiEventWord>())
            return eventText(value.value<MidiEventWord>().word, decoded);
        if (value.userType() == qMetaTypeId<EventModel::set_param_entry_t>())
            return paramText(value.value<EventModel::set_param_entry_t>().param);
        return value.toString();
    default:
        return value.toString();
    }
}

QString EventMonitorProxyModel::paramText(uint32_t param) const {
    if (!m_paramRow) return QString();
    const QModelIndex row = m_paramRow(int(param));
    return row.isValid() ? row.siblingAtColumn(0).data(Qt::DisplayRole).toString() : QString();
}

// Only a cell that really holds an event word is put to the filter; null stands for the others. A
// row with no event word at all is therefore accepted.
bool EventMonitorProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    QAbstractItemModel* source = sourceModel();
    if (!source) return true;
    const int wordType = qMetaTypeId<MidiEventWord>();
    const QVariant in = source->index(sourceRow, EventModel::COL_INCOMING, sourceParent).data();
    const QVariant out = source->index(sourceRow, EventModel::COL_OUTGOING, sourceParent).data();
    const engine::midi_event_t inWord = in.userType() == wordType ? in.value<MidiEventWord>().word : 0;
    const engine::midi_event_t outWord = out.userType() == wordType ? out.value<MidiEventWord>().word : 0;
    return acceptsWords(in.userType() == wordType ? &inWord : nullptr, out.userType() == wordType ? &outWord : nullptr);
}

// ---- Mapping

int EventMonitorProxyModel::proxyRowOf(int sourceRow) const {
    // Needs m_tops in ascending order of sourceRow. Returns -1 for a hidden row.
    const auto it = std::lower_bound(m_tops.begin(), m_tops.end(), sourceRow,
                                     [](const Top& t, int row) { return t.sourceRow < row; });
    return it != m_tops.end() && it->sourceRow == sourceRow ? int(it - m_tops.begin()) : -1;
}

std::vector<int> EventMonitorProxyModel::shownChildren(const QModelIndex& sourceTop) const {
    // Row numbers come out in ascending order, which the binary searches over children rely on.
    std::vector<int> shown;
    if (!m_events) return shown;
    const int n = sourceModel()->rowCount(sourceTop);
    for (int c = 0; c < n; ++c)
        if (filterAcceptsRow(c, sourceTop)) shown.push_back(c);
    return shown;
}

// Sends no signals itself, so callers wrap it in a model reset.
void EventMonitorProxyModel::rebuild() {
    m_tops.clear();
    QAbstractItemModel* source = sourceModel();
    if (!source) return;
    const int n = source->rowCount();
    for (int r = 0; r < n; ++r)
        if (filterAcceptsRow(r, QModelIndex())) m_tops.push_back(Top{r, shownChildren(source->index(r, 0))});
}

// Internal id 0 marks a top-level index. A child index carries the stable id of its top row
// instead of a row number, so it still finds its parent after rows above it were removed. Such an
// id must not be 0.
QModelIndex EventMonitorProxyModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount()) return QModelIndex();
    if (!parent.isValid()) return size_t(row) < m_tops.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.model() != this || parent.internalId() != 0 || parent.column() != 0 || !m_events ||
        size_t(parent.row()) >= m_tops.size())
        return QModelIndex();
    const Top& top = m_tops[size_t(parent.row())];
    if (size_t(row) >= top.children.size()) return QModelIndex();
    return createIndex(row, column, m_events->stableTopId(sourceModel()->index(top.sourceRow, 0)));
}

// Goes from the stable id to the source row of the top and then to its shown position. If the top
// is gone or hidden, the result is invalid.
QModelIndex EventMonitorProxyModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0 || !m_events) return QModelIndex();
    const QModelIndex sourceTop = m_events->topOfStableId(child.internalId());
    const int row = sourceTop.isValid() ? proxyRowOf(sourceTop.row()) : -1;
    return row >= 0 ? createIndex(row, 0, quintptr(0)) : QModelIndex();
}

QModelIndex EventMonitorProxyModel::sibling(int row, int column, const QModelIndex& idx) const {
    return index(row, column, parent(idx));
}

int EventMonitorProxyModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(m_tops.size());
    if (parent.model() != this || parent.internalId() != 0 || parent.column() != 0 ||
        size_t(parent.row()) >= m_tops.size())
        return 0;
    return int(m_tops[size_t(parent.row())].children.size());
}

int EventMonitorProxyModel::columnCount(const QModelIndex&) const {
    return sourceModel() ? sourceModel()->columnCount() : 0;
}

// Counts the shown children, so a row whose children are all filtered out has none, even if the
// source has some.
bool EventMonitorProxyModel::hasChildren(const QModelIndex& parent) const {
    return columnCount(parent) > 0 && rowCount(parent) > 0;
}

QVariant EventMonitorProxyModel::headerData(int section, Qt::Orientation orientation, int role) const {
    QAbstractItemModel* source = sourceModel();
    if (!source) return QVariant();
    if (orientation == Qt::Vertical) {
        if (section < 0 || size_t(section) >= m_tops.size()) return QVariant();
        section = m_tops[size_t(section)].sourceRow;
    }
    return source->headerData(section, orientation, role);
}

QModelIndex EventMonitorProxyModel::mapToSource(const QModelIndex& proxyIndex) const {
    QAbstractItemModel* source = sourceModel();
    if (!source || !proxyIndex.isValid() || proxyIndex.model() != this) return QModelIndex();
    if (proxyIndex.internalId() == 0) {
        if (size_t(proxyIndex.row()) >= m_tops.size()) return QModelIndex();
        return source->index(m_tops[size_t(proxyIndex.row())].sourceRow, proxyIndex.column());
    }
    const QModelIndex top = parent(proxyIndex);
    if (!top.isValid()) return QModelIndex();
    const Top& t = m_tops[size_t(top.row())];
    if (size_t(proxyIndex.row()) >= t.children.size()) return QModelIndex();
    return source->index(t.children[size_t(proxyIndex.row())], proxyIndex.column(), source->index(t.sourceRow, 0));
}

// The inverse of mapToSource(): a source row that the filter hides, or whose top is hidden, gives
// an invalid index.
QModelIndex EventMonitorProxyModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel()) return QModelIndex();
    const QModelIndex sourceParent = sourceIndex.parent();
    if (!sourceParent.isValid()) {
        const int row = proxyRowOf(sourceIndex.row());
        return row >= 0 ? createIndex(row, sourceIndex.column(), quintptr(0)) : QModelIndex();
    }
    const int top = m_events ? proxyRowOf(sourceParent.row()) : -1;
    if (top < 0) return QModelIndex();
    const std::vector<int>& children = m_tops[size_t(top)].children;
    const auto it = std::lower_bound(children.begin(), children.end(), sourceIndex.row());
    if (it == children.end() || *it != sourceIndex.row()) return QModelIndex();
    return createIndex(int(it - children.begin()), sourceIndex.column(), m_events->stableTopId(sourceParent));
}

// ---- Following the source

namespace {

// Rows of the source at or after `first` moved by `delta`.
void shiftFrom(std::vector<int>& rows, int first, int delta) {
    for (int& r : rows)
        if (r >= first) r += delta;
}

// The shown positions [a, b) of source rows first..last in a sorted list.
template <typename List, typename RowOf>
std::pair<int, int> shownRange(const List& list, int first, int last, RowOf rowOf) {
    auto below = [&](int row) {
        return int(std::lower_bound(list.begin(), list.end(), row,
                                    [&](const typename List::value_type& v, int r) { return rowOf(v) < r; }) -
                   list.begin());
    };
    // With shown rows 2, 5, 7, 9 and source rows 5 to 8 this gives [1, 3), the entries 5 and 7.
    // When none is shown, both ends are equal and name the place where such a row would go in.
    return {below(first), below(last + 1)};
}

}  // namespace

void EventMonitorProxyModel::onRowsInserted(const QModelIndex& parent, int first, int last) {
    QAbstractItemModel* source = sourceModel();
    const int count = last - first + 1;
    if (!parent.isValid()) {
        const int at = shownRange(m_tops, first, first, [](const Top& t) { return t.sourceRow; }).first;
        // Later rows are renumbered even if none of the new ones is shown, and before
        // beginInsertRows(), whose signal may already make views read the mapping. With shown rows
        // 0, 3, 4 and two rows inserted at 3, the list becomes 0, 5, 6 and then, if both pass, 0,
        // 3, 4, 5, 6.
        for (size_t i = size_t(at); i < m_tops.size(); ++i) m_tops[i].sourceRow += count;
        std::vector<Top> added;
        for (int r = first; r <= last; ++r)
            if (filterAcceptsRow(r, QModelIndex())) added.push_back(Top{r, shownChildren(source->index(r, 0))});
        if (added.empty()) return;
        beginInsertRows(QModelIndex(), at, at + int(added.size()) - 1);
        m_tops.insert(m_tops.begin() + at, std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
        endInsertRows();
        return;
    }
    // The tree has two levels, so anything deeper is ignored.
    if (parent.parent().isValid()) return;
    const int top = proxyRowOf(parent.row());
    // A hidden top keeps no list of children; shownChildren() collects them when the top appears.
    if (top < 0) return;
    std::vector<int>& children = m_tops[size_t(top)].children;
    const int at = shownRange(children, first, first, [](int r) { return r; }).first;
    shiftFrom(children, first, count);
    std::vector<int> added;
    for (int c = first; c <= last; ++c)
        if (filterAcceptsRow(c, parent)) added.push_back(c);
    if (added.empty()) return;
    beginInsertRows(index(top, 0), at, at + int(added.size()) - 1);
    children.insert(children.begin() + at, added.begin(), added.end());
    endInsertRows();
}

void EventMonitorProxyModel::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
    // -1 means that no removal has been announced. It is set first because the early returns below
    // must leave onRowsRemoved() without an endRemoveRows() to call.
    m_removingFirst = m_removingLast = -1;
    std::pair<int, int> range{0, 0};
    QModelIndex proxyParent;
    if (!parent.isValid()) {
        range = shownRange(m_tops, first, last, [](const Top& t) { return t.sourceRow; });
    } else {
        const int top = parent.parent().isValid() ? -1 : proxyRowOf(parent.row());
        if (top < 0) return;
        range = shownRange(m_tops[size_t(top)].children, first, last, [](int r) { return r; });
        proxyParent = index(top, 0);
    }
    if (range.first == range.second) return;
    m_removingFirst = range.first;
    m_removingLast = range.second - 1;
    // Has to happen while the source still has the rows, since views may read them in answer to
    // this signal. The entries themselves are erased in onRowsRemoved().
    beginRemoveRows(proxyParent, m_removingFirst, m_removingLast);
}

void EventMonitorProxyModel::onRowsRemoved(const QModelIndex& parent, int first, int last) {
    const int count = last - first + 1;
    if (!parent.isValid()) {
        // m_tops still has the old numbers, so the range is the same as the one announced. With
        // shown rows 0, 3, 5, 6 and rows 3 to 4 removed, entry 3 goes and 5, 6 become 3, 4. The
        // renumbering is needed even if no shown row was removed.
        const auto range = shownRange(m_tops, first, last, [](const Top& t) { return t.sourceRow; });
        m_tops.erase(m_tops.begin() + range.first, m_tops.begin() + range.second);
        for (size_t i = size_t(range.first); i < m_tops.size(); ++i) m_tops[i].sourceRow -= count;
    } else if (!parent.parent().isValid()) {
        const int top = proxyRowOf(parent.row());
        if (top >= 0) {
            std::vector<int>& children = m_tops[size_t(top)].children;
            const auto range = shownRange(children, first, last, [](int r) { return r; });
            children.erase(children.begin() + range.first, children.begin() + range.second);
            shiftFrom(children, last + 1, -count);
        }
    }
    if (m_removingFirst >= 0) {
        m_removingFirst = m_removingLast = -1;
        endRemoveRows();
    }
}

void EventMonitorProxyModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                           const QVector<int>& roles) {
    if (!topLeft.isValid() || !bottomRight.isValid()) return;
    const QModelIndex parent = topLeft.parent();
    // Each row is judged anew, because changed data can alter the filter's verdict: the row is
    // inserted, removed, or reported as changed if it stays.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        if (!parent.isValid()) {
            // A top-level row's outgoing event may show or hide it.
            const bool accepted = filterAcceptsRow(r, QModelIndex());
            const int row = proxyRowOf(r);
            if (accepted && row < 0) {
                const int at = shownRange(m_tops, r, r, [](const Top& t) { return t.sourceRow; }).first;
                beginInsertRows(QModelIndex(), at, at);
                m_tops.insert(m_tops.begin() + at, Top{r, shownChildren(sourceModel()->index(r, 0))});
                endInsertRows();
            } else if (!accepted && row >= 0) {
                beginRemoveRows(QModelIndex(), row, row);
                m_tops.erase(m_tops.begin() + row);
                endRemoveRows();
            } else if (row >= 0) {
                emit dataChanged(index(row, topLeft.column()), index(row, bottomRight.column()), roles);
            }
            continue;
        }
        if (parent.parent().isValid()) continue;
        const int top = proxyRowOf(parent.row());
        if (top < 0) continue;
        std::vector<int>& children = m_tops[size_t(top)].children;
        const auto it = std::lower_bound(children.begin(), children.end(), r);
        const bool shown = it != children.end() && *it == r;
        const int at = int(it - children.begin());
        const bool accepted = filterAcceptsRow(r, parent);
        if (accepted && !shown) {
            beginInsertRows(index(top, 0), at, at);
            children.insert(children.begin() + at, r);
            endInsertRows();
        } else if (!accepted && shown) {
            beginRemoveRows(index(top, 0), at, at);
            children.erase(children.begin() + at);
            endRemoveRows();
        } else if (shown) {
            const QModelIndex p = index(top, 0);
            emit dataChanged(index(at, topLeft.column(), p), index(at, bottomRight.column(), p), roles);
        }
    }
}

// Works with single insertions and removals and not with a reset, so that the views keep the state
// of the rows that stay. With no source the masks just wait for the next rebuild.
void EventMonitorProxyModel::refilter() {
    QAbstractItemModel* source = sourceModel();
    if (!source) return;
    // Rows that the filter now hides go first, last run first so positions hold.
    for (int i = int(m_tops.size()) - 1; i >= 0;) {
        if (filterAcceptsRow(m_tops[size_t(i)].sourceRow, QModelIndex())) {
            --i;
            continue;
        }
        // Extends the run downwards to j, so that adjacent hidden rows leave with one signal. If
        // of rows 0 to 4 only 0 and 3 pass, row 4 goes first and then 1 to 2.
        int j = i;
        while (j > 0 && !filterAcceptsRow(m_tops[size_t(j - 1)].sourceRow, QModelIndex())) --j;
        beginRemoveRows(QModelIndex(), j, i);
        m_tops.erase(m_tops.begin() + j, m_tops.begin() + i + 1);
        endRemoveRows();
        i = j - 1;
    }
    // The child rows of the rows that stay, then the rows that the filter now shows.
    for (size_t t = 0; t < m_tops.size(); ++t) {
        const QModelIndex sourceTop = source->index(m_tops[t].sourceRow, 0);
        const QModelIndex proxyTop = index(int(t), 0);
        std::vector<int>& children = m_tops[t].children;
        for (int i = int(children.size()) - 1; i >= 0; --i) {
            if (filterAcceptsRow(children[size_t(i)], sourceTop)) continue;
            beginRemoveRows(proxyTop, i, i);
            children.erase(children.begin() + i);
            endRemoveRows();
        }
        // After the removals the children left are a part of the wanted list, both in ascending
        // order. A mismatch at position w therefore means a row to add: {0, 3} against {0, 1, 3}
        // inserts 1 at position 1.
        const std::vector<int> wanted = shownChildren(sourceTop);
        for (size_t w = 0; w < wanted.size(); ++w) {
            if (w < children.size() && children[w] == wanted[w]) continue;
            beginInsertRows(proxyTop, int(w), int(w));
            children.insert(children.begin() + long(w), wanted[w]);
            endInsertRows();
        }
    }
    const int n = source->rowCount();
    size_t at = 0;
    // r walks the source rows and at the shown positions. Between two shown rows lies a gap of
    // hidden ones, up to stop, and those that pass now go in as one block. With rows 0 and 4 shown
    // out of 6, the gap is 1 to 3; if 1 and 3 pass they take positions 1 and 2, and at moves on to
    // 3, the place of row 4.
    for (int r = 0; r < n;) {
        if (at < m_tops.size() && m_tops[at].sourceRow == r) {
            ++at;
            ++r;
            continue;
        }
        std::vector<Top> added;
        const int stop = at < m_tops.size() ? m_tops[at].sourceRow : n;
        for (; r < stop; ++r)
            if (filterAcceptsRow(r, QModelIndex())) added.push_back(Top{r, shownChildren(source->index(r, 0))});
        if (added.empty()) continue;
        beginInsertRows(QModelIndex(), int(at), int(at + added.size()) - 1);
        m_tops.insert(m_tops.begin() + long(at), std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
        endInsertRows();
        at += added.size();
    }
}

namespace {

// The twelve names have to match the order of the fields in both writers: time, type, two texts,
// then four fields for each direction.
const QStringList& csvHeader() {
    static const QStringList header{
        QStringLiteral("Timestamp"),       QStringLiteral("Event Type"),       QStringLiteral("Incoming"),
        QStringLiteral("Outgoing"),        QStringLiteral("Incoming Channel"), QStringLiteral("Incoming Data 0"),
        QStringLiteral("Incoming Data 1"), QStringLiteral("Incoming Data 2"),  QStringLiteral("Outgoing Channel"),
        QStringLiteral("Outgoing Data 0"), QStringLiteral("Outgoing Data 1"),  QStringLiteral("Outgoing Data 2")};
    return header;
}

bool needsQuotes(const QString& field) {
    for (QChar c : field) {
        const ushort u = c.unicode();
        if (u == ' ' || u == '"' || u == ',' || u == '\r' || u == '\n') return true;
    }
    return false;
}

// One field as the format wants it: in double quotes, inner ones doubled,
// when it holds a blank, a quote, a comma or a line break.
void appendCsvField(QString& line, const QString& field) {
    if (!needsQuotes(field)) {
        line += field;
        return;
    }
    line += QLatin1Char('"');
    for (QChar c : field) {
        // The field a"b is written as "a""b".
        if (c == QLatin1Char('"')) line += QLatin1Char('"');
        line += c;
    }
    line += QLatin1Char('"');
}

// The channel field and three byte fields of an event word (or four empty fields).
void appendEventFields(QString& line, const engine::midi_event_t* e) {
    // Each field brings its own leading comma, so the line must not end in one when this is
    // called.
    if (!e) {
        line += QLatin1String(",,,,");
        return;
    }
    line += QLatin1Char(',');
    if (engine::isChannelVoiceEvent(*e)) line += QString::number((engine::eventStatus(*e) & 0x0F) + 1);
    const int size = engine::eventMidiSize(*e);
    for (int i = 0; i < 3; ++i) {
        line += QLatin1Char(',');
        // Bytes beyond the size of the event leave empty fields: a program change c0 05 appends
        // ",1,c0,05,".
        if (i < size) appendHex(line, engine::eventByte(*e, unsigned(i + 1)));
    }
}

}  // namespace

// Gives the same four fields as appendEventFields() but as a list, for the export that reads
// through the proxy's indexes. The two have to change together, or the columns would differ with
// the type of the source.
QStringList EventMonitorProxyModel::csvEventFields(const QVariant& raw) {
    QStringList fields;
    if (raw.userType() != qMetaTypeId<MidiEventWord>()) {
        fields << QString() << QString() << QString() << QString();
        return fields;
    }
    const engine::midi_event_t e = raw.value<MidiEventWord>().word;
    fields << (engine::isChannelVoiceEvent(e) ? QString::number((engine::eventStatus(e) & 0x0F) + 1) : QString());
    const int size = engine::eventMidiSize(e);
    for (int i = 0; i < 3; ++i) {
        QString byte;
        if (i < size) appendHex(byte, engine::eventByte(e, unsigned(i + 1)));
        fields << byte;
    }
    return fields;
}

void EventMonitorProxyModel::writeCsvRow(QTextStream& out, const QStringList& fields) {
    QString line;
    bool first = true;
    for (const QString& field : fields) {
        if (!first) line += QLatin1Char(',');
        first = false;
        appendCsvField(line, field);
    }
    line += QLatin1Char('\n');
    out << line;
}

// A null side has nothing to filter. With both sides present, one hidden event is enough to hide
// the row.
bool EventMonitorProxyModel::acceptsWords(const engine::midi_event_t* in, const engine::midi_event_t* out) const {
    if (in && !passesFilter(*in, m_inMessages, m_inChannels)) return false;
    return !out || passesFilter(*out, m_outMessages, m_outChannels);
}

void EventMonitorProxyModel::writeCsv(QTextStream& out) const {
    writeCsvRow(out, csvHeader());
    // Over the event model the visible rows are those the filter takes, in the
    // model's order: they are read straight from its rows.
    if (m_events && sourceModel() == m_events) {
        writeCsvFromEvents(out);
        return;
    }
    // The general way for other sources, through indexes and roles. DecodedRole and RawRole keep
    // the event columns independent of the raw display switch.
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r) {
        const QModelIndex top = index(r, 0);
        const QString time = timestampText(top.data(RawRole).toUInt(), false);
        QStringList fields;
        fields << time << index(r, EventModel::COL_TYPE).data(Qt::DisplayRole).toString()
               << index(r, EventModel::COL_INCOMING).data(DecodedRole).toString()
               << index(r, EventModel::COL_OUTGOING).data(DecodedRole).toString();
        fields << csvEventFields(index(r, EventModel::COL_INCOMING).data(RawRole));
        fields << csvEventFields(index(r, EventModel::COL_OUTGOING).data(RawRole));
        writeCsvRow(out, fields);
        const int children = rowCount(top);
        for (int c = 0; c < children; ++c) {
            QStringList child;
            child << time << index(c, EventModel::COL_TYPE, top).data(Qt::DisplayRole).toString()
                  << index(c, EventModel::COL_INCOMING, top).data(DecodedRole).toString()
                  << index(c, EventModel::COL_OUTGOING, top).data(DecodedRole).toString();
            child << csvEventFields(QVariant())
                  << csvEventFields(index(c, EventModel::COL_OUTGOING, top).data(RawRole));
            writeCsvRow(out, child);
        }
    }
}

// The rows of the model are a flat list in which a top is followed by the rows whose parent is its
// index. i is at a top and end just behind its last follower, so each pass handles one such group.
// The loop also stops at the number of tops that rowCount() reports, even if the list holds more.
void EventMonitorProxyModel::writeCsvFromEvents(QTextStream& out) const {
    using Row = EventModel::row_t;
    const std::vector<Row>& rows = m_events->rows();
    const size_t visibleTops = size_t(m_events->rowCount());
    QString line;
    size_t tops = 0;
    for (size_t i = 0; i < rows.size() && tops < visibleTops;) {
        const Row& top = rows[i];
        size_t end = i + 1;
        while (end < rows.size() && rows[end].parent == int32_t(i)) ++end;
        ++tops;
        const EventModel::event_t& e = top.event;
        // For these kinds payload[0] is read as the incoming event word. For a parameter change it
        // is the parameter number, and for the rest the incoming text stays empty.
        const bool wordIn = e.kind == EventModel::ET_EVENT || e.kind == EventModel::ET_MAPPING ||
                            e.kind == EventModel::ET_MAPPED_EVENT_DROP;
        const engine::midi_event_t* in = wordIn ? &e.payload[0] : nullptr;
        // The first follower is the outgoing event on the line of the top itself. Three followers
        // therefore give one top line and up to two child lines, from i + 2 on.
        const engine::midi_event_t* outgoing = end > i + 1 ? &rows[i + 1].event.payload[0] : nullptr;
        // A hidden top takes its child lines with it, as in the view.
        if (acceptsWords(in, outgoing)) {
            const QString time = timestampText(e.time, false);
            line.resize(0);
            line += time;
            line += QLatin1Char(',');
            // A kind beyond the known ones is turned into ET_INVALID before typeText() sees it.
            appendCsvField(line, typeText(QVariant::fromValue(e.kind <= EventModel::ET_MAPPED_EVENT_DROP
                                                                  ? EventModel::EventType(e.kind)
                                                                  : EventModel::ET_INVALID)));
            line += QLatin1Char(',');
            if (in) {
                appendCsvField(line, eventText(*in, true));
            } else if (e.kind == EventModel::ET_PARAM_CHANGE) {
                appendCsvField(line, paramText(e.payload[0]));
            }
            line += QLatin1Char(',');
            if (outgoing) appendCsvField(line, eventText(*outgoing, true));
            appendEventFields(line, in);
            appendEventFields(line, outgoing);
            line += QLatin1Char('\n');
            out << line;
            for (size_t c = i + 2; c < end; ++c) {
                const engine::midi_event_t* word = &rows[c].event.payload[0];
                if (!acceptsWords(nullptr, word)) continue;
                line.resize(0);
                line += time;
                // The commas after the time leave type and incoming text empty; child lines repeat
                // the time of their top.
                line += QLatin1String(",,,");
                appendCsvField(line, eventText(*word, true));
                appendEventFields(line, nullptr);
                appendEventFields(line, word);
                line += QLatin1Char('\n');
                out << line;
            }
        }
        i = end;
    }
}
