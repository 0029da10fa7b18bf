#pragma once

#include "HistoryPoint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class GlutwerkProcessor;

// The large card of the editor: on the left what the engine hears and does now (note,
// harmonic, state), on the right the last eight seconds of string and feedback level
// with a strip that colours each moment by the engine state.
//
// It only reads telemetry. Its timer drains the processor's history queue into a ring
// that is always full, so the oldest record is always the next one overwritten, and
// repaints only what changes: the info column when one of its texts does, the plot and
// the strip unless every record in them and every new one show the same levels and
// state (a quiet input or none).
class FeedbackDisplay : public juce::Component, public juce::Timer
{
public:
    static constexpr int historySize = 400; // one record per 20 ms: eight seconds

    // The texts of the info column for one set of telemetry values.
    struct InfoTexts
    {
        juce::String note, stringFrequency, harmonic, feedbackFrequency, state;

        bool operator== (const InfoTexts&) const;
        bool operator!= (const InfoTexts& other) const { return ! (*this == other); }
    };
    static InfoTexts infoTexts (float stringPitchHz, float feedbackPitchHz, int harmonicNumber, int engineState);

    explicit FeedbackDisplay (GlutwerkProcessor&);
    ~FeedbackDisplay() override;

    // What never changes, in the display's own coordinates: the card with its outline,
    // the divider, the captions, the plot's grid with its labels and the legend. The
    // editor paints it beneath the display, once; the display paints only the values.
    void paintCard (juce::Graphics&) const;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    // Where everything goes, for the display's size.
    struct Layout
    {
        explicit Layout (juce::Rectangle<float> bounds);

        float divider; // x of the line between the info column and the graph
        juce::Rectangle<float> stringCaption, noteRow, feedbackCaption, harmonicRow, feedbackFrequencyRow, stateRow;
        juce::Rectangle<float> graphCaption, plot, strip;
    };

    bool drainHistory(); // true if the graph's picture changed
    bool readInfo();     // true if the info column's picture changed
    juce::Rectangle<int> infoArea() const;
    juce::Rectangle<int> graphArea() const;

    void paintInfoColumn (juce::Graphics&, const Layout&) const;
    static void paintGrid (juce::Graphics&, juce::Rectangle<float> plot);
    static void paintLegend (juce::Graphics&, float right);
    void drawSeries (juce::Graphics&, juce::Rectangle<float> plot, float HistoryPoint::*level, bool isFeedback) const;
    void drawStateStrip (juce::Graphics&, juce::Rectangle<float> strip) const;
    const HistoryPoint& fromOldest (int age) const; // 0 is the oldest record, 399 the newest

    GlutwerkProcessor& processor;
    std::array<HistoryPoint, historySize> history;
    int writeIndex = 0;
    int steadyRecords = historySize; // the newest records that show the same as the newest one

    InfoTexts shownTexts;
    int shownState = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDisplay)
};
