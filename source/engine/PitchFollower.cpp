#include "PitchFollower.h"

#include <cmath>

namespace fb
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double bandQ = 0.7;          // wide, so that it adds little delay
constexpr float sameString = 0.025f;   // a string bends or wavers less than this in half a period
} // namespace

void PitchFollower::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    active = false;
}

void PitchFollower::start (float hz)
{
    active = true;
    samples = 0;
    lastCrossing[0] = lastCrossing[1] = -1.0;
    readAt = 0.0;
    slope = 0.0;
    previous = 0.0f;
    agreeing = 0;
    readingHz = hz;
    band.s1 = band.s2 = 0.0f;
    retune (hz);
}

void PitchFollower::retune (float hz)
{
    centreHz = hz;
    const double w0 = twoPi * std::fmin (hz, 0.45 * sampleRate) / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * bandQ);
    band.b0 = static_cast<float> (alpha / (1.0 + alpha));
    band.b1 = 0.0f;
    band.b2 = -band.b0;
    band.a1 = static_cast<float> (-2.0 * std::cos (w0) / (1.0 + alpha));
    band.a2 = static_cast<float> ((1.0 - alpha) / (1.0 + alpha));
}

void PitchFollower::push (float x)
{
    if (! active)
        return;
    const float y = band.process (x);
    const bool rising = previous < 0.0f && y >= 0.0f;
    const bool falling = previous >= 0.0f && y < 0.0f;
    if (rising || falling)
    {
        // The crossing between the two samples, and the period since the last crossing
        // in the same direction.
        const double at = static_cast<double> (samples) - 1.0 + previous / (previous - y);
        double& last = lastCrossing[rising ? 0 : 1];
        if (last >= 0.0)
        {
            const auto hz = static_cast<float> (sampleRate / (at - last));
            if (std::abs (hz / readingHz - 1.0f) < sameString)
            {
                slope = agreeing > 0 ? (hz - readingHz) / (at - readAt) : 0.0;
                readingHz = hz;
                readAt = at;
                ++agreeing;
            }
            else
            {
                agreeing = 0;
            }
        }
        last = at;
    }
    previous = y;
    ++samples;
}

float PitchFollower::pitchAhead (double ahead) const
{
    return static_cast<float> (readingHz + slope * (static_cast<double> (samples) - readAt + ahead));
}

} // namespace fb
