/*
 * Draws the curve pictures for LFO and equalizer pipes. createPreview() picks the widget by pipe
 * type and hands it a pointer to the model's current pipe, which has to stay valid while the
 * widget lives. Each paint reads that record afresh, computes a polyline in a system whose origin
 * is the lower left corner, then resets the transform and puts the labels from texts() on top. The
 * LFO widget also keeps random seeds between paints, so its noise changes on reset() and not on an
 * ordinary repaint.
 */
#include "properties/ParamPreviews.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "engine/PipeFields.h"
#include "properties/Enumerations.h"
#include "properties/ParamValues.h"
#include "properties/PipeModel.h"

namespace {

const QColor backgroundColour(255, 228, 83);
const QColor guideColour(Qt::gray);
const QColor curveColour(Qt::white);
const QColor textColour(Qt::black);

float fraction(float v) { return v - std::floor(v); }

// The low 15 bits are scaled to -1..1: 0 gives -1 and 32767 gives 1.
float noise(engine::Xoshiro128StarStarRNG& random) {
    const uint32_t r = random.next();
    return (float(r & 0x7FFF) / 32767.0f - 0.5f) * 2.0f;
}

void drawTexts(QPainter& p, const QRect& area, const QString& top, const QString& bottomLeft,
               const QString& bottomRight, const QString& right, bool rightAtTop) {
    p.setPen(textColour);
    p.drawText(area, Qt::AlignTop | Qt::AlignHCenter, top);
    p.drawText(area, Qt::AlignBottom | Qt::AlignLeft, bottomLeft);
    p.drawText(area, Qt::AlignBottom | Qt::AlignRight, bottomRight);
    p.drawText(area, (rightAtTop ? Qt::AlignTop : Qt::AlignVCenter) | Qt::AlignRight, right);
}

// Cycles per second, or per MIDI clock when synced. A synced rate of 0 has no
// period: it is taken as no advance, as an unsynced rate of 0 is.
float lfoRate(const engine::pipe_t& record) {
    // Unsynced, 1024 is one cycle per second. Synced, the raw value is the period itself: 24 means
    // 1/24 cycle per clock.
    const uint16_t raw = engine::lfoGetRate(record);
    if (engine::lfoGetSyncToBpm(record)) return raw ? 1.0f / float(raw) : 0.0f;
    return float(raw) / 1024.0f;
}

}  // namespace

// One sample in -1..1 at position x, counted in cycles, as are xPrev and phase. The prev and xPrev
// arguments matter to waveform 7 alone, and the generator advances just for the random waveforms 6
// and 7.
float lfoSample(engine::Xoshiro128StarStarRNG& random, float prev, float xPrev, float x, float phase, float duty,
                int waveform) {
    const float pi = 3.1415927f;
    const float t = x + phase;
    float v = 0;
    switch (waveform) {
    case 0:
        v = 2.0f * (t - std::floor(t + 0.5f));
        break;
    case 1:
        v = -2.0f * (t - std::floor(t + 0.5f));
        break;
    case 2:
        v = std::sin(2.0f * pi * t);
        break;
    case 3:
        v = fraction(t) < 0.5f ? 1.0f : -1.0f;
        break;
    case 4:
        v = fraction(t) < duty ? 1.0f : -1.0f;
        break;
    case 5:
        // A triangle that starts at 0 and rises: t = 0 gives 0, t = 0.25 gives 1, t = 0.75 gives
        // -1.
        v = 1.0f - 4.0f * std::fabs(0.5f - fraction(t + 0.25f));
        break;
    case 6:
        v = noise(random);
        break;
    case 7: {
        // Sample and hold: a gate is open for the duty part of each cycle, and a new random value
        // is drawn whenever it opens or closes between xPrev and x. Otherwise prev is held, so
        // with duty 0 the gate stays shut and the value never changes.
        auto s = [&](float y) { return fraction(y + phase) < duty; };
        v = s(x) != s(xPrev) ? noise(random) : prev;
        break;
    }
    default:
        v = 0;
        break;
    }
    return std::min(1.0f, std::max(-1.0f, v));
}

// ---------------------------------------------------------------- equalizer

EqualizerPreview::EqualizerPreview(const engine::pipe_t* pipe, QWidget* parent) : QWidget(parent), pipe_(pipe) {}

void EqualizerPreview::paintEvent(QPaintEvent*) {
    const engine::pipe_t& record = *pipe_;
    float xs[3], ys[3];
    for (unsigned i = 0; i < 3; ++i) {
        xs[i] = float(engine::equalizerBandNote(i));
        ys[i] = float(engine::equalizerGetBand(record, i));
    }
    const float x0 = xs[0], x1 = xs[1], x2 = xs[2], y0 = ys[0], y1 = ys[1], y2 = ys[2];
    // Coefficients of the parabola a*x*x + b*x + c through the three band points. The shared
    // divisor needs three different band notes, or it would be zero.
    const float d = 1.0f / ((x0 - x1) * (x0 - x2) * (x1 - x2));
    const float a = ((y1 - y0) * x2 + (y0 - y2) * x1 + (y2 - y1) * x0) * d;
    const float b = ((y0 - y1) * x2 * x2 + (y1 - y2) * x0 * x0 + (y2 - y0) * x1 * x1) * d;
    const float c = ((y2 * x0 * x0 - y0 * x2 * x2) * x1 + (y0 * x2 - x0 * y2) * x1 * x1 + (x2 - x0) * x0 * x2 * y1) * d;
    auto p = [&](float x) { return a * x * x + b * x + c; };
    auto clamp127 = [](float v) { return std::min(127.0f, std::max(0.0f, v)); };
    // The curve is a gain with 64 as 100%, applied here to the input value: where p is 64 the
    // output equals x, where it is 32 the output is x / 2.
    auto g = [&](float x) { return clamp127(p(x) / 64.0f * x); };

    int kind = engine::equalizerGetKind(record);
    // Unknown kinds fall back to the plain curve. texts() repeats this test, since it indexes its
    // name table with kind - 1.
    if (kind > 5) kind = 0;
    QRect area = rect();
    // The graphs of output against input get a centred square, so that the unchanged value runs at
    // 45 degrees.
    if (kind != 0) {
        const int side = std::min(width(), height());
        area = QRect((width() - side) / 2, (height() - side) / 2, side, side);
    }
    const float sx = float(area.width()) / 127.0f;
    // Negative because the painter's y axis points down while larger values have to go up.
    const float sy = -float(area.height()) / 127.0f;

    std::deque<QPoint> points;
    // Kind 5 is bipolar: the curve is drawn at half size from the centre and mirrored through it.
    // Adding one half at the back and the other at the front keeps the points in order from left
    // to right for a single polyline.
    if (kind == 5) {
        const int cx = int(64 * sx), cy = int(64 * sy);
        for (int x = 0; x <= 126; x += 3) {
            const int dx = int(float(x) * sx * 0.5f), dy = int(g(float(x)) * sy * 0.5f);
            points.push_back(QPoint(cx + dx, cy + dy));
            points.push_front(QPoint(cx - dx, cy - dy));
        }
    } else {
        auto add = [&](int x) {
            const float y = kind == 0 ? clamp127(p(float(x))) : g(float(x));
            points.push_back(QPoint(int(float(x) * sx), int(y * sy)));
        };
        for (int x = 0; x <= 126; x += 3) add(x);
        // Steps of 3 end at 126, so the right edge needs its own point.
        add(127);
    }

    QPainter painter(this);
    painter.fillRect(rect(), backgroundColour);
    // QRect's bottom is the last row inside the area, so one more pixel reaches the true lower
    // edge.
    painter.translate(area.bottomLeft() + QPoint(0, 1));
    QPen guide = painter.pen();
    guide.setStyle(Qt::DashLine);
    guide.setColor(guideColour);
    painter.setPen(guide);
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind == 0) {
        painter.drawLine(QPointF(0, 64 * sy), QPointF(127 * sx, 64 * sy));
    } else {
        // The diagonal shows the output of an unchanged value.
        painter.drawLine(QPointF(0, 0), QPointF(127 * sx, 127 * sy));
        if (kind == 5) {
            painter.drawLine(QPointF(64 * sx, 0), QPointF(64 * sx, 127 * sy));
            painter.drawLine(QPointF(0, 64 * sy), QPointF(127 * sx, 64 * sy));
        }
    }
    painter.setPen(QPen(curveColour, 4, Qt::SolidLine));
    const QPolygon polygon(QVector<QPoint>(points.begin(), points.end()));
    painter.drawPolyline(polygon);
    painter.resetTransform();

    const QStringList t = texts(record);
    drawTexts(painter, area, t[0], t[1], t[2], t[3], kind != 0);
}

QStringList EqualizerPreview::texts(const engine::pipe_t& record) {
    int kind = engine::equalizerGetKind(record);
    if (kind > 5) kind = 0;
    static const char* const kindNames[] = {"Velocity", "Control Change", "Poly Aftertouch", "Channel Pressure",
                                            "Pitch Bend"};
    const QString title = kind == 0 ? QStringLiteral("Equalizer Curve")
                                    : QStringLiteral("%1 Graph").arg(QString::fromLatin1(kindNames[kind - 1]));
    QString low = QStringLiteral("0"), high = QStringLiteral("127");
    if (kind == 0 && NoteValue::globalDisplayStyle() != NoteValue::NOTE_NUMBER) {
        NoteValue n;
        n.min = 0;
        n.max = 127;
        n.kind = NoteValue::NOTE_NUMBER_KIND;
        n.value = 0;
        low = QStringLiteral("%1 (0)").arg(n.toString());
        n.value = 127;
        high = QStringLiteral("%1 (127)").arg(n.toString());
    } else if (kind == 5) {
        low = QStringLiteral("-8192");
        high = QStringLiteral("8191");
    }
    return {title, low, high, kind == 0 ? QStringLiteral("100%") : high};
}

// ---------------------------------------------------------------- LFO

LFOPreview::LFOPreview(const engine::pipe_t* pipe, bool isModifier, QWidget* parent)
    : QWidget(parent), pipe_(pipe), isModifier_(isModifier) {
    newSeeds();
}

void LFOPreview::newSeeds() {
    // std::rand supplies just the start state; the samples come from the generator seeded with it
    // in paintEvent().
    for (uint32_t& s : seeds_) s = uint32_t(std::rand());
}

void LFOPreview::reset() {
    newSeeds();
    update();
}

void LFOPreview::paintEvent(QPaintEvent*) {
    const engine::pipe_t& record = *pipe_;
    static const int resolutions[] = {8, 16, 64, 128};
    // Samples per second, or per clock when synced; the mask keeps the index inside the four
    // entries.
    const int n = resolutions[engine::lfoGetResolution(record) & 3];
    const float rate = lfoRate(record);
    const float phase = float(engine::lfoGetPhase(record)) / 256.0f;
    const int waveform = engine::lfoGetWaveform(record);
    // A depth of 64 fills the full height.
    float amplitude = float(engine::lfoGetDepth(record)) / 64.0f;
    if (isModifier_ && waveform == 7)
        amplitude = engine::lfoGetMode(record) == 0 ? 1.0f : float(engine::lfoGetDepth(record)) / 128.0f;
    const float duty = float(engine::lfoGetDutyCycle(record)) / 255.0f;

    const float span = LFOPreview::span(record);

    // The step is a fraction of the width: 64 samples per second over a span of 2 seconds give
    // 1/128.
    float dt = 1.0f / (float(n) * span);
    // Noise is thinned to at most 200 samples across the picture by doubling the step: 512 become
    // 256, then 128.
    if (waveform == 6)
        while (1.0f / dt > 200.0f) dt *= 2.0f;
    // The fixed waveforms need no more than a few samples a pixel; long synced
    // spans at 128 Hz would otherwise compute hundreds of thousands.
    const int w = width(), h = height();
    if (waveform < 6 && w > 0) dt = std::max(dt, 1.0f / float(4 * w));

    engine::Xoshiro128StarStarRNG random;
    // Restarting from the stored seeds makes every repaint draw the same random curve.
    random.setState(seeds_);
    QVector<QPoint> points;
    // uPrev trails u by one step from the start, so that waveform 7 can detect a gate change at
    // the first sample too.
    float prev = 0, u = 0, uPrev = -dt;
    while (u <= 1.0f) {
        const float v = lfoSample(random, prev, uPrev * span * rate, u * span * rate, phase, duty, waveform);
        // Long spans give many samples a pixel: a repeated vertex adds nothing to the line.
        const QPoint point(int(u * float(w)), int((v * amplitude + 1.0f) * 0.5f * float(-h)));
        if (points.isEmpty() || points.back() != point) points.append(point);
        prev = v;
        u += dt;
        uPrev += dt;
    }

    QPainter painter(this);
    painter.fillRect(rect(), backgroundColour);
    painter.translate(0, h);
    QPen guide = painter.pen();
    guide.setStyle(Qt::DashLine);
    guide.setColor(guideColour);
    painter.setPen(guide);
    painter.drawLine(QPointF(0, -h / 2.0), QPointF(w, -h / 2.0));
    painter.setPen(QPen(curveColour, 4, Qt::SolidLine));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPolyline(QPolygon(points));
    painter.resetTransform();
    const QStringList t = texts(record);
    drawTexts(painter, rect(), t[0], t[1], t[2], t[3], false);
}

// Picks the longest listed span shorter than four cycles, so the lists must stay in descending
// order. At 1 cycle per second the limit is 4 and the result 2 seconds, which shows two cycles. A
// rate of 0 has no limit and takes the longest span; rates too fast for the list get the shortest.
float LFOPreview::span(const engine::pipe_t& record) {
    const float rate = lfoRate(record);
    const float fourCycles = rate > 0 ? 4.0f / rate : INFINITY;
    static const float secondSpans[] = {32, 16, 8, 4, 2, 1, 0.5f, 0.25f};
    static const float clockSpans[] = {6144, 3072, 1536, 768, 384, 192, 96, 48, 24, 12, 6};
    if (engine::lfoGetSyncToBpm(record)) {
        for (float s : clockSpans)
            if (s < fourCycles) return s;
        return 6;
    }
    for (float s : secondSpans)
        if (s < fourCycles) return s;
    return 0.25f;
}

QStringList LFOPreview::texts(const engine::pipe_t& record) {
    const bool synced = engine::lfoGetSyncToBpm(record);
    const float s = span(record);
    const QString spanText = synced ? timeDivisionName(int(s)) : QStringLiteral("%1s").arg(double(s), 0, 'g', 6);
    // The last label stands at half height, beside the zero line, and so names the middle value.
    return {QStringLiteral("LFO Waveform"), synced ? QStringLiteral("0") : QStringLiteral("0s"), spanText,
            engine::lfoGet14Bit(record) ? QStringLiteral("8192") : QStringLiteral("64")};
}

QWidget* createPreview(PipeModel& model, const engine::pipe_t& record) {
    // The QObject parent is named explicitly because the item model's own parent(index) hides it.
    // If it is no widget, the preview is created without a parent.
    QWidget* parent = qobject_cast<QWidget*>(model.QObject::parent());
    const uint8_t type = engine::pipeTypeId(record);
    if (type == engine::PT_LFO_SOURCE || type == engine::PT_LFO_MODIFIER) {
        // The record argument decides the type, but the widget watches the model's current pipe.
        // Whether it is a modifier is fixed here, for the widget's whole life.
        auto* preview = new LFOPreview(&model.currentPipe(), type == engine::PT_LFO_MODIFIER, parent);
        QObject::connect(&model, &PipeModel::previewResetRequested, preview, &LFOPreview::reset);
        return preview;
    }
    if (type == engine::PT_EQUALIZER) return new EqualizerPreview(&model.currentPipe(), parent);
    return nullptr;
}
