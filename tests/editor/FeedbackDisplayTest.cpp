#include "FeedbackDisplay.h"
#include "GlutwerkProcessor.h"
#include "PixelTestUtils.h"
#include "RepaintRecorder.h"
#include "Tavrin.h"

namespace
{
// At the editor's size the plot is (300, 36, 752, 186) and the state strip
// (300, 240, 752, 8); the display paints onto black here.
constexpr int plotX = 300, plotY = 36, plotWidth = 752, plotBottom = 222;
constexpr int stripY = 244;

const juce::Colour card = pixels::blend (juce::Colours::black, juce::Colour (0x8c061430u));

// Neighbouring strip segments overlap by 0.6 px, so a pixel of the strip shows its
// state colour blended once or, where two segments meet, twice.
::testing::AssertionResult stripShows (const juce::Image& image, int k, juce::Colour colour)
{
    const auto once = pixels::blend (card, colour);
    const auto twice = pixels::blend (once, colour);
    const auto x = static_cast<int> (plotX + plotWidth * (k + 0.5) / FeedbackDisplay::historySize);
    const auto actual = image.getPixelAt (x, stripY);
    const auto within = [] (int value, int a, int b) { return value >= std::min (a, b) - 3 && value <= std::max (a, b) + 3; };
    if (within (actual.getRed(), once.getRed(), twice.getRed()) && within (actual.getGreen(), once.getGreen(), twice.getGreen())
        && within (actual.getBlue(), once.getBlue(), twice.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "segment " << k << " at x " << x << " is " << actual.toDisplayString (false)
                                         << ", expected between " << once.toDisplayString (false) << " and "
                                         << twice.toDisplayString (false);
}


class FeedbackDisplayPaint : public ::testing::Test
{
protected:
    FeedbackDisplayPaint() { display.setBounds (16, 112, 1068, 262); }

    void push (const std::vector<HistoryPoint>& records)
    {
        const auto scope = processor.historyFifo.write (static_cast<int> (records.size()));
        ASSERT_EQ (scope.blockSize1 + scope.blockSize2, static_cast<int> (records.size()));
        size_t next = 0;
        scope.forEach ([&] (int index) { processor.historyPoints[static_cast<size_t> (index)] = records[next++]; });
    }

    // The display as the editor shows it: its card beneath it.
    juce::Image render()
    {
        juce::Image image (juce::Image::RGB, display.getWidth(), display.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        display.paintCard (g);
        display.paintEntireComponent (g, true);
        return image;
    }

    GlutwerkProcessor processor;
    FeedbackDisplay display { processor };
};
} // namespace

TEST_F (FeedbackDisplayPaint, BeforeAnyTelemetryCurvesLieOnTheBottomEdgeAndTheStripIsReadyColoured)
{
    const auto image = render();

    for (const auto x : { plotX + 100, plotX + 300, plotX + plotWidth - 10 }) // clear of the time grid
    {
        // The feedback curve's 2 px stroke straddles the bottom edge; above it nothing is filled.
        EXPECT_TRUE (pixels::colourNear (image, x, plotBottom - 1, tavrin::sunOrange, 40)) << x;
        EXPECT_TRUE (pixels::colourNear (image, x, plotBottom - 20, card)) << x;
        EXPECT_TRUE (pixels::colourNear (image, x, plotY + 20, card)) << x;
    }

    for (int k = 0; k < FeedbackDisplay::historySize; k += 7)
        EXPECT_TRUE (stripShows (image, k, tavrin::cardLine2.withAlpha (static_cast<juce::uint8> (0x59))));
}

TEST_F (FeedbackDisplayPaint, DrainingKeepsTheNewest400RecordsWithTheNewestAtTheRight)
{
    // 600 old records, 399 newer ones and the newest in a state of its own.
    std::vector<HistoryPoint> records (1000, HistoryPoint { -100.0f, -100.0f, 5, 0 });
    for (size_t i = 600; i < 999; ++i)
        records[i] = { -30.0f, -100.0f, 2, 0 };
    records[999] = { -30.0f, -100.0f, 9, 0 };
    push (records);

    display.timerCallback();
    EXPECT_EQ (processor.historyFifo.getNumReady(), 0);

    const auto image = render();
    for (int k = 0; k < 399; ++k)
        ASSERT_TRUE (stripShows (image, k, tavrin::sunYellow.withAlpha (static_cast<juce::uint8> (0xe6))));
    EXPECT_TRUE (stripShows (image, 399, tavrin::cardLine2.withAlpha (static_cast<juce::uint8> (0xe6))));

    // The input level of the newest 400 records, -30 dB, lies halfway up the plot (y 129):
    // the input curve's fill starts just below it, nothing is drawn just above it.
    for (const auto x : { plotX + 5, plotX + plotWidth - 5 })
    {
        EXPECT_TRUE (pixels::colourNear (image, x, 127, card)) << x;
        EXPECT_TRUE (pixels::colourNear (image, x, 131, pixels::blend (card, juce::Colour (0x2e2aa7ffu)))) << x;
    }
}

// Only a picture that changes is painted again: records that show the same levels and
// state as the ones they push out leave the graph alone, and the info column repaints
// only when one of its texts changes.
TEST_F (FeedbackDisplayPaint, RepaintsOnlyTheSideWhosePictureChanges)
{
    display.setVisible (true);
    RepaintRecorder recorder (display);
    const juce::Rectangle<int> infoColumn (0, 0, 250, 262), plotAndStrip (plotX, plotY, plotWidth, stripY + 4 - plotY);

    const auto repaintedAfter = [&] (const std::vector<HistoryPoint>& records) {
        recorder.areas.clear();
        push (records);
        display.timerCallback();
        juce::RectangleList<int> repainted;
        for (const auto& area : recorder.areas)
            repainted.add (area);
        return repainted;
    };
    const HistoryPoint quiet { -100.0f, -100.0f, 0, 0 };

    EXPECT_TRUE (repaintedAfter ({ quiet, quiet }).isEmpty());
    EXPECT_TRUE (repaintedAfter ({ { -75.0f, -90.0f, 0, 0 }, { -60.0f, -61.0f, 0, 2 } }).isEmpty())
        << "levels below the plot look like silence";

    const auto note = repaintedAfter ({ { -30.0f, -100.0f, 2, 1 } });
    EXPECT_TRUE (note.containsRectangle (plotAndStrip)) << note.getBounds().toString();
    EXPECT_FALSE (note.intersectsRectangle (infoColumn)) << note.getBounds().toString();

    // The note scrolls through the graph until 400 records have pushed it out, then the
    // graph is still again.
    for (int i = 0; i < FeedbackDisplay::historySize; ++i)
        ASSERT_FALSE (repaintedAfter ({ quiet }).isEmpty()) << i;
    EXPECT_TRUE (repaintedAfter ({ quiet }).isEmpty());

    processor.stringPitchHz = 110.0f;
    const auto pitch = repaintedAfter ({});
    EXPECT_TRUE (pitch.containsRectangle (infoColumn.withTrimmedRight (16))) << pitch.getBounds().toString();
    EXPECT_FALSE (pitch.intersectsRectangle (plotAndStrip)) << pitch.getBounds().toString();
    EXPECT_TRUE (repaintedAfter ({}).isEmpty());
}

TEST (FeedbackDisplayTexts, InfoColumnReadsTheTelemetry)
{
    const auto dash = juce::String::fromUTF8 ("–");
    const struct
    {
        float stringHz, feedbackHz;
        int harmonic, state;
        const char *note, *stringFrequency, *harmonicText, *feedbackFrequency, *stateText;
    } cases[] = {
        { 440.0f, 880.0f, 2, 3, "A4", "440.0 Hz", "Oktave ×2", "880.0 Hz", "hält den Ton" },
        { 82.41f, 82.41f, 1, 2, "E2", "82.4 Hz", "Grundton ×1", "82.4 Hz", "schwillt an" },
        { 8.0f, 0.0f, 4, 1, "C-1", "8.0 Hz", "Doppeloktave ×4", "", "wartet auf den Einsatz" },
        { 7.9f, 0.0f, 3, 4, "–", "7.9 Hz", "Duodezime ×3", "", "kippt in den Oberton" },
        { 0.0f, 0.0f, 5, 5, "–", "", "– ×5", "", "klingt aus" },
        { 0.0f, 0.0f, 0, 6, "–", "", "–", "", "gehalten (Halten)" },
        { 0.0f, 0.0f, -1, 0, "–", "", "–", "", "bereit" },
        { 0.0f, 0.0f, 0, 9, "–", "", "–", "", "bereit" },
    };

    for (const auto& c : cases)
    {
        const auto texts = FeedbackDisplay::infoTexts (c.stringHz, c.feedbackHz, c.harmonic, c.state);
        const auto where = juce::String (c.stringHz) + " Hz, harmonic " + juce::String (c.harmonic) + ", state "
                           + juce::String (c.state);
        EXPECT_EQ (texts.note, juce::String::fromUTF8 (c.note)) << where;
        EXPECT_EQ (texts.stringFrequency, juce::String::fromUTF8 (c.stringFrequency)) << where;
        EXPECT_EQ (texts.harmonic, juce::String::fromUTF8 (c.harmonicText)) << where;
        EXPECT_EQ (texts.feedbackFrequency, juce::String::fromUTF8 (c.feedbackFrequency)) << where;
        EXPECT_EQ (texts.state, juce::String::fromUTF8 (c.stateText)) << where;
    }
}
