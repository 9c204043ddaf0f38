#include "support/core/EditorResources.h"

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
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(CAPTION_FONT));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    family = families.isEmpty() ? QString() : families.first();
    return family;
}

QString captionFontFamily() { return loadCaptionFont(); }

QString captionFontFile() { return QString::fromLatin1(CAPTION_FONT); }

QIcon arrowIcon() {
    static QIcon icon;
    if (icon.isNull()) {
        initEditorResources();
        icon.addFile(QStringLiteral(":/velmora_editor/Resources/arrow.svg"), QSize(), QIcon::Normal, QIcon::Off);
    }
    return icon;
}
