#pragma once

#include <juce_core/juce_core.h>

// Display texts of the float parameters, and the reverse: reading a typed text back
// into the parameter's own unit. Every text that a value box shows reads back as the
// value it shows.
namespace ValueTexts
{
juce::String hzText (float value, int maximumLength);
juce::String msText (float value, int maximumLength);
juce::String percentText (float value, int maximumLength);
juce::String dbText (float value, int maximumLength);

// "1.30 s", "1300 ms" and "1300" all give 1300 ms.
float msValue (const juce::String& text);
// "250 Hz", "80 %", "-50.0 dB", "+3.5" or a bare number, in the parameter's own unit.
float plainValue (const juce::String& text);
} // namespace ValueTexts
