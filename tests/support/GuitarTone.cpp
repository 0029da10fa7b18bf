/*
 * Synthesises a plucked string as a sum of decaying sines. A pluck sets each partial's level and
 * start phase, a decay rate becomes one gain factor per sample, and bend and vibrato only move the
 * pitch. Every sample reads that pitch afresh for each partial, then advances the bend and the
 * vibrato.
 */
#include "GuitarTone.h"

#include "TestSignals.h"

#include <cmath>

namespace test
{

namespace
{
// The partials' levels relative to the strongest, the third, before the fundamental's
// own level is set.
double shape (int k)
{
    switch (k)
    {
        case 2: return 0.8;
        case 3: return 1.0;
        case 4: return 0.7;
        // Falls on from the 4th partial's 0.7: the 5th gets about 0.50, the 12th about 0.13.
        default: return 0.7 * std::pow (4.0 / k, 1.5);
    }
}

// An xorshift generator: the state must not be zero, or it stays zero.
double unitRandom (unsigned& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double> (state) / 4294967295.0;
}
} // namespace

// One slot more than there are partials, so that k indexes directly and slot 0 stays unused.
GuitarString::GuitarString (double rate, Timbre t)
    : sampleRate (rate), timbre (t), amplitude (partials + 1, 0.0), gainPerSample (partials + 1, 1.0), phase (partials + 1, 0.0)
{
}

void GuitarString::pluck (double newHz, double newAmplitude, double decayDbPerSecond)
{
    hz = newHz;
    cents = targetCents = centsPerSample = 0.0;
    // Restarts from the seed at every pluck, so repeated notes begin with the same phases.
    unsigned state = timbre.seed * 2654435761u + 1u;
    for (int k = 1; k <= partials; ++k)
    {
        const double level = k == 1 ? std::pow (10.0, -timbre.fundamentalDb / 20.0) : shape (k);
        amplitude[static_cast<size_t> (k)] = newAmplitude * level;
        phase[static_cast<size_t> (k)] = 2.0 * pi * unitRandom (state);
    }
    setDecay (decayDbPerSecond);
}

// Changes only the gains, so a sounding note fades on from its present level. At 3 dB per second
// the 7th partial loses 6.
void GuitarString::setDecay (double dbPerSecond)
{
    decay = dbPerSecond;
    for (int k = 1; k <= partials; ++k) // a partial k decays 1 + (k - 1) / 6 times as fast as the fundamental
        gainPerSample[static_cast<size_t> (k)] = std::pow (10.0, -dbPerSecond * (1.0 + (k - 1) / 6.0) / 20.0 / sampleRate);
}

void GuitarString::bendTo (double ratio, double seconds)
{
    targetCents = 1200.0 * std::log2 (ratio);
    if (seconds <= 0.0)
        cents = targetCents;
    // Starts from the present bend, so a new glide may interrupt an old one. From 0 to ratio 2 in
    // 0.1 s at 48 kHz is 1200 / 4800 = 0.25 cents per sample.
    centsPerSample = seconds > 0.0 ? (targetCents - cents) / (seconds * sampleRate) : 0.0;
}

void GuitarString::setVibrato (double newCents, double newHz)
{
    vibratoCents = newCents;
    vibratoStep = 2.0 * pi * newHz / sampleRate;
}

double GuitarString::currentHz() const
{
    return hz * std::pow (2.0, (cents + vibratoCents * std::sin (vibratoPhase)) / 1200.0);
}

double GuitarString::partialHz (int k) const
{
    return k * currentHz() * std::sqrt (1.0 + timbre.inharmonicity * k * k);
}

float GuitarString::next()
{
    double y = 0.0;
    for (int k = 1; k <= partials; ++k)
    {
        const auto i = static_cast<size_t> (k);
        const double f = partialHz (k);
        if (f > 0.45 * sampleRate)
            break;
        y += amplitude[i] * std::sin (phase[i]);
        amplitude[i] *= gainPerSample[i];
        // Accumulating the phase keeps the wave continuous while the pitch moves.
        phase[i] = std::fmod (phase[i] + 2.0 * pi * f / sampleRate, 2.0 * pi);
    }
    if (cents != targetCents)
    {
        cents += centsPerSample;
        // Landing exactly on the target ends the glide, because the test above compares for
        // equality.
        if ((centsPerSample > 0.0 && cents > targetCents) || (centsPerSample < 0.0 && cents < targetCents))
            cents = targetCents;
    }
    vibratoPhase = std::fmod (vibratoPhase + vibratoStep, 2.0 * pi);
    return static_cast<float> (y);
}

} // namespace test
