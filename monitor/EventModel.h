#pragma once
// The MIDI monitor's rows: what the device reports while it probes a pipe, as a
// two-level table. A top-level row is an event that came in (or that a pipe
// made on its own); the first event the pipes sent out for it is shown in the
// same row, the later ones as its child rows.

#include <QAbstractTableModel>
#include <QMetaType>

#include <cstdint>
#include <vector>

#include "device/ProbeDecoder.h"
#include "engine/MidiEvent.h"

// An event word as a value of its own, so that a QVariant tells it from a
// number. Registered under the name "midi_event_t".
struct MidiEventWord {
    engine::midi_event_t word = 0;
};
Q_DECLARE_METATYPE(MidiEventWord)

class EventModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using event_t = ProbeDecoder::event_t;

    enum EventType : uint16_t {
        ET_EVENT = 0,
        ET_TIMED = 1,
        ET_MAPPING = 2,
        ET_PARAM_CHANGE = 3,
        ET_OVERFLOW = 4,
        ET_MAPPED_EVENT_DROP = 5,
        ET_INVALID = 0xFFFF,
    };
    Q_ENUM(EventType)

    // A parameter change: the parameter's ParamIndex, then its new value.
    struct set_param_entry_t {
        uint32_t param = 0;
        uint32_t value = 0;
    };

    struct row_t {
        int32_t parent;  // index in rows of its top-level row, -1 for a top-level row
        uint32_t top;    // running number of its top-level row (stable while rows are dropped)
        event_t event;
    };

    enum Column { COL_TIMESTAMP = 0, COL_TYPE = 1, COL_INCOMING = 2, COL_OUTGOING = 3, COLUMN_COUNT = 4 };

    // The model is fed while the monitor is hidden, so it keeps at most this many rows.
    static constexpr size_t DEFAULT_ROW_CAP = 200000;

    explicit EventModel(QObject* parent = nullptr);

    // Registers "midi_event_t", "EventModel::set_param_entry_t" and "EventModel::EventType".
    static void registerMetaTypes();

    // At least 8; dropping starts with the next event.
    void setRowCap(size_t cap);
    size_t rowCap() const { return m_cap; }
    // Events dropped for the cap since the last clear.
    quint64 droppedCount() const { return m_dropped; }

    // The stored rows, in arrival order.
    const std::vector<row_t>& rows() const { return m_rows; }
    size_t topLevelCount() const { return m_tops.size(); }

    // The events behind an index: its incoming event (top-level rows only) and
    // the outgoing event of its Outgoing column; null when there is none.
    const event_t* incomingEvent(const QModelIndex& index) const;
    const event_t* outgoingEvent(const QModelIndex& index) const;
    // The timestamp of the row (a child row has its own).
    uint32_t timestamp(const QModelIndex& index) const;
    bool isTopLevel(const QModelIndex& index) const { return index.isValid() && index.internalId() == 0; }
    // A top-level row's identity that stays while older rows are dropped (the
    // internal id of its child rows' indexes), and the row it names now;
    // an invalid index once that row is gone.
    quintptr stableTopId(const QModelIndex& top) const;
    QModelIndex topOfStableId(quintptr id) const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void cleared();
    void droppedCountChanged(quint64 count);

public slots:
    void addEvent(const ProbeDecoder::event_t& event);
    void addEvents(const std::vector<ProbeDecoder::event_t>& events);
    void clear();

private:
    // Position in rows of top-level row n, and one past its last outgoing event.
    size_t topPos(size_t n) const { return m_tops[n]; }
    size_t topEnd(size_t n) const { return n + 1 < m_tops.size() ? m_tops[n + 1] : m_rows.size(); }
    size_t outgoingCount(size_t n) const { return topEnd(n) - topPos(n) - 1; }
    // The top-level number of a child index (its internal id names the parent's row).
    size_t parentTopOf(const QModelIndex& child) const;
    const row_t* rowOf(const QModelIndex& index) const;

    void place(const event_t& event);
    void flushTopInserts();
    void makeRoomFor(size_t needed);

    std::vector<row_t> m_rows;
    std::vector<uint32_t> m_tops;
    // Top-level rows views have been told of; the rest of a batch is announced at once.
    size_t m_announcedTops = 0;
    // Rows and top-level rows dropped from the front so far: index ids stay valid across drops.
    quintptr m_rowBase = 0;
    uint32_t m_topBase = 0;
    size_t m_cap = DEFAULT_ROW_CAP;
    quint64 m_dropped = 0;
};

Q_DECLARE_METATYPE(EventModel::set_param_entry_t)
