#pragma once
// The program's embedded resources: the drawings under ":/velmora_editor/"
// and the caption font. Both live in this library, so whoever needs them
// makes sure they are registered first.

#include <QIcon>
#include <QString>

// Registers the embedded resource trees; safe to call again.
void initEditorResources();
// Loads the embedded caption font into the application's font database once
// and answers the family the database reports for it (empty when it failed).
// Needs a QGuiApplication.
QString loadCaptionFont();
// The family loadCaptionFont reported; loads the font on first use.
QString captionFontFamily();
// A copy of the arrow the grid draws after a pipeline's last pipe, loaded
// once from ":/velmora_editor/Resources/arrow.svg".
QIcon arrowIcon();
