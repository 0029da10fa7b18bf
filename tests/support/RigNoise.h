#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test
{

// What a real rig adds to the guitar: mains hum and buzz, hiss, and what a glitching
// audio interface does to a stream (dropouts, repeated and skipped blocks, spikes).

// Mains hum or buzz: a fundamental of 50 or 60 Hz and its harmonics, with fixed
// relative amplitudes (the first is the fundamental's) and staggered phases, scaled to
// an RMS level. Hum from a single-coil pickup falls off with the harmonic number;
// buzz from a dimmer or a rectifier carries strong upper harmonics, often with the
// second the strongest.
class MainsHum
{
public:
    MainsHum (double sampleRate, double mainsHz, std::vector<double> harmonics, double rmsDb);

    // Hum switched off stays silent until it is switched on again, at the phase the
    // mains has reached by then (it keeps running underneath, as the mains does).
    void setOn (bool on) { isOn = on; }

    float next();

private:
    double sampleRate;
    double mainsHz;
    std::vector<double> amplitudes;
    double phase = 0.0;
    bool isOn = true;
};

// The harmonic sets of hum and buzz the tests play.
std::vector<double> singleCoilHum();    // five harmonics, mostly the odd ones
std::vector<double> buzzSecondStrong(); // eight harmonics, the second the strongest
std::vector<double> buzzThirdStrong();  // eight harmonics, the third the strongest

// White noise with a Gaussian distribution at an RMS level, from a fixed seed.
class Hiss
{
public:
    explicit Hiss (double rmsDb, std::uint32_t seed = 0x1234567u);
    float next();

private:
    double uniform();
    double rms;
    std::uint32_t state;
};

// Glitches of a recorded stream, in samples. Each returns the edited copy.
std::vector<float> withZeroGap (std::vector<float> x, size_t at, size_t length);      // a dropout
std::vector<float> withRepeatedBlock (std::vector<float> x, size_t at, size_t length); // x[at, at+length) twice
std::vector<float> withSkippedBlock (std::vector<float> x, size_t at, size_t length);  // x[at, at+length) lost
std::vector<float> withSpike (std::vector<float> x, size_t at, float value);          // one sample replaced

} // namespace test
