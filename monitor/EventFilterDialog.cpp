/*
 * Builds a modal dialog with one box per MIDI channel and per message kind, ticks them from two
 * masks and turns the boxes back into masks on request. A set bit means "filter out". Message
 * boxes are laid out in table order but stored under their kind, which is also their bit number.
 * OK and Cancel only end the dialog and neither resets a box, so a caller has to look at the
 * dialog's result before it takes the masks.
 */
#include "monitor/EventFilterDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/MidiEvent.h"

namespace {

// `kind` is an index into m_messages as well as a bit number, so the table must name each value
// from 0 to MESSAGES - 1 once; a gap would leave a null pointer for messageMask() to follow. The &
// in `text` marks the shortcut key.
struct MessageBox {
    const char* text;
    int kind;
};

// Column by column, four rows each.
const MessageBox MESSAGE_BOXES[] = {
    {"&Note On", engine::MK_NOTE_ON},
    {"Note &Off", engine::MK_NOTE_OFF},
    {"C&hannel Pressure", engine::MK_CHANNEL_PRESSURE},
    {"&Control Change", engine::MK_CONTROL_CHANGE},
    {"Pitch &Bend", engine::MK_PITCH_BEND},
    {"&Program Change", engine::MK_PROGRAM_CHANGE},
    {"Poly &Aftertouch", engine::MK_POLY_AFTERTOUCH},
    {"SysE&x", engine::MK_SYSEX},
    {"MIDI Ti&mecode", engine::MK_TIME_CODE},
    {"Son&g Position Pointer", engine::MK_SONG_POSITION},
    {"Song Se&lect", engine::MK_SONG_SELECT},
    {"Tune Re&quest", engine::MK_TUNE_REQUEST},
    {"Cloc&k", engine::MK_CLOCK},
    {"&Start", engine::MK_START},
    {"Cont&inue", engine::MK_CONTINUE},
    {"S&top", engine::MK_STOP},
    {"Acti&ve Sensing", engine::MK_ACTIVE_SENSING},
    {"&Reset", engine::MK_RESET},
};

// Takes a channel counted from 0. Channels 0 to 8 get their digit as shortcut and channel 9
// becomes "Ch 1&0"; the rest get none, as the ten digits are used up.
QString channelText(int channel) {
    const int number = channel + 1;
    if (number < 10) return QStringLiteral("Ch &%1").arg(number);
    if (number == 10) return QStringLiteral("Ch 1&0");
    return QStringLiteral("Ch %1").arg(number);
}

// The array comes by reference and the click handlers keep referring to it, so it must live as
// long as `parent`, as the dialog's member arrays do. A local array would be gone by the first
// click.
template <int N>
QHBoxLayout* selectButtons(QWidget* parent, QCheckBox* const (&boxes)[N], const QString& group) {
    auto* row = new QHBoxLayout;
    auto* all = new QPushButton(EventFilterDialog::tr("Select All"), parent);
    auto* none = new QPushButton(EventFilterDialog::tr("Select None"), parent);
    all->setObjectName(QStringLiteral("selectAll") + group);
    none->setObjectName(QStringLiteral("selectNone") + group);
    // Push buttons in a QDialog are auto-default, so with the focus here Enter would press this
    // button instead of OK.
    all->setAutoDefault(false);
    none->setAutoDefault(false);
    QObject::connect(all, &QPushButton::clicked, parent, [&boxes] {
        for (QCheckBox* box : boxes) box->setChecked(true);
    });
    QObject::connect(none, &QPushButton::clicked, parent, [&boxes] {
        for (QCheckBox* box : boxes) box->setChecked(false);
    });
    row->addWidget(all);
    row->addWidget(none);
    row->addStretch(1);
    return row;
}

}  // namespace

EventFilterDialog::EventFilterDialog(QWidget* parent, uint32_t messageMask, uint16_t channelMask)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FilterSelection"));
    setWindowTitle(tr("Filter"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select channels to filter out:"), this));
    auto* channels = new QGridLayout;
    for (int c = 0; c < CHANNELS; ++c) {
        m_channels[c] = new QCheckBox(channelText(c), this);
        m_channels[c]->setObjectName(QStringLiteral("ch%1").arg(c + 1));
        // The shift binds tighter than the &, so this reads bit c: a mask of 0x0201 ticks "Ch 1"
        // and "Ch 10".
        m_channels[c]->setChecked(channelMask >> c & 1);
        channels->addWidget(m_channels[c], c / 8, c % 8);
    }
    layout->addLayout(channels);
    layout->addLayout(selectButtons(this, m_channels, QStringLiteral("Channels")));

    layout->addWidget(new QLabel(tr("Select messages to filter out:"), this));
    auto* messages = new QGridLayout;
    for (int i = 0; i < MESSAGES; ++i) {
        const MessageBox& entry = MESSAGE_BOXES[i];
        auto* box = new QCheckBox(tr(entry.text), this);
        box->setObjectName(QStringLiteral("msg%1").arg(entry.kind));
        box->setChecked(messageMask >> entry.kind & 1);
        m_messages[entry.kind] = box;
        // Fills downwards: entry 5 lands in row 1, column 1.
        messages->addWidget(box, i % 4, i / 4);
    }
    layout->addLayout(messages);
    layout->addLayout(selectButtons(this, m_messages, QStringLiteral("Messages")));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // 658 x 317, or more where the fonts need it: a fixed smaller size cuts the longest names.
    setFixedSize(QSize(658, 317).expandedTo(layout->totalMinimumSize()));
}

// Built from the boxes alone, so bits from 18 up in the mask given to the constructor do not come
// back.
uint32_t EventFilterDialog::messageMask() const {
    uint32_t mask = 0;
    for (int k = 0; k < MESSAGES; ++k)
        if (m_messages[k]->isChecked()) mask |= uint32_t(1) << k;
    return mask;
}

// Bit c stands for channel c counted from 0, so box "Ch 16" gives 0x8000, the highest bit the type
// holds.
uint16_t EventFilterDialog::channelMask() const {
    uint16_t mask = 0;
    for (int c = 0; c < CHANNELS; ++c)
        if (m_channels[c]->isChecked()) mask |= uint16_t(1u << c);
    return mask;
}
