/*
 * Declares the dialog together with the worker that holds its device search. The worker listens to
 * its own finder and stores what a search added and removed. The dialog starts the search, reads
 * those two lists from the worker and copies the full device set into devices_.
 */
#pragma once
// The "Connect" dialog: lists the devices found on the serial layer, searching
// again a second after each search ended. Unplugged devices stay listed,
// greyed out. With accept-single it accepts by itself once exactly one device
// was ever listed.

#include <QDialog>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <vector>

#include "device/VelmoraFinder.h"

class QLabel;
class QListWidget;
class QPushButton;

class RefreshWorker : public QObject, public VelmoraFinder::IListener {
    Q_OBJECT
public:
    explicit RefreshWorker(ICommAPI* api);
    ~RefreshWorker() override;

    VelmoraFinder& finder() { return finder_; }
    void clearLists() {
        added_.clear();
        removed_.clear();
    }
    const std::vector<VelmoraFinder::Velmora>& added() const { return added_; }
    const std::vector<VelmoraFinder::Velmora>& removed() const { return removed_; }

    void devicesChanged(const std::vector<VelmoraFinder::Velmora>& added,
                        const std::vector<VelmoraFinder::Velmora>& removed) override;

signals:
    void finished();

public slots:
    void doWork();

private:
    VelmoraFinder finder_;
    std::vector<VelmoraFinder::Velmora> added_;
    std::vector<VelmoraFinder::Velmora> removed_;
};

class VelmoraSelectDialog : public QDialog {
    Q_OBJECT
public:
    VelmoraSelectDialog(QWidget* parent, ICommAPI* api, const QString& preselected, bool acceptSingle);
    ~VelmoraSelectDialog() override;

    bool findDevice(VelmoraFinder::Velmora* out, const QString& description) const;
    QString descriptionAt(int row) const;
    QString selectedDescription() const { return selected_; }
    QListWidget* list() const { return list_; }
    QLabel* statusText() const { return status_; }
    QPushButton* okButton() const { return ok_; }
    QTimer& refreshTimer() { return timer_; }

public slots:
    void refresh();
    void refreshFinished();
    void selectionChanged();
    void ok();
    void cleanup();

private:
    ICommAPI* api_;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    RefreshWorker* worker_;
    QThread thread_;
    QTimer timer_;
    std::vector<VelmoraFinder::Velmora> devices_;
    // Row number in list_ by description. Entries stay when a device is unplugged, so the size
    // counts the different descriptions seen so far.
    QHash<QString, int> rows_;
    // Starts as the preselected description and changes on OK or automatic acceptance; a cancel
    // leaves it as it was.
    QString selected_;
    bool firstRefresh_ = true;
    // Set while ok() decides, to keep refreshFinished() from starting the timer again; cleared
    // when nothing was selected.
    bool stopped_ = false;
    bool acceptSingle_;
};
