#pragma once

#include "Biquad.h"
#include "DifferenceKernels.h"

#include <array>
#include <vector>

namespace fb
{

// Estimates the period of the guitar signal with the YIN method (difference function,
// cumulative-mean normalisation, absolute threshold, parabolic refinement).
//
// The input is low-pass filtered and decimated to an analysis rate of 12 to 24 kHz (the
// device rate itself if that is lower), so the cost of an analysis does not grow with
// the device rate. The last 1024 decimated samples are kept in a ring; every 96 of them
// (8 ms at 12 kHz) one analysis searches lags for pitches between about 65 Hz and
// 1400 Hz. It computes the difference function a dozen lags at a time and stops as soon
// as the lag under the threshold, the bottom of its dip and the lags that refine it are
// known, so a high note costs a fraction of a low one; only a low note or a signal
// without a clear period needs every lag. An
// analysis yields a raw pitch and a clarity, or no estimate (both 0); deciding which
// estimates to trust is the engine's job.
class PitchTracker
{
public:
    static constexpr int ringSize = 1024;
    static constexpr int maxLag = 512;
    static constexpr int refineReach = 3; // lags on each side of the chosen one that refine it
    static constexpr int lagsPerPass = 12; // lags of the difference function between two looks at the choice
    static constexpr int frameSlack = differenceReadAhead; // zeros after the unrolled ring, which the difference function may read

    // Sizes the arrays, derives the decimation and the anti-alias filter, then resets.
    void prepare (double sampleRate);

    // Clears filter states, the ring, the counters and the latest estimate.
    void reset();

    // Takes one input sample; true when this sample completed an analysis.
    bool push (float x);

    // One analysis of the current ring contents (push runs it every 96 stored samples).
    void analyse();

    // When the latest estimate is the common period of two notes (a fifth, a fourth, a
    // major sixth, a major or a minor third: two strings struck together), not a note:
    // the lower note as a partial of it (2 for a fifth), else 0. The frame then holds the
    // partials of both notes, but neither the estimate's own first partial nor any other
    // that neither note carries; a string, however weak its fundamental, carries some of
    // every one of its partials.
    int lowerNoteOfTwo() const;

    // The frame holds the latest estimate's first partial, no more than 20 dB under its
    // second to fourth: a string plays the note the estimate reads.
    bool carriesItsFundamental() const;

    double analysisRate = 12000.0;
    int decimation = 4;
    int decimationCounter = 0;
    int hopCounter = 0;
    int ringWrite = 0;
    std::array<Biquad, 2> antiAlias {};
    std::vector<float> ring;
    std::vector<float> frame; // the ring unrolled, oldest first, then frameSlack zeros
    std::vector<float> diff;
    std::vector<float> cmnd;
    std::vector<float> hann;  // the window under which partials are weighed
    int lagsComputed = 0;     // lags 1 .. lagsComputed of diff and cmnd belong to the latest analysis
    float rawPitchHz = 0.0f;
    float clarity = 0.0f;

private:
    static constexpr int undecided = -2;
    static constexpr int maxPartials = 12;
    int partialsHeard() const;
    std::array<double, maxPartials> partialPowers (double hz, int count) const;

    void unrollRing();
    double energy (int window) const;
    void normalise (int firstLag, int lastLag, double& runningSum);
    int chooseLag (int lagMin, int lagMax, int& scanned) const;
    double refineLag (int lag) const;
    static void fitPolynomial (const float* y, std::array<double, 2 * refineReach + 1>& c);
};

} // namespace fb
