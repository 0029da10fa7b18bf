/*
 * Turns each tick's mean square into a steady level, a background and a quietest background.
 * update() smooths the input twice, then lets updateStillness() and recentLowest() read the new
 * steady level before it sets the two backgrounds from their results. prepare() converts the time
 * constants to ticks, so a new rate or tick size needs it again, which also clears the levels.
 */
#include "NoiseFloor.h"

#include <algorithm>
#include <cmath>

namespace fb
{

namespace
{
constexpr double smoothingSeconds = 0.008;
constexpr double stillSeconds = 2.0;
constexpr double spanSeconds = 0.064;
constexpr float stillRange = 1.4125376f; // 1.5 dB, as a ratio of mean squares
constexpr float lowestNoteHz = 65.0f;
constexpr float humTolerance = 1.0087023f; // 15 cents
constexpr double quietestRiseDbPerSecond = 6.0;
constexpr float silence = 1e-12f; // -120 dB: digital silence, from which the quietest background can rise
} // namespace

bool NoiseFloor::mayBeHum (float hz)
{
    if (hz < lowestNoteHz)
        return true;
    for (const float mainsHz : { 50.0f, 60.0f })
        for (int harmonic = 2; harmonic <= 4; ++harmonic)
        {
            const float ratio = hz / (mainsHz * static_cast<float> (harmonic));
            // Bounds the ratio on both sides without a division: 100.5 Hz over 100 Hz gives 1.005
            // and matches, 101 Hz gives 1.01 and does not.
            if (ratio < humTolerance && ratio * humTolerance > 1.0f)
                return true;
        }
    return false;
}

void NoiseFloor::prepare (double sampleRate, int tickSamples)
{
    const double tick = tickSamples / sampleRate;
    coef = static_cast<float> (1.0 - std::exp (-tick / smoothingSeconds));
    stillTicks = static_cast<int> (stillSeconds / tick);
    // At least one, because recentLowest() takes a remainder by it.
    spanTicks = std::max (1, static_cast<int> (spanSeconds / tick));
    quietestRise = static_cast<float> (std::pow (10.0, quietestRiseDbPerSecond * tick / 10.0));
    reset();
}

void NoiseFloor::reset()
{
    smoothed = steady = floor = quietest = 0.0f;
    noteHeard = false;
    stillLow = stillHigh = lowNow = lowBefore = 0.0f;
    still = spanTick = 0;
}

void NoiseFloor::update (float fastMeanSquare, bool noteRings)
{
    smoothed += (fastMeanSquare - smoothed) * coef;
    steady += (smoothed - steady) * coef;
    updateStillness();
    const float recent = recentLowest();

    if (! noteRings)
        floor = recent;
    else if (still > stillTicks)
        floor = std::max (floor, stillLow);
    floor = std::min (floor, steady);

    noteHeard = noteHeard || noteRings;
    if (! noteHeard)
        quietest = floor;
    else
        quietest = std::min (floor, noteRings ? quietest : std::max (quietest, silence) * quietestRise);
}

// The range the steady level has kept; a level that leaves it starts a new one.
void NoiseFloor::updateStillness()
{
    stillLow = std::min (stillLow, steady);
    stillHigh = std::max (stillHigh, steady);
    // A product rather than a quotient, so a low of zero works: the first sound after silence
    // starts a new range.
    if (stillHigh > stillRange * stillLow)
    {
        stillLow = stillHigh = steady;
        still = 0;
    }
    ++still;
}

// The lowest steady level over the current span and the one before.
float NoiseFloor::recentLowest()
{
    // After a reset lowBefore stays zero for the first span, which holds the result at zero until
    // the second begins.
    if (spanTick == 0)
    {
        lowBefore = lowNow;
        lowNow = steady;
    }
    spanTick = (spanTick + 1) % spanTicks;
    lowNow = std::min (lowNow, steady);
    return std::min (lowNow, lowBefore);
}

} // namespace fb
