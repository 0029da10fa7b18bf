#pragma once

#include "HistoryPoint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

class GlutwerkProcessor;

// The large card of the editor: on the left what the engine hears and does now (note,
// harmonic, state), on the right the last eight seconds of string and feedback level
// with a strip that colours each moment by the engine state.
//
// It only reads telemetry. Each frame (`tick`, from the editor) drains the processor's
// history queue into a ring that is always full, so the oldest record is always the next
// one overwritten, and repaints only what changes: the rows of the info column whose
// texts change, the plot and the strip unless every record in the ring and every new one
// show the same levels and state (a quiet input or none). Of the plot it repaints, in
// each of a few columns, only the rows up to the highest point the curves reach there now
// or reached in the picture on screen: above them both pictures show the card alone.
//
// The curves and the strip move, but what they show of a record never changes once the
// records after it are known. So each record has its own place on an endless tape, a
// ring image at the window's pixel scale: a record is drawn onto it once, when it
// arrives, with a few earlier ones again so that the curves join, and a frame copies the
// last eight seconds of tape under the plot, shifted by whole pixels.
class FeedbackDisplay : public juce::Component
{
public:
    static constexpr int historySize = 400; // records shown: one per 20 ms, eight seconds
    // Records older than the shown ones, whose curves still run into the plot's left
    // edge; the ring keeps them, so the edge looks the same however the tape was drawn.
    static constexpr int leadInRecords = 3;

    // The texts of the info column for one set of telemetry values.
    struct InfoTexts
    {
        juce::String note, stringFrequency, harmonic, feedbackFrequency, state;

        bool operator== (const InfoTexts&) const;
        bool operator!= (const InfoTexts& other) const { return ! (*this == other); }
    };
    static InfoTexts infoTexts (float stringPitchHz, float feedbackPitchHz, int harmonicNumber, int engineState);

    explicit FeedbackDisplay (GlutwerkProcessor&);

    // What never changes, in the display's own coordinates: the card with its outline,
    // the divider, the captions, the plot's grid with its labels and the legend. The
    // editor paints it beneath the display, once; the display paints only the values.
    void paintCard (juce::Graphics&) const;

    void paint (juce::Graphics&) override;

    // One frame: takes in the telemetry and repaints what it changes.
    void tick();

private:
    // Where everything goes, for the display's size.
    struct Layout
    {
        explicit Layout (juce::Rectangle<float> bounds);

        float divider; // x of the line between the info column and the graph
        juce::Rectangle<float> stringCaption, noteRow, feedbackCaption, harmonicRow, feedbackFrequencyRow, stateRow;
        juce::Rectangle<float> graphCaption, plot, strip;
    };

    // The ring image of the graph's moving part, for one layout and pixel scale. Tape
    // column x (counted from the tape's start, without wrapping) shows record j at
    // x = spacing * j; `drawnCount` records are drawn.
    struct Tape
    {
        juce::Image image;
        juce::Rectangle<int> area; // the graph area it covers, in the display's coordinates
        float scale = 0.0f;
        double spacing = 0.0;
        std::int64_t drawnCount = 0;
    };

    static constexpr int ringSize = historySize + leadInRecords;
    static constexpr int contextRecords = 8; // drawn again before new records, so that their joints are whole
    static constexpr int repaintColumns = 8;
    using ColumnTops = std::array<float, repaintColumns>;

    bool drainHistory(); // true if the graph's picture changed
    void readInfo();     // repaints the rows of the info column whose picture changed
    juce::Rectangle<int> infoArea() const;
    juce::Rectangle<int> graphArea() const;
    void repaintGraph();
    ColumnTops curveTops (const Layout&) const;

    void paintInfoColumn (juce::Graphics&, const Layout&) const;
    static void paintGrid (juce::Graphics&, juce::Rectangle<float> plot);
    static void paintLegend (juce::Graphics&, float right);

    void updateTape (const Layout&, float scale);
    void drawTapeColumns (const Layout&, std::int64_t firstColumn, std::int64_t endColumn, std::int64_t from);
    void drawRecords (juce::Graphics&, const Layout&, std::int64_t from, double base) const;
    void drawSeries (juce::Graphics&, const Layout&, std::int64_t from, double base, float HistoryPoint::*level,
                     bool isFeedback) const;
    void drawStateStrip (juce::Graphics&, const Layout&, std::int64_t from, double base) const;
    void paintTape (juce::Graphics&, const Layout&) const;
    const HistoryPoint& record (std::int64_t index) const { return history[static_cast<size_t> (index % ringSize)]; }

    GlutwerkProcessor& processor;
    std::array<HistoryPoint, ringSize> history;
    std::int64_t recordCount = ringSize; // records taken in, the ring's first quiet ones included
    int steadyRecords = ringSize;        // the newest records that show the same as the newest one
    Tape tape;
    ColumnTops shownTops {}; // of the picture on screen; the component's top before the first paint

    InfoTexts shownTexts;
    int shownState = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDisplay)
};
