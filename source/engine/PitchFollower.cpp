#include "PitchFollower.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace fb
{

namespace
{
constexpr double pi = 3.1415926535897932384626433832795;
constexpr double bandQ = 0.5;          // wide, so that it adds little delay
constexpr float sameString = 0.025f;   // a string bends or wavers less than this in half a period
constexpr double skewFollow = 0.4;     // how far each half moves the skew towards its own
constexpr double steadySkew = 0.005;   // a half skewed further from the rest, in periods, is not read alone
constexpr double fitSeconds = 0.004;   // the readings of this long are fitted by a line
} // namespace

void PitchFollower::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    fitSpan = fitSeconds * sampleRate;
    active = false;
}

void PitchFollower::start (float hz)
{
    active = true;
    samples = 0;
    lastCrossing[0] = lastCrossing[1] = -1.0;
    skew = 0.0;
    readAt = 0.0;
    slope = 0.0;
    std::fill (std::begin (previous), std::end (previous), 0.0);
    agreeing = 0;
    fitted = 0;
    readingHz = hz;
    ic1 = ic2 = 0.0;
    retune (hz);
}

void PitchFollower::retune (float hz)
{
    centreHz = hz;
    g = std::tan (pi * std::fmin (hz, 0.45 * sampleRate) / sampleRate);
    k = 1.0 / bandQ;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void PitchFollower::push (float x)
{
    if (! active)
        return;
    const double v3 = x - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0 * v1 - ic1;
    ic2 = 2.0 * v2 - ic2;
    const double y = v1;

    const bool rising = previous[0] < 0.0 && y >= 0.0;
    const bool falling = previous[0] >= 0.0 && y < 0.0;
    if (rising || falling)
        read (static_cast<double> (samples) - 1.0 + crossing (y), rising);
    previous[2] = previous[1];
    previous[1] = previous[0];
    previous[0] = y;
    ++samples;
}

// Where between the previous output and `y` the cubic through the last four outputs
// crosses zero, as a fraction of a sample: Newton's method from the straight line's answer.
// The band-pass lets the second harmonic through, so its output is curved at a crossing,
// and a straight line's error would change with where the samples fall.
double PitchFollower::crossing (double y) const
{
    const double a = previous[2], b = previous[1], c = previous[0], d = y;
    double t = c / (c - d);
    if (samples < 3)
        return t;
    // The cubic c + c1 t + c2 t² + c3 t³ through (-2, a), (-1, b), (0, c) and (1, d).
    const double c2 = 0.5 * (d + b) - c;
    const double c3 = (3.0 * (b - c) + d - a) / 6.0;
    const double c1 = 0.5 * (d - b) - c3;
    for (int i = 0; i < 2; ++i)
    {
        const double derivative = c1 + t * (2.0 * c2 + t * 3.0 * c3);
        if (derivative == 0.0)
            break;
        t -= (c + t * (c1 + t * (c2 + t * c3))) / derivative;
    }
    return std::clamp (t, 0.0, 1.0);
}

// A crossing at `at` ends a half period: the lower half if the wave is rising, the upper
// one if falling. With the half before it, it shows the skew; corrected by the skew, it
// gives a whole period that stands for the middle of the half.
void PitchFollower::read (double at, bool rising)
{
    double& same = lastCrossing[rising ? 0 : 1];
    const double other = lastCrossing[rising ? 1 : 0];
    if (same >= 0.0 && other >= 0.0)
    {
        const double half = at - other, before = other - same;
        const double halfSkew = rising ? before - half : half - before;
        const double whole = at - same;
        skew += skewFollow * (halfSkew - skew);
        const bool steady = std::abs (halfSkew - skew) < steadySkew * whole;
        const double period = steady ? 2.0 * half + (rising ? skew : -skew) : whole;
        const auto hz = static_cast<float> (sampleRate / period);
        if (std::abs (hz / readingHz - 1.0f) < sameString)
        {
            const double stands = at - 0.5 * (steady ? half : whole);
            addToFit (stands, hz);
            ++agreeing;
        }
        else
        {
            agreeing = 0;
            fitted = 0;
        }
    }
    same = at;
}

// The readings of the last few milliseconds, fitted by a straight line: a high note gives
// several in that time, whose small errors (a hundredth of a sample in a crossing) would
// otherwise wobble the loop by a cent from one to the next and ring it with sidebands. The
// line stands for the readings' mean time; a low note's one or two readings are taken as
// they are, with the trend of the last two.
void PitchFollower::addToFit (double at, float hz)
{
    const Reading latest { at, hz };
    if (fitted < static_cast<int> (fit.size()))
        ++fitted;
    std::move_backward (fit.begin(), fit.begin() + fitted - 1, fit.begin() + fitted);
    fit[0] = latest;
    while (fitted > 2 && at - fit[static_cast<size_t> (fitted - 1)].at > fitSpan)
        --fitted;
    if (fitted < 3)
    {
        slope = fitted == 2 ? (hz - fit[1].hz) / (at - fit[1].at) : 0.0;
        readingHz = hz;
        readAt = at;
        return;
    }
    double meanAt = 0.0, meanHz = 0.0;
    for (int i = 0; i < fitted; ++i)
    {
        meanAt += fit[static_cast<size_t> (i)].at;
        meanHz += fit[static_cast<size_t> (i)].hz;
    }
    meanAt /= fitted;
    meanHz /= fitted;
    double spread = 0.0, together = 0.0;
    for (int i = 0; i < fitted; ++i)
    {
        const double dt = fit[static_cast<size_t> (i)].at - meanAt;
        spread += dt * dt;
        together += dt * (fit[static_cast<size_t> (i)].hz - meanHz);
    }
    slope = together / spread;
    readingHz = static_cast<float> (meanHz);
    readAt = meanAt;
}

float PitchFollower::pitchAhead (double ahead) const
{
    return static_cast<float> (readingHz + slope * (static_cast<double> (samples) - readAt + ahead));
}

} // namespace fb
