#pragma once

#include <vector>

namespace test
{

// How a string sounds beside the tests' clean fixture: on a real guitar the fundamental
// often lies well under the 2nd to 4th harmonics, the partials start at unrelated
// phases, and a stiff string's partials run sharp of the harmonic series.
struct Timbre
{
    double fundamentalDb = 0.0; // how far the fundamental lies under the strongest partial
    double inharmonicity = 0.0; // B: partial k sounds at k f √(1 + B k²)
    unsigned seed = 1;          // picks the partials' start phases
};

// A plucked string of a real guitar's timbre: twelve partials (fewer where they would
// pass 0.45 of the rate), the third the strongest, the fundamental at its own level,
// higher partials decaying faster. Like the clean fixture it can be bent, hammered on,
// pulled off or slid (a jump or a glide of the pitch, without a new attack) and played
// with vibrato.
class GuitarString
{
public:
    GuitarString (double sampleRate, Timbre timbre);

    // New attack at `hz`; the strongest partial starts at `amplitude`.
    void pluck (double hz, double amplitude, double decayDbPerSecond = 3.0);
    void setDecay (double dbPerSecond);
    void mute() { setDecay (3000.0); }
    // Glides the pitch to `ratio` × the plucked pitch, linearly in cents (0 s: a jump).
    void bendTo (double ratio, double seconds);
    // A sinusoidal wavering of the pitch around the bend, ± `cents` at `hz` (0 cents: none).
    void setVibrato (double cents, double hz);

    float next();

    // The fundamental now, bend and vibrato included; and partial k as it sounds.
    double currentHz() const;
    double partialHz (int k) const;

private:
    static constexpr int partials = 12;

    double sampleRate;
    Timbre timbre;
    double hz = 0.0;
    double cents = 0.0, targetCents = 0.0, centsPerSample = 0.0;
    double vibratoCents = 0.0, vibratoPhase = 0.0, vibratoStep = 0.0;
    double decay = 3.0;
    std::vector<double> amplitude, gainPerSample, phase;
};

} // namespace test
