#include "support/core/EditorResources.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace {
const char* const CAPTION_FONT = ":/velmora_editor/Resources/Lato-Light.ttf";
}  // namespace

// Outside any namespace: the macro declares the resource functions globally.
static void registerResources() {
    Q_INIT_RESOURCE(velmora_editor);
    Q_INIT_RESOURCE(velmora_fonts);
}

void initEditorResources() {
    static const bool done = (registerResources(), true);
    (void)done;
}

QString loadCaptionFont() {
    static QString family;
    static bool loaded = false;
    if (loaded) return family;
    initEditorResources();
    // The font database needs a GUI application; a console one gets no family.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QString();
    loaded = true;
    // Given as bytes, the font is read once: given as a resource path, the
    // first caption drawn would read its 600 kB again.
    QFile file(QString::fromLatin1(CAPTION_FONT));
    const int id = file.open(QIODevice::ReadOnly) ? QFontDatabase::addApplicationFontFromData(file.readAll()) : -1;
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    family = families.isEmpty() ? QString() : families.first();
    return family;
}

QString captionFontFamily() { return loadCaptionFont(); }

QIcon arrowIcon() {
    static QIcon icon;
    if (icon.isNull()) {
        initEditorResources();
        icon.addFile(QStringLiteral(":/velmora_editor/Resources/arrow.svg"), QSize(), QIcon::Normal, QIcon::Off);
    }
    return icon;
}
