// Pipe icons: the composed drawings, the cache that shares them and the
// engine that draws them through the pixmap cache.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextOption>

#include "engine/DefaultPipes.h"
#include "pipeline/view/PipeIcons.h"
#include "pipeline_view/ViewTestSupport.h"
#include "properties/PipeCatalogue.h"
#include "properties/PipeNameProvider.h"
#include "support/core/TextLayout.h"

using engine::pipe_t;

namespace {

// Names ports from a table the test changes, as a document's names change.
class RenamingProvider : public BasePipeNameProvider {
public:
    // The first index is the direction and the second the port, so names[0][9] renames input port
    // 9 and names[1][2] output port 2. An entry left empty means not renamed.
    QString names[2][16];
    QString portName(int* source, int direction, engine::port_t port, int style) const override {
        // The range checks come before the lookup because both values index the array. Clearing an
        // entry makes the test fall through to the built-in name again, which the rename test
        // relies on to get its first caption back.
        if (direction >= 0 && direction < 2 && port < 16 && !names[direction][port].isEmpty()) {
            // The caller may pass null when it does not want to know where the name came from.
            if (source) *source = 2;
            return names[direction][port];
        }
        return BasePipeNameProvider::portName(source, direction, port, style);
    }
};

// Gives back the caption as drawn, with one line of text per line of the result, so a test can
// count line breaks and look at the last character. A drawing with no text element gives an empty
// string.
QString captionText(const QByteArray& svg) {
    // The generator writes the caption as one text element per line.
    QStringList lines;
    // The captured part may hold no angle bracket, so a match is confined to the text just before
    // a closing tag and cannot run across other elements.
    const QRegularExpression re(QStringLiteral(">([^<>]+)</text>"));
    auto it = re.globalMatch(QString::fromUtf8(svg));
    while (it.hasNext()) lines << it.next().captured(1).trimmed();
    return lines.join(QLatin1Char('\n'));
}

class PipeIcons : public ::testing::Test {
protected:
    // Fonts and pixmaps need a running application, and captions are measured with the embedded
    // font, so both are put in place before the test body runs.
    void SetUp() override { viewtest::ensureApp(); }
};

}  // namespace

TEST_F(PipeIcons, CaptionFontIsTheEmbeddedLatoLight) {
    const QString family = captionFontFamily();
    EXPECT_EQ(family, QStringLiteral("Lato"));
    // Qt silently substitutes another font for a family it does not know. Finding the name in the
    // database shows that the font is really registered, which the name alone would not.
    EXPECT_TRUE(QFontDatabase().families().contains(family));
}

TEST_F(PipeIcons, ComposedSvgStatesPixelSizeAndCarriesTheCaption) {
    const QByteArray svg =
        renderPipeIcon(QStringLiteral(":/velmora_editor/Resources/transpose.svg"), QStringLiteral("TRANSPOSE"));
    const QString text = QString::fromUtf8(svg);
    // The size is stated in pixels and matches the view box below, so one drawing unit is one
    // pixel at the natural size.
    EXPECT_TRUE(text.contains(QLatin1String("width=\"64px\" height=\"80px\""))) << text.left(400).toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("mm\"")));
    EXPECT_TRUE(text.contains(QLatin1String("viewBox=\"0 0 64 80\"")));
    EXPECT_EQ(captionText(svg), QStringLiteral("TRANSPOSE"));
}

TEST_F(PipeIcons, SameTypeAndCaptionShareOneIconAndARenameMakesANewOne) {
    RenamingProvider names;
    PipeIconCache& cache = PipeIconCache::instance();
    // Two separate pipes of the same kind: a hit must come from equal type and caption, not from
    // the same object being passed twice.
    const pipe_t a = engine::makeInputPipe(9);
    const pipe_t b = engine::makeInputPipe(9);
    const QIcon first = pipeIcon(a, false, &names);
    // Taken between the two calls, so an id handed out by the second one would show up as a
    // difference.
    const unsigned idAfterFirst = cache.lastId();
    const QIcon second = pipeIcon(b, false, &names);
    EXPECT_EQ(cache.lastId(), idAfterFirst) << "a hit hands out no new id";
    // Copies of a QIcon share their data and report the same cacheKey, while an icon built anew
    // gets a key of its own even when it looks the same.
    EXPECT_EQ(first.cacheKey(), second.cacheKey()) << "both are copies of one stored icon";

    names.names[0][9] = QStringLiteral("SYNTH BUS");
    const QIcon renamed = pipeIcon(a, false, &names);
    const QString path = pipeIconPath(a, false);
    // Without a new name, input port 9 is captioned "FROM B": the virtual ports start at 8, so 9
    // is the second of them. Path and caption together select the drawing.
    const unsigned oldId = cache.idFor(path, QStringLiteral("FROM B"));
    const unsigned newId = cache.idFor(path, QStringLiteral("SYNTH BUS"));
    EXPECT_NE(renamed.cacheKey(), first.cacheKey());
    // The test treats 0 as no id, so it stops here rather than go on to read a drawing that was
    // never composed.
    ASSERT_NE(newId, 0u);
    EXPECT_NE(newId, oldId);
    EXPECT_EQ(captionText(cache.svg(newId)), QStringLiteral("SYNTH BUS"));
    // The old drawing stays cached under its own id.
    EXPECT_EQ(captionText(cache.svg(oldId)), QStringLiteral("FROM B"));
    // With the entry empty the caption is "FROM B" again, and the icon stored at the start must
    // come back instead of a third one.
    names.names[0][9].clear();
    EXPECT_EQ(pipeIcon(a, false, &names).cacheKey(), first.cacheKey());
}

TEST_F(PipeIcons, PaletteCaptionsAndNoPipe) {
    PipeIconCache& cache = PipeIconCache::instance();
    const pipe_t usb = engine::makeInputPipe(5);
    // Called for its effect on the cache; the returned icon is not needed. There is no provider
    // here, and with the flag set the caption names only the kind of port, "FROM USB", though port
    // 5 is one particular USB port.
    pipeIcon(usb, true, nullptr);
    const unsigned id = cache.idFor(pipeIconPath(usb, true), QStringLiteral("FROM USB"));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(captionText(cache.svg(id)), QStringLiteral("FROM USB"));
    const QString svg = QString::fromUtf8(cache.svg(id));
    EXPECT_TRUE(svg.contains(QLatin1String("<path")) || svg.contains(QLatin1String("<image")))
        << "the USB drawing is rendered in";
    // A value-initialised pipe has nothing to draw, and callers get a null icon rather than an
    // empty picture.
    EXPECT_TRUE(pipeIcon(pipe_t{}, false, nullptr).isNull());
}

TEST_F(PipeIcons, LongCaptionEndsInAnEllipsisOnTwoLines) {
    RenamingProvider names;
    const QString name = QStringLiteral("A VERY LONG OUTPUT PORT NAME THAT NEVER FITS IN TWO LINES");
    names.names[1][2] = name;
    PipeIconCache& cache = PipeIconCache::instance();
    const pipe_t out = engine::makeOutputPipe(2);
    pipeIcon(out, false, &names);
    // The id is looked up with the full name although the drawing holds the shortened one. The
    // cache is keyed by the caption before it is cut, so two long names that shorten to the same
    // text would still have separate entries.
    const QString caption = captionText(cache.svg(cache.idFor(pipeIconPath(out, false), name)));
    EXPECT_EQ(caption.count(QLatin1Char('\n')), 1) << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(QChar(0x2026))) << caption.toStdString();
}

TEST_F(PipeIcons, ElideMultilineKeepsWhatFitsAndMarksWhatWasCut) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    const QFontMetricsF fm(font);
    // The height limit is passed as a multiple of this step, so the cases can be written as a
    // number of lines whatever the font measures.
    const qreal line = fm.height() + fm.leading();
    QTextOption option;
    // Breaks between words where it can and inside a word only when the word alone is wider than
    // the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    struct Case {
        const char* text;
        qreal lines;
        const char* expected;
    } cases[] = {
        {"one\ntwo\nthree", 2, "one\ntwo\xE2\x80\xA6"},
        {"  one \n two ", 2, "one\ntwo"},
        {"fits", 3, "fits"},
        {"anything", 0, ""},
    };
    // In the first case two of three lines fit, so "three" is dropped and "two" gets the ellipsis.
    // The second loses the blanks round its lines but no text, hence no mark. Room for no line at
    // all gives an empty string, without an ellipsis.
    for (const Case& c : cases) {
        // A width of 400 is ample for these short texts in a 10 pixel font, so only the height
        // decides what is cut.
        EXPECT_EQ(elideMultiline(QString::fromUtf8(c.text), font, option, fm, 400, c.lines * line),
                  QString::fromUtf8(c.expected))
            << c.text;
    }
    // A paragraph wider than the line wraps; what does not fit is cut.
    const QString wrapped = elideMultiline(QStringLiteral("word word word word word word word word"), font, option, fm,
                                           fm.horizontalAdvance(QStringLiteral("word word")) + 2, 2 * line);
    // The width holds two words with 2 pixels to spare, so eight words need four lines. Only two
    // fit, which leaves one line break and an ellipsis at the end.
    EXPECT_EQ(wrapped.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(wrapped.endsWith(QChar(0x2026)));
}

TEST_F(PipeIcons, PixmapsComeFromThePixmapCacheUnderTheirKey) {
    // A caption of its own, so this icon is composed here and gets a fresh id.
    struct Unique : IPipeNameProvider {
        // The port name is left empty because the caption comes from pipeName, which returns the
        // same text for whatever pipe it is given.
        QString portName(int*, int, engine::port_t, int) const override { return QString(); }
        QString pipeName(const pipe_t&, bool) const override { return QStringLiteral("PIXMAP KEYS"); }
    } unique;
    const pipe_t transpose = engine::makeTransposePipe(3);
    const QIcon icon = pipeIcon(transpose, true, &unique);
    PipeIconCache& cache = PipeIconCache::instance();
    const unsigned id = cache.idFor(pipeIconPath(transpose, true), QStringLiteral("PIXMAP KEYS"));
    // A second engine on the same id builds the same keys as the one inside the icon, since a key
    // depends on id, size, mode and state and not on the engine object.
    PipeIconEngine engine(id);
    // The final digit fits state times 4 plus mode in Qt's numbering: Off is 1 and Disabled is 1,
    // giving 5; On is 0 and Selected is 3, giving 3. The id is written in hexadecimal.
    EXPECT_EQ(engine.pixmapCacheKey(QSize(64, 80), QIcon::Disabled, QIcon::Off),
              QStringLiteral("pie_%1_64x80_5").arg(id, 0, 16));
    EXPECT_EQ(engine.pixmapCacheKey(QSize(32, 40), QIcon::Selected, QIcon::On),
              QStringLiteral("pie_%1_32x40_3").arg(id, 0, 16));
    // Emptied first, so that the lookup below can succeed only if the pixmap call in between
    // stored its result.
    QPixmapCache::clear();
    const QPixmap normal = icon.pixmap(QSize(64, 80), QIcon::Normal, QIcon::Off);
    ASSERT_FALSE(normal.isNull());
    EXPECT_EQ(normal.size(), QSize(64, 80));
    QPixmap cached;
    EXPECT_TRUE(QPixmapCache::find(engine.pixmapCacheKey(QSize(64, 80), QIcon::Normal, QIcon::Off), &cached));
    // The disabled rendering is the style's, so it differs from the normal one.
    const QImage disabled = icon.pixmap(QSize(64, 80), QIcon::Disabled, QIcon::Off).toImage();
    EXPECT_NE(disabled, normal.toImage());
    // Qt reaches the drawing through the plugin, by the id's file name alone.
    QIcon viaPlugin;
    // Qt chooses the icon engine by the file suffix. No such file exists on disk: the name is just
    // the id in hexadecimal, which the engine turns back into a cached drawing.
    viaPlugin.addFile(QString::number(id, 16) + QStringLiteral(".pie"));
    ASSERT_FALSE(viaPlugin.isNull());
    EXPECT_EQ(viaPlugin.pixmap(QSize(64, 80)).toImage(), normal.toImage());
    // Aspect ratio is kept inside a square request.
    EXPECT_EQ(icon.pixmap(QSize(80, 80)).size(), QSize(64, 80));
}

TEST_F(PipeIcons, BytesThatAreNotSvgGiveANullPixmap) {
    PipeIconCache& cache = PipeIconCache::instance();
    const unsigned id = 0x7fff0001;
    // The cache hands out a reference that can be assigned to, which lets the test plant bytes
    // under an id without composing a drawing.
    cache.svg(id) = QByteArray("this is not an svg document");
    PipeIconEngine engine(id);
    EXPECT_TRUE(engine.pixmap(QSize(64, 80), QIcon::Normal, QIcon::Off).isNull());
    EXPECT_FALSE(engine.actualSize(QSize(64, 80), QIcon::Normal, QIcon::Off).isValid());
    // An engine with no drawing is a null icon; the plugin's engine reads its id from the file name.
    QIcon none;
    // "zz" is not a hexadecimal number, so the engine finds no id in it.
    none.addFile(QStringLiteral("zz.pie"));
    EXPECT_TRUE(none.isNull());
    PipeIconEngine named;
    named.addFile(QStringLiteral("1a.pie"), QSize(), QIcon::Normal, QIcon::Off);
    // The name is read in base 16; "1a" would not parse as a decimal number.
    EXPECT_EQ(named.svgId(), 0x1au);
    EXPECT_EQ(named.key(), QStringLiteral("pie"));
}

TEST_F(PipeIcons, EveryTypeHasADrawingOfItsOwn) {
    // The drawings the catalogue names all exist, and no two types share one.
    QSet<QByteArray> seen;
    QStringList paths;
    // Types 3 to 37 are asked for with the flag off and on, which makes 70 paths before repeats
    // are removed.
    for (int type = 3; type < 38; ++type) {
        for (bool hybrid : {false, true}) {
            pipe_t p{};
            engine::pipeSetTypeId(p, uint8_t(type));
            paths << pipeIconPath(p, hybrid);
        }
    }
    // Ports 0, 4 and 8 are the first of the MIDI, USB and virtual groups; 16 lies just past the
    // last port that has a label.
    for (uint8_t port : {0, 4, 8, 16}) paths << portIconPath(port);
    // Pipes may name the same path. Left in, a repeated path would count twice in the list but
    // once in the set of contents, and the comparison of sizes would fail.
    paths.removeDuplicates();
    for (const QString& path : paths) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        seen.insert(file.readAll());
        EXPECT_TRUE(QSvgRenderer(path).isValid()) << path.toStdString();
    }
    // The set holds file contents, so equal sizes mean that no two different paths lead to the
    // same bytes.
    EXPECT_EQ(seen.size(), paths.size());
    for (const char* mark :
         {":/velmora_editor/Resources/bypassed.svg", ":/velmora_editor/Resources/related.svg",
          ":/velmora_editor/mapped.svg", ":/velmora_editor/used.svg", ":/velmora_editor/Resources/arrow.svg"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(mark))) << mark;
    EXPECT_FALSE(arrowIcon().isNull());
}

// Renderings kept between runs: the first one draws and keeps its pixels, a
// later one reads exactly those, another caption or size is another file, and
// a damaged file is drawn again and replaced.
TEST_F(PipeIcons, RenderingsKeptOnDiskReadBackAsDrawn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PipeIconCache& cache = PipeIconCache::instance();
    RenamingProvider names;
    names.names[0][3] = QStringLiteral("DISK CACHE");
    const pipe_t in = engine::makeInputPipe(3);
    pipeIcon(in, false, &names);
    const unsigned id = cache.idFor(pipeIconPath(in, false), QStringLiteral("DISK CACHE"));
    ASSERT_NE(id, 0u);
    // Drawn before a directory is set, so this is the reference that the results of the disk cache
    // are compared with.
    const QImage drawn = cache.drawing(id, QSize(64, 80));
    ASSERT_FALSE(drawn.isNull());

    cache.setDiskCacheDirectory(dir.path());
    const QImage first = cache.drawing(id, QSize(64, 80));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    // Listed while only one rendering has been kept, so the first name is certain to be the 64 by
    // 80 drawing that is damaged later.
    ASSERT_EQ(files.size(), 1);
    const QImage second = cache.drawing(id, QSize(64, 80));
    cache.drawing(id, QSize(32, 40));
    names.names[0][3] = QStringLiteral("OTHER NAME");
    pipeIcon(in, false, &names);
    const unsigned other = cache.idFor(pipeIconPath(in, false), QStringLiteral("OTHER NAME"));
    cache.drawing(other, QSize(64, 80));
    // Three files are expected: the first caption at 64 by 80 and at 32 by 40, and the second
    // caption at 64 by 80. The repeated request for the first one must not add another.
    const int filesAfter = QDir(dir.path()).entryList(QDir::Files).size();

    QFile damaged(dir.filePath(files.first()));
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    // Four bytes are overwritten in place and the length stays the same, so the damage shows only
    // in the contents, not in the file size.
    damaged.seek(100);
    damaged.write("xxxx");
    damaged.close();
    const QImage redrawn = cache.drawing(id, QSize(64, 80));
    // Asked for again to show that the file written in place of the damaged one is good as well.
    const QImage reread = cache.drawing(id, QSize(64, 80));
    // The cache is a single instance shared with the other tests, and the temporary directory goes
    // away with this one, so the setting is undone before the results are compared.
    cache.setDiskCacheDirectory(QString());

    EXPECT_EQ(first, drawn);
    EXPECT_EQ(second, drawn);
    EXPECT_EQ(filesAfter, 3);
    EXPECT_EQ(redrawn, drawn);
    EXPECT_EQ(reread, drawn);
}
