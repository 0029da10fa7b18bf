/*
 * Drives a level meter by hand: the tests write a peak into an atomic whose address the meter was
 * given, call its tick, and check the level, the held peak, the painted pixels or the areas asked
 * to repaint. Time is counted in ticks, so expected values follow from the number of calls.
 */
#include "OutputMeter.h"
#include "PixelTestUtils.h"
#include "RepaintRecorder.h"
#include "Tavrin.h"

#include <cmath>

namespace
{
class OutputMeterTest : public ::testing::Test
{
protected:
    void tick (float value, int times = 1)
    {
        peak = value;
        for (int i = 0; i < times; ++i)
            meter.tick();
    }

    // Declared before the meter, which takes its address, so that it also outlives it.
    std::atomic<float> peak { 0.0f };
    OutputMeter meter { &peak };
};
} // namespace

TEST (OutputMeterPaint, ZeroDbMarkAndPeakLineThatTurnsRedOnlyAboveFullScale)
{
    // 154 px = 11 x 14, so 0 dBFS lands exactly on row 14 and +1.6 dBFS (1.2) on row 10.
    std::atomic<float> peak { 0.0f };
    const struct { float source; int peakRow; juce::Colour peakColour; } cases[] = {
        { 1.0f, 13, juce::Colours::white },
        { 1.2f, 10, tavrin::alarmRed },
    };
    for (const auto& c : cases)
    {
        // A new meter for each case keeps a held peak from carrying over.
        OutputMeter fresh (&peak);
        fresh.setSize (12, 154);
        peak = c.source;
        fresh.tick();
        const auto image = pixels::render (fresh);

        for (const auto x : { 1, 6, 10 })
            EXPECT_TRUE (pixels::colourNear (image, x, 14, tavrin::cardLine2)) << "mark, x " << x;
        // Column 1 is crossed by the mark but not by the bar or the peak line, so the rows beside
        // the mark show plain background.
        EXPECT_TRUE (pixels::colourNear (image, 1, 13, tavrin::night));
        EXPECT_TRUE (pixels::colourNear (image, 1, 15, tavrin::night));
        EXPECT_TRUE (pixels::colourNear (image, 6, c.peakRow, c.peakColour)) << "peak line for " << c.source;
    }
}

TEST_F (OutputMeterTest, LevelJumpsUpAndReleasesBy085PerTick)
{
    tick (1.0f);
    EXPECT_FLOAT_EQ (meter.getLevel(), 1.0f);

    float expected = 1.0f;
    for (int i = 1; i <= 43; ++i)
    {
        tick (0.0f);
        expected *= 0.85f;
        ASSERT_FLOAT_EQ (meter.getLevel(), expected) << "tick " << i;
    }
    // Each tick takes off 1.41 dB: 42 ticks reach -59.3 dB, 43 reach -60.7 dB.
    EXPECT_LT (20.0f * std::log10 (meter.getLevel()), -60.0f); // the bar has reached the bottom

    tick (0.5f);
    EXPECT_FLOAT_EQ (meter.getLevel(), 0.5f);
}

TEST_F (OutputMeterTest, PeakHoldsFor45TicksThenFallsBy092PerTick)
{
    tick (1.2f);
    tick (0.0f, 45);
    EXPECT_FLOAT_EQ (meter.getPeakHold(), 1.2f);

    float expected = 1.2f;
    for (int i = 0; i < 5; ++i)
    {
        tick (0.0f);
        expected *= 0.92f;
        EXPECT_FLOAT_EQ (meter.getPeakHold(), expected);
    }

    // A value that reaches the falling line holds it again.
    tick (expected);
    // The equal value must restart the full hold; otherwise the line would already have dropped
    // from 0.791 to 0.728.
    tick (0.0f, 45);
    EXPECT_FLOAT_EQ (meter.getPeakHold(), expected);
}

TEST_F (OutputMeterTest, RepaintsOnlyWhileTheBarOrThePeakLineMoves)
{
    meter.setBounds (0, 0, 12, 158);
    meter.setVisible (true);
    RepaintRecorder recorder (meter);

    tick (0.0f, 10);
    EXPECT_TRUE (recorder.areas.empty()) << "silence";

    tick (0.5f);
    EXPECT_EQ (recorder.areas.size(), 1u);

    // The bar falls below the scale within 43 ticks, the peak line holds for 45 and then
    // falls below it within 80 more.
    tick (0.0f, 130);
    // From -6 dB the peak line holds for 45 ticks, then loses 0.72 dB a tick and passes -60 dB
    // after 75 more, 120 in all. Clearing drops the repaints of that fall.
    recorder.areas.clear();
    tick (0.0f, 30);
    EXPECT_TRUE (recorder.areas.empty()) << "both have left the scale";

    tick (1.0e-4f, 10); // -80 dBFS
    EXPECT_TRUE (recorder.areas.empty()) << "a level below the scale";
}
