#pragma once
// Whether the edited document mirrors the device's live preset. Attached, the
// document's edits reach the device through the synchroniser's listeners and
// the changes made on the device come into the document. Detached, the device
// runs a preset the user did not follow and neither reaches the other. Every
// route that replaces the document, or what the device runs, asks this object.

#include <QObject>

#include "app/DocumentController.h"
#include "device/VelmoraSync.h"

class DocumentState;

class DeviceMirror : public QObject {
    Q_OBJECT
public:
    // Follows the link's status and the document's release by itself.
    DeviceMirror(DocumentState& state, VelmoraSync& sync, QObject* parent = nullptr);

    // The device runs a preset the window did not follow.
    bool isDetached() const { return detached_; }
    // The document mirrors the device from now on.
    void attach();
    // The device switched to a preset the user did not follow: the kept
    // document's edits must not be written into it.
    void detach();
    // What a route that puts the document on the device asks first. A detached
    // document is not what the device runs: replacing that is leaving the
    // device's preset, as loading another one does.
    SaveReason reasonToReplace() const { return detached_ ? SR_LEAVE_PRESET : SR_NEW_OR_OPEN; }
    // The status shown for the link's: a detached document is not in sync.
    VelmoraSync::Status shownStatus(VelmoraSync::Status status) const;

private:
    void onSyncStatusChanged(VelmoraSync::Status status);

    DocumentState& state_;
    VelmoraSync& sync_;
    bool detached_ = false;
};
