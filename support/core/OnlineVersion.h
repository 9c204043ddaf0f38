#pragma once
// A version the maker's news offers for download: the main window keeps three
// (editor, firmware, bootloader); the update offers and the automatic firmware
// update pass them around by value.

#include <QMetaType>
#include <QString>

struct online_version_t {
    QString version;
    bool important = false;
    QString note;    // nothing fills it
    QString url;     // the download
    QString sha256;  // lower-case hexadecimal digest of the download
};
Q_DECLARE_METATYPE(online_version_t)
