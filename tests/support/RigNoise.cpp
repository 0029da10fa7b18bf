/*
 * Makes the disturbances that tests add to or cut into a signal: mains hum and Gaussian hiss at a
 * set RMS level, and dropouts, repeats, skips and spikes. The generators deliver one sample per
 * call, while the editing functions work on their own copy and return it. Positions and lengths
 * are not checked and must lie within the signal.
 */
#include "RigNoise.h"

#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace test
{

MainsHum::MainsHum (double rate, double hz, std::vector<double> harmonics, double rmsDb)
    : sampleRate (rate), mainsHz (hz), amplitudes (std::move (harmonics))
{
    // Sines of different frequencies add by power, a²/2 each. At least one amplitude must be
    // non-zero, since the scale divides by the root of this sum.
    const double power = std::inner_product (amplitudes.begin(), amplitudes.end(), amplitudes.begin(), 0.0) / 2.0;
    const double scale = std::pow (10.0, rmsDb / 20.0) / std::sqrt (power);
    for (auto& a : amplitudes)
        a *= scale;
}

float MainsHum::next()
{
    double sum = 0.0;
    for (size_t k = 0; k < amplitudes.size(); ++k)
        sum += amplitudes[k] * std::sin (static_cast<double> (k + 1) * phase + 0.7 * static_cast<double> (k));
    // All harmonics are whole multiples of this one phase, so wrapping it at 2π causes no jump.
    phase = std::fmod (phase + 2.0 * pi * mainsHz / sampleRate, 2.0 * pi);
    // The phase runs on while the hum is off.
    return isOn ? static_cast<float> (sum) : 0.0f;
}

// Entry k weighs harmonic k + 1. Only the ratios matter, as MainsHum rescales the list.
std::vector<double> singleCoilHum() { return { 1.0, 0.05, 0.3, 0.02, 0.1 }; }
std::vector<double> buzzSecondStrong() { return { 0.2, 1.0, 0.2, 0.3, 0.1, 0.1, 0.05, 0.05 }; }
std::vector<double> buzzThirdStrong() { return { 0.3, 0.5, 1.0, 0.4, 0.5, 0.3, 0.25, 0.2 }; }

Hiss::Hiss (double rmsDb, std::uint32_t seed) : rms (std::pow (10.0, rmsDb / 20.0)), state (seed) {}

double Hiss::uniform()
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The added half keeps the result strictly between 0 and 1, so the logarithm in next() never
    // meets zero.
    return (static_cast<double> (state) + 0.5) / 4294967296.0;
}

float Hiss::next()
{
    // Box–Muller: one Gaussian sample from two uniform ones.
    const double u = uniform(), v = uniform();
    return static_cast<float> (rms * std::sqrt (-2.0 * std::log (u)) * std::cos (2.0 * pi * v));
}

std::vector<float> withZeroGap (std::vector<float> x, size_t at, size_t length)
{
    std::fill (x.begin() + static_cast<std::ptrdiff_t> (at), x.begin() + static_cast<std::ptrdiff_t> (at + length), 0.0f);
    return x;
}

std::vector<float> withRepeatedBlock (std::vector<float> x, size_t at, size_t length)
{
    // Copied first, because a vector cannot insert a range of its own elements.
    const std::vector<float> block (x.begin() + static_cast<std::ptrdiff_t> (at), x.begin() + static_cast<std::ptrdiff_t> (at + length));
    x.insert (x.begin() + static_cast<std::ptrdiff_t> (at + length), block.begin(), block.end());
    return x;
}

std::vector<float> withSkippedBlock (std::vector<float> x, size_t at, size_t length)
{
    x.erase (x.begin() + static_cast<std::ptrdiff_t> (at), x.begin() + static_cast<std::ptrdiff_t> (at + length));
    return x;
}

std::vector<float> withSpike (std::vector<float> x, size_t at, float value)
{
    x[at] = value;
    return x;
}

} // namespace test
