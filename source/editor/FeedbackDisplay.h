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
// that is always full, so the oldest record is always the next one overwritten.
class FeedbackDisplay : public juce::Component, public juce::Timer
{
public:
    static constexpr int historySize = 400; // one record per 20 ms: eight seconds

    // The texts of the info column for one set of telemetry values.
    struct InfoTexts
    {
        juce::String note, stringFrequency, harmonic, feedbackFrequency, state;
    };
    static InfoTexts infoTexts (float stringPitchHz, float feedbackPitchHz, int harmonicNumber, int engineState);

    explicit FeedbackDisplay (GlutwerkProcessor&);
    ~FeedbackDisplay() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    void paintInfoColumn (juce::Graphics&, juce::Rectangle<float> column);
    void paintGraph (juce::Graphics&, juce::Rectangle<float> area);
    void drawSeries (juce::Graphics&, juce::Rectangle<float> plot, float HistoryPoint::*level, bool isFeedback) const;
    void drawStateStrip (juce::Graphics&, juce::Rectangle<float> strip) const;
    const HistoryPoint& fromOldest (int age) const; // 0 is the oldest record, 399 the newest

    GlutwerkProcessor& processor;
    std::array<HistoryPoint, historySize> history;
    int writeIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDisplay)
};
