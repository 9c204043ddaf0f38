// The grid in its real widget, offscreen: painting of cells and comments,
// selection, the comment editor, the palette, and drags through QTest.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCryptographicHash>
#include <QCursor>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "engine/DefaultPipes.h"
#include "pipeline/PipelineTestSupport.h"
#include "pipeline/view/CommentProxies.h"
#include "pipeline/view/PipeIcons.h"
#include "pipeline/view/PipelineMenu.h"
#include "pipeline/view/PipelineView.h"
#include "pipeline/view/PipesPalette.h"
#include "pipeline_view/ViewTestSupport.h"
#include "properties/PipeCatalogue.h"
#include "support/core/PipeDragState.h"
#include "support/core/Scale.h"
#include "support/core/ShowTooltips.h"
#include "support/core/TextUtils.h"
#include "support/widgets/MainWindowRef.h"

using namespace pipelinetest;
using engine::pipe_t;

namespace {

// A window with the palette on the left and the grid on the right, over a
// document of a few pipelines and two comments.
struct GridWindow {
    Doc d;
    QWidget window;
    PipelineView* view = nullptr;
    QList<PipesList*> palette;
    QAction deleteAction{QStringLiteral("Delete"), nullptr};
    QAction addCommentAction{QStringLiteral("Add Comment"), nullptr};
    QAction copyCommentAction{QStringLiteral("Copy Comment"), nullptr};

    GridWindow() {
        viewtest::ensureApp();
        viewtest::unitScale();
        d.pipeline({rec::input(0), rec::transpose(2), rec::filterType(0x3), rec::output(4)});
        pipe_t arp = rec::arpeggiator();
        engine::pipeSetBypass(arp, true);
        d.pipeline({rec::input(8), arp, rec::delay()});
        pipe_t harmonizer = engine::makeHarmonizerPipe(nullptr, 0);
        d.pipeline({rec::input(1), harmonizer, rec::output(8)});
        d.model->addComment(d.model->cell(1, 0), QStringLiteral("Drums: transposed and filtered, out on USB A."));
        d.model->addComment(d.model->cell(3, 0), QStringLiteral("The loop below feeds the virtual bus back."));
        // Marks as the device's validation leaves them: the harmonizer closes a loop.
        markInvalid(4, 1);
        const engine::ParamMapping m = ccMapping(1);
        d.model->addMapping(d.model->pipeIdAt(d.model->index(2, 2)), 3, m.word0(), m.word1());
        d.stack.clear();
        d.watch();

        auto* layout = new QHBoxLayout(&window);
        auto* scroll = new QScrollArea(&window);
        auto* contents = new QWidget;
        auto* column = new QVBoxLayout(contents);
        palette = buildPalette(contents, column);
        for (PipesList* list : palette) list->onPipelineChange(d.model->hasPipes());
        scroll->setWidget(contents);
        scroll->setWidgetResizable(true);
        scroll->setFixedWidth(2 * (64 + 4) + 70);
        layout->addWidget(scroll);
        view = new PipelineView(&window);
        applyGridFormSettings(view);
        view->setPipelineModel(d.model.get());
        view->setUIActions(d.model.get());
        view->setActions(&deleteAction, &addCommentAction, &copyCommentAction);
        QObject::connect(d.model.get(), &PipelineModel::addCommentRequested, view,
                         &PipelineView::onAddCommentRequested);
        layout->addWidget(view, 1);
        window.resize(900, 640);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A grid of another document (one pipeline on MIDI port 6) beside the first.
    PipelineView* secondGrid(Doc& other) {
        other.pipeline({rec::input(5), rec::output(5)});
        auto* second = new PipelineView(&window);
        applyGridFormSettings(second);
        second->setUIActions(other.model.get());
        second->setPipelineModel(other.model.get());
        window.layout()->addWidget(second);
        QApplication::processEvents();
        return second;
    }

    void markInvalid(int row, int column) {
        const engine::pipe_id_t id = d.model->pipeIdAt(d.model->index(row, column));
        pipe_t p = *d.model->pipe(id);
        engine::pipeSetInvalid(p, true);
        d.model->pipes().setPipe(id, p);
    }

    QModelIndex cell(int row, int column) const { return view->proxy()->index(row, column); }
    QRect rect(int row, int column) const { return view->visualRect(cell(row, column)); }
    QImage shot() const { return view->viewport()->grab().toImage(); }
    // The colour at a point of a cell, in design pixels from its top left.
    QRgb at(const QImage& image, int row, int column, int x, int y) const {
        const QRect r = rect(row, column);
        return image.pixel(r.left() + x, r.top() + y);
    }
};

QMimeData* paletteMime(const pipe_t& pipe) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(PipelineModel::PIPES_MIME), PipesList::newPipePayload(pipe));
    return mime;
}

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Drag events run inside the drag's own event loop, so they are posted from
// timers: a move over the target, then the release there.
void postDropAt(QWidget* target, const QPoint& pos) {
    // Under X the drag also follows the pointer itself: put it on the target.
    QCursor::setPos(target->mapToGlobal(pos));
    QTimer::singleShot(30, target, [target, pos] {
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseMove, pos, target->mapToGlobal(pos),
                                                            Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
    });
    QTimer::singleShot(60, target, [target, pos] {
        QCoreApplication::postEvent(
            target, new QMouseEvent(QEvent::MouseMove, pos + QPoint(1, 0), target->mapToGlobal(pos + QPoint(1, 0)),
                                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
    });
    QTimer::singleShot(90, target, [target, pos] {
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, pos + QPoint(1, 0),
                                                            target->mapToGlobal(pos + QPoint(1, 0)), Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
    });
}

// Presses on a grid cell and moves past the drag distance; the drop is posted first.
void dragCell(GridWindow& g, int row, int column, const QPoint& dropAt) {
    QWidget* vp = g.view->viewport();
    const QPoint from = g.rect(row, column).center();
    postDropAt(vp, dropAt);
    sendMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The first move arms the drag, the second one starts it.
    sendMouse(vp, QEvent::MouseMove, from + QPoint(2, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, from + QPoint(QApplication::startDragDistance() + 5, 0), Qt::NoButton,
              Qt::LeftButton);
}

int typeAt(GridWindow& g, int row, int column) {
    const pipe_t* p = g.d.model->pipe(g.d.model->pipeIdAt(g.d.model->index(row, column)));
    return p ? engine::pipeTypeId(*p) : 0;
}

class GridView : public ::testing::Test {
protected:
    void SetUp() override { viewtest::ensureApp(); }
    void TearDown() override { setPipeDragActive(false); }
};

// Real drags: the offscreen platform ends every drag at once, so these run
// under Xvfb (a ctest entry of their own) and skip elsewhere.
// A palette of an Input and a Transposer, shown at unit scale.
bool showPalette(PipesList& list, bool canAddModifiers) {
    viewtest::unitScale();
    list.addPipe(engine::makeInputPipe(0));
    list.addPipe(engine::makeTransposePipe(0));
    list.onPipelineChange(canAddModifiers);
    list.resize(300, 200);
    list.show();
    return QTest::qWaitForWindowExposed(&list);
}

class GridDrag : public GridView {
protected:
    void SetUp() override {
        GridView::SetUp();
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "drags need a window system; the xvfb ctest entry runs them";
    }
};

}  // namespace

// A grid whose drag can be started without a mouse.
class StartableView : public PipelineView {
public:
    void start() { startDrag(Qt::MoveAction); }
};

// The window's grid hears that a drag ended on no target only when the drag
// started there: it deletes the dragged pipe from the document it shows, when
// the data is that document's. A drag out of a preview's grid does nothing to
// either document; nor does one whose grid shows another document by its end.
TEST_F(GridView, ADragThatEndsNowhereActsOnlyOnTheWindowsOwnGridAndDocument) {
    enum Source { Window, Preview };
    enum Data { WindowData, PreviewData };
    const struct {
        const char* what;
        Source source;
        Data data;
        bool replaced;   // the window's grid shows another document by the end
        int windowLeft;  // pipes left in the window's pipeline
        int previewLeft;
    } cases[] = {
        {"the window's own drag", Window, WindowData, false, 2, 3},
        {"a preview's own drag", Preview, PreviewData, false, 3, 3},
        {"a preview's drag of the window's data", Preview, WindowData, false, 3, 3},
        {"the window's drag of a preview's data", Window, PreviewData, false, 3, 3},
        {"the window's drag after its document was replaced", Window, WindowData, true, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = std::make_unique<Doc>();
        Doc replacement;
        Doc preview;
        for (Doc* d : {window.get(), &replacement, &preview})
            d->pipeline({rec::input(0), rec::transpose(2), rec::output(0)});
        StartableView windowGrid;
        PipelineView previewGrid;
        applyGridFormSettings(&windowGrid);
        windowGrid.setUIActions(window->model.get());
        windowGrid.setPipelineModel(window->model.get());
        previewGrid.setUIActions(preview.model.get());
        previewGrid.setPipelineModel(preview.model.get());
        // A drag of the window's grid first (the offscreen platform ends it at
        // once): it must leave nothing behind for the next one.
        windowGrid.selectIndex(window->model->index(0, 1));
        windowGrid.start();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        Doc& data = c.data == WindowData ? *window : preview;
        QMimeData* mime = data.model->mimeData({data.model->index(0, 1)});
        ASSERT_NE(mime, nullptr);
        if (c.replaced) {
            windowGrid.setUIActions(replacement.model.get());
            windowGrid.setPipelineModel(replacement.model.get());
            window.reset();
        }
        QDrag drag(c.source == Window ? static_cast<QObject*>(&windowGrid) : &previewGrid);
        drag.setMimeData(mime);
        windowGrid.finishDrag(&drag, Qt::NoModifier, nullptr);
        const PipelineModel& shown = c.replaced ? *replacement.model : *window->model;
        EXPECT_EQ(shown.table().rowPipeCount(0), c.windowLeft);
        EXPECT_EQ(preview.model->table().rowPipeCount(0), c.previewLeft);
    }
}

// A move dropped on another document's grid is a copy there, and the drop
// tells the drag so: its source keeps what was dragged.
TEST_F(GridView, AMoveDroppedOnAnotherDocumentIsACopy) {
    GridWindow g;
    Doc other;
    PipelineView* view = g.secondGrid(other);
    std::unique_ptr<QMimeData> mime(g.d.model->mimeData({g.d.model->index(0, 1)}));
    ASSERT_TRUE(mime);
    const QPoint to = view->visualRect(view->proxy()->index(0, 1)).center();
    QDragEnterEvent enter(to, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(to, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(view->viewport(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(other.model->table().rowPipeCount(0), 3);
    EXPECT_EQ(g.d.model->table().rowPipeCount(0), 4);
}

TEST_F(GridView, LaysOutPipelinesAndCommentRows) {
    GridWindow g;
    QAbstractItemModelTester tester(g.view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(g.view->header()->defaultSectionSize(), 64);
    EXPECT_EQ(g.rect(0, 1).size(), QSize(64, 80));
    // Comment rows span the grid and carry their delegate.
    EXPECT_TRUE(g.view->isFirstColumnSpanned(1, QModelIndex()));
    EXPECT_TRUE(g.view->isFirstColumnSpanned(3, QModelIndex()));
    EXPECT_FALSE(g.view->isFirstColumnSpanned(0, QModelIndex()));
    EXPECT_EQ(g.view->itemDelegateForRow(1), &g.view->commentDelegate());
    EXPECT_EQ(g.view->commentRowHeights().keys().size(), 2);
    EXPECT_GE(g.rect(1, 0).width(), g.view->viewport()->width() - 2);

    // The document's own roles the cells paint from: a pipe's icon, a comment's caption font.
    const QIcon icon = g.d.model->data(g.d.model->index(0, 1), Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(icon.cacheKey(),
              pipeIcon(*g.d.model->pipe(g.d.model->pipeIdAt(g.d.model->index(0, 1))), false, nullptr).cacheKey());
    EXPECT_FALSE(g.d.model->data(g.d.model->index(0, 9), Qt::DecorationRole).isValid());
    const QFont font = g.d.model->data(g.d.model->index(1, 0), Qt::FontRole).value<QFont>();
    EXPECT_EQ(font.family(), QStringLiteral("Lato"));
    EXPECT_EQ(font.styleName(), QStringLiteral("Lato"));
    EXPECT_EQ(font.weight(), 25);
    EXPECT_EQ(font.pixelSize(), 8);

    // A row inserted above keeps the comments spanned where they moved to.
    g.d.model->addComment(g.d.model->cell(0, 0), QStringLiteral("top"));
    EXPECT_TRUE(g.view->isFirstColumnSpanned(0, QModelIndex()));
    EXPECT_TRUE(g.view->isFirstColumnSpanned(2, QModelIndex()));
    EXPECT_FALSE(g.view->isFirstColumnSpanned(1, QModelIndex()));
    g.d.stack.undo();
    EXPECT_TRUE(g.view->isFirstColumnSpanned(1, QModelIndex()));
    EXPECT_FALSE(g.view->isFirstColumnSpanned(0, QModelIndex()));
}

TEST_F(GridView, CellsShowMarksTintsAndTheArrow) {
    GridWindow g;
    // Rows: 0 pipeline ending in an Output, 1 comment, 2 virtual pipeline with a
    // bypassed and a mapped pipe and no Output, 3 comment, 4 pipeline with a loop.
    const QImage plain = g.shot();
    g.view->selectIndex(g.d.model->index(0, 1));
    QApplication::processEvents();
    const QImage img = g.shot();
    img.save(viewtest::screenshotPath(QStringLiteral("grid_cells.png")));

    // Selection tint over the selected pipe only.
    const QRgb before = g.at(plain, 0, 1, 10, 45);
    const QRgb after = g.at(img, 0, 1, 10, 45);
    EXPECT_GT(qGreen(after), qGreen(before) + 40);
    EXPECT_EQ(g.at(img, 0, 2, 10, 45), g.at(plain, 0, 2, 10, 45));
    // The loop is tinted red.
    const QRgb loop = g.at(img, 4, 1, 10, 45);
    EXPECT_GT(qRed(loop), qBlue(loop) + 40);
    EXPECT_GT(qRed(loop), qGreen(loop) + 60);
    // Bypassed: the drawing greyed, the lever across it.
    const QRgb grey = g.at(img, 2, 1, 10, 45);
    EXPECT_LT(qAbs(qRed(grey) - qBlue(grey)), 40);
    EXPECT_LT(qRed(g.at(img, 2, 1, 32, 30)), 120);
    // Mapped: the badge in the top right corner.
    const QRgb badge = g.at(img, 2, 2, 54, 8);
    EXPECT_GT(qRed(badge), 200);
    EXPECT_LT(qBlue(badge), 150);
    // The arrow after a pipeline without an Output, none after one with it.
    EXPECT_TRUE(viewtest::near(g.at(img, 2, 3, 30, 30), qRgb(0x8a, 0x8a, 0x8a)));
    EXPECT_FALSE(viewtest::near(g.at(img, 0, 4, 30, 30), qRgb(0x8a, 0x8a, 0x8a)));
    EXPECT_FALSE(viewtest::near(g.at(img, 4, 3, 30, 30), qRgb(0x8a, 0x8a, 0x8a)));
    // Comment rows are white boxes with dark text.
    EXPECT_EQ(g.at(img, 1, 0, 2, 2), qRgb(255, 255, 255));

    // Selecting the virtual Input marks the Output on its bus.
    g.view->selectIndex(g.d.model->index(2, 0));
    QApplication::processEvents();
    EXPECT_EQ(g.view->cellDelegate().relatedIndexes(), (QModelIndexList{g.cell(2, 0), g.cell(4, 2)}));
    const QRgb frame = g.at(g.shot(), 4, 2, 3, 30);
    EXPECT_GT(qRed(frame), 200);
    EXPECT_LT(qBlue(frame), 220);
    EXPECT_NE(frame, g.at(plain, 4, 2, 3, 30));
}

// The pixels of the pipe rows (the comment rows' text depends on the system's
// fonts) as one digest: painting may get faster, never different.
std::string pipeRowsDigest(GridWindow& g) {
    const QImage image = g.shot().convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int row : {0, 2, 4}) {
        const QRect r = g.rect(row, 0).united(g.rect(row, 6)) & image.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            hash.addData(reinterpret_cast<const char*>(image.constScanLine(y)) + r.left() * 4, r.width() * 4);
    }
    return hash.result().toHex().toStdString();
}

TEST_F(GridView, PaintedPipeRowsMatchTheirGoldenDigests) {
    GridWindow g;
    const std::string plain = pipeRowsDigest(g);
    g.view->selectIndex(g.d.model->index(0, 1));
    QApplication::processEvents();
    const std::string selected = pipeRowsDigest(g);
    g.view->selectIndex(g.d.model->index(2, 0));
    QApplication::processEvents();
    const std::string related = pipeRowsDigest(g);
    // Repaints copy composed cells over rows filled one by one: the digests
    // hold for them too.
    EXPECT_GT(g.view->cellDelegate().composedCellCount(), 0);
    EXPECT_TRUE(g.view->viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(plain, "377509d70c71e415385e3ab4569faeac");
    EXPECT_EQ(selected, "75dd0ccc08b1e5624c40df82a91acb20");
    EXPECT_EQ(related, "1ac16bc1e81e18434e02200aa850a820");
}

// The insert preview's mark on top of the model's own: every pipe cell "in use".
class InUseProxy : public QIdentityProxyModel {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        const QVariant v = QIdentityProxyModel::data(index, role);
        return role == PipelineModel::PipeStateRole && v.isValid() ? QVariant(v.toInt() | 0x8) : v;
    }
};

// A cell as its delegate paints it into a strip with a cell's room on either
// side, over a plain background: composed and copied when `compose`, else
// drawn layer by layer. What a mark draws beside its cell shows in the margins.
QImage paintedCell(PipelineView& view, const QModelIndex& cell, const QColor& plain, bool compose) {
    const QSize size = view.visualRect(cell).size();
    QImage strip(size.width() * 3, size.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(plain);
    QPainter painter(&strip);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(size.width(), 0), size);
    option.state = QStyle::State_Enabled;
    view.cellDelegate().setPlainBackground(compose ? plain : QColor());
    view.cellDelegate().paint(&painter, option, cell);
    view.cellDelegate().setPlainBackground(QColor());
    return strip;
}

// A composed cell may stand in for its layers only where both look the same:
// for every mark with the "in use" one, also beside the mapped one, which
// moves it 8 pixels left of its place, and nothing is drawn beyond the cell.
TEST_F(GridView, ComposedCellsLookAsTheirLayersWithEveryMark) {
    GridWindow g;
    InUseProxy inUse;
    inUse.setSourceModel(g.d.model.get());
    g.view->setModel(&inUse);
    const QColor plain(0xf4, 0xf4, 0xf4);
    const struct {
        const char* what;
        int row, column;
        int state;
    } cells[] = {
        {"in use", 0, 1, 0x8},
        {"mapped and in use", 2, 2, 0x4 | 0x8},
        {"bypassed and in use", 2, 1, 0x1 | 0x8},
        {"invalid and in use", 4, 1, 0x2 | 0x8},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.what);
        const QModelIndex cell = g.cell(c.row, c.column);
        ASSERT_EQ(cell.data(PipelineModel::PipeStateRole).toInt(), c.state);
        const QImage layers = paintedCell(*g.view, cell, plain, false);
        const QImage composed = paintedCell(*g.view, cell, plain, true);
        EXPECT_TRUE(composed == layers);
        // The mark is there at all: the cell differs from one without it.
        g.view->setModel(g.d.model.get());
        EXPECT_FALSE(paintedCell(*g.view, g.cell(c.row, c.column), plain, false) == layers);
        g.view->setModel(&inUse);
    }
}

TEST_F(GridView, HoveringDragsShiftCellsAndRows) {
    GridWindow g;
    QWidget* vp = g.view->viewport();
    auto hover = [&](const pipe_t& pipe, int row, int column) {
        std::unique_ptr<QMimeData> mime(paletteMime(pipe));
        // Qt delivers moves only to the widget that took the drag's enter.
        QDragEnterEvent enter(g.rect(row, column).center(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        QDragMoveEvent move(g.rect(row, column).center(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        return move.isAccepted();
    };
    setPipeDragActive(true);
    // An inserted modifier pushes the cells from its column right by half a cell.
    ASSERT_TRUE(hover(engine::makeTransposePipe(0), 0, 1));
    EXPECT_EQ(g.view->dragOffsets(g.cell(0, 0)), QPoint(0, 0));
    EXPECT_EQ(g.view->dragOffsets(g.cell(0, 1)), QPoint(32, 0));
    EXPECT_EQ(g.view->dragOffsets(g.cell(0, 3)), QPoint(32, 0));
    EXPECT_EQ(g.view->dragOffsets(g.cell(2, 1)), QPoint(0, 0));
    // A new pipeline pushes the rows from the target row down by half a cell.
    ASSERT_TRUE(hover(engine::makeInputPipe(2), 2, 0));
    EXPECT_EQ(g.view->dragOffsets(g.cell(0, 0)), QPoint(0, 0));
    EXPECT_EQ(g.view->dragOffsets(g.cell(2, 0)), QPoint(0, 40));
    EXPECT_EQ(g.view->dragOffsets(g.cell(4, 1)), QPoint(0, 40));
    // A pipe of the grid itself: no drop state over its own cell, and moving
    // it one cell right shifts nothing (it would land where it is).
    {
        std::unique_ptr<QMimeData> own(g.d.model->mimeData({g.d.model->index(0, 1)}));
        auto hoverOwn = [&](int row, int column) {
            QDragEnterEvent enter(g.rect(row, column).center(), Qt::MoveAction, own.get(), Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(vp, &enter);
            QDragMoveEvent move(g.rect(row, column).center(), Qt::MoveAction, own.get(), Qt::LeftButton,
                                Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
        };
        hoverOwn(0, 1);
        EXPECT_FALSE(g.view->dropTargetIndex().isValid());
        hoverOwn(0, 2);
        EXPECT_EQ(g.view->dragOffsets(g.cell(0, 2)), QPoint(0, 0));
        EXPECT_EQ(g.view->dragOffsets(g.cell(0, 3)), QPoint(0, 0));
        hoverOwn(0, 3);
        EXPECT_EQ(g.view->dropTargetIndex(), g.cell(0, 3));
        EXPECT_EQ(g.view->dragOffsets(g.cell(0, 3)), QPoint(32, 0));
        EXPECT_EQ(g.view->dragOffsets(g.cell(0, 2)), QPoint(0, 0));
    }
    // An Output over the arrow cell hides the arrow.
    ASSERT_TRUE(hover(engine::makeOutputPipe(0), 2, 3));
    QApplication::processEvents();
    EXPECT_FALSE(viewtest::near(g.at(g.shot(), 2, 3, 30, 30), qRgb(0x8a, 0x8a, 0x8a)));
    QDragLeaveEvent leave;
    QApplication::sendEvent(vp, &leave);
    EXPECT_FALSE(g.view->dropTargetIndex().isValid());
    EXPECT_EQ(g.view->dragOffsets(g.cell(0, 1)), QPoint(0, 0));
    // Back on the plain background the rows paint as before the drag.
    QApplication::processEvents();
    EXPECT_EQ(pipeRowsDigest(g), "377509d70c71e415385e3ab4569faeac");
}

TEST_F(GridView, SelectionReportsThePipeAndSetsTheActions) {
    GridWindow g;
    QSignalSpy selected(g.view, &PipelineView::selectedPipeChanged);
    QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::NoModifier, g.rect(0, 1).center());
    ASSERT_GE(selected.count(), 1);
    EXPECT_EQ(selected.last()[2].value<engine::pipe_id_t>(), g.d.model->pipeIdAt(g.d.model->index(0, 1)));
    EXPECT_TRUE(g.deleteAction.isEnabled());
    EXPECT_TRUE(g.addCommentAction.isEnabled());
    EXPECT_FALSE(g.copyCommentAction.isEnabled());
    EXPECT_EQ(g.view->currentSourceIndex(), g.d.model->index(0, 1));

    // A comment row is as wide as the grid: click its visible part.
    QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::NoModifier, g.rect(1, 0).topLeft() + QPoint(40, 10));
    EXPECT_TRUE(g.copyCommentAction.isEnabled());
    EXPECT_FALSE(g.addCommentAction.isEnabled());

    // Ctrl+click on the selected cell clears the selection.
    QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::NoModifier, g.rect(2, 2).center());
    QTest::mouseClick(g.view->viewport(), Qt::LeftButton, Qt::ControlModifier, g.rect(2, 2).center());
    EXPECT_TRUE(g.view->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_FALSE(selected.last()[0].toModelIndex().isValid());
    EXPECT_EQ(selected.last()[2].value<engine::pipe_id_t>(), 0);

    // The first pipe of a row stands for the whole pipeline.
    g.view->selectIndex(g.d.model->index(0, 0));
    EXPECT_EQ(g.view->selectedIndexes().size(), 4);
    g.view->selectIndex(g.d.model->index(0, 2));
    EXPECT_EQ(g.view->selectedIndexes().size(), 1);

    // Delete removes the pipeline; undo also restores the action's state.
    g.view->selectIndex(g.d.model->index(2, 0));
    g.deleteAction.trigger();
    EXPECT_EQ(g.d.model->table().rowCount(), 4);
    g.d.stack.undo();
    EXPECT_EQ(g.d.model->table().rowCount(), 5);
    EXPECT_TRUE(g.deleteAction.isEnabled());
}

TEST_F(GridView, ContextMenuRunsTheDocumentsEntriesAndToolTipsSummarisePipes) {
    GridWindow g;
    QWidget* vp = g.view->viewport();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, g.rect(2, 2).center(),
                                vp->mapToGlobal(g.rect(2, 2).center()));
    QApplication::sendEvent(vp, &menuEvent);
    QMenu* menu = g.view->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QAction* bypass = nullptr;
    for (QAction* a : menu->actions()) {
        texts << a->text();
        if (a->text() == QStringLiteral("&Bypass")) bypass = a;
    }
    EXPECT_EQ(texts.size(), PipelineMenu(g.d.model.get()).contextMenuEntries(2, 2).size());
    EXPECT_TRUE(texts.contains(QStringLiteral("&Duplicate Whole Pipeline")));
    ASSERT_NE(bypass, nullptr);
    EXPECT_TRUE(bypass->isCheckable());
    EXPECT_FALSE(bypass->isChecked());
    bypass->trigger();
    EXPECT_EQ(g.d.model->data(g.d.model->index(2, 2), PipelineModel::PipeStateRole).toInt() & 1, 1);
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(g.view->findChild<QMenu*>(), nullptr) << "a closed menu goes away";

    // A comment row's menu also offers to copy the text.
    QContextMenuEvent onComment(QContextMenuEvent::Mouse, g.rect(1, 0).topLeft() + QPoint(30, 10));
    QApplication::sendEvent(vp, &onComment);
    menu = g.view->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().contains(&g.copyCommentAction));
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("&Remove"));
    menu->close();
    QApplication::processEvents();

    // Hovering a pipe shows its summary; an empty cell clears it.
    setShowTooltips(true);
    sendMouse(vp, QEvent::MouseMove, g.rect(0, 0).center(), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(g.view->toolTipText(), pipeSummary(engine::makeInputPipe(0), nullptr, nullptr, false));
    EXPECT_TRUE(g.view->toolTipText().startsWith(QStringLiteral("Input ")));
    sendMouse(vp, QEvent::MouseMove, g.rect(0, 6).center(), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(g.view->toolTipText().isEmpty());
}

TEST_F(GridView, SizesFollowZoomAndScreenDpi) {
    viewtest::ensureApp();
    QWidget probe;
    const double dpi = probe.logicalDpiX();
    struct Case {
        double zoomPercent;
        double factor;
    } cases[] = {{100, 1.0}, {150, 1.5}, {200, 2.0}, {50, 0.5}};
    for (const Case& c : cases) {
        setZoomScale(c.zoomPercent / 100.0 / dpi);
        EXPECT_DOUBLE_EQ(scaleFactor(&probe), c.factor) << c.zoomPercent;
    }
    // Without a widget: the main window's DPI once it reported one, else the screen's.
    setZoomScale(1.0 / 96.0);
    EXPECT_DOUBLE_EQ(logicalDpi(), QGuiApplication::primaryScreen()->logicalDotsPerInch());
    {
        QWidget window;
        setMainWindow(&window);
        setMainWindowDpi(144);
        EXPECT_EQ(mainWindow(), &window);
        EXPECT_DOUBLE_EQ(scaleFactor(), 1.5);
    }
    EXPECT_EQ(mainWindow(), nullptr) << "a destroyed main window is not handed out";
    EXPECT_DOUBLE_EQ(logicalDpi(), QGuiApplication::primaryScreen()->logicalDotsPerInch());

    // The grid and the palette take the new sizes when told.
    setZoomScale(2.0 / dpi);
    PipelineView view;
    EXPECT_EQ(view.header()->defaultSectionSize(), 128);
    EXPECT_EQ(view.cellDelegate().sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(128, 160));
    setZoomScale(1.0 / dpi);
    view.updateCellSize();
    EXPECT_EQ(view.header()->defaultSectionSize(), 64);
    PipesList list;
    list.addPipe(engine::makeInputPipe(0));
    setZoomScale(1.5 / dpi);
    list.onDpiChanged(0);
    EXPECT_EQ(list.item(0)->data(Qt::SizeHintRole).toSize(), QSize(96, 120));
    EXPECT_EQ(list.spacing(), 7);
    viewtest::unitScale();
    // The wheel scrolls the panel around the palette, not the list.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheel.accept();
    QApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());
}

TEST_F(GridView, DoubleClickTogglesBypassAndOpensComments) {
    GridWindow g;
    QTest::mouseDClick(g.view->viewport(), Qt::LeftButton, Qt::NoModifier, g.rect(0, 2).center());
    EXPECT_EQ(g.d.model->data(g.d.model->index(0, 2), PipelineModel::PipeStateRole).toInt() & 1, 1);
    g.d.stack.undo();
    EXPECT_EQ(g.d.model->data(g.d.model->index(0, 2), PipelineModel::PipeStateRole).toInt() & 1, 0);
    QTest::mouseDClick(g.view->viewport(), Qt::LeftButton, Qt::NoModifier, g.rect(1, 0).topLeft() + QPoint(40, 10));
    EXPECT_NE(g.view->viewport()->findChild<QTextEdit*>(), nullptr);
}

TEST_F(GridView, CommentEditorKeepsToTheBudget) {
    GridWindow g;
    // Room for a few more bytes only.
    g.d.model->setCommentBudget(g.d.model->commentBytesUsed() + 12);
    QSignalSpy started(g.view, &PipelineView::commentEditingStarted);
    QSignalSpy edited(g.view, &PipelineView::commentEdited);
    QSignalSpy ended(g.view, &PipelineView::commentEditingEnded);
    g.view->selectIndex(g.d.model->index(2, 1));
    g.addCommentAction.trigger();
    auto* editor = g.view->viewport()->findChild<QTextEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(g.view->proxy()->temporaryRow(), 2);
    const int room = g.view->proxy()->temporaryIndex().data(PipelineModel::CommentBytesAvailableRole).toInt();
    ASSERT_GT(room, 3);
    ASSERT_LT(room, 12);
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("ab"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("ab\n"));
    QTest::keyClicks(editor, QStringLiteral("cdefghijklmnop"));
    // Typing past the budget keeps the last text that fitted, caret at its end.
    EXPECT_EQ(utf8Length(editor->toPlainText()), room);
    EXPECT_EQ(editor->textCursor().position(), editor->toPlainText().size());
    EXPECT_EQ(g.view->toolTipText(), QStringLiteral("Comment length exceeded!"));
    ASSERT_GE(edited.count(), 1);
    EXPECT_EQ(edited.last()[0].value<size_t>(), size_t(room));
    EXPECT_EQ(edited.last()[1].value<size_t>(), size_t(room));
    // Moving the caret with valid text drops the warning.
    QTest::keyClick(editor, Qt::Key_Left);
    EXPECT_TRUE(g.view->toolTipText().isEmpty());

    const QString typed = editor->toPlainText();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_GE(ended.count(), 1);
    EXPECT_EQ(g.view->proxy()->temporaryRow(), -1);
    EXPECT_EQ(g.d.model->table().commentText(2), typed);
    EXPECT_TRUE(g.view->isFirstColumnSpanned(2, QModelIndex()));

    // Escape leaves an edit without a trace.
    const int steps = g.d.stack.count();
    g.view->selectIndex(g.d.model->index(0, 1));
    g.addCommentAction.trigger();
    editor = g.view->viewport()->findChild<QTextEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("x"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(g.d.stack.count(), steps);
    EXPECT_EQ(g.view->proxy()->temporaryRow(), -1);
    g.d.stack.undo();
    EXPECT_EQ(g.d.model->table().rowCount(), 5);
}

TEST_F(GridView, PaletteEnablesEntriesByDocument) {
    viewtest::ensureApp();
    viewtest::unitScale();
    PipesList list;
    list.addPipe(engine::makeInputPipe(0));
    list.addPipe(engine::makeTransposePipe(0));
    list.addPipe(engine::makeLFOSourcePipe());
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto enabled = [&] {
        QList<bool> out;
        for (int i = 0; i < list.count(); ++i) out << bool(list.item(i)->flags() & Qt::ItemIsEnabled);
        return out;
    };
    EXPECT_EQ(enabled(), (QList<bool>{true, false, true})) << "no pipeline yet: sources only";
    list.onPipelineChange(true);
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true}));
    list.setItemsEnabled(false);
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false}));
    list.setItemsEnabled(true);
    list.onPipelineChange(false);
    EXPECT_EQ(list.item(1)->data(Qt::SizeHintRole).toSize(), QSize(64, 80));
    EXPECT_EQ(PipesList().sizeHint().height(), 0);

    // A press on a disabled entry shows the pipe but leaves no drag behind.
    QSignalSpy touched(&list, &PipesList::pipeTouched);
    const QModelIndex disabled = list.model()->index(1, 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 64, 80);
    list.itemDelegate()->editorEvent(&press, list.model(), option, disabled);
    ASSERT_EQ(touched.count(), 1);
    EXPECT_EQ(touched[0][0].value<pipe_t>(), engine::makeTransposePipe(0));
    EXPECT_TRUE(list.itemDelegate()->findChildren<QDrag*>().isEmpty());
}

// A palette entry's drag carries the picture the entry shows, held where it
// was grabbed, as a patch card's drag holds its thumbnail: the pipe does not
// jump under the pointer as the drag starts.
TEST_F(GridView, PaletteDragHoldsThePictureWhereItWasGrabbed) {
    viewtest::ensureApp();
    // It reads the drag after it ended, as the offscreen platform ends it at once.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "a drag on a window system waits for a real mouse";
    PipesList list;
    ASSERT_TRUE(showPalette(list, true));
    const QImage shown = list.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Where the list shows the drag's picture: every opaque pixel of it there.
    auto showsAt = [&](const QImage& picture, const QPoint& at) {
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                if (qAlpha(p) < 255) continue;
                ++opaque;
                if (shown.pixel(at.x() + x, at.y() + y) != p) return false;
            }
        return opaque > picture.width() * picture.height() / 4;
    };
    const struct {
        int entry;
        QPoint grabbed;  // within the entry
    } grabs[] = {{0, QPoint(11, 23)}, {1, QPoint(50, 70)}, {1, QPoint(3, 4)}};
    for (const auto& g : grabs) {
        SCOPED_TRACE(testing::Message() << "entry " << g.entry << " at " << g.grabbed.x() << "," << g.grabbed.y());
        const QRect entry = list.visualItemRect(list.item(g.entry));
        // The drag has ended; its object stays until the events that delete it.
        QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, entry.topLeft() + g.grabbed);
        const QDrag* drag = list.itemDelegate()->findChild<QDrag*>();
        ASSERT_NE(drag, nullptr);
        const QImage picture = drag->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // The entry's button draws the picture centred in it.
        const QPoint pictureAt =
            entry.topLeft() + QPoint((entry.width() - picture.width()) / 2, (entry.height() - picture.height()) / 2);
        EXPECT_TRUE(showsAt(picture, pictureAt)) << "the drag carries another picture than the entry shows";
        EXPECT_EQ(drag->hotSpot(), entry.topLeft() + g.grabbed - pictureAt);
        if (g.entry == 1) drag->pixmap().save(viewtest::screenshotPath(QStringLiteral("palette_drag_picture.png")));
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, entry.topLeft() + g.grabbed);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    shown.save(viewtest::screenshotPath(QStringLiteral("palette_entries.png")));
}

TEST_F(GridDrag, PaletteDragCarriesANewPipe) {
    PipesList list;
    ASSERT_TRUE(showPalette(list, false));
    auto* delegate = list.itemDelegate();

    // An enabled entry drags a copy of its pipe with source -1/-1.
    QByteArray payload;
    bool flagDuring = false;
    QTimer::singleShot(30, &list, [&] {
        flagDuring = isPipeDragActive();
        const auto drags = delegate->findChildren<QDrag*>();
        if (!drags.isEmpty()) payload = drags.last()->mimeData()->data(QString::fromLatin1(PipelineModel::PIPES_MIME));
    });
    postDropAt(list.viewport(), QPoint(-50, -50));
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(0)).center());
    EXPECT_TRUE(flagDuring);
    EXPECT_FALSE(isPipeDragActive());
    EXPECT_EQ(payload, PipesList::newPipePayload(engine::makeInputPipe(0)));
    QDataStream in(payload);
    qint32 column = 0, row = 0;
    quint8 type = 0;
    in >> column >> row >> type;
    EXPECT_EQ(column, -1);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(type, engine::PT_INPUT);
    EXPECT_EQ(payload.size(), 8 + 1 + 4 + 4 + 2);
}

// The grid as a person sees it, then moves and drops through real drags.
TEST_F(GridView, EndToEndScreenshot) {
    GridWindow g;
    g.view->selectIndex(g.d.model->index(0, 1));
    QApplication::processEvents();
    const QString path = viewtest::screenshotPath(QStringLiteral("pipeline_grid.png"));
    ASSERT_TRUE(g.window.grab().save(path)) << path.toStdString();
}

// A real move out of the grid onto another document's grid: a copy there,
// nothing removed here (neither by the drop nor by the drag's end).
TEST_F(GridDrag, AMoveOntoAnotherDocumentsGridLeavesItsSource) {
    GridWindow g;
    Doc other;
    PipelineView* view = g.secondGrid(other);
    const auto rowsBefore = snapshot(*g.d.model).rows;
    QWidget* vp = g.view->viewport();
    const QPoint from = g.rect(0, 1).center();
    postDropAt(view->viewport(), view->visualRect(view->proxy()->index(0, 1)).center());
    sendMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, from + QPoint(2, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, from + QPoint(QApplication::startDragDistance() + 5, 0), Qt::NoButton,
              Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(other.model->table().rowPipeCount(0), 3);
    EXPECT_EQ(snapshot(*g.d.model).rows, rowsBefore);
}

TEST_F(GridDrag, MovesAPipeAPipelineAndDropsAPaletteEntry) {
    GridWindow g;

    // Move the transposer to the end of its pipeline, before the Output.
    ASSERT_EQ(typeAt(g, 0, 1), engine::PT_TRANSPOSE);
    dragCell(g, 0, 1, g.rect(0, 3).center());
    EXPECT_EQ(typeAt(g, 0, 1), engine::PT_FILTER_TYPE);
    EXPECT_EQ(typeAt(g, 0, 2), engine::PT_TRANSPOSE);
    g.d.stack.undo();
    EXPECT_EQ(typeAt(g, 0, 1), engine::PT_TRANSPOSE);

    // Move the whole loop pipeline to the top by its first pipe.
    // The Input that starts a row, by its port (a move renumbers order and links).
    auto inputPortAt = [&](int row) {
        const pipe_t* p = g.d.model->pipe(g.d.model->pipeIdAt(g.d.model->index(row, 0)));
        return p && engine::pipeTypeId(*p) == engine::PT_INPUT ? int(engine::inputGetPort(*p)) : -1;
    };
    ASSERT_EQ(inputPortAt(4), 1);
    dragCell(g, 4, 0, g.rect(0, 0).center());
    EXPECT_EQ(inputPortAt(0), 1);
    EXPECT_EQ(g.d.model->table().rowPipeCount(0), 3);
    g.d.stack.undo();
    EXPECT_EQ(inputPortAt(4), 1);
    EXPECT_EQ(inputPortAt(0), 0);

    // Drop a palette entry (the note-length modifier) into the first pipeline.
    PipesList* modifiers = g.palette[3];
    QListWidgetItem* entry = modifiers->item(0);
    ASSERT_TRUE(entry->flags() & Qt::ItemIsEnabled);
    QSignalSpy dropped(g.view, &PipelineView::newPipeDropped);
    const QPoint target = g.view->viewport()->mapTo(&g.window, g.rect(0, 2).center());
    const QRect entryRect = modifiers->visualItemRect(entry);
    QWidget* vp = g.view->viewport();
    postDropAt(vp, vp->mapFrom(&g.window, target));
    QTest::mousePress(modifiers->viewport(), Qt::LeftButton, Qt::NoModifier, entryRect.center());
    EXPECT_EQ(typeAt(g, 0, 2), engine::PT_NOTE_LENGTH);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped[0][0].toModelIndex(), g.d.model->index(0, 2));
    g.d.stack.undo();
    EXPECT_EQ(typeAt(g, 0, 2), engine::PT_FILTER_TYPE);
    EXPECT_EQ(g.d.model->table().rowPipeCount(0), 4);
}
