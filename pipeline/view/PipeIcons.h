#pragma once
// Pipe pictures with captions. A caption depends on the document (port names
// change), so each picture is composed at run time as an SVG document, kept in
// memory under an id, and served to Qt by a private icon-engine plugin for the
// suffix "pie": QIcon::addFile("<hex id>.pie") draws those bytes at any size.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QIconEnginePlugin>
#include <QImage>
#include <QPair>
#include <map>

#include "engine/Pipe.h"

class IPipeNameProvider;

class PipeIconCache : public QIconEnginePlugin {
    Q_OBJECT

public:
    PipeIconCache();
    ~PipeIconCache() override;

    static PipeIconCache& instance();
    // A null icon for type 0. Without a provider the one set here names the
    // pipe, and without that the factory names do.
    QIcon icon(const engine::pipe_t& pipe, bool shortLabel, IPipeNameProvider* provider);
    void setPipeNameProvider(IPipeNameProvider* provider) { nameProvider_ = provider; }
    IPipeNameProvider* pipeNameProvider() const { return nameProvider_; }

    QIconEngine* create(const QString& filename = QString()) override;
    // The composed SVG of an id; an empty entry is made for an unknown id.
    // A drawing is composed when it is first asked for, not when its icon is
    // made: most icons made at start-up are not shown by the first paint.
    QByteArray& svg(unsigned id);
    // The drawing of an id rendered into a transparent image of the given size
    // (keeping its aspect); null when the drawing is not valid SVG. With a disk
    // cache the rendering is kept there between runs, keyed by everything it
    // depends on, so a later start reads it instead of composing and drawing.
    QImage drawing(unsigned id, const QSize& size);
    // Where renderings are kept between runs; empty (the default) keeps none.
    void setDiskCacheDirectory(const QString& dir) { diskCacheDir_ = dir; }
    const QString& diskCacheDirectory() const { return diskCacheDir_; }
    // The id composed for (path, caption); 0 when none was.
    unsigned idFor(const QString& path, const QString& caption) const;
    // Cache statistics for tests.
    int iconCount() const { return icons_.size(); }
    unsigned lastId() const { return unsigned(nextId_); }
    // Drops every icon and drawing (the application is going away).
    void clear();

private:
    using Key = QPair<QByteArray, QByteArray>;
    struct KeyHash {
        uint operator()(const Key& k) const { return qHash(k.first) ^ qHash(k.second); }
    };

    // The drawing's file of a record, which follows from its 12 bytes alone.
    struct RecordKey {
        engine::pipe_t pipe;
        bool shortLabel;
        bool operator==(const RecordKey& o) const { return shortLabel == o.shortLabel && pipe == o.pipe; }
    };
    friend uint qHash(const RecordKey& k, uint seed) {
        return qHashBits(&k.pipe, sizeof k.pipe, seed) ^ uint(k.shortLabel);
    }
    // Every repaint asks for every pipe cell's icon: the file is looked up
    // instead of worked out again.
    const QString& pathOf(const engine::pipe_t& pipe, bool shortLabel);
    // Edits make new records; the memo is emptied when it grows past this.
    static constexpr int MAX_PATHS = 4096;

    IPipeNameProvider* nameProvider_ = nullptr;
    QHash<RecordKey, QString> paths_;
    int nextId_ = 0;
    std::map<unsigned, QByteArray> svgById_;
    // (path, caption) of every composed drawing, and of those not composed yet.
    std::map<unsigned, QPair<QString, QString>> sources_;
    std::map<unsigned, QPair<QString, QString>> pending_;
    QString diskCacheDir_;
    QHash<Key, QIcon> icons_;
    QHash<QPair<QString, QString>, QIcon> byText_;
    QHash<Key, unsigned> ids_;
    bool quitHooked_ = false;
};

class PipeIconEngine : public QIconEngine {
public:
    explicit PipeIconEngine(unsigned svgId = 0) : svgId_(svgId) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void addPixmap(const QPixmap&, QIcon::Mode, QIcon::State) override {}
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QString key() const override { return QStringLiteral("pie"); }
    QIconEngine* clone() const override { return new PipeIconEngine(svgId_); }
    bool read(QDataStream&) override { return false; }
    bool write(QDataStream&) const override { return false; }
    void virtual_hook(int id, void* data) override;

    unsigned svgId() const { return svgId_; }
    QString pixmapCacheKey(const QSize& size, QIcon::Mode mode, QIcon::State state) const;

private:
    // The key of the last sizes and modes asked for: every repaint of every
    // pipe cell asks again, and building the text is most of a cache hit's cost.
    const QString& cachedKey(const QSize& size, QIcon::Mode mode, QIcon::State state);

    struct KeyEntry {
        QSize size;
        int modeState = -1;
        QString key;
    };
    unsigned svgId_;
    KeyEntry keys_[4];
    unsigned nextKey_ = 0;
};

// The resource drawing at path with the caption printed near its bottom, as
// UTF-8 SVG text of 64 x 80 pixels.
QByteArray renderPipeIcon(const QString& path, const QString& caption);
QIcon pipeIcon(const engine::pipe_t& pipe, bool shortLabel, IPipeNameProvider* provider);
