/*
 * Renders a rotary slider with the project's look and feel and probes single pixels for the value
 * arc, its track and the pointer; a separate test checks how a slider's area is split into knob
 * and value box. Each table row pairs a value and an enabled state with the expected colours, and
 * both parameterised tests render it afresh, turning angles into pixels with the same geometry
 * constants.
 */
#include "PixelTestUtils.h"
#include "Tavrin.h"
#include "TavrinLookAndFeel.h"

#include <cmath>

namespace
{
// A knob as the editor builds it: 81 x 116 with a 20 px value box, so the knob itself
// has its centre at (40.5, 48), a ring of radius 37.5 and a body of radius 28.5.
constexpr float pi = juce::MathConstants<float>::pi;
// Angles run clockwise from twelve o'clock and keep growing past a full turn, so the 270 degree
// sweep from lower left to lower right is a plain increasing range.
constexpr float startAngle = 1.25f * pi, endAngle = 2.75f * pi;
constexpr float centreX = 40.5f, centreY = 48.0f, ringRadius = 35.0f;

// Sine gives x and negated cosine gives y, because zero points up and rows grow downwards. The
// start angle gives 40.5 - 24.75 = 15.75 and 48 + 24.75 = 72.75, hence pixel (15, 72).
juce::Point<int> onRing (float angle)
{
    return { static_cast<int> (std::floor (centreX + ringRadius * std::sin (angle))),
             static_cast<int> (std::floor (centreY - ringRadius * std::cos (angle))) };
}

bool isWarm (juce::Colour c)
{
    return c.getRed() >= 0xf0 && c.getGreen() >= 0x70 && c.getBlue() <= 0x50;
}

struct KnobCase
{
    const char* name;
    double proportion;
    bool enabled;
    bool arcAtStart, arcAtNineOClock, arcAtThreeOClock, arcAtEnd;
    juce::Colour pointer;
};

// Angle differences from the start: 0.005 rad lies under the 0.01 rad threshold, 0.02 above it.
const KnobCase knobCases[] = {
    { "half, enabled", 0.5, true, true, true, false, false, juce::Colours::white },
    { "half, disabled", 0.5, false, false, false, false, false, tavrin::cardText },
    { "minimum", 0.0, true, false, false, false, false, juce::Colours::white },
    { "just under the threshold", 0.005 / (1.5 * pi), true, false, false, false, false, juce::Colours::white },
    { "just over the threshold", 0.02 / (1.5 * pi), true, true, false, false, false, juce::Colours::white },
    { "maximum", 1.0, true, true, true, true, true, juce::Colours::white },
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of raw bytes.
void PrintTo (const KnobCase& knobCase, std::ostream* os)
{
    *os << knobCase.name;
}

class KnobDrawing : public ::testing::TestWithParam<KnobCase>
{
protected:
    juce::Image renderKnob (const KnobCase& knobCase)
    {
        slider.setLookAndFeel (&lnf);
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRotaryParameters (startAngle, endAngle, true);
        // The range comes before the value, which is clamped to it; from 0 to 1 without a step,
        // value and proportion are the same.
        slider.setRange (0.0, 1.0);
        slider.setValue (knobCase.proportion);
        slider.setEnabled (knobCase.enabled);
        slider.setBounds (0, 0, 81, 116);
        return pixels::render (slider);
    }

    ~KnobDrawing() override { slider.setLookAndFeel (nullptr); }

    TavrinLookAndFeel lnf;
    juce::Slider slider;
};
} // namespace

TEST_P (KnobDrawing, ValueArcShowsOnlyWhenEnabledAndAwayFromTheStart)
{
    const auto& knobCase = GetParam();
    const auto image = renderKnob (knobCase);

    // Where no arc is expected the track's own colour must show, so a blank ring fails too.
    const auto expectArc = [&] (float angle, bool expected, const char* where) {
        const auto p = onRing (angle);
        const auto colour = image.getPixelAt (p.x, p.y);
        if (expected)
            EXPECT_TRUE (isWarm (colour)) << where << ": " << colour.toDisplayString (false);
        else
            EXPECT_TRUE (pixels::colourNear (image, p.x, p.y, tavrin::cardLine)) << where;
    };

    expectArc (startAngle, knobCase.arcAtStart, "start");
    // At half the value angle is 1.25 pi + 0.75 pi = 2 pi, twelve o'clock: the arc has passed nine
    // o'clock but not reached three.
    expectArc (1.5f * pi, knobCase.arcAtNineOClock, "9 o'clock");
    expectArc (2.5f * pi, knobCase.arcAtThreeOClock, "3 o'clock");
    expectArc (endAngle, knobCase.arcAtEnd, "end");

    // Six o'clock lies in the ring's open gap: neither track nor arc.
    EXPECT_TRUE (pixels::colourNear (image, 40, static_cast<int> (centreY + ringRadius), juce::Colours::black));
}

TEST_P (KnobDrawing, PointerIsDimmedWhenDisabled)
{
    const auto& knobCase = GetParam();
    const auto image = renderKnob (knobCase);

    // The pointer runs from 3 px inside the body's edge over 0.55 of its radius; probe
    // its middle at the knob's value angle.
    const auto angle = startAngle + static_cast<float> (knobCase.proportion) * (endAngle - startAngle);
    // This is 28.5 - 3 - 7.84 = 17.66 px from the centre; at half, with the pointer straight up,
    // it probes pixel (40, 30).
    const auto along = 28.5f - 3.0f - 0.55f * 28.5f / 2.0f;
    const auto x = static_cast<int> (std::floor (centreX + along * std::sin (angle)));
    const auto y = static_cast<int> (std::floor (centreY - along * std::cos (angle)));
    EXPECT_TRUE (pixels::colourNear (image, x, y, knobCase.pointer, 12));
}

INSTANTIATE_TEST_SUITE_P (Cases, KnobDrawing, ::testing::ValuesIn (knobCases),
                          [] (const ::testing::TestParamInfo<KnobCase>& info) {
                              // Test names must be unique and free of spaces and punctuation, so
                              // "half, enabled" becomes "halfenabled".
                              return juce::String (info.param.name).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
                          });

TEST (SliderLayout, ValueBoxIsTheFullWidthStripAtTheBottom)
{
    TavrinLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    // The 92 x 18 asked for here does not decide the result: the expected box is as wide as the
    // slider and 20 px high, or as high as the slider if that is less.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 92, 18);

    const struct { int width, height; juce::Rectangle<int> box, knob; } cases[] = {
        { 81, 116, { 0, 96, 81, 20 }, { 0, 0, 81, 96 } },
        { 60, 14, { 0, 0, 60, 14 }, { 0, 0, 60, 0 } }, // too low for a knob: all value box
    };
    for (const auto& c : cases)
    {
        slider.setSize (c.width, c.height);
        const auto layout = lnf.getSliderLayout (slider);
        EXPECT_EQ (layout.textBoxBounds, c.box) << c.width << " x " << c.height;
        EXPECT_EQ (layout.sliderBounds, c.knob) << c.width << " x " << c.height;
    }
}
