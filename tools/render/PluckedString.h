#pragma once

#include <cstdint>
#include <vector>

// A plucked guitar string after Karplus and Strong: a delay line one period long,
// closed through a two-point average (the string's losses rise with frequency) and a
// loop gain set from the wanted decay time. A pluck fills the line with a filtered
// noise burst shaped by the picking position; a mute makes the loop lossy, like a palm
// laid on the string; a bend shortens the line smoothly, so the pitch glides while the
// string keeps ringing.
class PluckedString
{
public:
    explicit PluckedString (double sampleRate, std::uint32_t seed = 0x2545F491u);

    // A new attack: whatever the string was doing is replaced by a fresh excitation.
    void pluck (double hz, float amplitude, double decaySeconds = 10.0);
    // Glides to `hz` over `seconds`, linearly in cents (0 s: a jump).
    void bendTo (double hz, double seconds);
    // Damps the string: about 60 dB in 60 ms.
    void mute();

    float next();

private:
    void setDecay (double seconds);
    float randomBipolar();

    double sampleRate;
    std::uint32_t rng;
    std::vector<float> line;
    int writeIndex = 0;
    float previous = 0.0f;
    double decaySeconds = 10.0;
    double cents = 0.0;       // current pitch, cents above 1 Hz
    double targetCents = 0.0;
    double centsStep = 0.0;   // per sample while gliding
};
