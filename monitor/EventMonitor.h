#pragma once
// The widget of the "MIDI Monitor" dock: the event rows through the filter
// proxy, the tempo of the clock passing through the device, Clear, and a
// settings menu with the raw display switch, the filters and the CSV export.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "monitor/EventMonitorProxyModel.h"

class EventModel;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSettings;
class IPrompt;
class QTimer;
class QTreeView;
class QVBoxLayout;

class EventMonitor : public QWidget {
    Q_OBJECT
public:
    // prompt: asks for the export file and runs the filter dialog.
    explicit EventMonitor(IPrompt& prompt, QWidget* parent = nullptr);

    // Attaches the event rows and, for the names of changed parameters, the
    // lookup of the properties pane's rows. Neither is owned.
    void setModel(EventModel* events, EventMonitorProxyModel::ParamRowLookup paramRows = {});

    void loadSettings(QSettings* settings);
    void saveSettings(QSettings* settings);

    EventMonitorProxyModel* proxy() { return &m_proxy; }
    QTreeView* view() const { return m_view; }
    QString bpmText() const;
    QString droppedText() const;

    // The wall clock the tempo reads (milliseconds since 1970); tests set one.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }
    // The editor's pixel scale; until the application sets it, the screen's DPI / 96.
    static void setScaleFactorProvider(std::function<double()> provider);
    // The settings menu as showSettingsMenu opens it (the caller owns it).
    QMenu* createSettingsMenu();
    void updateBpm();

signals:
    void visibilityChanged(bool visible);
    void focusGained();

public slots:
    void onDpiChanged(double dpi);
    void refreshData();
    void showSettingsMenu();
    void exportCsv();
    void promptFilters(bool incoming);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void collectClockTicks(const QModelIndex& parent, int first, int last);
    bool collectClockTicks(const QModelIndex& parent, int first, int last, int column);
    void onDroppedCountChanged(quint64 count);

    QVBoxLayout* m_verticalLayout = nullptr;
    QHBoxLayout* m_horizontalLayout = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_bpm = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_settings = nullptr;
    QLabel* m_dropped = nullptr;
    QTreeView* m_view = nullptr;

    IPrompt& m_prompt;
    EventModel* m_events = nullptr;
    EventMonitorProxyModel m_proxy;
    std::vector<uint32_t> m_clockTicks;
    qint64 m_lastTickMs = 0;
    QTimer* m_timer = nullptr;
    bool m_follow = true;
    std::function<qint64()> m_nowMs;
};
