/*
 * Keeps the monitor's events in one flat vector in which each top-level row is directly followed
 * by its outgoing events, while m_tops lists where the top-level rows stand. Both entry points
 * send events through place(), which makes room under the cap first; new top-level rows stay
 * hidden from views until flushTopInserts(). An index carries internal id 0 for a top-level row,
 * or its parent's position plus m_rowBase plus 1 for a child row. Dropping rows from the front
 * lowers positions and raises m_rowBase by the same amount, so those ids keep their meaning.
 */
#include "monitor/EventModel.h"

#include <algorithm>

namespace {

// An ordinary outgoing event belongs to the latest top-level row whatever its time. A timed or
// overflow event belongs there only when the times are equal; otherwise it starts a row of its
// own.
bool isOutgoingOfLastRow(const ProbeDecoder::event_t& e, const std::vector<EventModel::row_t>& rows,
                         const std::vector<uint32_t>& tops) {
    if (!e.outgoing) return false;
    if (e.kind != EventModel::ET_TIMED && e.kind != EventModel::ET_OVERFLOW) return true;
    return !tops.empty() && rows[tops.back()].event.time == e.time;
}

}  // namespace

EventModel::EventModel(QObject* parent) : QAbstractTableModel(parent) { registerMetaTypes(); }

void EventModel::registerMetaTypes() {
    qRegisterMetaType<MidiEventWord>("midi_event_t");
    qRegisterMetaType<EventModel::set_param_entry_t>("EventModel::set_param_entry_t");
    qRegisterMetaType<EventModel::EventType>("EventModel::EventType");
}

// makeRoomFor() keeps the last top-level row and its first outgoing event, and a timed event needs
// two more rows, so a cap below 4 could not be held.
void EventModel::setRowCap(size_t cap) { m_cap = std::max<size_t>(cap, 8); }

// Returns m_tops.size() for "none". The id of a dropped row makes the unsigned subtraction wrap to
// a huge value, which the range test refuses: id 13 is position 2 at base 10, but out of range at
// base 20.
size_t EventModel::parentTopOf(const QModelIndex& child) const {
    const quintptr pos = child.internalId() - 1 - m_rowBase;
    if (pos >= m_rows.size()) return m_tops.size();
    const row_t& row = m_rows[pos];
    if (row.parent != -1) return m_tops.size();
    // Subtracting in 32 bits stays right even after the running number has wrapped round.
    return size_t(uint32_t(row.top - m_topBase));
}

quintptr EventModel::stableTopId(const QModelIndex& top) const {
    if (!isTopLevel(top) || top.model() != this || size_t(top.row()) >= m_tops.size()) return 0;
    // The 1 added keeps position 0 apart from the 0 that stands for "no row".
    return quintptr(topPos(size_t(top.row())) + m_rowBase + 1);
}

QModelIndex EventModel::topOfStableId(quintptr id) const {
    if (id == 0) return QModelIndex();
    const quintptr pos = id - 1 - m_rowBase;
    if (pos >= m_rows.size() || m_rows[pos].parent != -1) return QModelIndex();
    const size_t n = size_t(uint32_t(m_rows[pos].top - m_topBase));
    return n < m_announcedTops ? createIndex(int(n), 0, quintptr(0)) : QModelIndex();
}

const EventModel::row_t* EventModel::rowOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    if (index.internalId() == 0) {
        const size_t n = size_t(index.row());
        return n < m_announcedTops ? &m_rows[topPos(n)] : nullptr;
    }
    const size_t n = parentTopOf(index);
    // With three outgoing events there are child rows 0 and 1, so row 2 is refused.
    if (n >= m_announcedTops || size_t(index.row()) + 1 >= outgoingCount(n)) return nullptr;
    // Skips the top-level row and its first outgoing event, which is shown in that same row.
    return &m_rows[topPos(n) + 2 + size_t(index.row())];
}

const EventModel::event_t* EventModel::incomingEvent(const QModelIndex& index) const {
    if (index.internalId() != 0) return nullptr;
    const row_t* row = rowOf(index);
    return row ? &row->event : nullptr;
}

const EventModel::event_t* EventModel::outgoingEvent(const QModelIndex& index) const {
    const row_t* row = rowOf(index);
    if (!row) return nullptr;
    // A child row is itself the outgoing event; a top-level row has its first one directly behind
    // it.
    if (row->parent != -1) return &row->event;
    const size_t n = size_t(index.row());
    return outgoingCount(n) > 0 ? &m_rows[topPos(n) + 1].event : nullptr;
}

uint32_t EventModel::timestamp(const QModelIndex& index) const {
    const row_t* row = rowOf(index);
    return row ? row->event.time : 0;
}

int EventModel::columnCount(const QModelIndex&) const { return COLUMN_COUNT; }

int EventModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(m_announcedTops);
    // Only column 0 has children, as Qt's views expect.
    if (parent.model() != this || parent.internalId() != 0 || parent.column() != 0 ||
        size_t(parent.row()) >= m_announcedTops)
        return 0;
    const size_t outgoing = outgoingCount(size_t(parent.row()));
    return outgoing > 1 ? int(outgoing - 1) : 0;
}

QModelIndex EventModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= COLUMN_COUNT) return QModelIndex();
    if (!parent.isValid()) return size_t(row) < m_announcedTops ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (row >= rowCount(parent)) return QModelIndex();
    return createIndex(row, column, quintptr(topPos(size_t(parent.row())) + m_rowBase + 1));
}

QModelIndex EventModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return QModelIndex();
    const size_t n = parentTopOf(child);
    return n < m_announcedTops ? createIndex(int(n), 0, quintptr(0)) : QModelIndex();
}

// QAbstractTableModel answers this as for a flat table, which would turn a child's sibling into a
// top-level row.
QModelIndex EventModel::sibling(int row, int column, const QModelIndex& idx) const {
    return index(row, column, parent(idx));
}

bool EventModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

Qt::ItemFlags EventModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.internalId() != 0) f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant EventModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    const row_t* row = rowOf(index);
    if (!row) return QVariant();
    const bool top = row->parent == -1;
    const event_t& e = row->event;
    switch (index.column()) {
    case COL_TIMESTAMP:
        return QVariant::fromValue(uint(e.time));
    case COL_TYPE:
        if (!top) return QVariant();
        // A kind above 5 is shown as ET_INVALID instead of being cast to a value the enum lacks.
        return QVariant::fromValue(e.kind <= ET_MAPPED_EVENT_DROP ? EventType(e.kind) : ET_INVALID);
    case COL_INCOMING:
        if (!top) return QVariant();
        switch (e.kind) {
        case ET_EVENT:
        case ET_MAPPING:
        case ET_MAPPED_EVENT_DROP:
            return QVariant::fromValue(MidiEventWord{e.payload[0]});
        case ET_PARAM_CHANGE:
            return QVariant::fromValue(set_param_entry_t{e.payload[0], e.payload[1]});
        default:
            return QVariant();
        }
    case COL_OUTGOING: {
        const event_t* out = outgoingEvent(index);
        return out ? QVariant::fromValue(MidiEventWord{out->payload[0]}) : QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant EventModel::headerData(int section, Qt::Orientation, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    switch (section) {
    case COL_TIMESTAMP:
        return tr("Timestamp");
    case COL_TYPE:
        return tr("Type");
    case COL_INCOMING:
        return tr("Incoming");
    case COL_OUTGOING:
        return tr("Outgoing");
    default:
        return QVariant();
    }
}

void EventModel::addEvent(const ProbeDecoder::event_t& event) {
    place(event);
    flushTopInserts();
}

// Places the whole batch first, so views normally get one insertion for all its new top-level
// rows.
void EventModel::addEvents(const std::vector<ProbeDecoder::event_t>& events) {
    for (const event_t& e : events) place(e);
    flushTopInserts();
}

void EventModel::place(const event_t& e) {
    if (isOutgoingOfLastRow(e, m_rows, m_tops)) {
        // Nothing came in yet that it could belong to.
        if (m_tops.empty()) return;
        // Must come before the positions below are taken, since dropping rows shifts them and may
        // also announce waiting rows, which changes `known`.
        makeRoomFor(1);
        const size_t n = m_tops.size() - 1;
        const size_t outgoing = outgoingCount(n);
        const bool known = n < m_announcedTops;
        const row_t row{int32_t(topPos(n)), uint32_t(m_topBase + n), e};
        // The first outgoing event fills a cell of an existing row, so it is a data change and not
        // an insertion. Rows whose parent is unannounced need no signal, because views find them
        // once the parent appears.
        if (outgoing == 0) {
            m_rows.push_back(row);
            if (known) emit dataChanged(index(int(n), COL_OUTGOING), index(int(n), COL_OUTGOING));
        } else if (known) {
            // `outgoing` is the count before the push: with two already there, one in the
            // top-level row and one child, the new child is row 1.
            beginInsertRows(index(int(n), 0), int(outgoing - 1), int(outgoing - 1));
            m_rows.push_back(row);
            endInsertRows();
        } else {
            m_rows.push_back(row);
        }
        return;
    }
    // A timed event is stored twice, as the top-level row and as its outgoing event.
    makeRoomFor(e.kind == ET_TIMED ? 2 : 1);
    const size_t pos = m_rows.size();
    const uint32_t top = uint32_t(m_topBase + m_tops.size());
    m_rows.push_back(row_t{-1, top, e});
    m_tops.push_back(uint32_t(pos));
    // A timed event shows in the Outgoing column too.
    if (e.kind == ET_TIMED) m_rows.push_back(row_t{int32_t(pos), top, e});
}

void EventModel::flushTopInserts() {
    if (m_announcedTops == m_tops.size()) return;
    beginInsertRows(QModelIndex(), int(m_announcedTops), int(m_tops.size() - 1));
    // The rows are already stored; raising this count between begin and end is what makes
    // rowCount() show them.
    m_announcedTops = m_tops.size();
    endInsertRows();
}

void EventModel::makeRoomFor(size_t needed) {
    if (m_rows.size() + needed <= m_cap) return;
    // Removal signals may only name rows that views know, and the subtraction from m_announcedTops
    // below relies on the dropped groups having been announced.
    flushTopInserts();
    // Frees at least a tenth of the cap, so a full model is not trimmed at every event: at 200000
    // rows with one more needed, the goal is 20000.
    const size_t goal = std::max(m_rows.size() + needed - m_cap, m_cap / 10);
    const quint64 droppedBefore = m_dropped;

    // Whole groups, oldest first; the last top-level row stays.
    size_t groups = 0;
    // Ends at the start of the first group kept. With groups at 0, 5 and 9 and a goal of 6, it
    // goes to 5, then 9, and drops two groups.
    size_t freed = 0;
    while (groups + 1 < m_tops.size() && freed < goal) freed = m_tops[++groups];
    if (groups > 0) {
        beginRemoveRows(QModelIndex(), 0, int(groups - 1));
        size_t timedCopies = 0;
        // The second copy of a timed event is not another event, so 9 freed rows with 2 timed
        // groups count as 7 dropped. It has to be counted before the erase.
        for (size_t g = 0; g < groups; ++g) timedCopies += m_rows[m_tops[g]].event.kind == ET_TIMED ? 1 : 0;
        m_rows.erase(m_rows.begin(), m_rows.begin() + long(freed));
        m_tops.erase(m_tops.begin(), m_tops.begin() + long(groups));
        // Parent links are positions too and must move with m_tops. A top-level row at 12 moves to
        // 3 when 9 rows go, and 3 plus the raised base gives 12 again.
        for (row_t& row : m_rows)
            if (row.parent != -1) row.parent -= int32_t(freed);
        for (uint32_t& top : m_tops) top -= uint32_t(freed);
        m_rowBase += freed;
        m_topBase += uint32_t(groups);
        m_announcedTops -= groups;
        m_dropped += freed - timedCopies;
        endRemoveRows();
    }

    // Then the oldest child rows of the one group left.
    if (freed < goal && !m_tops.empty()) {
        const size_t n = m_tops.size() - 1;
        // Leaves out the first outgoing event, so the remaining row keeps its Outgoing cell.
        const size_t children = outgoingCount(n) > 1 ? outgoingCount(n) - 1 : 0;
        const size_t take = std::min(children, goal - freed);
        if (take > 0) {
            const size_t first = topPos(n) + 2;
            beginRemoveRows(index(int(n), 0), 0, int(take - 1));
            // This is the last group, so no entry of m_tops and no parent link points behind the
            // gap, and m_rowBase stays as it is.
            m_rows.erase(m_rows.begin() + long(first), m_rows.begin() + long(first + take));
            m_dropped += take;
            endRemoveRows();
        }
    }
    // One signal covers both steps.
    if (m_dropped != droppedBefore) emit droppedCountChanged(m_dropped);
}

// An empty model returns early and emits no cleared(). Waiting rows are announced first, so that
// the removed range matches what views hold.
void EventModel::clear() {
    flushTopInserts();
    if (m_tops.empty()) return;
    beginRemoveRows(QModelIndex(), 0, int(m_tops.size() - 1));
    // Moving both bases past the removed rows keeps ids handed out earlier from naming rows added
    // later.
    m_rowBase += m_rows.size();
    m_topBase += uint32_t(m_tops.size());
    m_rows.clear();
    m_tops.clear();
    m_announcedTops = 0;
    endRemoveRows();
    const bool hadDropped = m_dropped != 0;
    m_dropped = 0;
    if (hadDropped) emit droppedCountChanged(0);
    emit cleared();
}
