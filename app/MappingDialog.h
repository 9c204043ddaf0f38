#pragma once
// Adds or edits one MIDI mapping by hand: message kind, input port, number,
// channel, mode, output range and whether the message is consumed.

#include <QDialog>

#include "engine/MidiMappings.h"

class IPipeNameProvider;
class NoteSpinBox;
class QCheckBox;
class QComboBox;
class QSpinBox;

class MappingDialog : public QDialog {
    Q_OBJECT
public:
    MappingDialog(QWidget* parent, const engine::MidiMappings::param_info_t& info, IPipeNameProvider* names);

    // Ends the dialog; when accepted, the record holds the edited fields.
    void done(int result) override;
    const engine::MidiMappings::param_info_t& record() const { return info_; }
    // The record built from the fields over the one the dialog was given.
    engine::MidiMappings::param_info_t editedRecord() const;

    QComboBox* type() const { return type_; }
    QComboBox* port() const { return port_; }
    NoteSpinBox* id() const { return id_; }
    QSpinBox* channel() const { return channel_; }
    QComboBox* mode() const { return mode_; }
    QSpinBox* low() const { return low_; }
    QSpinBox* high() const { return high_; }
    QCheckBox* skip() const { return skip_; }

public slots:
    void onTypeChanged(int i);

private:
    engine::MidiMappings::param_info_t info_;
    IPipeNameProvider* names_;
    QComboBox* type_;
    QComboBox* port_;
    NoteSpinBox* id_;
    QSpinBox* channel_;
    QComboBox* mode_;
    QSpinBox* low_;
    QSpinBox* high_;
    QCheckBox* skip_;
};
