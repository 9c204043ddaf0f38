#pragma once
// The connected device's microtuning slots: the selected slot as Scala text,
// import of a Scala file into it (uploaded at once) and export of it.

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class VelmoraSync;
struct microtuning_t;

class MicrotuningsDialog : public QDialog {
    Q_OBJECT
public:
    MicrotuningsDialog(QWidget* parent, VelmoraSync* sync);
    ~MicrotuningsDialog() override;

    // Where the file dialogs' answers come from (tests answer without a dialog).
    // Each takes the caption and the filter and gives a path, empty when cancelled.
    using FileAsker = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
    void setFileAskers(FileAsker open, FileAsker save);

    static QString entryText(int slot, const microtuning_t* tuning);

public slots:
    void indexChanged(int index);
    void importScala();
    void exportScala();

private:
    void critical(const QString& text);
    void updateButtons();

    VelmoraSync* sync_;
    QComboBox* slot_ = nullptr;
    QPlainTextEdit* contents_ = nullptr;
    QPushButton* btnImport_ = nullptr;
    QPushButton* btnExport_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    FileAsker askOpen_;
    FileAsker askSave_;
};
