#pragma once
// The monitor's view of the event model: texts for the raw values, and rows
// hidden by message type and channel, separately for incoming and outgoing
// events.
//
// It filters as a QSortFilterProxyModel would, never sorting, but keeps its
// mapping for a model that only grows at its end and drops its oldest rows:
// a batch of new rows costs what the batch holds, not what the model holds
// (QSortFilterProxyModel rebuilds its whole mapping on every insertion).

#include <QAbstractProxyModel>
#include <QStringList>

#include <functional>
#include <vector>

#include "engine/MidiEvent.h"
#include "monitor/EventModel.h"

class QTextStream;

class EventMonitorProxyModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    enum Role {
        RawRole = Qt::UserRole,          // 256: the source's display value
        DecodedRole = Qt::UserRole + 1,  // 257: the text, always decoded
    };

    // Finds the properties pane's row of a parameter (by its ParamIndex); an
    // invalid index when the pane shows no such parameter.
    using ParamRowLookup = std::function<QModelIndex(int paramIndex)>;

    explicit EventMonitorProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;
    void setParamRowLookup(ParamRowLookup lookup) { m_paramRow = std::move(lookup); }

    bool decode() const { return m_decode; }
    void setDecode(bool decode) { m_decode = decode; }

    uint32_t messageMask(bool incoming) const { return incoming ? m_inMessages : m_outMessages; }
    uint16_t channelMask(bool incoming) const { return incoming ? m_inChannels : m_outChannels; }
    // Re-evaluates the filter.
    void setMasks(bool incoming, uint32_t messages, uint16_t channels);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

    // A note number in the application-wide note display style.
    static QString noteText(int note);

    static QString eventText(engine::midi_event_t event, bool decode);
    // Bit k of the message mask hides MessageKind k, bit n of the channel mask channel n + 1.
    static bool passesFilter(engine::midi_event_t event, uint32_t messageMask, uint16_t channelMask);
    // " mm:ss.zzz" of a timestamp in device ticks (1/3125 s).
    static QString timestampText(uint32_t ticks, bool leadingBlank = true);
    static QString typeText(const QVariant& type);

    // Channel, then the MIDI bytes padded to three: four fields, all empty for
    // anything but an event word.
    static QStringList csvEventFields(const QVariant& raw);
    static void writeCsvRow(QTextStream& out, const QStringList& fields);
    // The header line, then the rows the filters let through, in view order.
    void writeCsv(QTextStream& out) const;

protected:
    // Whether the filter lets a row of the source through.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const;

private:
    // A shown top-level row: its row in the source and its shown child rows'.
    struct Top {
        int sourceRow;
        std::vector<int> children;
    };
    // Where a source top-level row is shown; -1 when it is not.
    int proxyRowOf(int sourceRow) const;
    std::vector<int> shownChildren(const QModelIndex& sourceTop) const;
    // Shows the filter's answer for every row again, row by row.
    void refilter();
    void rebuild();
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);

    QString text(const QModelIndex& index, bool decoded) const;
    // The properties pane's name of a parameter; empty when it shows none such.
    QString paramText(uint32_t param) const;
    // The filter's test of a row's incoming and outgoing words (null: none).
    bool acceptsWords(const engine::midi_event_t* in, const engine::midi_event_t* out) const;
    void writeCsvFromEvents(QTextStream& out) const;

    EventModel* m_events = nullptr;
    ParamRowLookup m_paramRow;
    bool m_decode = true;
    uint32_t m_inMessages = 0;
    uint32_t m_outMessages = 0;
    uint16_t m_inChannels = 0;
    uint16_t m_outChannels = 0;
    std::vector<Top> m_tops;
    std::vector<QMetaObject::Connection> m_sourceConnections;
    // A removal announced before the source's rows go: (first, last) of the
    // shown rows, -1 when none of them is shown.
    int m_removingFirst = -1;
    int m_removingLast = -1;
};
