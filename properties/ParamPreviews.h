#pragma once
// The pictures under the parameter rows of some pipes: an Equalizer's curve of
// its three bands and an LFO's waveform over a stretch of time. They read the
// record the pane shows every time they paint.

#include <QSize>
#include <QStringList>
#include <QWidget>

#include <cstdint>

#include "engine/Pipe.h"
#include "engine/Random.h"

class PipeModel;

// One sample of an LFO waveform at time x (cycles); prev is the previous
// sample, xPrev the previous time. Clamped to -1..1.
float lfoSample(engine::Xoshiro128StarStarRNG& random, float prev, float xPrev, float x, float phase, float duty,
                int waveform);

class EqualizerPreview : public QWidget {
    Q_OBJECT

public:
    EqualizerPreview(const engine::pipe_t* pipe, QWidget* parent);
    QSize minimumSizeHint() const override { return QSize(127, 200); }
    // The texts drawn for a record: top, bottom left, bottom right, right.
    static QStringList texts(const engine::pipe_t& record);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const engine::pipe_t* pipe_;
};

class LFOPreview : public QWidget {
    Q_OBJECT

public:
    LFOPreview(const engine::pipe_t* pipe, bool isModifier, QWidget* parent);
    QSize minimumSizeHint() const override { return QSize(127, 200); }
    bool isModifier() const { return isModifier_; }
    const uint32_t* seeds() const { return seeds_; }
    // The stretch of time shown: seconds, or MIDI clocks when synced.
    static float span(const engine::pipe_t& record);
    // The texts drawn for a record: top, bottom left, bottom right, right.
    static QStringList texts(const engine::pipe_t& record);

public slots:
    // New seeds: the random waveforms show another pattern.
    void reset();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void newSeeds();

    const engine::pipe_t* pipe_;
    bool isModifier_;
    uint32_t seeds_[4] = {0, 0, 0, 0};
};

// The preview of the record's type (LFO source or modifier, Equalizer), null
// for other types; parented to the model's parent when that is a widget.
QWidget* createPreview(PipeModel& model, const engine::pipe_t& record);
