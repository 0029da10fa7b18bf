#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace pixels
{
// Paints a component, children included, onto an opaque background, so that
// translucent fills come out as plain colours that a test can predict.
inline juce::Image render (juce::Component& component, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

// Paints with a drawing function onto white, for measuring glyph ink.
inline juce::Image renderOnWhite (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    draw (g);
    return image;
}

// `over` composited onto the opaque colour `under`.
inline juce::Colour blend (juce::Colour under, juce::Colour over)
{
    return under.overlaidWith (over);
}

inline int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

inline ::testing::AssertionResult colourNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                              int tolerance = 3)
{
    const auto actual = image.getPixelAt (x, y);
    if (distance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (false)
                                         << ", expected " << expected.toDisplayString (false);
}

// Ink of a dark drawing on white: the sum of darkness over a region.
inline double ink (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += 1.0 - image.getPixelAt (x, y).getBrightness();
    return sum;
}

// First and last rows in an area with any pixel for which `isInk` holds; {-1, -1} if none.
inline std::pair<int, int> inkRows (const juce::Image& image, juce::Rectangle<int> area,
                                    const std::function<bool (juce::Colour)>& isInk)
{
    std::pair<int, int> rows { -1, -1 };
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                if (rows.first < 0)
                    rows.first = y;
                rows.second = y;
                break;
            }
    return rows;
}
} // namespace pixels
