// The patch cards' layout cache: 500 cards in a 600 px list view. A pass is
// what the view does after a change: ask every card's size, then draw the
// cards in sight. A cold pass (every card laid out) next to a warm one (goal:
// at most 0.25 times the cold pass), and the pass back at 600 px right after
// one at 800 px (goal: at most 0.3 times the cold pass). Runs on the offscreen
// platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>

#include "sharing/browser/LoomhallItemDelegate.h"
#include "sharing/browser/LoomhallModel.h"

namespace {

constexpr int kCards = 500;

loomhall::TaxonomyInline taxonomy(int id, const char* name) {
    loomhall::TaxonomyInline t;
    t.id = id;
    t.slug = name;
    t.name = name;
    return t;
}

// The roles the delegate reads, for 500 patches with pictures.
struct Cards {
    QStandardItemModel model;
    LoomhallListView view;
    LoomhallItemDelegate* delegate;
    QImage canvas;

    Cards() : delegate(new LoomhallItemDelegate(&view)) {
        QImage picture(160, 160, QImage::Format_RGB32);
        picture.fill(QColor(90, 140, 120));
        QPixmap thumbnail = QPixmap::fromImage(picture);
        thumbnail.setDevicePixelRatio(2);
        const char* words[] = {"drums", "bass", "keys", "arpeggio", "chords", "delay"};
        for (int i = 0; i < kCards; ++i) {
            loomhall::Patch p;
            p.id = 1000 + i;
            p.title = "Sample patch number " + std::to_string(i + 1);
            p.updated_at = 1700000000 + i * 3600;
            p.download_count = i * 7;
            p.author.id = 1 + i % 4;
            p.author.slug = "author-" + std::to_string(p.author.id);
            p.author.name = "Sample Author " + std::to_string(p.author.id);
            for (int c = 0; c < 2 + i % 3; ++c) p.categories.push_back(taxonomy(10 + (i + c) % 6, words[(i + c) % 6]));
            p.tags.push_back(taxonomy(1, "sample"));
            auto* item = new QStandardItem;
            item->setData(QVariant::fromValue(p), LoomhallModel::ROLE_PATCH);
            item->setData(int(LoomhallModel::TYPE_ITEM), LoomhallModel::ROLE_TYPE);
            item->setData(QStringLiteral("A patch that plays through input %1 with a transposer, a scale and an "
                                         "arpeggiator, and sends the result on channel %2 of output %3.")
                              .arg(i % 8 + 1)
                              .arg(i % 16 + 1)
                              .arg(i % 4 + 1),
                          LoomhallModel::ROLE_DESCRIPTION);
            item->setData(thumbnail, LoomhallModel::ROLE_THUMBNAIL);
            item->setData(uint(kCards), LoomhallModel::ROLE_TOTAL_ITEMS);
            model.appendRow(item);
        }
        view.setModel(&model);
        view.setItemDelegate(delegate);
        view.setResizeMode(QListView::Adjust);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(600, 600);
    }

    // Every card's size, then the cards in sight drawn.
    void pass(int width) {
        if (view.width() != width) view.resize(width, 600);
        view.doItemsLayout();
        if (canvas.size() != view.viewport()->size())
            canvas = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        view.viewport()->render(&painter);
    }
};

Cards& cards() {
    static Cards c;
    return c;
}

void BM_Cards_ColdPass(benchmark::State& state) {
    for (auto _ : state) {
        cards().delegate->invalidateLayout();
        cards().pass(600);
    }
    state.counters["layouts"] = double(cards().delegate->layoutsComputed());
}

void BM_Cards_WarmPass(benchmark::State& state) {
    cards().delegate->invalidateLayout();
    cards().pass(600);
    const long before = cards().delegate->layoutsComputed();
    for (auto _ : state) cards().pass(600);
    state.counters["relaid"] = double(cards().delegate->layoutsComputed() - before);
}

void BM_Cards_BackTo600After800(benchmark::State& state) {
    cards().delegate->invalidateLayout();
    cards().pass(600);
    for (auto _ : state) {
        state.PauseTiming();
        cards().pass(800);
        state.ResumeTiming();
        cards().pass(600);
    }
}

BENCHMARK(BM_Cards_ColdPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cards_WarmPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cards_BackTo600After800)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loomhall::registerLoomhallMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
