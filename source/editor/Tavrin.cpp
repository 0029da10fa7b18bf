/*
 * Chooses for each request between the installed family and the embedded faces; the
 * installed-family check and the four embedded faces are each worked out once, on first use, then
 * kept.
 */
#include "Tavrin.h"

#include "BinaryData.h"

#include <array>

namespace tavrin
{
namespace
{
const char* const family = "Avenir Next";

const char* styleName (int styleFlags)
{
    // Ordered by juce::Font's flag values, bold 1 and italic 2: bold | italic is 3, "Bold Italic".
    // Masking drops other flags such as underlined (4), which would index past the end.
    static const char* const names[] = { "Regular", "Bold", "Italic", "Bold Italic" };
    return names[styleFlags & (juce::Font::bold | juce::Font::italic)];
}

bool systemHasFamily()
{
    static const bool found = juce::Font::findAllTypefaceNames().contains (family);
    return found;
}

// Indexed by the style flags, like styleName.
juce::Typeface::Ptr embeddedFace (int styleFlags)
{
    // Built only once a request finds the system family absent.
    static const std::array<juce::Typeface::Ptr, 4> faces {
        juce::Typeface::createSystemTypefaceFor (BinaryData::LatoRegular_ttf, BinaryData::LatoRegular_ttfSize),
        juce::Typeface::createSystemTypefaceFor (BinaryData::LatoBold_ttf, BinaryData::LatoBold_ttfSize),
        juce::Typeface::createSystemTypefaceFor (BinaryData::LatoItalic_ttf, BinaryData::LatoItalic_ttfSize),
        juce::Typeface::createSystemTypefaceFor (BinaryData::LatoBoldItalic_ttf, BinaryData::LatoBoldItalic_ttfSize)
    };
    return faces[static_cast<size_t> (styleFlags & (juce::Font::bold | juce::Font::italic))];
}
} // namespace

juce::Font font (float height, int styleFlags)
{
    if (systemHasFamily())
        return { family, styleName (styleFlags), height };

    return juce::Font (embeddedFace (styleFlags)).withHeight (height);
}
} // namespace tavrin
