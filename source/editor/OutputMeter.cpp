#include "OutputMeter.h"

#include "Tavrin.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int holdTicksAfterPeak = OutputMeter::ticksPerSecond * 3 / 2; // 1.5 s
constexpr float levelRelease = 0.85f;  // about 42 dB per second
constexpr float peakRelease = 0.92f;   // about 22 dB per second

// The scale runs from -60 to +6 dBFS.
float meterDb (float level)
{
    const auto db = level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) : -60.0f;
    return std::min (db, 6.0f);
}

// +6 dBFS and above on the top edge, -60 dBFS and below on the bottom edge.
float dbToMeterY (float db, float height)
{
    const auto t = (db + 60.0f) / 66.0f;
    return height - height * t;
}
} // namespace

OutputMeter::OutputMeter (const std::atomic<float>* sourceToUse) : source (sourceToUse) {}

void OutputMeter::tick()
{
    const auto value = source->load (std::memory_order_relaxed);

    level = level < value ? value : level * levelRelease;

    if (value >= peakHold)
    {
        peakHold = value;
        holdTicks = holdTicksAfterPeak;
    }
    else if (holdTicks > 0)
    {
        --holdTicks;
    }
    else
    {
        peakHold *= peakRelease;
    }

    if (const auto now = look(); now != shown)
    {
        shown = now;
        repaint();
    }
}

OutputMeter::Look OutputMeter::look() const
{
    return { meterDb (level), meterDb (peakHold), peakHold > 1.0f };
}

bool OutputMeter::Look::operator!= (const Look& other) const
{
    return levelDb != other.levelDb || peakDb != other.peakDb || peakRed != other.peakRed;
}

void OutputMeter::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    g.setColour (tavrin::night);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 4.0f);

    const auto barWidth = std::max (width - 6.0f, 0.0f);
    const auto barBottom = 3.0f + std::max (height - 6.0f, 0.0f);

    // Fixed to the meter, not to the bar, so a taller bar reveals more of the warm end.
    // The red end sits where a level of 1.4 (about +2.9 dBFS) would reach.
    juce::ColourGradient gradient (tavrin::softBlue, 0.0f, barBottom, tavrin::alarmRed, 0.0f,
                                   height - 0.9533721f * height, false);
    gradient.addColour (0.7, tavrin::sunYellow);

    const auto barTop = std::min (dbToMeterY (shown.levelDb, height), barBottom);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (3.0f, barTop, barWidth, std::max (barBottom - barTop, 0.0f), 2.0f);

    g.setColour (shown.peakRed ? tavrin::alarmRed : juce::Colours::white);
    g.fillRect (3.0f, dbToMeterY (shown.peakDb, height) - 1.0f, barWidth, 2.0f);

    g.setColour (tavrin::cardLine2);
    g.fillRect (0.0f, height - 0.90909094f * height, width, 1.0f);
    g.drawRoundedRectangle ({ 0.5f, 0.5f, std::max (width - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f) }, 4.0f, 1.0f);
}
