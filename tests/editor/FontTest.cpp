#include "PixelTestUtils.h"
#include "Tavrin.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Image drawText (const juce::String& text, const juce::Font& font, int width = 400, int height = 100)
{
    return pixels::renderOnWhite (width, height, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<int> (width, height), juce::Justification::centred, false);
    });
}

// Mean x of the ink in a band of rows.
double inkCentreX (const juce::Image& image, int fromRow, int toRow)
{
    double sum = 0.0, weight = 0.0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto darkness = 1.0 - image.getPixelAt (x, y).getBrightness();
            sum += darkness * x;
            weight += darkness;
        }
    return weight > 0.0 ? sum / weight : -1.0;
}

juce::Rectangle<int> whole (const juce::Image& image)
{
    return image.getBounds();
}

bool isDark (juce::Colour c)
{
    return c.getBrightness() < 0.5f;
}
} // namespace

TEST (TavrinFont, BoldStylesCarryMoreInkThanTheirLightCounterparts)
{
    const auto text = juce::String::fromUTF8 ("Feedback hält");
    for (const auto italic : { 0, static_cast<int> (juce::Font::italic) })
    {
        const auto light = pixels::ink (drawText (text, tavrin::font (24.0f, italic)), { 400, 100 });
        const auto bold = pixels::ink (drawText (text, tavrin::font (24.0f, juce::Font::bold | italic)), { 400, 100 });
        EXPECT_GT (bold, 1.3 * light) << "italic flag " << italic;
    }
}

TEST (TavrinFont, ItalicStylesSlantAndUprightOnesDoNot)
{
    // A tall vertical stroke: its upper half lies right of its lower half only when slanted.
    for (const auto bold : { 0, static_cast<int> (juce::Font::bold) })
    {
        const auto upright = drawText ("l", tavrin::font (80.0f, bold), 100, 100);
        const auto slanted = drawText ("l", tavrin::font (80.0f, bold | juce::Font::italic), 100, 100);
        const auto [top, bottom] = pixels::inkRows (slanted, whole (slanted), isDark);
        ASSERT_GT (bottom - top, 40) << "bold flag " << bold;
        const auto middle = (top + bottom) / 2;

        EXPECT_NEAR (inkCentreX (upright, top, middle), inkCentreX (upright, middle, bottom), 1.0) << "bold flag " << bold;
        EXPECT_GT (inkCentreX (slanted, top, middle) - inkCentreX (slanted, middle, bottom), 2.5) << "bold flag " << bold;
    }
}

TEST (TavrinFont, DrawsTheEditorsSpecialCharactersInEveryStyle)
{
    for (const auto* character : { "–", "×", "ä", "ö", "ü", "ß", "Ü" })
        for (const auto style : { 0, 1, 2, 3 })
        {
            const auto image = drawText (juce::String::fromUTF8 (character), tavrin::font (30.0f, style), 60, 60);
            EXPECT_GT (pixels::ink (image, whole (image)), 5.0) << character << " in style " << style;
        }
}

// The framework centres a font's ascent-plus-descent box; the capitals of the embedded
// family sit about 5 % of the height above its middle. A family with broken metrics
// (the framework's fallback reports no descent at all) puts them a fifth of the
// height too low.
TEST (TavrinFont, CapitalsSitInTheVerticalMiddleOfTheirBox)
{
    for (const auto height : { 12.5f, 14.0f, 22.0f, 46.0f })
    {
        const auto image = drawText ("FEEDBACK", tavrin::font (height, juce::Font::bold), 400, 80);
        const auto [top, bottom] = pixels::inkRows (image, whole (image), isDark);
        ASSERT_GE (top, 0);
        EXPECT_NEAR ((top + bottom + 1) / 2.0, 40.0, std::max (1.0, 0.07 * height)) << "height " << height;
    }
}
