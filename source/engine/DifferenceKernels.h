#pragma once

#include <vector>

namespace fb
{

// The pitch tracker's difference function, the bulk of its work, in one version for each
// width of vector register: the widest this processor can run is chosen when the program
// loads, so the audio thread never asks. Every version gives the same sums to the bit.

// How many samples past frame[window + lastLag] a version may read; the caller keeps them
// zero.
constexpr int differenceReadAhead = 64;

// The difference function for lags firstLag .. lastLag: diff[lag] = the sum of
// (frame[j] - frame[j + lag])² over j = 0 .. window - 1 in single precision, in 32
// partial sums (j mod 32) halved to one. Runs the widest version.
void differenceFunction (const float* frame, int window, int firstLag, int lastLag, float* diff);

// The versions of differenceFunction this processor can run, narrowest first; all give
// the same sums, and differenceFunction runs the last.
using DifferenceKernel = void (*) (const float* frame, int window, int firstLag, int lastLag, float* diff);
std::vector<DifferenceKernel> differenceKernels();

} // namespace fb
