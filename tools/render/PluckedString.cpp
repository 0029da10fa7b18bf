#include "PluckedString.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lowestHz = 30.0;
constexpr double pickPosition = 0.18; // fraction of the string length from the bridge

double centsToHz (double cents) { return std::pow (2.0, cents / 1200.0); }
double hzToCents (double hz) { return 1200.0 * std::log2 (hz); }
} // namespace

PluckedString::PluckedString (double rate, std::uint32_t seed)
    : sampleRate (rate),
      rng (seed != 0 ? seed : 1u),
      line (static_cast<size_t> (rate / lowestHz) + 4, 0.0f)
{
}

void PluckedString::pluck (double hz, float amplitude, double newDecaySeconds)
{
    cents = targetCents = hzToCents (std::max (hz, lowestHz));
    centsStep = 0.0;
    setDecay (newDecaySeconds);

    // One period of noise, softened by a one-pole low-pass (a plectrum rather than a
    // click), with a comb that removes the partials that have a node at the pick.
    const auto period = static_cast<int> (sampleRate / centsToHz (cents));
    const auto pickDelay = std::max (1, static_cast<int> (period * pickPosition));
    std::vector<float> burst (static_cast<size_t> (period));
    float smoothed = 0.0f;
    for (auto& sample : burst)
        sample = smoothed += 0.5f * (randomBipolar() - smoothed);

    std::vector<float> picked (burst.size());
    for (size_t i = 0; i < burst.size(); ++i)
        picked[i] = burst[i] - (i >= static_cast<size_t> (pickDelay) ? burst[i - static_cast<size_t> (pickDelay)] : 0.0f);

    // No DC: the loop would keep it for ever. Then scale to the wanted peak.
    float mean = 0.0f;
    for (auto sample : picked)
        mean += sample / static_cast<float> (picked.size());
    float peak = 1.0e-9f;
    for (auto& sample : picked)
        peak = std::max (peak, std::abs (sample -= mean));

    std::fill (line.begin(), line.end(), 0.0f);
    for (size_t i = 0; i < picked.size(); ++i)
        line[(static_cast<size_t> (writeIndex) + line.size() - picked.size() + i) % line.size()] = picked[i] * amplitude / peak;
    previous = 0.0f;
}

void PluckedString::bendTo (double hz, double seconds)
{
    targetCents = hzToCents (std::max (hz, lowestHz));
    const auto samples = std::max (1.0, seconds * sampleRate);
    centsStep = (targetCents - cents) / samples;
}

void PluckedString::mute()
{
    setDecay (0.06);
}

void PluckedString::setDecay (double seconds)
{
    decaySeconds = std::max (seconds, 0.001);
}

float PluckedString::next()
{
    if (centsStep != 0.0)
    {
        cents += centsStep;
        if ((centsStep > 0.0 && cents >= targetCents) || (centsStep < 0.0 && cents <= targetCents))
        {
            cents = targetCents;
            centsStep = 0.0;
        }
    }

    // The averaging filter delays by half a sample, so the line is read half a sample
    // short of a period, with linear interpolation between its two nearest taps.
    const auto hz = centsToHz (cents);
    const auto delay = std::clamp (sampleRate / hz - 0.5, 1.0, static_cast<double> (line.size() - 2));
    const auto size = static_cast<int> (line.size());
    const auto whole = static_cast<int> (delay);
    const auto fraction = static_cast<float> (delay - whole);
    const auto newer = line[static_cast<size_t> ((writeIndex - whole + size) % size)];
    const auto older = line[static_cast<size_t> ((writeIndex - whole - 1 + size) % size)];
    const auto delayed = newer + fraction * (older - newer);

    // Every sample passes the loop once per period: 60 dB over the decay time takes
    // decaySeconds * hz passes.
    const auto loopGain = static_cast<float> (std::pow (10.0, -3.0 / (decaySeconds * hz)));
    const auto output = 0.5f * (delayed + previous) * loopGain;
    previous = delayed;

    line[static_cast<size_t> (writeIndex)] = output;
    writeIndex = (writeIndex + 1) % size;
    return output;
}

float PluckedString::randomBipolar()
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return static_cast<float> (rng) / 2147483647.5f - 1.0f;
}
