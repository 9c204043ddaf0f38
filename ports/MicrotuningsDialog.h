#pragma once
// The connected device's microtuning slots: the selected slot as Scala text,
// import of a Scala file into it (uploaded at once) and export of it.

#include <QDialog>
#include <QString>

class IPrompt;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class VelmoraSync;
struct microtuning_t;

class MicrotuningsDialog : public QDialog {
    Q_OBJECT
public:
    // prompt: asks for the Scala files and shows the errors.
    MicrotuningsDialog(QWidget* parent, VelmoraSync* sync, IPrompt& prompt);
    ~MicrotuningsDialog() override;

    static QString entryText(int slot, const microtuning_t* tuning);

public slots:
    void indexChanged(int index);
    void importScala();
    void exportScala();

private:
    void critical(const QString& text);
    void updateButtons();

    VelmoraSync* sync_;
    IPrompt& prompt_;
    QComboBox* slot_ = nullptr;
    QPlainTextEdit* contents_ = nullptr;
    QPushButton* btnImport_ = nullptr;
    QPushButton* btnExport_ = nullptr;
    QPushButton* btnClose_ = nullptr;
};
