/*
 * Makes test signals and measures them. The generators produce samples one after another, and
 * PluckedString carries its phase, gain, bend and click from one next() to the next. The
 * measurements keep no state: they turn times in seconds into sample indices, stop at the end of
 * the signal and reduce what lies between to one number. Levels share rmsDb, and the frequency
 * search shares the Hann window and the power scan; powerSpectrum alone works in sample indices
 * and by FFT.
 */
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace test
{

namespace
{
struct Range
{
    size_t begin, end;
};

// Times before the start become index 0 and times past the end become x.size(), so a range can be
// shorter than asked for, or empty.
Range samples (const std::vector<float>& x, double sampleRate, double from, double to)
{
    const auto clampIndex = [&] (double t) { return std::min (x.size(), static_cast<size_t> (std::max (0.0, t * sampleRate))); };
    return { clampIndex (from), clampIndex (to) };
}

// Divides by the length, not the length minus one, so the first weight is 0 and the last is not.
// An empty range gives an empty result, since the loop that divides never runs.
std::vector<double> hannWindowed (const std::vector<float>& x, Range range)
{
    const auto length = static_cast<double> (range.end - range.begin);
    std::vector<double> windowed;
    for (auto i = range.begin; i < range.end; ++i)
        windowed.push_back ((0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i - range.begin) / length)) * x[i]);
    return windowed;
}

// Power at one frequency (Goertzel recurrence).
double powerAt (const std::vector<double>& x, size_t length, double sampleRate, double hz)
{
    // The closing formula holds for frequencies between FFT bins too, which lets scan use steps as
    // fine as it likes. The power is not divided by the length, so compare only results from the
    // same samples.
    const auto coefficient = 2.0 * std::cos (2.0 * pi * hz / sampleRate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto s0 = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The frequency of the largest power on a grid.
double scan (const std::vector<double>& x, size_t length, double sampleRate, double from, double to, double step)
{
    auto best = from;
    // Lies below the power of silence, so the first grid point is taken even then and silence
    // returns `from`. Equal powers keep the lower frequency.
    auto bestPower = -1.0;
    for (auto hz = from; hz <= to; hz += step)
        if (const auto power = powerAt (x, length, sampleRate, hz); power > bestPower)
        {
            bestPower = power;
            best = hz;
        }
    return best;
}
} // namespace

std::vector<float> sine (double hz, double amplitude, int numSamples, double sampleRate)
{
    std::vector<float> x (static_cast<size_t> (numSamples));
    // The phase comes from the index rather than from a running sum, so rounding does not build up
    // over a long tone.
    for (int i = 0; i < numSamples; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (amplitude * std::sin (2.0 * pi * hz * i / sampleRate));
    return x;
}

PluckedString::PluckedString (double rate, int numPartials) : sampleRate (rate), partials (numPartials) {}

void PluckedString::pluck (double newHz, double newAmplitude, double decayDbPerSecond)
{
    hz = newHz;
    amplitude = newAmplitude;
    phase = 0.0;
    ratio = 1.0;
    // A new pluck drops the bend at once, while the vibrato keeps both its setting and its phase.
    cents = targetCents = centsPerSample = 0.0;
    setDecay (decayDbPerSecond);
    clickLeft = clickLength;
    clickAmplitude = clickLevel * newAmplitude;
}

// The vibrato's phase is left alone, so a change of rate carries on from where the wavering
// stands.
void PluckedString::setVibrato (double newCents, double newHz)
{
    vibratoCents = newCents;
    vibratoStep = 2.0 * pi * newHz / sampleRate;
}

void PluckedString::setPickClick (double relativeLevel, double milliseconds)
{
    clickLevel = relativeLevel;
    clickLength = static_cast<int> (milliseconds * 0.001 * sampleRate);
}

// At 48000 Hz, 3 dB per second gives a factor of about 0.9999928 per sample. The 3000 dB per
// second of mute() takes off 60 dB in 20 ms.
void PluckedString::setDecay (double dbPerSecond)
{
    gainPerSample = std::pow (10.0, -dbPerSecond / 20.0 / sampleRate);
}

// The glide starts from the cents reached so far, so a bend may interrupt another without a jump.
// Ratio 2 over 0.5 s at 48000 Hz is 1200 cents in 24000 samples, or 0.05 cents per sample. The
// ratio must be positive.
void PluckedString::bendTo (double newRatio, double seconds)
{
    targetCents = 1200.0 * std::log2 (newRatio);
    if (seconds <= 0.0)
        cents = targetCents;
    centsPerSample = seconds > 0.0 ? (targetCents - cents) / (seconds * sampleRate) : 0.0;
}

// Computes the sample from the present state and only then advances it, so the first sample after
// a pluck has phase zero and holds nothing but the click, if there is one.
float PluckedString::next()
{
    double y = 0.0;
    for (int k = 1; k <= partials; ++k)
        y += std::sin (k * phase) / k;
    y *= amplitude;
    if (clickLeft > 0)
    {
        // A xorshift generator: it never leaves zero, so its seed must not be zero. It runs on
        // from click to click, which makes each click's noise different.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double white = static_cast<double> (noise) / 2147483647.5 - 1.0;
        // The weight falls from 1 at the first sample to 1 / clickLength at the last.
        y += clickAmplitude * white * clickLeft-- / clickLength;
    }

    amplitude *= gainPerSample;
    // Lands exactly on the target once it is within one step; otherwise the glide would overshoot
    // it.
    if (std::abs (targetCents - cents) <= std::abs (centsPerSample))
        cents = targetCents;
    else
        cents += centsPerSample;
    vibratoPhase = std::fmod (vibratoPhase + vibratoStep, 2.0 * pi);
    ratio = std::pow (2.0, (cents + vibratoCents * std::sin (vibratoPhase)) / 1200.0);
    // Wrapping at a full turn is inaudible because each partial runs at a whole multiple of this
    // phase.
    phase = std::fmod (phase + 2.0 * pi * hz * ratio / sampleRate, 2.0 * pi);
    return static_cast<float> (y);
}

double frequencyHz (const std::vector<float>& x, double sampleRate, double from, double to, double guessHz)
{
    // RBJ band-pass in double precision; its phase is constant for a steady tone, so it
    // does not move the crossings' spacing.
    const double w = 2.0 * pi * guessHz / sampleRate;
    const double alpha = std::sin (w) / (2.0 * 2.0);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    // Starts up to 0.1 s early so that the band-pass has settled by `from`; crossings in this
    // run-up are not counted.
    const auto begin = static_cast<size_t> (std::max (0.0, from - 0.1) * sampleRate);
    const auto first = static_cast<size_t> (from * sampleRate);
    const auto end = std::min (x.size(), static_cast<size_t> (to * sampleRate));
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, previous = 0;
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (size_t i = begin; i < end; ++i)
    {
        const double y = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y;
        if (i > first && previous < 0.0 && y >= 0.0)
        {
            // Interpolates between the two samples: with -1 before and 3 now, the crossing lies a
            // quarter of a sample after the earlier one.
            const double position = static_cast<double> (i) - 1.0 + previous / (previous - y);
            if (firstCrossing < 0.0)
                firstCrossing = position;
            lastCrossing = position;
            ++crossings;
        }
        previous = y;
    }
    if (crossings < 2)
        return 0.0;
    // Crossings enclose one period fewer than their number: 101 of them spread over 48000 samples
    // at 48000 Hz give 100 Hz.
    return (crossings - 1) * sampleRate / (lastCrossing - firstCrossing);
}

// `from` must not be negative. An empty range or pure silence gives the floor of -300 dB instead
// of minus infinity.
double rmsDb (const std::vector<float>& x, double sampleRate, double from, double to)
{
    const auto begin = static_cast<size_t> (from * sampleRate);
    const auto end = std::min (x.size(), static_cast<size_t> (to * sampleRate));
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    const double meanSquare = end > begin ? sum / static_cast<double> (end - begin) : 0.0;
    return 10.0 * std::log10 (std::max (meanSquare, 1e-30));
}

namespace
{
// RMS level in dB of x[from, to) after an eighth-order Butterworth low- or high-pass at
// cutoffHz, run from the start of x: four RBJ sections with the Butterworth's quality
// factors.
double butterworthLevelDb (const std::vector<float>& x, double sampleRate, double from, double to, double cutoffHz,
                           bool highPass)
{
    std::vector<double> y (x.begin(), x.end());
    const double w = 2.0 * pi * cutoffHz / sampleRate;
    for (const double q : { 0.50980, 0.60134, 0.89998, 2.56292 })
    {
        const double alpha = std::sin (w) / (2.0 * q), cosW = std::cos (w), a0 = 1.0 + alpha;
        // The sign turns one set of formulas into both filters: 1 - cos for the low-pass, 1 + cos
        // with a negated middle coefficient for the high-pass.
        const double sign = highPass ? -1.0 : 1.0;
        const double b0 = (1.0 - sign * cosW) / 2.0 / a0, b1 = sign * (1.0 - sign * cosW) / a0, a1 = -2.0 * cosW / a0,
                     a2 = (1.0 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : y)
        {
            const double out = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            // Each section overwrites the signal in place, so the next one filters its output; the
            // input must be saved in x1 before this.
            v = out;
        }
    }
    const std::vector<float> filtered (y.begin(), y.end());
    return rmsDb (filtered, sampleRate, from, to);
}
} // namespace

double levelBelowDb (const std::vector<float>& x, double sampleRate, double from, double to, double cutoffHz)
{
    return butterworthLevelDb (x, sampleRate, from, to, cutoffHz, false);
}

double levelAboveDb (const std::vector<float>& x, double sampleRate, double from, double to, double cutoffHz)
{
    return butterworthLevelDb (x, sampleRate, from, to, cutoffHz, true);
}

// `from` must be at least four windows into the signal, because the reference level is measured
// over the four windows before it.
double decayRateDbPerSecond (const std::vector<float>& x, double sampleRate, double from, double window)
{
    const double reference = rmsDb (x, sampleRate, from - 4.0 * window, from);
    double n = 0, sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
    for (double t = from; t + window <= static_cast<double> (x.size()) / sampleRate; t += window)
    {
        const double level = rmsDb (x, sampleRate, t, t + window) - reference;
        // Stops at the first window this low, so that a noise floor further on cannot flatten the
        // line.
        if (level < -46.0)
            break;
        if (level > -6.0)
            continue;
        n += 1;
        sumT += t;
        sumL += level;
        sumTT += t * t;
        sumTL += t * level;
    }
    // Fewer than three windows in the range return 0, which a caller cannot tell from a tone that
    // does not decay.
    if (n < 3)
        return 0.0;
    // The slope is negated, so a falling level gives a positive rate. Using window starts instead
    // of centres shifts all times alike and leaves the slope unchanged.
    return -(n * sumTL - sumT * sumL) / (n * sumTT - sumT * sumT);
}

double centsBetween (double hz, double referenceHz)
{
    return 1200.0 * std::log2 (hz / referenceHz);
}

double strongestFrequencyHz (const std::vector<float>& x, double sampleRate, double from, double to,
                            double loHz, double hiHz)
{
    // Coarse on the first quarter second, then finer on the whole segment around that
    // peak, within the main lobes of the two windows.
    const auto range = samples (x, sampleRate, from, to);
    const auto whole = hannWindowed (x, range);
    const auto shortLength = std::min (whole.size(), static_cast<size_t> (0.25 * sampleRate));
    const auto opening = hannWindowed (x, { range.begin, range.begin + shortLength });

    // For a 2 s segment the coarse resolution is 4 Hz and the fine one 0.5 Hz. The scans then step
    // by 1 Hz, by 0.125 Hz within 2 Hz of the peak, and by 0.005 Hz within 0.125 Hz of it. The
    // result can therefore lie slightly outside loHz to hiHz.
    const auto coarseResolution = sampleRate / static_cast<double> (std::max<size_t> (1, shortLength));
    const auto fineResolution = sampleRate / static_cast<double> (std::max<size_t> (1, whole.size()));
    const auto coarse = scan (opening, opening.size(), sampleRate, loHz, hiHz, coarseResolution / 4.0);
    const auto fine = scan (whole, whole.size(), sampleRate, coarse - coarseResolution / 2.0, coarse + coarseResolution / 2.0,
                            fineResolution / 4.0);
    return scan (whole, whole.size(), sampleRate, fine - fineResolution / 4.0, fine + fineResolution / 4.0, fineResolution / 100.0);
}

// The caller must make sure that x holds from + n samples; nothing is clipped here.
std::vector<double> powerSpectrum (const std::vector<float>& x, size_t from, size_t n)
{
    std::vector<std::complex<double>> a (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = 2.0 * pi * static_cast<double> (i) / static_cast<double> (n);
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        a[i] = w * x[from + i];
    }
    // Puts the input in bit-reversed order, which the in-place passes below need. j counts with
    // its bits mirrored: for n = 8 it runs 4, 2, 6, 1, 5, 3, 7, and i < j swaps each pair once (1
    // with 4, 3 with 6).
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto turn = std::polar (1.0, -2.0 * pi / static_cast<double> (length));
        for (size_t i = 0; i < n; i += length)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < length / 2; ++k, w *= turn)
            {
                // Both values are copied before either slot is overwritten.
                const auto u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
    // Real input mirrors its spectrum, so the lower half is enough; the bin at half the sample
    // rate is left out. Powers are not normalised, so use their ratios.
    std::vector<double> power (n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        power[k] = std::norm (a[k]);
    return power;
}

double firstTimeAbove (const std::vector<float>& x, double sampleRate, float threshold)
{
    const auto found = std::find_if (x.begin(), x.end(), [threshold] (float v) { return std::abs (v) > threshold; });
    return found == x.end() ? -1.0 : static_cast<double> (found - x.begin()) / sampleRate;
}

} // namespace test
