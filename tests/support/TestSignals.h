#pragma once

#include <cstddef>
#include <vector>

namespace test
{

constexpr double pi = 3.14159265358979323846;

std::vector<float> sine (double hz, double amplitude, int numSamples, double sampleRate);

// A plucked guitar string for the tests: six harmonic partials (amplitudes 1/k) that
// start together at full amplitude (a sharp attack) and decay exponentially. The string
// can be muted (a very fast decay), left to fade at a chosen rate, bent by gliding its
// frequency, hammered on (a jump of the frequency, without a new attack) and played with
// vibrato. Plucks may start with the click of a pick. Partials = 1 gives a plucked sine.
class PluckedString
{
public:
    explicit PluckedString (double sampleRate, int partials = 6);

    // New attack: phases restart at zero; partial k starts at amplitude / k.
    void pluck (double hz, double amplitude, double decayDbPerSecond = 3.0);
    void setDecay (double dbPerSecond);
    void mute() { setDecay (3000.0); }
    // Glides the frequency to `ratio` × the plucked frequency, linearly in cents (0 s: a
    // jump, as a hammer-on or pull-off gives, with the phase running on).
    void bendTo (double ratio, double seconds);
    // A sinusoidal wavering of the pitch around the bend, ± `cents` at `hz` (0 cents: none).
    void setVibrato (double cents, double hz);
    // Every later pluck starts with a pick's click: `milliseconds` of white noise at
    // `relativeLevel` × the pluck's amplitude, fading out linearly.
    void setPickClick (double relativeLevel, double milliseconds);

    float next();

    // The frequency now, bend and vibrato included.
    double currentHz() const { return hz * ratio; }

private:
    double sampleRate;
    int partials;
    double hz = 0.0;
    double amplitude = 0.0;
    double gainPerSample = 1.0;
    double phase = 0.0;
    double ratio = 1.0;
    double centsPerSample = 0.0;
    double targetCents = 0.0;
    double cents = 0.0;
    double vibratoCents = 0.0;
    double vibratoPhase = 0.0;
    double vibratoStep = 0.0;
    double clickLevel = 0.0;
    int clickLength = 0;
    int clickLeft = 0;
    double clickAmplitude = 0.0;
    unsigned noise = 0x2545F491u;
};

// Frequency of the dominant component near `guessHz` in x[from, to) (seconds), from the
// spacing of positive zero crossings after a band-pass (Q 2) that removes other partials.
double frequencyHz (const std::vector<float>& x, double sampleRate, double from, double to, double guessHz);

// RMS level in dB of x[from, to) (seconds).
double rmsDb (const std::vector<float>& x, double sampleRate, double from, double to);

// RMS level in dB of x[from, to) (seconds) after an eighth-order Butterworth low-pass at
// cutoffHz (48 dB down an octave above it), run from the start of x.
double levelBelowDb (const std::vector<float>& x, double sampleRate, double from, double to, double cutoffHz);

// The same above cutoffHz, after the matching high-pass (48 dB down an octave below it).
double levelAboveDb (const std::vector<float>& x, double sampleRate, double from, double to, double cutoffHz);

// Decay rate in dB per second after `from` (seconds): a least-squares line through the
// RMS envelope (windows of `window` seconds, best a whole number of periods) over the part
// between 6 and 46 dB below the level just before `from`.
double decayRateDbPerSecond (const std::vector<float>& x, double sampleRate, double from, double window);

double centsBetween (double hz, double referenceHz);

// Frequency of the strongest component between loHz and hiHz in x[from, to) (seconds),
// from scans of the Hann-windowed spectrum, each finer one around the peak of the last.
double strongestFrequencyHz (const std::vector<float>& x, double sampleRate, double from, double to,
                             double loHz, double hiHz);

// Power spectrum of x[from, from + n) (n a power of two) under a four-term
// Blackman-Harris window, whose side lobes lie 92 dB down; bin k is k × rate / n.
std::vector<double> powerSpectrum (const std::vector<float>& x, size_t from, size_t n);

// Time of the first sample whose magnitude exceeds `threshold`, or -1.
double firstTimeAbove (const std::vector<float>& x, double sampleRate, float threshold);

} // namespace test
