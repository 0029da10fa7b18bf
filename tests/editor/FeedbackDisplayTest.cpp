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

    display.tick();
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
// state as the ones they push out leave the graph alone, and of the info column only the
// rows whose texts change repaint.
TEST_F (FeedbackDisplayPaint, RepaintsOnlyTheSideWhosePictureChanges)
{
    display.setVisible (true);
    RepaintRecorder recorder (display);
    const juce::Rectangle<int> infoColumn (0, 0, 250, 262), plot (plotX, plotY, plotWidth, plotBottom - plotY),
        strip (plotX, stripY - 4, plotWidth, 8);

    const auto repaintedAfter = [&] (const std::vector<HistoryPoint>& records) {
        recorder.areas.clear();
        push (records);
        display.tick();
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
    EXPECT_TRUE (note.containsRectangle (plot) && note.containsRectangle (strip)) << note.getBounds().toString();
    EXPECT_FALSE (note.intersectsRectangle (infoColumn)) << note.getBounds().toString();

    // The note scrolls through the graph until it has left the plot's left edge (400
    // records show, and the curves of a few older ones run into the edge), then the graph
    // is still again.
    for (int i = 0; i < FeedbackDisplay::historySize + FeedbackDisplay::leadInRecords; ++i)
        ASSERT_FALSE (repaintedAfter ({ quiet }).isEmpty()) << i;
    EXPECT_TRUE (repaintedAfter ({ quiet }).isEmpty());

    processor.stringPitchHz = 110.0f;
    const auto pitch = repaintedAfter ({});
    const juce::Rectangle<int> noteRow (18, 30, 214, 54), harmonicToStateRows (18, 108, 214, 82);
    EXPECT_TRUE (pitch.containsRectangle (noteRow)) << pitch.getBounds().toString();
    EXPECT_FALSE (pitch.intersectsRectangle (harmonicToStateRows) || pitch.intersectsRectangle (plot)
                  || pitch.intersectsRectangle (strip))
        << pitch.getBounds().toString();
    EXPECT_TRUE (repaintedAfter ({}).isEmpty());

    // A soft string (-54 dB) near the bottom edge repaints the strip and the rows near the
    // bottom, up to the reach of the curve's stroke: not the plot above them.
    const auto soft = repaintedAfter ({ { -54.0f, -100.0f, 1, 1 } });
    const auto curveY = plotBottom - (plotBottom - plotY) * 6 / 60;
    EXPECT_TRUE (soft.containsRectangle (strip)) << soft.getBounds().toString();
    EXPECT_TRUE (soft.containsRectangle ({ plotX + plotWidth - 20, curveY - 2, 20, plotBottom - curveY + 2 }))
        << soft.getBounds().toString();
    EXPECT_FALSE (soft.intersectsRectangle (plot.withBottom (curveY - 12))) << soft.getBounds().toString();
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

namespace
{
// Records that move the curves in steps and ramps over and beyond the plot's range, so
// that their joints are sharp and their fills change height, with the state changing
// every 23 records.
std::vector<HistoryPoint> movingRecords (int count)
{
    std::vector<HistoryPoint> records;
    for (int i = 0; i < count; ++i)
    {
        const auto ramp = static_cast<float> (i % 41) / 40.0f;
        records.push_back ({ (i / 37) % 3 == 0 ? -100.0f : -66.0f + 70.0f * ramp, i % 11 < 5 ? -8.0f : -55.0f + 30.0f * ramp,
                             (i / 23) % 7, 2 });
    }
    return records;
}

// A display that takes in records in batches and paints after each, at a pixel scale.
struct ScaledDisplay
{
    explicit ScaledDisplay (float scaleToUse) : scale (scaleToUse) { display.setBounds (16, 112, 1068, 262); }

    void takeIn (const std::vector<HistoryPoint>& records, size_t begin, size_t end)
    {
        {
            const auto scope = processor.historyFifo.write (static_cast<int> (end - begin));
            ASSERT_EQ (scope.blockSize1 + scope.blockSize2, static_cast<int> (end - begin));
            scope.forEach ([&] (int index) { processor.historyPoints[static_cast<size_t> (index)] = records[begin++]; });
        } // published as the scope closes
        display.tick();
    }

    // A window's paint of one pixel of the plot, which brings the display's curves up
    // to date as any paint of the graph does.
    void paintOnePixel()
    {
        juce::Image pixel (juce::Image::ARGB, 1, 1, true);
        juce::Graphics g (pixel);
        g.addTransform (juce::AffineTransform::translation (-600.0f, -150.0f).scaled (scale));
        display.paintEntireComponent (g, true);
    }

    juce::Image render()
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt (1068 * scale), juce::roundToInt (262 * scale), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (scale));
        display.paintCard (g);
        display.paintEntireComponent (g, true);
        return image;
    }

    float scale;
    GlutwerkProcessor processor;
    FeedbackDisplay display { processor };
};

int largestDifference (const juce::Image& a, const juce::Image& b, int* differing)
{
    int largest = 0;
    *differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto d = pixels::distance (a.getPixelAt (x, y), b.getPixelAt (x, y));
            largest = std::max (largest, d);
            *differing += d > 0 ? 1 : 0;
        }
    return largest;
}
} // namespace

// The curves and the strip are drawn onto a ring image piece by piece as records arrive,
// in frames of a few records, and after a pause in many at once. Whatever the batches,
// and across the ring's end, the picture must be the one that drawing all the shown
// records in one go gives. Strokes rasterised in pieces may round a pixel's coverage
// differently by up to three levels (of 255; two measured) where the pieces meet; a seam, a stale column
// or a misplaced piece differs by far more.
TEST (FeedbackDisplayTape, DrawnAsRecordsArriveItLooksAsIfDrawnAtOnce)
{
    const auto records = movingRecords (1300); // the ring image wraps at every scale
    const struct
    {
        float scale;
        std::vector<size_t> batches; // repeated until every record is taken in
    } cases[] = {
        { 1.0f, { 1 } },          { 1.0f, { 2, 1 } },  { 1.0f, { 7, 1, 30, 394 } }, { 1.0f, { 395, 3 } },
        { 0.75f, { 2, 1, 17 } }, { 2.0f, { 2, 1 } }, { 1.5f, { 5, 60 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("scale " + std::to_string (c.scale) + ", first batch " + std::to_string (c.batches[0]));
        ScaledDisplay piecewise (c.scale), atOnce (c.scale), oneShort (c.scale);
        for (size_t begin = 0, b = 0; begin < records.size(); ++b)
        {
            const auto end = std::min (records.size(), begin + c.batches[b % c.batches.size()]);
            piecewise.takeIn (records, begin, end);
            piecewise.paintOnePixel();
            begin = end;
        }
        for (const size_t begin : { 0, 650 }) // more than the queue holds, all before the first paint
        {
            atOnce.takeIn (records, begin, begin + 650);
            oneShort.takeIn (records, begin, begin + 649);
        }

        const auto picture = piecewise.render();
        int differing = 0;
        EXPECT_LE (largestDifference (picture, atOnce.render(), &differing), 3) << differing << " pixels differ";
        largestDifference (picture, oneShort.render(), &differing);
        EXPECT_GT (differing, 2000) << "one record more moves the curves";
    }
}
