#pragma once
// Device > Connect shows the selection dialog when its first look finds no
// device answering (a loaded machine can be that slow); the dialog then takes
// the single device itself once it answers. Tests that connect let it run so,
// within a deadline.

#include <QDialog>
#include <QTimer>

#include "app/VelmoraSelectDialog.h"
#include "tests/support/RecordingPrompt.h"

inline void letSelectionTakeTheDevice(RecordingPrompt& prompt) {
    prompt.answerDialogsWith([](QDialog& d) {
        if (!qobject_cast<VelmoraSelectDialog*>(&d)) {
            ADD_FAILURE() << "unscripted dialog " << d.metaObject()->className();
            return int(QDialog::Rejected);
        }
        QTimer::singleShot(5000, &d, &QDialog::reject);
        return d.exec();
    });
}
