/*
 * Searches for devices on the GUI thread and mirrors the results in a list whose rows are added
 * and greyed out but not taken away. In each round refresh() runs the search and emits the
 * worker's signal, refreshFinished() updates the rows and the timer starts the next round. The
 * description text ties the parts together: it is the key of rows_, the value of selected_ and
 * what findDevice() looks for. Once the dialog is accepted or rejected, cleanup() closes the ports
 * of the devices not chosen.
 */
#include "app/VelmoraSelectDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

RefreshWorker::RefreshWorker(ICommAPI* api) : finder_(api) { finder_.setListener(this); }

// added_ and removed_ are destroyed before finder_, so the finder must let go of this listener
// first.
RefreshWorker::~RefreshWorker() { finder_.setListener(nullptr); }

void RefreshWorker::devicesChanged(const std::vector<VelmoraFinder::Velmora>& added,
                                   const std::vector<VelmoraFinder::Velmora>& removed) {
    // Copied, because refreshFinished() reads both lists only after the search has returned.
    added_ = added;
    removed_ = removed;
}

void RefreshWorker::doWork() {
    clearLists();
    finder_.refresh(true);
    emit finished();
}

VelmoraSelectDialog::VelmoraSelectDialog(QWidget* parent, ICommAPI* api, const QString& preselected, bool acceptSingle)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      api_(api),
      worker_(new RefreshWorker(api)),
      thread_(this),
      timer_(this),
      selected_(preselected),
      acceptSingle_(acceptSingle) {
    setObjectName(QStringLiteral("VelmoraSelectionDialog"));
    resize(466, 277);
    setWindowTitle(QStringLiteral("Connect"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("velmoraList"));
    status_ = new QLabel(QStringLiteral("Looking for Velmora devices..."), this);
    status_->setObjectName(QStringLiteral("statusText"));
    layout->addWidget(status_);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Single shot, so the wait counts from the end of a search and slow searches cannot pile up:
    // if one takes 3 s, the next begins 4 s after it began.
    timer_.setSingleShot(true);
    connect(ok_, &QPushButton::clicked, this, &VelmoraSelectDialog::ok);
    connect(list_, &QListWidget::itemSelectionChanged, this, &VelmoraSelectDialog::selectionChanged);
    connect(list_, &QListWidget::itemDoubleClicked, this, &VelmoraSelectDialog::ok);
    connect(&timer_, &QTimer::timeout, this, &VelmoraSelectDialog::refresh);
    // The thread is never started: searches run on the GUI thread.
    worker_->moveToThread(&thread_);
    // The signal is emitted on the GUI thread, where both receivers live, so these are direct
    // calls in the order of connection: refreshFinished() has run before refresh() returns.
    connect(worker_, &RefreshWorker::finished, &thread_, &QThread::quit);
    connect(worker_, &RefreshWorker::finished, this, &VelmoraSelectDialog::refreshFinished);
    connect(&thread_, &QThread::started, worker_, &RefreshWorker::doWork);
    connect(this, &QDialog::accepted, this, &VelmoraSelectDialog::cleanup);
    connect(this, &QDialog::rejected, this, &VelmoraSelectDialog::cleanup);
    // This first search completes inside the constructor. With acceptSingle and one device found,
    // the dialog is already accepted when the caller gets it.
    refresh();
    // A new button is enabled, and an empty list sends no selection signal, so the state has to be
    // set once by hand.
    ok_->setEnabled(!list_->selectedItems().isEmpty());
}

VelmoraSelectDialog::~VelmoraSelectDialog() {
    timer_.stop();
    thread_.quit();
    thread_.wait();
    // The worker has no parent, since an object with one cannot be moved to another thread, so it
    // is deleted by hand.
    delete worker_;  // gives the serial layer its previous listener back
}

void VelmoraSelectDialog::refresh() {
    timer_.stop();
    // Without this, a search that reports no change would leave the last round's additions and
    // removals to be applied again.
    worker_->clearLists();
    worker_->finder().refresh(true);
    emit worker_->finished();
}

void VelmoraSelectDialog::refreshFinished() {
    thread_.wait();
    devices_ = worker_->finder().devices();
    auto appendRow = [this](const VelmoraFinder::Velmora& d) {
        const QString text = QString::fromLatin1(d.description.c_str());
        list_->addItem(text);
        // Rows are not removed, so the number stored here stays valid while the dialog lives.
        rows_.insert(text, list_->count() - 1);
        return list_->count() - 1;
    };
    // The first round lists the whole device set and is the one time the preselection is applied;
    // later rounds apply only the changes.
    if (firstRefresh_) {
        firstRefresh_ = false;
        for (const auto& d : devices_) {
            const int row = appendRow(d);
            if (QString::fromLatin1(d.description.c_str()) == selected_) list_->item(row)->setSelected(true);
        }
    } else {
        for (const auto& d : worker_->added()) {
            const QString text = QString::fromLatin1(d.description.c_str());
            auto it = rows_.find(text);
            // A device plugged in again gets its old row back: one listed in row 0, unplugged and
            // returned is enabled in row 0, not added a second time.
            if (it != rows_.end())
                list_->item(*it)->setFlags(list_->item(*it)->flags() | Qt::ItemIsEnabled);
            else
                appendRow(d);
        }
        for (const auto& d : worker_->removed()) {
            auto it = rows_.find(QString::fromLatin1(d.description.c_str()));
            if (it == rows_.end()) continue;
            QListWidgetItem* item = list_->item(*it);
            // Deselecting fires selectionChanged(), which disables OK when this was the chosen
            // row.
            item->setSelected(false);
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }
    // rows_ also counts unplugged devices: after one device goes and a different one comes the
    // size is 2, and the user has to choose. Returning here leaves the timer stopped.
    if (acceptSingle_ && rows_.size() == 1) {
        selected_ = rows_.begin().key();
        accept();
        return;
    }
    if (!rows_.isEmpty()) {
        status_->setText(QStringLiteral("Select the Velmora to connect to:"));
    } else {
        // Ports of the device's kind that did not answer: say so rather than look on in silence.
        size_t silent = 0;
        if (api_)
            for (const PortRef& p : api_->ports()) silent += api_->isPresent(p.id) ? 1 : 0;
        status_->setText(silent == 0 ? QStringLiteral("Looking for Velmora devices...")
                         : silent == 1
                             ? QStringLiteral("A Velmora port was found, but no device answered on it. Trying again...")
                             : QStringLiteral("%1 Velmora ports were found, but no device answered on them. "
                                              "Trying again...")
                                   .arg(silent));
    }
    if (!stopped_) timer_.start(1000);
}

void VelmoraSelectDialog::selectionChanged() { ok_->setEnabled(!list_->selectedItems().isEmpty()); }

void VelmoraSelectDialog::ok() {
    stopped_ = true;
    timer_.stop();
    thread_.quit();
    thread_.wait();
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    // A double click on a greyed-out row selects nothing: stay open.
    if (chosen.isEmpty()) {
        stopped_ = false;
        timer_.start(1000);
        return;
    }
    selected_ = descriptionAt(list_->row(chosen.first()));
    accept();
}

// After a cancel selected_ still holds the preselected description, so that device's ports are
// left open as well. A row whose device was absent from the last search has no record in devices_
// and is skipped.
void VelmoraSelectDialog::cleanup() {
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        if (it.key() == selected_) continue;
        VelmoraFinder::Velmora d;
        if (!findDevice(&d, it.key())) continue;
        if (d.inApi && d.inPort && d.inApi->isOpen(d.inPort)) d.inApi->close(d.inPort);
        if (d.outApi && d.outPort && d.outApi->isOpen(d.outPort)) d.outApi->close(d.outPort);
    }
}

// Writes *out only on a match; on false the caller's record is unchanged.
bool VelmoraSelectDialog::findDevice(VelmoraFinder::Velmora* out, const QString& description) const {
    for (const auto& d : devices_)
        if (QString::fromLatin1(d.description.c_str()) == description) {
            *out = d;
            return true;
        }
    return false;
}

// Searches rows_ backwards, from number to key; a row that is not listed gives an empty string.
QString VelmoraSelectDialog::descriptionAt(int row) const {
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        if (it.value() == row) return it.key();
    return QString();
}
