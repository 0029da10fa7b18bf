#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's palette and its one typeface family. Everything the editor paints
// takes its colours and fonts from here, directly or through TavrinLookAndFeel.
namespace tavrin
{
inline const juce::Colour night { 0xff061430 };
inline const juce::Colour navy { 0xff0a2147 };
inline const juce::Colour deepBlue { 0xff12386e };
inline const juce::Colour cardLine { 0xff1d3b66 };
inline const juce::Colour cardLine2 { 0xff2f5f9e };
inline const juce::Colour softBlue { 0xff2aa7ff };
inline const juce::Colour sky { 0xff8fd0ff };
inline const juce::Colour cardText { 0xffa9bbd6 };
inline const juce::Colour steel { 0xff415f8b };
inline const juce::Colour ice { 0xffcfe3ff };
inline const juce::Colour sunYellow { 0xffffcf3f };
inline const juce::Colour sunOrange { 0xffff7a2a };
inline const juce::Colour alarmRed { 0xffff4a3a };
inline const juce::Colour ruleBlue { 0xff2f7fc4 };

// "Avenir Next" at the given height; styleFlags is juce::Font::plain, bold, italic
// or bold | italic. Where the system lacks that family, the same style of the
// embedded Lato family stands in: the framework's own fallback would draw every
// style as the default sans in Regular, with the wrong metrics.
juce::Font font (float height, int styleFlags);
} // namespace tavrin
