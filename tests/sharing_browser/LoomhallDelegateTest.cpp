// The patch cards on a real list view over the patch list model, fed by the
// sample server with patches a test makes up: layout and margins, link words
// with hover and clicks, the error row's retry, the busy and error rows kept
// out of keyboard reach, and the layout cache across resizes.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDrag>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "sharing/browser/LoomhallItemDelegate.h"
#include "sharing/browser/LoomhallModel.h"
#include "support/core/Scale.h"
#include "tests/sharing_browser/BrowserTestSupport.h"

using browsertest::MadeUpPatch;
using browsertest::waitFor;
using TT = LoomhallItemDelegate;

void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }

namespace {

const std::string kLongCategory =
    "Extraordinarily long category name that no card could ever hold on a single line of its text column";

std::vector<MadeUpPatch> madeUpPatches() {
    std::string excerpt;
    for (int i = 0; i < 12; ++i) excerpt += "Warm pads that swell and fade under every chord you play. ";
    return {{101, "Velvet Pads", excerpt, {{5, "Drums"}, {77, kLongCategory}}},
            {102, "Bass Line", "Short.", {{6, "Bass"}}},
            {103, "Arp Machine", "<h2>Arp Machine 3</h2><p>Arpeggios.</p>", {{7, "Arp"}}}};
}

class LoomhallDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        browsertest::useSettingsIn(dir.path());
        browsertest::pointSettingsAtSampleServer();
        browsertest::serveMadeUpPatches(madeUpPatches());
    }
    void TearDown() override { browsertest::sampleServer().setInterceptor(nullptr); }

    // The view over a started model; true when the first page is on screen.
    bool showView(int width = 600) {
        model = std::make_unique<LoomhallModel>();
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        view = std::make_unique<LoomhallListView>();
        delegate = new LoomhallItemDelegate(view.get());
        view->setModel(model.get());
        view->setItemDelegate(delegate);
        view->setResizeMode(QListView::Adjust);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->resize(width, 700);
        view->show();
        model->start("");
        return waitFor([&] { return model->state() == LoomhallModel::STATE_IDLING && model->rowCount() == 3; }) &&
               waitFor([&] { return !index(0).data(LoomhallModel::ROLE_THUMBNAIL).value<QPixmap>().isNull(); });
    }
    QModelIndex index(int row) const { return model->index(row, 0); }
    QStyleOptionViewItem optionFor(int row, int width = -1) const {
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.widget = view.get();
        option.rect = view->visualRect(index(row));
        if (width >= 0) option.rect.setWidth(width);
        return option;
    }
    const TT::ItemLayout& layoutOf(int row) const { return delegate->layoutItem(optionFor(row), index(row)); }
    // The card painted with the layout it has now: a view that lays itself out
    // again later (a scroll bar, a loaded machine) makes a layout not yet drawn.
    bool paintedAsLaidOut(int row) {
        return waitFor([&] {
            view->viewport()->repaint();
            return layoutOf(row).drawn.ready;
        });
    }
    const TT::Tag* tagNamed(int row, const QString& text) const {
        for (const TT::Tag& tag : layoutOf(row).tags)
            if (tag.text == text) return &tag;
        return nullptr;
    }
    QPoint inView(int row, const QRectF& rect) const {
        return view->visualRect(index(row)).topLeft() + rect.center().toPoint();
    }
    // A left-button move to `to` after a press; the hot spot of the drag it
    // started, none when it started none. The drag and its payload go once it
    // ends; the payload waits for its download first, which the server logs.
    std::optional<QPoint> dragTo(const QPoint& to) {
        QWidget* viewport = view->viewport();
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        const QDrag* drag = delegate->findChild<QDrag*>();
        const std::optional<QPoint> hotSpot = drag ? std::optional<QPoint>(drag->hotSpot()) : std::nullopt;
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return hotSpot;
    }
    void moveMouse(const QPoint& pos) {
        QCursor::setPos(view->viewport()->mapToGlobal(pos));
        QTest::mouseMove(view->viewport(), pos);
        QCoreApplication::processEvents();
    }
    // The darkest grey level within a rectangle of the viewport.
    int darkest(const QRect& rect) {
        const QImage shot = view->viewport()->grab().toImage();
        int level = 255;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) level = std::min(level, qGray(shot.pixel(x, y)));
        return level;
    }

    QTemporaryDir dir;
    std::unique_ptr<LoomhallModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<LoomhallListView> view;
    LoomhallItemDelegate* delegate = nullptr;
};

}  // namespace

TEST_F(LoomhallDelegateTest, CardsAreLaidOutWithTheirMarginsAndLines) {
    ASSERT_TRUE(showView());
    const qreal s = scaleFactor(view.get());
    const qreal m = 6 * s, t = 80 * s;
    const qreal column = t + m + 3 * s;

    // First card: top margin m; middle card: m / 2; last card by the total: bottom margin m.
    const TT::ItemLayout& first = layoutOf(0);
    const TT::ItemLayout& middle = layoutOf(1);
    const TT::ItemLayout& last = layoutOf(2);
    EXPECT_EQ(first.thumbnailRect, QRectF(int(m), int(m), int(t), int(t)));
    EXPECT_EQ(middle.thumbnailRect.top(), int(m / 2));
    EXPECT_EQ(middle.size.height(), int(m / 2 + std::max(t, middle.infoRect.bottom()) + m / 2));
    EXPECT_EQ(last.size.height(), int(m + std::max(t, last.infoRect.bottom()) + m / 2));
    EXPECT_EQ(view->visualRect(index(1)).height(), int(middle.size.height()));
    EXPECT_GE(first.titleRect.left(), column);

    // The link line: "by", the author, ", tags:", categories, tags, in lower case.
    QStringList words;
    for (const TT::Tag& tag : first.tags) words << tag.text;
    ASSERT_EQ(words.size(), 6) << words.join('|').toStdString();
    EXPECT_EQ(words.mid(0, 4), (QStringList{"by", "sample author 1", ", tags:", "drums"}));
    EXPECT_EQ(first.tags[1].type(), TT::TT_AUTHOR);
    EXPECT_EQ(first.tags[3].type(), TT::TT_CATEGORY);
    EXPECT_EQ(first.tags[5].type(), TT::TT_TAG);
    // The long category is cut on a line of its own; the tag after it starts the next line.
    const TT::Tag& longCategory = first.tags[4];
    EXPECT_TRUE(longCategory.text.endsWith(QChar(0x2026))) << longCategory.text.toStdString();
    EXPECT_EQ(longCategory.rect.left(), column);
    EXPECT_GT(longCategory.rect.top(), first.tags[3].rect.top());
    EXPECT_LE(longCategory.rect.right(), view->visualRect(index(0)).width() + 0.5);
    EXPECT_EQ(first.tags[5].rect.left(), column);
    EXPECT_GT(first.tags[5].rect.top(), longCategory.rect.top());
    EXPECT_EQ(longCategory.taxonomy.id, 77);

    // The long description is two lines, the second ending in an ellipsis; a short one is whole.
    EXPECT_EQ(first.description.count(QLatin1Char('\n')), 1) << first.description.toStdString();
    EXPECT_TRUE(first.description.endsWith(QChar(0x2026)));
    EXPECT_LE(first.descriptionRect.height(), 2 * QFontMetricsF(delegate->bodyFont()).lineSpacing() + 1);
    EXPECT_EQ(middle.description, QStringLiteral("Short."));
    // Two short paragraphs are drawn as two lines, not run together into "Arp Machine 3Arpeggios.".
    EXPECT_TRUE(last.description.startsWith(QStringLiteral("Arp Machine 3\nArpeggios.")))
        << last.description.toStdString();
    ASSERT_TRUE(paintedAsLaidOut(2));
    EXPECT_GT(last.drawn.description.size().height(), 1.5 * QFontMetricsF(delegate->bodyFont()).lineSpacing());
    const QString info = TT::infoText(model->data(index(1), LoomhallModel::ROLE_PATCH).value<loomhall::Patch>());
    EXPECT_TRUE(info.startsWith(QStringLiteral("modified: "))) << info.toStdString();
    EXPECT_TRUE(info.endsWith(QStringLiteral(", downloads: 42"))) << info.toStdString();

    // Narrower than the thumbnail and four margins: only the thumbnail.
    const int narrow = int(t + 4 * m);
    const TT::ItemLayout& thumbOnly = delegate->layoutItem(optionFor(1, narrow), index(1));
    EXPECT_EQ(thumbOnly.size, QSizeF(t, t));
    EXPECT_EQ(thumbOnly.thumbnailRect, QRectF(0, 0, t, t));
    EXPECT_TRUE(thumbOnly.titleRect.isNull());
    EXPECT_TRUE(thumbOnly.tags.empty());
    EXPECT_FALSE(delegate->layoutItem(optionFor(1, narrow + 1), index(1)).titleRect.isNull());

    view->grab().save(browsertest::screenshotPath("patch-cards"));
}

// The thumbnail (160 pixels at ratio 2) fills its square once, at 100 % and
// at 150 %: the card shows the whole picture, not tiles of a smaller copy.
TEST_F(LoomhallDelegateTest, TheThumbnailFillsItsSquareOnce) {
    struct Zoom {
        const double was = zoomScale();
        ~Zoom() { setZoomScale(was); }
    } zoom;
    for (const double percent : {100.0, 150.0}) {
        SCOPED_TRACE(percent);
        setZoomScale(percent / 100 * zoom.was);
        ASSERT_TRUE(showView());
        ASSERT_TRUE(paintedAsLaidOut(0));
        const TT::ItemLayout& L = layoutOf(0);
        const QImage drawn = L.drawn.thumbnail.toImage().convertToFormat(QImage::Format_RGB32);
        const QSize side = L.thumbnailRect.size().toSize();
        ASSERT_EQ(drawn.size(), side);
        const QImage expected = index(0)
                                    .data(LoomhallModel::ROLE_THUMBNAIL)
                                    .value<QPixmap>()
                                    .toImage()
                                    .scaled(side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        // Inside the rounded corners, every point shows the picture's point.
        int worst = 0;
        for (int i = 1; i < 8; ++i) {
            for (int j = 1; j < 8; ++j) {
                const QPoint at(side.width() * i / 8, side.height() * j / 8);
                const QColor a = drawn.pixelColor(at), b = expected.pixelColor(at);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        }
        EXPECT_LT(worst, 24);
    }
}

TEST_F(LoomhallDelegateTest, LinkWordsHoverAndSearch) {
    ASSERT_TRUE(showView());
    QSignalSpy clicked(delegate, &LoomhallItemDelegate::tagClicked);
    const TT::Tag* author = tagNamed(0, QStringLiteral("sample author 1"));
    ASSERT_NE(author, nullptr);
    const QRect authorOnScreen = author->rect.translated(view->visualRect(index(0)).topLeft()).toAlignedRect();
    const int restingGrey = darkest(authorOnScreen);
    EXPECT_GE(restingGrey, 60);  // drawn grey

    moveMouse(inView(0, author->rect));
    EXPECT_TRUE(tagNamed(0, QStringLiteral("sample author 1"))->flags & TT::TF_HOVER);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_LT(darkest(authorOnScreen), 30);  // black under the mouse
    // The card under the mouse is filled with the half-transparent green; the next is not.
    const QImage shot = view->viewport()->grab().toImage();
    const QRect card = view->visualRect(index(0));
    const QColor hovered = shot.pixelColor(card.right() - 2, card.bottom() - 1);
    EXPECT_NEAR(hovered.red(), 194, 3);
    EXPECT_NEAR(hovered.green(), 239, 3);
    EXPECT_NEAR(hovered.blue(), 222, 3);
    const QRect next = view->visualRect(index(1));
    EXPECT_NE(shot.pixelColor(next.right() - 2, next.bottom() - 1), hovered);

    // Off the word: grey again, arrow again.
    moveMouse(QPoint(card.right() - 4, card.bottom() - 4));
    EXPECT_FALSE(tagNamed(0, QStringLiteral("sample author 1"))->flags & TT::TF_HOVER);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_GE(darkest(authorOnScreen), 60);

    // A press on a link searches for it; on "by" nothing happens.
    const struct {
        const char* word;
        int emitted;
        int id;
        TT::TagType type;
    } presses[] = {{"sample author 1", 1, 1, TT::TT_AUTHOR},
                   {"by", 0, 0, TT::TT_PLAIN_TEXT},
                   {", tags:", 0, 0, TT::TT_PLAIN_TEXT},
                   {"drums", 1, 5, TT::TT_CATEGORY},
                   {"sample", 1, 1, TT::TT_TAG}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.word);
        clicked.clear();
        const TT::Tag* tag = tagNamed(0, QString::fromLatin1(p.word));
        ASSERT_NE(tag, nullptr);
        const QPoint at = inView(0, tag->rect);
        moveMouse(at);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(clicked.size(), p.emitted);
        if (p.emitted) {
            EXPECT_EQ(clicked[0][0].value<loomhall::TaxonomyInline>().id, p.id);
            EXPECT_EQ(clicked[0][1].value<TT::TagType>(), p.type);
        }
    }

    // Scrolling under a still mouse: the wheel brings a move, so the hover follows.
    view->resize(600, 160);
    QCoreApplication::processEvents();
    const TT::Tag* tag = tagNamed(1, QStringLiteral("bass"));
    ASSERT_NE(tag, nullptr);
    const QPoint under = inView(1, tag->rect);
    const int scrollBy = under.y() - 40;
    const QPoint still(under.x(), 40);
    moveMouse(still);
    EXPECT_FALSE(tagNamed(1, QStringLiteral("bass"))->flags & TT::TF_HOVER);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + scrollBy);
    QWheelEvent wheel(QPointF(still), QPointF(view->viewport()->mapToGlobal(still)), QPoint(), QPoint(0, -1),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tagNamed(1, QStringLiteral("bass"))->flags & TT::TF_HOVER);
}

// A drag carries the card the press landed on: a quick drag whose first motion
// already lies past the threshold, over another card, carries the pressed one;
// a press made before a new search starts no drag of a card now gone.
TEST_F(LoomhallDelegateTest, ADragCarriesThePressedCard) {
    ASSERT_TRUE(showView());
    QWidget* viewport = view->viewport();
    const QPoint onFirst = inView(0, layoutOf(0).thumbnailRect);
    const QPoint onThird = inView(2, layoutOf(2).titleRect);
    auto fetched = [](int id) {
        return browsertest::sampleServer().requestCount("/api/alpha/patches/" + std::to_string(id));
    };

    browsertest::sampleServer().clearRequests();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, onFirst);
    EXPECT_TRUE(dragTo(onThird).has_value());
    EXPECT_EQ(fetched(101), 1u) << "the pressed card";
    EXPECT_EQ(fetched(103), 0u) << "not the one under the pointer";

    // Pressed, then the list is searched anew: the card pressed is gone.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, onFirst);
    model->setQuery(loomhall::QueryParams());
    ASSERT_TRUE(waitFor([&] { return model->state() == LoomhallModel::STATE_IDLING && model->rowCount() == 3; }));
    EXPECT_FALSE(dragTo(onThird).has_value());
    // A press beside every card drags nothing either.
    const QPoint below(5, view->visualRect(index(2)).bottom() + 20);
    ASSERT_FALSE(view->indexAt(below).isValid());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_FALSE(dragTo(onThird).has_value());
    EXPECT_EQ(fetched(101) + fetched(102) + fetched(103), 1u) << "no other patch fetched";
}

// The dragged picture lies under the pointer as it lay on the card: grabbed
// on the thumbnail, the point under the pointer as the drag starts stays
// there; grabbed on the text, the picture hangs at (10s, 10s). At 150 % so
// that the scaled offset differs from the unscaled one.
TEST_F(LoomhallDelegateTest, ADragHoldsThePictureWhereItWasGrabbed) {
    struct Zoom {
        const double was = zoomScale();
        Zoom() { setZoomScale(1.5 * was); }
        ~Zoom() { setZoomScale(was); }
    } zoom;
    ASSERT_TRUE(showView());
    const qreal s = scaleFactor(view.get());
    ASSERT_GT(s, 1.25);
    const QPoint card = view->visualRect(index(0)).topLeft();
    const TT::ItemLayout& L = layoutOf(0);
    const QPoint onThumbnail = inView(0, L.thumbnailRect);
    const QPoint onTitle = card + L.titleRect.topLeft().toPoint() + QPoint(2, 2);
    // Past the drag distance, and still over what was pressed.
    const QPoint motion(QApplication::startDragDistance() + 2, 9);
    ASSERT_TRUE(L.thumbnailRect.contains(onThumbnail + motion - card));
    ASSERT_TRUE(L.titleRect.contains(onTitle + motion - card));
    const QPoint atTenS(int(10 * s), int(10 * s));
    const struct {
        const char* what;
        QPoint pressed;
        QPoint movedTo;
        QPoint hotSpot;
    } drags[] = {
        {"on the thumbnail", onThumbnail, onThumbnail + motion,
         onThumbnail + motion - card - L.thumbnailRect.topLeft().toPoint()},
        {"on the title", onTitle, onTitle + motion, atTenS},
        // Off the pressed card as the drag starts: no part of its picture is under the pointer.
        {"on the thumbnail, then off the card", onThumbnail, inView(2, layoutOf(2).titleRect), atTenS},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, d.pressed);
        EXPECT_EQ(dragTo(d.movedTo), std::optional<QPoint>(d.hotSpot));
    }
}

TEST_F(LoomhallDelegateTest, ErrorRowRetriesAndKeepsTheKeyboardOff) {
    // The first page comes, the second fails: the list ends in the error row.
    const std::string page = browsertest::madeUpPage(madeUpPatches());
    const std::string second = browsertest::madeUpPage({{104, "Late Patch", "On the second page.", {{8, "Keys"}}}});
    std::atomic<bool> failing{true};
    browsertest::sampleServer().setInterceptor([&, page, second](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/alpha/patches/") return false;
        if (req.get_param_value("page") != "1") {
            if (failing) {
                res.status = 500;
                return true;
            }
            res.set_content(second, "application/json");
        } else {
            res.set_content(page, "application/json");
        }
        res.set_header("X-WP-Total", "4");
        res.set_header("X-WP-TotalPages", "2");
        return true;
    });
    model = std::make_unique<LoomhallModel>();
    view = std::make_unique<LoomhallListView>();
    delegate = new LoomhallItemDelegate(view.get());
    view->setModel(model.get());
    view->setItemDelegate(delegate);
    view->resize(600, 900);
    view->show();
    model->start("");
    ASSERT_TRUE(waitFor([&] { return model->state() == LoomhallModel::STATE_QUERYING_ERROR; }));
    ASSERT_EQ(model->rowCount(), 4);
    const QModelIndex error = index(3);
    ASSERT_EQ(error.data(LoomhallModel::ROLE_TYPE).toInt(), LoomhallModel::TYPE_QUERYING_ERROR);
    view->grab().save(browsertest::screenshotPath("patch-cards-error-row"));

    // Keyboard and selection never rest on the error row.
    view->setCurrentIndex(index(2));
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->currentIndex(), index(2));
    view->selectionModel()->select(error, QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(view->selectionModel()->isSelected(error));
    view->selectionModel()->select(index(1), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(view->selectionModel()->isSelected(index(1)));

    // Only a press retries.
    const QStyleOptionViewItem option = optionFor(3);
    const QPoint at = option.rect.center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(delegate->editorEvent(&release, model.get(), option, error));
    EXPECT_EQ(model->state(), LoomhallModel::STATE_QUERYING_ERROR);
    failing = false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(waitFor([&] { return model->state() == LoomhallModel::STATE_IDLING; }));
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(index(3).data(LoomhallModel::ROLE_TITLE).toString(), QStringLiteral("Late Patch"));
    browsertest::sampleServer().setInterceptor(nullptr);
}

TEST_F(LoomhallDelegateTest, ResizingBackReusesTheLayouts) {
    ASSERT_TRUE(showView(600));
    QCoreApplication::processEvents();
    const long at600 = delegate->layoutsComputed();
    EXPECT_GE(at600, 3);
    view->resize(800, 700);
    view->doItemsLayout();  // the view's own layout may wait for a timer on a busy machine
    view->viewport()->grab();
    const long at800 = delegate->layoutsComputed();
    EXPECT_GE(at800, at600 + 3);
    view->resize(600, 700);
    view->doItemsLayout();  // the view's own layout may wait for a timer on a busy machine
    view->viewport()->grab();
    EXPECT_EQ(delegate->layoutsComputed(), at800);  // nothing laid out again

    // Widths unused for longer than the limit are dropped when the width changes;
    // below zero every other width is over it, whatever the clock says.
    delegate->setWidthExpiryMs(-1);
    view->resize(700, 700);
    view->doItemsLayout();  // the view's own layout may wait for a timer on a busy machine
    view->viewport()->grab();
    const long at700 = delegate->layoutsComputed();
    view->resize(800, 700);
    view->doItemsLayout();  // the view's own layout may wait for a timer on a busy machine
    view->viewport()->grab();
    EXPECT_GE(delegate->layoutsComputed(), at700 + 3);
    // A change of the model's data other than the spinner marks the cards dirty.
    const long before = delegate->layoutsComputed();
    delegate->invalidateData(index(0), index(2));
    view->viewport()->grab();
    EXPECT_GE(delegate->layoutsComputed(), before + 3);
}
