#include "PitchTracker.h"

#include "DifferenceKernels.h"

#include <algorithm>
#include <cmath>

namespace fb
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int hopSize = 96;
constexpr float thresholdLimit = 0.15f;   // YIN's absolute threshold on the normalised difference
constexpr float fallbackLimit = 0.35f;    // worst normalised value still accepted as a period
constexpr double cutoffShare = 0.3;        // the anti-alias filter's cut-off, as a share of the analysis rate
constexpr double bothNotes = 0.01;          // two notes lie within 20 dB of each other;
constexpr double missingFundamental = 0.01; // their common period's first partial 20 dB under the quieter,
constexpr double missingOvertone = 0.001;   // the others that neither note carries 30 dB
constexpr double carriedFundamental = 0.003; // a string's fundamental lies at most 25 dB under its loudest partial

// Low-pass section with the given quality factor at angular cut-off w (input rate).
Biquad lowpassSection (double w, double q)
{
    const double alpha = std::sin (w) / (2.0 * q);
    const double cosW = std::cos (w);
    const double norm = 1.0 + alpha;
    Biquad section;
    section.b0 = static_cast<float> ((1.0 - cosW) / 2.0 / norm);
    section.b1 = static_cast<float> ((1.0 - cosW) / norm);
    section.b2 = section.b0;
    section.a1 = static_cast<float> (-2.0 * cosW / norm);
    section.a2 = static_cast<float> ((1.0 - alpha) / norm);
    return section;
}
} // namespace

void PitchTracker::prepare (double sampleRate)
{
    // At least 12 kHz: at 44.1 kHz a fourth (11 kHz) leaves the highest notes' periods
    // so few samples long that the dip of a period between two lags stays over YIN's
    // threshold, and the next one, an octave down, is taken.
    decimation = static_cast<int> (sampleRate / 12000.0);
    if (decimation < 2)
        decimation = 1;
    analysisRate = sampleRate / decimation;

    // Cut-off at 0.3 of the analysis rate; Q 0.54 and 1.31 make a fourth-order low-pass.
    // Partials of high notes that lie above half the analysis rate fold back between the
    // harmonics and bias the period; this cut-off keeps them 20 dB further down, while
    // the second harmonic of the highest note still passes.
    const double w = twoPi * cutoffShare * analysisRate / sampleRate;
    antiAlias[0] = lowpassSection (w, 0.54);
    antiAlias[1] = lowpassSection (w, 1.31);

    ring.assign (ringSize, 0.0f);
    hann.resize (ringSize);
    for (int i = 0; i < ringSize; ++i)
        hann[static_cast<size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * i / ringSize));
    frame.assign (ringSize + frameSlack, 0.0f);
    diff.assign (maxLag + 2, 0.0f);
    cmnd.assign (maxLag + 2, 1.0f);
    reset();
}

void PitchTracker::reset()
{
    for (auto& section : antiAlias)
        section.s1 = section.s2 = 0.0f;
    std::fill (ring.begin(), ring.end(), 0.0f);
    decimationCounter = 0;
    hopCounter = 0;
    ringWrite = 0;
    lagsComputed = 0;
    rawPitchHz = 0.0f;
    clarity = 0.0f;
}

bool PitchTracker::push (float x)
{
    const float y = antiAlias[1].process (antiAlias[0].process (x));
    if (++decimationCounter < decimation)
        return false;
    decimationCounter = 0;
    ring[static_cast<size_t> (ringWrite)] = y;
    ringWrite = (ringWrite + 1) % ringSize;
    if (hopCounter++ < hopSize - 1)
        return false;
    hopCounter = 0;
    analyse();
    return true;
}

void PitchTracker::analyse()
{
    unrollRing();
    // Lags up to the period of 65 Hz, rounded up so that 65 Hz itself is found; the
    // difference function runs a few lags further for the refinement's neighbours.
    const int lagMax = std::min (static_cast<int> (std::ceil (analysisRate / 65.0)), maxLag - refineReach);
    const int diffMax = lagMax + refineReach;
    int lagMin = static_cast<int> (std::floor (analysisRate / 1400.0));
    if (lagMin < 3)
        lagMin = 2;
    const int window = ringSize - 1 - diffMax;

    rawPitchHz = 0.0f;
    clarity = 0.0f;
    lagsComputed = 0;

    if (energy (window) / window < 1e-10 || lagMin > lagMax)
        return;

    // Pass by pass, until the choice of the lag and the lags that refine it are known.
    double runningSum = 0.0;
    int scanned = lagMin;
    int lag = undecided;
    while (lag == undecided || (lag >= 0 && lag + refineReach > lagsComputed))
    {
        const int last = std::min (lagsComputed + lagsPerPass, diffMax);
        differenceFunction (frame.data(), window, lagsComputed + 1, last, diff.data());
        normalise (lagsComputed + 1, last, runningSum);
        lagsComputed = last;
        lag = chooseLag (lagMin, lagMax, scanned);
    }
    if (lag < 0)
        return;
    rawPitchHz = static_cast<float> (analysisRate / refineLag (lag));
    clarity = 1.0f - cmnd[static_cast<size_t> (lag)];
}

int PitchTracker::lowerNoteOfTwo() const
{
    if (rawPitchHz <= 0.0f)
        return 0;
    const int heard = partialsHeard();
    if (heard < 7)
        return 0; // too few of its partials pass the anti-alias filter to tell
    const auto p = partialPowers (rawPitchHz, heard);
    struct Interval
    {
        int lower, upper; // the notes as partials of the common period
    };
    // The fifth, the fourth, the major sixth, the major and the minor third.
    constexpr Interval intervals[] = { { 2, 3 }, { 3, 4 }, { 3, 5 }, { 4, 5 }, { 5, 6 } };
    for (const auto [lower, upper] : intervals)
    {
        if (upper > heard)
            continue;
        // Each note by its loudest partial that the other note does not share.
        double lowerNote = 0.0, upperNote = 0.0;
        for (int k = 1; k <= heard; ++k)
        {
            const double power = p[static_cast<size_t> (k - 1)];
            if (k % lower == 0 && k % upper != 0)
                lowerNote = std::max (lowerNote, power);
            if (k % upper == 0 && k % lower != 0)
                upperNote = std::max (upperNote, power);
        }
        const double quieter = std::min (lowerNote, upperNote);
        if (quieter <= 0.0 || quieter < bothNotes * std::max (lowerNote, upperNote))
            continue; // one of the two notes is not there
        if (p[static_cast<size_t> (lower - 1)] < carriedFundamental * lowerNote
            || p[static_cast<size_t> (upper - 1)] < carriedFundamental * upperNote)
            continue; // a string that would be one of them lacks its fundamental: other notes
        bool missing = p[0] < missingFundamental * quieter;
        for (int k = 2; k <= heard && missing; ++k)
            if (k % lower != 0 && k % upper != 0)
                missing = p[static_cast<size_t> (k - 1)] < missingOvertone * quieter;
        if (missing)
            return lower;
    }
    return 0;
}

bool PitchTracker::carriesItsFundamental() const
{
    if (rawPitchHz <= 0.0f || partialsHeard() < 4)
        return false;
    const auto p = partialPowers (rawPitchHz, 4);
    return p[0] >= carriedFundamental * std::max ({ p[1], p[2], p[3] });
}

// How many of the latest estimate's partials pass the anti-alias filter, at most as many
// as are weighed.
int PitchTracker::partialsHeard() const
{
    return std::min (static_cast<int> (cutoffShare * analysisRate / rawPitchHz), maxPartials);
}

// The power of the latest frame at the first `count` partials of `hz` under a Hann
// window, whose side lobes keep a loud neighbouring partial from filling a missing one:
// one Goertzel filter each, run side by side through the frame.
std::array<double, PitchTracker::maxPartials> PitchTracker::partialPowers (double hz, int count) const
{
    const auto n = static_cast<size_t> (count);
    std::array<double, maxPartials> coefficient {}, s1 {}, s2 {};
    for (size_t k = 0; k < n; ++k)
        coefficient[k] = 2.0 * std::cos (twoPi * static_cast<double> (k + 1) * hz / analysisRate);
    for (size_t i = 0; i < ringSize; ++i)
    {
        const double x = hann[i] * frame[i];
        for (size_t k = 0; k < n; ++k)
        {
            const double s0 = x + coefficient[k] * s1[k] - s2[k];
            s2[k] = s1[k];
            s1[k] = s0;
        }
    }
    std::array<double, maxPartials> power {};
    for (size_t k = 0; k < n; ++k)
        power[k] = s1[k] * s1[k] + s2[k] * s2[k] - coefficient[k] * s1[k] * s2[k];
    return power;
}

// Sum of squares of the first `window` samples of the frame, in double precision, in four
// interleaved partial sums (it only decides whether there is any signal at all).
double PitchTracker::energy (int window) const
{
    double partial[4] = {};
    int j = 0;
    for (; j + 4 <= window; j += 4)
        for (int k = 0; k < 4; ++k)
            partial[k] += static_cast<double> (frame[static_cast<size_t> (j + k)]) * frame[static_cast<size_t> (j + k)];
    for (; j < window; ++j)
        partial[0] += static_cast<double> (frame[static_cast<size_t> (j)]) * frame[static_cast<size_t> (j)];
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

void PitchTracker::unrollRing()
{
    const auto split = ring.begin() + ringWrite;
    std::copy (split, ring.end(), frame.begin());
    std::copy (ring.begin(), split, frame.begin() + (ring.end() - split));
}

void PitchTracker::normalise (int firstLag, int lastLag, double& runningSum)
{
    for (int lag = firstLag; lag <= lastLag; ++lag)
    {
        const double d = diff[static_cast<size_t> (lag)];
        runningSum += d;
        cmnd[static_cast<size_t> (lag)] = runningSum > 0.0 ? static_cast<float> (lag * d / runningSum) : 1.0f;
    }
}

// The first lag under the threshold, followed down to the bottom of its dip; failing
// that, the deepest lag if it is deep enough. -1 for no period; `undecided` while the
// lags computed so far cannot tell. The search for the threshold goes on from `scanned`,
// below which no lag is under it.
int PitchTracker::chooseLag (int lagMin, int lagMax, int& scanned) const
{
    const auto at = [this] (int lag) { return cmnd[static_cast<size_t> (lag)]; };
    const int known = std::min (lagMax, lagsComputed);
    for (; scanned <= known; ++scanned)
    {
        if (at (scanned) < thresholdLimit)
        {
            int lag = scanned;
            while (lag < lagMax && lag < lagsComputed && at (lag) > at (lag + 1))
                ++lag;
            return lag < lagMax && lag == lagsComputed ? undecided : lag;
        }
    }
    if (known < lagMax)
        return undecided;

    int best = -1;
    float bestValue = 1.0f;
    for (int lag = lagMin; lag <= lagMax; ++lag)
    {
        if (at (lag) < bestValue)
        {
            best = lag;
            bestValue = at (lag);
        }
    }
    return bestValue > fallbackLimit ? -1 : best;
}

// The bottom of the difference function near the chosen lag. The function is smooth
// between whole lags, but with few lags per period (about nine near 1300 Hz) a parabola
// through three of them misplaces its bottom by up to a sixth of a semitone; a polynomial
// through seven of them, searched by Newton's method from the parabola's vertex, finds it
// within a cent or so. Lags too close to zero keep the plain parabola on the normalised
// function.
double PitchTracker::refineLag (int lag) const
{
    if (lag < 2)
        return lag;
    const auto at = [this] (int k) { return static_cast<double> (cmnd[static_cast<size_t> (k)]); };
    const double curvature = at (lag - 1) - 2.0 * at (lag) + at (lag + 1);
    // At the largest lag the dip may go on beyond it (a note just under 65 Hz): no
    // refinement moves further than a lag.
    const double vertex = curvature != 0.0 ? std::clamp (0.5 * (at (lag - 1) - at (lag + 1)) / curvature, -1.0, 1.0) : 0.0;
    if (lag - refineReach < 1)
        return lag + vertex;

    std::array<double, 2 * refineReach + 1> coefficients {};
    fitPolynomial (diff.data() + lag - refineReach, coefficients);
    double x = std::clamp (vertex, -0.5, 0.5);
    for (int step = 0; step < 8; ++step)
    {
        double slope = 0.0, bend = 0.0;
        for (size_t k = coefficients.size() - 1; k >= 1; --k)
        {
            bend = bend * x + slope;
            slope = slope * x + static_cast<double> (k) * coefficients[k];
        }
        if (bend <= 0.0)
            return lag + vertex;  // not a bottom: keep the parabola
        const double next = x - slope / bend;
        if (std::abs (next) > 1.0)
            return lag + vertex;
        if (std::abs (next - x) < 1e-9)
            return lag + next;
        x = next;
    }
    return lag + x;
}

// Coefficients c[0..6] of the polynomial through y[0..6] at x = -3 .. 3 (Gaussian
// elimination on the Vandermonde system, with partial pivoting).
void PitchTracker::fitPolynomial (const float* y, std::array<double, 2 * refineReach + 1>& c)
{
    constexpr int n = 2 * refineReach + 1;
    double m[n][n + 1];
    for (int row = 0; row < n; ++row)
    {
        double power = 1.0;
        for (int col = 0; col < n; ++col, power *= row - refineReach)
            m[row][col] = power;
        m[row][n] = y[row];
    }
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::abs (m[row][col]) > std::abs (m[pivot][col]))
                pivot = row;
        std::swap (m[col], m[pivot]);
        for (int row = col + 1; row < n; ++row)
        {
            const double f = m[row][col] / m[col][col];
            for (int k = col; k <= n; ++k)
                m[row][k] -= f * m[col][k];
        }
    }
    for (int row = n - 1; row >= 0; --row)
    {
        double sum = m[row][n];
        for (int k = row + 1; k < n; ++k)
            sum -= m[row][k] * c[static_cast<size_t> (k)];
        c[static_cast<size_t> (row)] = sum / m[row][row];
    }
}

} // namespace fb
