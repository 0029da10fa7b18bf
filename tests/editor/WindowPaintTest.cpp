#include "EditorFixture.h"
#include "PixelTestUtils.h"
#include "RepaintRecorder.h"
#include "Tavrin.h"

#include <cmath>

namespace
{
class WindowPaint : public EditorFixture
{
protected:
    WindowPaint() { openEditor(); }

    juce::Image renderAt (int width, int height)
    {
        editor->setSize (width, height);
        return pixels::render (*editor);
    }
};

// Points in design coordinates where the picture is flat over a few pixels, so they
// read the same at any scale.
const juce::Point<int> flatPoints[] = {
    { 2, 1 },      // left end of the top stripe
    { 1097, 1 },   // right end of the top stripe
    { 500, 451 },  // background between the bar and knob panels
    { 500, 464 },  // inside the knob panel
    { 1000, 645 }, // inside the output panel
    { 600, 200 },  // inside the display's plot
    { 72, 556 },   // body of the first knob
};

// Pixels whose channels differ by more than `tolerance` levels.
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += pixels::distance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance ? 1 : 0;
    return count;
}

juce::Colour at (const juce::Image& image, juce::Point<int> design, float scale)
{
    const auto x = static_cast<int> (std::floor ((static_cast<float> (design.x) + 0.5f) * scale));
    const auto y = static_cast<int> (std::floor ((static_cast<float> (design.y) + 0.5f) * scale));
    return image.getPixelAt (x, y);
}
} // namespace

TEST_F (WindowPaint, TopStripeRunsFromYellowOverOrangeToBlue)
{
    const auto image = renderAt (1100, 680);
    EXPECT_TRUE (pixels::colourNear (image, 0, 1, tavrin::sunYellow, 4));
    EXPECT_TRUE (pixels::colourNear (image, 550, 1, tavrin::sunOrange, 4));
    EXPECT_TRUE (pixels::colourNear (image, 1099, 1, tavrin::softBlue, 4));
    for (const auto x : { 0, 550, 1099 })
        EXPECT_GT (pixels::distance (image.getPixelAt (x, 3), image.getPixelAt (x, 2)), 100) << "stripe is 3 px high";
}

TEST_F (WindowPaint, PanelsAreTranslucentNightWithAOnePixelOutline)
{
    const auto image = renderAt (1100, 680);
    const auto panelFill = juce::Colour (0x8c061430u);

    const struct { const char* name; juce::Point<int> outline, inside, outsideAbove; } panels[] = {
        { "bar", { 500, 384 }, { 500, 388 }, { 500, 382 } },
        { "knobs", { 500, 456 }, { 500, 460 }, { 500, 452 } },
        { "output", { 1030, 456 }, { 1030, 460 }, { 1030, 452 } },
    };
    for (const auto& p : panels)
    {
        const auto background = image.getPixelAt (p.outsideAbove.x, p.outsideAbove.y);
        EXPECT_TRUE (pixels::colourNear (image, p.outline.x, p.outline.y, tavrin::cardLine, 2)) << p.name;
        EXPECT_TRUE (pixels::colourNear (image, p.inside.x, p.inside.y, pixels::blend (background, panelFill))) << p.name;
        EXPECT_FALSE (pixels::colourNear (image, p.outline.x, p.outline.y + 1, tavrin::cardLine, 6)) << p.name;
        EXPECT_FALSE (pixels::colourNear (image, p.outline.x, p.outline.y - 1, tavrin::cardLine, 6)) << p.name;
    }
}

TEST_F (WindowPaint, TheWholePictureScalesWithTheWidth)
{
    const auto reference = renderAt (1100, 680);

    for (const auto& [width, height] : { std::pair (825, 510), std::pair (2200, 1360), std::pair (1100, 800) })
    {
        const auto image = renderAt (width, height);
        const auto scale = width / 1100.0f;
        for (const auto& point : flatPoints)
            EXPECT_LE (pixels::distance (at (image, point, scale), at (reference, point, 1.0f)), 3)
                << "(" << point.x << ", " << point.y << ") at " << width << " x " << height;
    }

    // A window taller than the aspect ratio leaves an unpainted strip below the design height.
    const auto tall = renderAt (1100, 800);
    EXPECT_TRUE (pixels::colourNear (tall, 500, 700, juce::Colours::black, 0));
    EXPECT_FALSE (pixels::colourNear (tall, 500, 670, juce::Colours::black, 0));

    // Outlines stay crisp at twice the size: two rows of line colour, none beside them.
    const auto large = renderAt (2200, 1360);
    EXPECT_TRUE (pixels::colourNear (large, 1000, 912, tavrin::cardLine, 2));
    EXPECT_TRUE (pixels::colourNear (large, 1000, 913, tavrin::cardLine, 2));
    EXPECT_FALSE (pixels::colourNear (large, 1000, 914, tavrin::cardLine, 6));
}

TEST_F (WindowPaint, SwitchedOnButtonTextSitsInTheMiddleOfTheButton)
{
    setParameter ("active", 1.0f);
    const auto image = renderAt (1100, 680);

    // "FEEDBACK" is drawn in night on the warm face of the button at (782, 54, 180, 38).
    const auto rows = pixels::inkRows (image, { 800, 58, 144, 30 },
                                       [] (juce::Colour c) { return c.getRed() < 0x80; });
    ASSERT_GE (rows.first, 0);
    EXPECT_NEAR ((rows.first + rows.second + 1) / 2.0, 54 + 19, 1.0);
}

// The backdrop is painted once and kept; a new status line must replace the old one
// completely, at any scale, as if the whole window were painted from scratch.
TEST_F (WindowPaint, ANewStatusLineLooksAsIfTheWindowWerePaintedAfresh)
{
    for (const auto& [width, height] : { std::pair (1100, 680), std::pair (825, 510) })
    {
        setParameter ("active", 1.0f);
        Access::tickStatus (*editor);
        const auto before = renderAt (width, height);

        setParameter ("active", 0.0f);
        Access::tickStatus (*editor);
        const auto after = renderAt (width, height);

        GlutwerkEditor fresh (processor);
        fresh.setSize (width, height);
        const auto reference = pixels::render (fresh);

        EXPECT_GT (differingPixels (before, reference), 500) << width << ": the status line did not change";
        EXPECT_EQ (differingPixels (after, reference), 0) << width;
    }
}

// A window repaints only the areas the editor asks for, over what it painted before.
// After a note has come and gone through the display and the meter, the picture built
// up that way must be the one a full paint gives: nothing left behind, nothing missed.
// The display draws its curves piece by piece as records arrive; a stroke rasterised in
// pieces may round a pixel's coverage by a level (of 255) differently, and a missed or
// stale area differs by far more.
TEST_F (WindowPaint, RepaintingOnlyWhatChangedGivesTheSamePictureAsAFullPaint)
{
    editor->setSize (1100, 680);
    editor->setVisible (true);
    RepaintRecorder recorder (*editor);
    juce::Image window (juce::Image::ARGB, 1100, 680, true);
    const auto paintAsked = [&] {
        juce::RectangleList<int> areas;
        for (const auto& area : recorder.areas)
            areas.add (area);
        recorder.areas.clear();
        if (areas.isEmpty())
            return;
        juce::Graphics g (window);
        g.reduceClipRegion (areas);
        editor->paintEntireComponent (g, true);
    };
    recorder.areas.push_back (editor->getLocalBounds()); // the window's first paint
    paintAsked();

    const auto tick = [&] (HistoryPoint record, float pitchHz, int state, float peak) {
        for (int i = 0; i < 2; ++i) // records come faster than the display's frames
        {
            const auto scope = processor.historyFifo.write (1);
            processor.historyPoints[static_cast<size_t> (scope.startIndex1)] = record;
        }
        processor.stringPitchHz = pitchHz;
        processor.feedbackPitchHz = pitchHz * 3.0f;
        processor.harmonicNumber = 3;
        processor.engineState = state;
        processor.outputPeak = peak;
        Access::display (*editor).tick();
        Access::meter (*editor).tick();
        paintAsked();
    };

    for (int i = 0; i < 60; ++i) // a note: the string decays, the feedback swells and holds
    {
        const auto t = static_cast<float> (i);
        tick ({ -6.0f - 0.8f * t, std::min (-40.0f + 1.5f * t, -8.0f), i < 10 ? 1 : 3, 3 }, 82.4f + 0.01f * t,
              i < 10 ? 1 : 3, 0.9f);
    }
    for (int i = 0; i < 5; ++i) // muted
        tick ({ -100.0f, -30.0f - 10.0f * static_cast<float> (i), 5, 3 }, 0.0f, 5, 0.0f);
    const auto midway = window.createCopy();
    EXPECT_EQ (differingPixels (midway, renderAt (1100, 680), 2), 0) << "while the note scrolls";

    for (int i = 0; i < 250; ++i) // gone: the note scrolls out, the meter falls
        tick ({ -100.0f, -100.0f, 0, 3 }, 0.0f, 0, 0.0f);
    EXPECT_EQ (differingPixels (window, renderAt (1100, 680), 2), 0) << "after the note";
}
