#include "PitchTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fb
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int hopSize = 96;
constexpr float thresholdLimit = 0.15f;   // YIN's absolute threshold on the normalised difference
constexpr float fallbackLimit = 0.35f;    // worst normalised value still accepted as a period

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

// The difference function is most of an analysis. Each lag's sum of squared differences
// is added up in 32 partial sums (partial sum k takes the samples j with j mod 32 = k, in
// their order), which are then halved to one as partial k + width joins partial k. The
// partial sums of a lag fill vector registers of any width, and a few lags run together
// so that the processor always has independent additions to do. Versions for AVX-512 and
// AVX2 registers run where the processor has them; every version does the same float
// operations in the same order for each lag (the build forbids contracting a multiply and
// an add into one), so all give identical sums.
namespace
{
using Sixteen = float __attribute__ ((vector_size (64)));
using Eight = float __attribute__ ((vector_size (32)));
using Four = float __attribute__ ((vector_size (16)));
using SixteenInts = std::int32_t __attribute__ ((vector_size (64)));
using EightInts = std::int32_t __attribute__ ((vector_size (32)));
using FourInts = std::int32_t __attribute__ ((vector_size (16)));

template <typename Vector> struct IntsOf;
template <> struct IntsOf<Sixteen> { using Type = SixteenInts; };
template <> struct IntsOf<Eight> { using Type = EightInts; };
template <> struct IntsOf<Four> { using Type = FourInts; };

constexpr int partialSums = 32;

// (The helpers take vectors by reference: they are always inlined, and a wide vector
// passed by value would have a calling convention of its own.)
template <typename Vector>
[[gnu::always_inline]] inline void load (Vector& v, const float* p)
{
    std::memcpy (&v, p, sizeof v);
}

// The last halvings, inside one vector.
[[gnu::always_inline]] inline float sumOf (const Four& v)
{
    const float low = v[0] + v[2], high = v[1] + v[3];
    return low + high;
}

[[gnu::always_inline]] inline float sumOf (const Eight& v)
{
    const Four half = __builtin_shufflevector (v, v, 0, 1, 2, 3) + __builtin_shufflevector (v, v, 4, 5, 6, 7);
    return sumOf (half);
}

[[gnu::always_inline]] inline float sumOf (const Sixteen& v)
{
    const Eight half = __builtin_shufflevector (v, v, 0, 1, 2, 3, 4, 5, 6, 7)
                       + __builtin_shufflevector (v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    return sumOf (half);
}

// `together` neighbouring lags from `lag`; only the first `count` of them are stored.
template <typename Vector, int together>
[[gnu::always_inline]] inline void lagsTogether (const float* frame, int window, int lag, int count, float* diff)
{
    constexpr int lanes = sizeof (Vector) / sizeof (float), parts = partialSums / lanes;
    Vector sum[together][parts] {};
    int j = 0;
    Vector now, later;
    for (; j + partialSums <= window; j += partialSums)
        for (int p = 0; p < parts; ++p)
        {
            load (now, frame + j + p * lanes);
            for (int l = 0; l < together; ++l)
            {
                load (later, frame + j + p * lanes + lag + l);
                const Vector d = now - later;
                sum[l][p] += d * d;
            }
        }

    // The samples left over go to the first partial sums; the others add +0, which
    // changes no sum of squares.
    using Ints = typename IntsOf<Vector>::Type;
    Ints index {};
    for (int k = 0; k < lanes; ++k)
        index[k] = k;
    const Vector zero {};
    for (int p = 0; p < parts; ++p)
    {
        const Ints inside = index + p * lanes < window - j;
        load (now, frame + j + p * lanes);
        for (int l = 0; l < together; ++l)
        {
            load (later, frame + j + p * lanes + lag + l);
            const Vector d = inside ? now - later : zero;
            sum[l][p] += d * d;
        }
    }

    for (int l = 0; l < together && l < count; ++l)
    {
        for (int width = parts / 2; width > 0; width /= 2)
            for (int p = 0; p < width; ++p)
                sum[l][p] += sum[l][p + width];
        diff[lag + l] = sumOf (sum[l][0]);
    }
}

template <typename Vector, int together>
[[gnu::always_inline]] inline void differenceIn (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    for (int lag = firstLag; lag <= lastLag; lag += together)
        lagsTogether<Vector, together> (frame, window, lag, lastLag + 1 - lag, diff);
}

void differenceBaseline (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    differenceIn<Four, 1> (frame, window, firstLag, lastLag, diff);
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__ ((target ("avx2"))) void differenceAvx2 (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    differenceIn<Eight, 3> (frame, window, firstLag, lastLag, diff);
}

__attribute__ ((target ("avx512f"))) void differenceAvx512 (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    differenceIn<Sixteen, 4> (frame, window, firstLag, lastLag, diff);
}
#endif

std::vector<DifferenceKernel> kernelsOfThisProcessor()
{
    std::vector<DifferenceKernel> kernels { differenceBaseline };
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        kernels.push_back (differenceAvx2);
    if (__builtin_cpu_supports ("avx512f"))
        kernels.push_back (differenceAvx512);
#endif
    return kernels;
}

// Chosen when the program loads, not on the audio thread.
const DifferenceKernel widestKernel = kernelsOfThisProcessor().back();
} // namespace

std::vector<DifferenceKernel> differenceKernels()
{
    return kernelsOfThisProcessor();
}

void differenceFunction (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    widestKernel (frame, window, firstLag, lastLag, diff);
}

void PitchTracker::prepare (double sampleRate)
{
    decimation = static_cast<int> (std::lround (sampleRate / 12000.0));
    if (decimation < 2)
        decimation = 1;
    analysisRate = sampleRate / decimation;

    // Cut-off at 0.3 of the analysis rate; Q 0.54 and 1.31 make a fourth-order low-pass.
    // Partials of high notes that lie above half the analysis rate fold back between the
    // harmonics and bias the period; this cut-off keeps them 20 dB further down, while
    // the second harmonic of the highest note still passes.
    const double w = twoPi * 0.3 * analysisRate / sampleRate;
    antiAlias[0] = lowpassSection (w, 0.54);
    antiAlias[1] = lowpassSection (w, 1.31);

    ring.assign (ringSize, 0.0f);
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
