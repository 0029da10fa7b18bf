#pragma once

#include <vector>

// Measurements on test signals, for the renderer, the plucked string and the plug-in
// in a host. Times are in seconds from the start of the signal.
namespace measure
{
// RMS level of x[from, to) in dBFS, -200 for silence.
double rmsDb (const std::vector<float>& x, double sampleRate, double from, double to);

// Frequency of the strongest component between loHz and hiHz in x[from, to), from
// scans of the Hann-windowed spectrum, each finer one around the peak of the last.
double strongestFrequencyHz (const std::vector<float>& x, double sampleRate, double from, double to,
                             double loHz, double hiHz);

// Time of the first sample whose magnitude exceeds `threshold`, or -1.
double firstTimeAbove (const std::vector<float>& x, double sampleRate, float threshold);
} // namespace measure
