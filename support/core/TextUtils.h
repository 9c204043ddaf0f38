#pragma once
// Text measures shared by the editor's windows.

#include <QString>

// Bytes of the text in UTF-8: what the device and the files store.
inline int utf8Length(const QString& text) { return text.toUtf8().size(); }
