/*
 * Draws a bar or prints lines, as decided once in the constructor. `update` limits how often the
 * bar is redrawn, `finish` shows the full state, and `abandon` closes a bar after a failure.
 */
#include "ProgressReport.h"

#include <unistd.h>

namespace
{
constexpr int barWidth = 40;

juce::String minutesAndSeconds (double seconds)
{
    const auto total = juce::roundToInt (seconds);
    return juce::String (total / 60) + ":" + juce::String (total % 60).paddedLeft ('0', 2);
}
} // namespace

ProgressReport::ProgressReport (std::FILE* output)
    : stream (output),
      onTerminal (output != nullptr && isatty (fileno (output)) != 0),
      startMs (juce::Time::getMillisecondCounterHiRes())
{
}

void ProgressReport::update (double fraction)
{
    if (stream == nullptr)
        return;
    if (onTerminal)
    {
        if (juce::Time::getMillisecondCounterHiRes() - lastDrawMs >= 100.0)
            drawBar (fraction);
        return;
    }

    // A large step prints each tenth it passed: going from 0.1 to 0.35 prints 20% and 30%.
    for (const auto tenth = static_cast<int> (fraction * 10.0); lastTenth < tenth;)
        std::fprintf (stream, "progress: %d%%\n", ++lastTenth * 10);
    std::fflush (stream);
}

void ProgressReport::finish()
{
    update (1.0);
    if (onTerminal)
    {
        // Drawn directly, because `update` may have skipped the last redraw.
        drawBar (1.0);
        std::fputc ('\n', stream);
        std::fflush (stream);
    }
}

void ProgressReport::abandon()
{
    if (onTerminal && lastDrawMs > 0.0)
    {
        std::fputc ('\n', stream);
        std::fflush (stream);
    }
}

void ProgressReport::drawBar (double fraction)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    lastDrawMs = now;

    const auto filled = static_cast<int> (fraction * barWidth);
    const auto elapsed = (now - startMs) / 1000.0;
    // Assumes a steady pace: 30 s spent on a quarter leaves 30 * 0.75 / 0.25 = 90 s, shown as
    // 1:30.
    const auto eta = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled);
    std::fprintf (stream, "\r[%s] %3d%%  ETA %s ", bar.toRawUTF8(), static_cast<int> (fraction * 100.0),
                  minutesAndSeconds (eta).toRawUTF8());
    std::fflush (stream);
}
