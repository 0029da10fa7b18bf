#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look: night-blue surfaces, thin blue outlines and warm colours for
// whatever is switched on or carries a value. It draws the knobs, text buttons and
// combo boxes itself and gives every label, button and menu the tavrin font; the
// rest of the framework's drawing only gets the palette through colour IDs.
//
// The editor sets it on itself, never as the application's default, so windows of
// a standalone host around the editor keep the framework's look.
class TavrinLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TavrinLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
};
