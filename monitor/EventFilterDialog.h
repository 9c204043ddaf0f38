#pragma once
// The "Filter" dialog of the monitor: which channels and message kinds to hide
// for one direction.

#include <QDialog>

#include <cstdint>

class QCheckBox;

class EventFilterDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int CHANNELS = 16;
    static constexpr int MESSAGES = 18;

    EventFilterDialog(QWidget* parent, uint32_t messageMask, uint16_t channelMask);

    // The checked boxes as masks.
    uint32_t messageMask() const;
    uint16_t channelMask() const;

    QCheckBox* channelBox(int channel) const { return m_channels[channel]; }
    QCheckBox* messageBox(int kind) const { return m_messages[kind]; }

private:
    QCheckBox* m_channels[CHANNELS] = {};
    QCheckBox* m_messages[MESSAGES] = {};
};
