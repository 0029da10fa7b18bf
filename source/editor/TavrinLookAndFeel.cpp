/*
 * Sets the palette once in the constructor, then paints buttons, combo boxes and knobs on demand.
 * The look keeps no state of its own: each drawing method works out its geometry from the size it
 * is given and picks colours from the component's toggle, enabled and mouse state. Buttons and
 * combo boxes share one outline inset; a knob is layered from the outside in, as track, value arc,
 * body and pointer, with both arcs stroked alike.
 */
#include "TavrinLookAndFeel.h"

#include "Tavrin.h"

#include <algorithm>

namespace
{
constexpr float ringThickness = 5.0f;

// The rounded ends reach half the thickness, 2.5 px, past the arc's own end angles.
juce::PathStrokeType ringStroke()
{
    return { ringThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Angles are in radians, clockwise from the top. The final true starts a new subpath; without it
// the empty path would begin with a line from the origin.
juce::Path arc (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
{
    juce::Path path;
    path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    return path;
}

// Bounds inset by half a pixel, so that a 1 px outline lands on whole pixels.
juce::Rectangle<float> outlineBounds (int width, int height)
{
    // A width of 100 gives edges at 0.5 and 99.5, so the stroke covers exactly 0 to 1 and 99 to
    // 100. The clamp keeps a component of zero size from getting a negative one.
    return { 0.5f, 0.5f, std::max (static_cast<float> (width) - 1.0f, 0.0f),
             std::max (static_cast<float> (height) - 1.0f, 0.0f) };
}
} // namespace

TavrinLookAndFeel::TavrinLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, tavrin::ice);
    // With no frame and no fill, a value at rest shows as bare text on whatever lies behind it.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    // withAlpha takes either a uint8 (0 to 255) or a float (0 to 1), and a bare int would be
    // ambiguous, hence the cast. 0x66 is 102 of 255, or 40% opaque.
    setColour (juce::Slider::textBoxHighlightColourId, tavrin::softBlue.withAlpha (static_cast<juce::uint8> (0x66)));
    setColour (juce::Label::textColourId, tavrin::sky);
    setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    setColour (juce::TextEditor::focusedOutlineColourId, tavrin::softBlue);
    setColour (juce::TextEditor::backgroundColourId, tavrin::night);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x14)));
    setColour (juce::TextButton::buttonOnColourId, tavrin::sunOrange);
    setColour (juce::TextButton::textColourOffId, tavrin::ice);
    setColour (juce::TextButton::textColourOnId, tavrin::night);
    setColour (juce::ComboBox::outlineColourId, tavrin::cardLine2);
    setColour (juce::ComboBox::textColourId, juce::Colours::white);
    setColour (juce::ComboBox::arrowColourId, tavrin::sky);
    setColour (juce::PopupMenu::backgroundColourId, tavrin::night);
    setColour (juce::PopupMenu::textColourId, tavrin::ice);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, tavrin::softBlue);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::PopupMenu::headerTextColourId, tavrin::sky);
    setColour (juce::TooltipWindow::backgroundColourId, tavrin::night);
    setColour (juce::TooltipWindow::textColourId, tavrin::ice);
    setColour (juce::TooltipWindow::outlineColourId, tavrin::cardLine2);
}

// The toggle state decides the fill, not the colour passed in. The outline goes on last so that
// the fill cannot cover it.
void TavrinLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr float corner = 7.0f;
    const auto b = outlineBounds (button.getWidth(), button.getHeight());

    if (button.getToggleState())
    {
        g.setGradientFill ({ tavrin::sunYellow, b.getTopLeft(), tavrin::sunOrange, b.getBottomRight(), false });
        g.fillRoundedRectangle (b, corner);
        // White at about 70% under the mouse, 35% otherwise.
        g.setColour (juce::Colour (shouldDrawButtonAsHighlighted ? 0xb2ffffffu : 0x59ffffffu));
    }
    else
    {
        g.setGradientFill ({ tavrin::deepBlue, 0.0f, b.getY(), tavrin::navy, 0.0f, b.getBottom(), false });
        g.fillRoundedRectangle (b, corner);
        g.setColour (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? tavrin::softBlue : tavrin::cardLine2);
    }

    g.drawRoundedRectangle (b, corner, 1.0f);
}

juce::Font TavrinLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return tavrin::font (14.0f, juce::Font::bold);
}

juce::Font TavrinLookAndFeel::getPopupMenuFont()
{
    return tavrin::font (14.0f, juce::Font::plain);
}

void TavrinLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    constexpr float corner = 6.0f;
    const auto b = outlineBounds (width, height);
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    g.setGradientFill ({ tavrin::deepBlue, 0.0f, 0.0f, tavrin::navy, 0.0f, h, false });
    g.fillRoundedRectangle (b, corner);

    // The true counts child components too: the box's text is a child label, and without it the
    // highlight would drop out while the mouse is over the text.
    g.setColour (box.isEnabled() && box.isMouseOver (true) ? tavrin::softBlue : tavrin::cardLine2);
    g.drawRoundedRectangle (b, corner, 1.0f);

    juce::Path arrow;
    // Tied to the right edge and the vertical middle: 9 px wide, 5 px high, its tip 16 px from the
    // edge. At a height of 28 it spans y 12 to 17.
    arrow.addTriangle (w - 20.5f, h / 2.0f - 2.0f, w - 11.5f, h / 2.0f - 2.0f, w - 16.0f, h / 2.0f + 3.0f);
    g.setColour (tavrin::sky);
    g.fillPath (arrow);
}

juce::Font TavrinLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return tavrin::font (13.0f, juce::Font::bold);
}

// The label's own font is not consulted, so setFont on a label does not change how it is drawn
// under this look.
juce::Font TavrinLookAndFeel::getLabelFont (juce::Label&)
{
    return tavrin::font (12.5f, juce::Font::plain);
}

void TavrinLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle,
                                          float rotaryEndAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (3.0f);
    const auto radius = std::min (area.getWidth(), area.getHeight()) / 2.0f;
    const auto centre = area.getCentre();
    // A stroke straddles its path, so the path lies half a thickness inside. For a 70 x 70 area
    // the radius is 32 and the path runs at 29.5, which puts the ring between 27 and 32.
    const auto arcRadius = radius - ringThickness / 2.0f;

    g.setColour (tavrin::cardLine);
    g.strokePath (arc (centre, arcRadius, rotaryStartAngle, rotaryEndAngle), ringStroke());

    const auto valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto enabled = slider.isEnabled();

    // Close to the start angle the rounded ends alone would show as a dot, so the value arc is
    // left out there. A disabled knob shows only its track.
    if (enabled && std::abs (valueAngle - rotaryStartAngle) > 0.01f)
    {
        g.setGradientFill ({ tavrin::sunYellow, centre.x - radius, centre.y + radius,
                             tavrin::sunOrange, centre.x + radius, centre.y - radius, false });
        g.strokePath (arc (centre, arcRadius, rotaryStartAngle, valueAngle), ringStroke());
    }

    // Leaves a 4 px gap inside the ring: a radius of 32 gives a body of 23.
    const auto bodyRadius = radius - ringThickness - 4.0f;
    const auto body = juce::Rectangle<float> (2.0f * bodyRadius, 2.0f * bodyRadius).withCentre (centre);
    g.setGradientFill ({ tavrin::steel, centre.x, centre.y - bodyRadius,
                         tavrin::night, centre.x, centre.y + bodyRadius, false });
    g.fillEllipse (body);

    // Counting a drag as well keeps the rim lit when the mouse leaves the knob while turning it.
    g.setColour (slider.isMouseOverOrDragging() ? tavrin::softBlue : tavrin::cardLine2);
    g.drawEllipse (body, 1.0f);

    juce::Path pointer;
    // Built pointing straight up from the origin, where an angle of 0 lies for the arcs too. It
    // must be rotated before it is moved to the centre, or it would swing around the component's
    // corner instead.
    pointer.addRoundedRectangle (-1.5f, -bodyRadius + 3.0f, 3.0f, 0.55f * bodyRadius, 1.5f, 1.5f,
                                 true, true, true, true);
    g.setColour (enabled ? juce::Colours::white : tavrin::cardText);
    g.fillPath (pointer, juce::AffineTransform::rotation (valueAngle).translated (centre));
}

// Puts the value box at the bottom over the full width, whatever the slider's style or text box
// position. A slider of 80 x 100 gets a box of 80 x 20 below a knob area of 80 x 80; one under 20
// px high gives all its height to the box.
juce::Slider::SliderLayout TavrinLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto bounds = slider.getLocalBounds();
    const auto boxHeight = std::min (20, bounds.getHeight());

    juce::Slider::SliderLayout layout;
    layout.textBoxBounds = bounds.withTop (bounds.getBottom() - boxHeight);
    layout.sliderBounds = bounds.withHeight (bounds.getHeight() - boxHeight);
    return layout;
}
