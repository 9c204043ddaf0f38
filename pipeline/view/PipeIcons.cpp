/*
 * Supplies the icons for pipes, composing a caption onto an SVG drawing and keeping results in
 * memory and, if a folder is set, on disk. For an SVG pipe the cache hands out a QIcon whose file
 * name is just a hexadecimal id ending in ".pie"; Qt picks the plugin registered for that suffix,
 * and the engine it creates reads the id back. Nothing is drawn until a pixmap is wanted: the
 * engine looks in QPixmapCache, then asks the cache for the drawing, which is read from disk or
 * composed and rasterised. The id links engine and cache, so clearing the cache cuts off icons
 * already given out.
 */
#include "pipeline/view/PipeIcons.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QTextOption>
#include <QtPlugin>

#include <cmath>

#include "pipeline/PipeDisplay.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeNameProvider.h"
#include "support/core/EditorResources.h"
#include "support/core/TextLayout.h"

using namespace engine;

namespace {

PipeIconCache* cacheInstance = nullptr;

QObject* pluginInstance() { return &PipeIconCache::instance(); }

// Builds by hand the metadata block a Qt 5 static plugin carries: a 12 character marker, then the
// JSON in Qt's binary form. The "pie" key is the file suffix that leads Qt to this plugin. The
// array is static because the caller gets a bare pointer into it.
const char* pluginMetaData() {
    static const QByteArray data = [] {
        QJsonObject meta;
        meta.insert(QStringLiteral("Keys"), QJsonArray{QStringLiteral("pie")});
        QJsonObject root;
        root.insert(QStringLiteral("IID"), QStringLiteral("org.qt-project.Qt.QIconEngineFactoryInterface"));
        root.insert(QStringLiteral("MetaData"), meta);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const QByteArray binary = QJsonDocument(root).toBinaryData();
        QT_WARNING_POP
        return QByteArray("QTMETADATA  ") + binary;
    }();
    return data.constData();
}

QString portLabelHook(IPipeNameProvider* provider, port_t port, bool input) { return portLabel(provider, port, input); }

// Installed before main: the document's icon and port-label sources.
struct Registrar {
    Registrar() { setPipeDisplayFunctions(&pipeIcon, &portLabelHook); }
} registrar;

// A rendering kept on disk: a tag, width, height and a hash of the pixels,
// then the premultiplied pixels exactly as drawn (no format conversion that
// could change a pixel). A file that does not add up is drawn again.
const quint32 DRAWING_TAG = 0x56504943;  // "VPIC"

// Each line's hash seeds the next, so swapped lines change the result. Just width * 4 bytes of
// each line are read, which keeps padding out.
quint32 pixelHash(const QImage& image) {
    quint32 h = 0;
    for (int y = 0; y < image.height(); ++y)
        h = quint32(qHashBits(image.constScanLine(y), size_t(image.width()) * 4, h));
    return h;
}

// A file's size and two 32-bit hashes of its bytes: enough to tell a changed
// drawing from the one a rendering was made with, and quick to take.
QByteArray fileDigest(const QString& path) {
    // A file that can't be opened gives an empty digest. Otherwise the result is text, the size
    // and two differently seeded hashes joined by colons.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    const QByteArray bytes = file.readAll();
    return QByteArray::number(bytes.size()) + ':' +
           QByteArray::number(qHashBits(bytes.constData(), size_t(bytes.size()), 1)) + ':' +
           QByteArray::number(qHashBits(bytes.constData(), size_t(bytes.size()), 0x9e3779b9u));
}

// Returns a null image on any mismatch, which drawing() takes as a miss and composes again.
QImage readDrawing(const QString& file, const QSize& size) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return QImage();
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    // The header is four 32-bit numbers, 16 bytes, so a 64 x 80 file must measure 16 + 20480 =
    // 20496. Cut or padded files are turned away before an image is allocated.
    if (in.size() != 16 + bytes) return QImage();
    QDataStream stream(&in);
    quint32 tag = 0, width = 0, height = 0, hash = 0;
    stream >> tag >> width >> height >> hash;
    if (tag != DRAWING_TAG || int(width) != size.width() || int(height) != size.height()) return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Lines go in as raw bytes in the machine's own order, matching writeDrawing; just the header
    // passes through QDataStream's conversion.
    for (int y = 0; y < size.height(); ++y)
        if (stream.readRawData(reinterpret_cast<char*>(image.scanLine(y)), size.width() * 4) != size.width() * 4)
            return QImage();
    return pixelHash(image) == hash ? image : QImage();
}

// Written beside its place and renamed there, so a reader never meets half a
// file; a rendering can always be made again, so it is not synced to disk.
void writeDrawing(const QString& file, const QImage& image) {
    // Failures here are silent: the caller already has its image and loses nothing but the stored
    // copy.
    if (!QDir().mkpath(QFileInfo(file).path())) return;
    // The process id in the name keeps two running programs from writing to the same partial file.
    const QString part = file + QStringLiteral(".part") + QString::number(QCoreApplication::applicationPid());
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QDataStream stream(&out);
    stream << DRAWING_TAG << quint32(image.width()) << quint32(image.height()) << pixelHash(image);
    for (int y = 0; y < image.height(); ++y)
        stream.writeRawData(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
    // Closing flushes buffered bytes, so a write error may show up only now; the check has to
    // follow it.
    out.close();
    // QFile::rename does not overwrite. If another process has put the file there first, the
    // rename fails and the partial file is removed.
    if (stream.status() != QDataStream::Ok || out.error() != QFileDevice::NoError || !QFile::rename(part, file))
        QFile::remove(part);
}

}  // namespace

PipeIconCache::PipeIconCache() { initEditorResources(); }

PipeIconCache::~PipeIconCache() {
    if (cacheInstance == this) cacheInstance = nullptr;
}

// Creates the cache on the first call. Registration passes two function pointers; when Qt loads
// the plugin, pluginInstance comes back here and offers the cache as the factory.
PipeIconCache& PipeIconCache::instance() {
    static PipeIconCache cache;
    // The plugin for ".pie" files is registered with the cache, before any of
    // its icons exists, rather than before main: the application's start-up
    // then never meets it (a sanitizer build saw Qt's screen leak through it).
    static const bool registered =
        (qRegisterStaticPluginFunction(QStaticPlugin{&pluginInstance, &pluginMetaData}), true);
    (void)registered;
    cacheInstance = &cache;
    return cache;
}

// The id counter is left alone, so a new icon doesn't take over an old id or its entries in
// QPixmapCache. An icon kept from before can still show a pixmap cached there; otherwise its id
// finds no source and it draws nothing.
void PipeIconCache::clear() {
    paths_.clear();
    icons_.clear();
    ids_.clear();
    byText_.clear();
    svgById_.clear();
    sources_.clear();
    pending_.clear();
}

// Finds or makes the icon for a pipe's drawing path and caption. The caption is asked for on every
// call and is part of the key, so a renamed pipe gets a new icon. Making one for an SVG records
// the texts under an id and renders nothing yet.
QIcon PipeIconCache::icon(const pipe_t& pipe, bool shortLabel, IPipeNameProvider* provider) {
    if (pipeTypeId(pipe) == PT_NULL) return QIcon();
    if (!quitHooked_ && QCoreApplication::instance()) {
        // No icon may outlive the application object: their engines paint with it.
        quitHooked_ = true;
        // Two signals are needed because aboutToQuit comes from a finishing event loop, while an
        // application object can also be destroyed without one. Resetting the flag lets a later
        // application object be hooked in turn.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            clear();
            quitHooked_ = false;
        });
        connect(QCoreApplication::instance(), &QObject::destroyed, this, [this] {
            clear();
            quitHooked_ = false;
        });
    }
    const QString path = pathOf(pipe, shortLabel);
    BasePipeNameProvider base;
    // The caller's provider wins, then the cache's own, then the plain base provider, so there is
    // a name source in each case.
    IPipeNameProvider* names = provider ? provider : nameProvider_ ? nameProvider_ : &base;
    const QString caption = names->pipeName(pipe, shortLabel);
    // Every repaint of every pipe cell asks: the texts themselves find a known
    // icon without being converted for the key first.
    const auto known = byText_.constFind(qMakePair(path, caption));
    if (known != byText_.constEnd()) return known.value();
    const Key key(path.toUtf8(), caption.toUtf8());
    auto it = icons_.constFind(key);
    if (it != icons_.constEnd()) {
        byText_.insert(qMakePair(path, caption), it.value());
        return it.value();
    }
    // 0 must stay free: idFor returns it for an unknown pair and the engine takes it as "no
    // drawing".
    const unsigned id = unsigned(++nextId_);
    QIcon icon;
    if (path.endsWith(QLatin1String(".svg"))) {
        // Kept twice on purpose: pending_ is used up when the SVG is composed, while sources_
        // stays to build the disk key for further sizes.
        pending_[id] = qMakePair(path, caption);
        sources_[id] = qMakePair(path, caption);
        // Id 26 becomes "1a.pie". No such file exists; the name just carries the id to
        // PipeIconEngine::addFile.
        icon.addFile(QString::number(id, 16) + QStringLiteral(".pie"), QSize(), QIcon::Normal, QIcon::Off);
    } else {
        icon.addFile(path);
    }
    icons_.insert(key, icon);
    ids_.insert(key, id);
    byText_.insert(qMakePair(path, caption), icon);
    return icon;
}

// Remembers the path per pipe record and label choice. The reference points into the table and
// holds until the table next changes, so callers should copy it, as icon() does.
const QString& PipeIconCache::pathOf(const pipe_t& pipe, bool shortLabel) {
    const RecordKey key{pipe, shortLabel};
    auto it = paths_.constFind(key);
    if (it != paths_.constEnd()) return it.value();
    // A full table is emptied whole; the paths can be worked out again.
    if (paths_.size() >= MAX_PATHS) paths_.clear();
    return paths_.insert(key, pipeIconPath(pipe, shortLabel)).value();
}

// Composes the SVG on the first request and serves the stored text afterwards. An unknown id gets
// an empty entry, which the renderer in drawing() then rejects as invalid.
QByteArray& PipeIconCache::svg(unsigned id) {
    auto it = pending_.find(id);
    if (it != pending_.end()) {
        svgById_[id] = renderPipeIcon(it->second.first, it->second.second);
        pending_.erase(it);
    }
    return svgById_[id];
}

// Returns the rendering that fits within size, from disk if a matching file exists, else composed
// now and stored. A null image means there is nothing valid to draw.
QImage PipeIconCache::drawing(unsigned id, const QSize& size) {
    // Every composed drawing is 64 x 80, so the size of its rendering is known
    // before it is composed; the file name is a digest of all it is made of.
    QString file;
    const auto source = sources_.find(id);
    QSize target(64, 80);
    // Fits 64 x 80 into the request with its proportions kept: 100 x 100 gives 80 x 100.
    target.scale(size, Qt::KeepAspectRatio);
    if (!diskCacheDir_.isEmpty() && source != sources_.end() && !target.isEmpty()) {
        // The caption font is a resource of the program, which the key names
        // already: its family will do, where hashing its bytes cost every start.
        static const QByteArray font = captionFontFamily().toUtf8();
        // The program itself: a new build may compose its drawings differently.
        static const QByteArray program = [] {
            const QFileInfo self(QCoreApplication::applicationFilePath());
            return QByteArray::number(self.size()) + ':' + QByteArray::number(self.lastModified().toMSecsSinceEpoch());
        }();
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(QByteArrayLiteral("pipe icon 1\0"));
        hash.addData(qVersion());
        hash.addData(program);
        hash.addData(font);
        hash.addData(fileDigest(source->second.first));
        // The zero bytes mark where path and caption end, so moving a character from one to the
        // other changes the digest.
        hash.addData(source->second.first.toUtf8() + '\0' + source->second.second.toUtf8() + '\0');
        hash.addData(QByteArray::number(target.width()) + 'x' + QByteArray::number(target.height()));
        file =
            diskCacheDir_ + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".drawing");
        // A hit skips composing altogether, and the id stays pending until some size is missing on
        // disk.
        const QImage kept = readDrawing(file, target);
        if (!kept.isNull()) return kept;
    }
    QSvgRenderer renderer(svg(id));
    if (!renderer.isValid()) return QImage();
    // The final size comes from the composed SVG itself. A null default size is left unscaled and
    // ends in the empty test below.
    target = renderer.defaultSize();
    if (!target.isNull()) target.scale(size, Qt::KeepAspectRatio);
    if (target.isEmpty()) return QImage();
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the drawing does not cover them all.
    image.fill(Qt::transparent);
    {
        // The painter must be finished before the image is written or returned, hence the inner
        // scope.
        QPainter painter(&image);
        renderer.render(&painter);
    }
    if (!file.isEmpty()) writeDrawing(file, image);
    return image;
}

unsigned PipeIconCache::idFor(const QString& path, const QString& caption) const {
    return ids_.value(Key(path.toUtf8(), caption.toUtf8()), 0u);
}

// The engine starts with id 0 and so counts as null until QIcon calls its addFile with the name.
QIconEngine* PipeIconCache::create(const QString&) { return new PipeIconEngine(0); }

// Records the base drawing and the caption into one SVG of 64 x 80 units and returns its text. The
// caption is cut to two lines before it is drawn.
QByteArray renderPipeIcon(const QString& path, const QString& caption) {
    initEditorResources();
    QByteArray data;
    QBuffer buffer(&data);
    if (buffer.open(QIODevice::WriteOnly)) {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(64, 80));
        generator.setViewBox(QRect(0, 0, 64, 80));
        generator.setTitle(QString());
        generator.setDescription(QString());
        // Sets the physical size written to the file: 64 units at 192 dpi are 64 * 25.4 / 192 =
        // 8.46667 mm. The replacement at the end looks for exactly these figures, so size and
        // resolution can't change without it.
        generator.setResolution(192);
        QPainter painter(&generator);
        QSvgRenderer drawing(path);
        drawing.render(&painter);

        const QString family = captionFontFamily();
        QFont font(family);
        font.setStyleName(family);
        font.setWeight(QFont::Light);
        font.setPixelSize(8);
        painter.setFont(font);
        painter.setBrush(Qt::SolidPattern);
        QPen pen(Qt::SolidLine);
        pen.setWidth(0);
        painter.setPen(pen);
        QTextOption option(Qt::AlignHCenter | Qt::AlignVCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QFontMetricsF metrics(font, &generator);
        const qreal line = std::ceil(metrics.height() + metrics.leading());
        const QString fitted = elideMultiline(caption, font, option, metrics, 54, 2 * line);
        const qreal h = metrics.height();
        QRectF rect(5, 68 - h, 54, 2 * h);
        // Centring on the origin makes the scaling below work around the caption's middle, which
        // lands at (32, 67). The 54 wide box grows to about 58, leaving 3 units on either side.
        rect.moveCenter(QPointF(0, 0));
        painter.translate(32, 67);
        painter.scale(1.075, 1.075);
        // The text was already fitted, so automatic wrapping is turned off and just the breaks it
        // contains split the lines.
        option.setWrapMode(QTextOption::ManualWrap);
        painter.drawText(rect, fitted, option);
        // The generator writes its document when painting ends, so data is incomplete before this.
        painter.end();
    }
    QString text = QString::fromUtf8(data);
    // Pixel units make the renderer's default size 64 x 80, which the size worked out ahead in
    // drawing() relies on. If the text does not match, it stays as it is.
    text.replace(QLatin1String("width=\"8.46667mm\" height=\"10.5833mm\""),
                 QLatin1String("width=\"64px\" height=\"80px\""));
    return text.toUtf8();
}

QIcon pipeIcon(const pipe_t& pipe, bool shortLabel, IPipeNameProvider* provider) {
    return PipeIconCache::instance().icon(pipe, shortLabel, provider);
}

// ---- Engine

void PipeIconEngine::addFile(const QString& fileName, const QSize&, QIcon::Mode, QIcon::State) {
    bool ok = false;
    const unsigned id = fileName.left(fileName.size() - 4).toUInt(&ok, 16);
    if (ok) svgId_ = id;
}

// Mode has four values, so mode + 4 * state is distinct for each pair: id 26 at 64 x 80, Disabled
// and Off, gives "pie_1a_64x80_5".
QString PipeIconEngine::pixmapCacheKey(const QSize& size, QIcon::Mode mode, QIcon::State state) const {
    return QLatin1String("pie_") + QString::number(svgId_, 16) + QLatin1Char('_') + QString::number(size.width()) +
           QLatin1Char('x') + QString::number(size.height()) + QLatin1Char('_') +
           QString::number(int(mode) + 4 * int(state));
}

// Saves building the string on every repaint. The few slots are reused in a ring, so the returned
// reference lasts until its slot is overwritten; pixmap() takes a copy.
const QString& PipeIconEngine::cachedKey(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    const int modeState = int(mode) + 4 * int(state);
    for (const KeyEntry& e : keys_)
        if (e.modeState == modeState && e.size == size) return e.key;
    KeyEntry& e = keys_[nextKey_++ % (sizeof keys_ / sizeof keys_[0])];
    e.size = size;
    e.modeState = modeState;
    e.key = pixmapCacheKey(size, mode, state);
    return e.key;
}

// Goes from QPixmapCache to the drawing to the style's treatment for the mode, and stores the
// treated result under a key that includes the mode.
QPixmap PipeIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    const QString key = cachedKey(size, mode, state);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) return pm;
    const QImage image = PipeIconCache::instance().drawing(svgId_, size);
    // A failed drawing is not cached, so the next request tries again.
    if (image.isNull()) return QPixmap();
    pm = QPixmap::fromImage(image);
    // Styles and palettes need a QApplication; under a plain core or GUI application the pixmap is
    // returned untreated. The style's step is what gives Disabled, used for bypassed pipes, its
    // look.
    if (QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        (void)app;
        QStyleOption option;
        option.palette = QApplication::palette();
        const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        if (!generated.isNull()) pm = generated;
    }
    if (!pm.isNull()) QPixmapCache::insert(key, pm);
    return pm;
}

// Asks for device pixels: a 32 x 40 rectangle at ratio 2 fetches a 64 x 80 pixmap. It is then
// stretched over the rectangle, so one with other proportions than the drawing distorts it.
void PipeIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(rect.size() * ratio, mode, state);
    painter->drawPixmap(rect, pm);
}

// Reports the size after fitting, which means the pixmap is rendered, and cached, if it was not
// before.
QSize PipeIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    const QPixmap pm = pixmap(size, mode, state);
    return pm.isNull() ? QSize() : pm.size();
}

// Answers QIcon::isNull through data: an engine that got no id reports itself null.
void PipeIconEngine::virtual_hook(int id, void* data) {
    if (id == QIconEngine::IsNullHook) *reinterpret_cast<bool*>(data) = svgId_ == 0;
    QIconEngine::virtual_hook(id, data);
}
