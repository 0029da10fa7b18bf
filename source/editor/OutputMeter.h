#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// Vertical output meter, -60 to +6 dBFS: a bar that jumps up and falls back smoothly,
// a held peak line that turns red above 0 dBFS, and a mark at 0 dBFS. It repaints only
// when the bar or the peak line moves on screen, so not while the output stays below
// the scale.
class OutputMeter : public juce::Component
{
public:
    static constexpr int ticksPerSecond = 30; // the editor's frames

    // source: the processor's published output peak, a linear amplitude.
    explicit OutputMeter (const std::atomic<float>* source);

    void paint (juce::Graphics&) override;

    // One frame: reads the peak, moves the bar and the peak line, repaints if they moved.
    void tick();

    float getLevel() const noexcept { return level; }
    float getPeakHold() const noexcept { return peakHold; }

private:
    // What a paint shows: the bar's and the peak line's levels within the scale, and
    // whether the line is red.
    struct Look
    {
        float levelDb, peakDb;
        bool peakRed;
        bool operator!= (const Look& other) const;
    };
    Look look() const;

    const std::atomic<float>* source;
    float level = 0.0f;
    float peakHold = 0.0f;
    int holdTicks = 0;
    Look shown = look();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
