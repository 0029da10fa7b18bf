/*
 * Turns stretches of a sample buffer into single numbers: a level in dB, a dominant frequency and
 * an onset time. The two segment measurements first convert seconds to a clamped index range, so
 * times beyond the buffer shorten the segment instead of reading outside it. The frequency search
 * windows that range and repeats a grid scan three times, each centred on the previous result. No
 * state is kept between calls.
 */
#include "SignalMeasure.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

struct Range
{
    size_t begin, end;
};

// Fractions of a sample are cut off: 0.5 s at 48000 Hz gives index 24000. A segment wholly past
// the end has both indices at x.size() and so is empty.
Range samples (const std::vector<float>& x, double sampleRate, double from, double to)
{
    const auto clampIndex = [&] (double t) { return std::min (x.size(), static_cast<size_t> (std::max (0.0, t * sampleRate))); };
    return { clampIndex (from), clampIndex (to) };
}

// Dividing by the length, not length - 1, gives weights 0, 0.5, 1, 0.5 for four samples. An empty
// range skips the loop, and with it the division by zero.
std::vector<double> hannWindowed (const std::vector<float>& x, Range range)
{
    const auto length = static_cast<double> (range.end - range.begin);
    std::vector<double> windowed;
    for (auto i = range.begin; i < range.end; ++i)
        windowed.push_back ((0.5 - 0.5 * std::cos (twoPi * static_cast<double> (i - range.begin) / length)) * x[i]);
    return windowed;
}

// Power at one frequency (Goertzel recurrence).
double powerAt (const std::vector<double>& x, size_t length, double sampleRate, double hz)
{
    const auto coefficient = 2.0 * std::cos (twoPi * hz / sampleRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto s0 = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Not scaled by length, so compare only powers taken over equally many samples.
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The frequency of the largest power on a grid.
double scan (const std::vector<double>& x, size_t length, double sampleRate, double from, double to, double step)
{
    auto best = from;
    // Below any real power, so that even silence yields `from`.
    auto bestPower = -1.0;
    for (auto hz = from; hz <= to; hz += step)
        if (const auto power = powerAt (x, length, sampleRate, hz); power > bestPower)
        {
            bestPower = power;
            best = hz;
        }
    return best;
}
} // namespace

double measure::rmsDb (const std::vector<float>& x, double sampleRate, double from, double to)
{
    const auto range = samples (x, sampleRate, from, to);
    double sum = 0.0;
    for (auto i = range.begin; i < range.end; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    // The 1 keeps an empty range from dividing 0 by 0; it then reads as silence.
    const auto meanSquare = sum / static_cast<double> (std::max<size_t> (1, range.end - range.begin));
    // Factor 10, as the mean square is already a power: a constant 0.5 gives 0.25, about -6 dB.
    return meanSquare > 0.0 ? 10.0 * std::log10 (meanSquare) : -200.0;
}

double measure::strongestFrequencyHz (const std::vector<float>& x, double sampleRate, double from, double to,
                                      double loHz, double hiHz)
{
    // Coarse on the first quarter second, then finer on the whole segment around that
    // peak, within the main lobes of the two windows.
    const auto range = samples (x, sampleRate, from, to);
    const auto whole = hannWindowed (x, range);
    const auto shortLength = std::min (whole.size(), static_cast<size_t> (0.25 * sampleRate));
    // Windowed afresh, since the start of `whole` carries only the rising part of the longer
    // window.
    const auto opening = hannWindowed (x, { range.begin, range.begin + shortLength });

    const auto coarseResolution = sampleRate / static_cast<double> (std::max<size_t> (1, shortLength));
    const auto fineResolution = sampleRate / static_cast<double> (std::max<size_t> (1, whole.size()));
    // For one second at 48000 Hz the grids are 1 Hz over the full band, 0.25 Hz within 2 Hz of the
    // peak, then 0.01 Hz within 0.25 Hz. The later two are not clamped to loHz and hiHz, so the
    // result can lie slightly outside them.
    const auto coarse = scan (opening, opening.size(), sampleRate, loHz, hiHz, coarseResolution / 4.0);
    const auto fine = scan (whole, whole.size(), sampleRate, coarse - coarseResolution / 2.0, coarse + coarseResolution / 2.0,
                            fineResolution / 4.0);
    return scan (whole, whole.size(), sampleRate, fine - fineResolution / 4.0, fine + fineResolution / 4.0, fineResolution / 100.0);
}

double measure::firstTimeAbove (const std::vector<float>& x, double sampleRate, float threshold)
{
    // Strictly above: a sample equal to the threshold does not count.
    const auto found = std::find_if (x.begin(), x.end(), [threshold] (float v) { return std::abs (v) > threshold; });
    return found == x.end() ? -1.0 : static_cast<double> (found - x.begin()) / sampleRate;
}
