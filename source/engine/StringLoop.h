#pragma once

// The feedback loop's per-sample step, written once for a string alone and for the
// lanes of a bank, with the antialiased soft clipper at its heart.

#include "FeedbackString.h"
#include "LoopLanes.h"
#include "Xorshift.h"

#include <cmath>

namespace fb
{

// Cubic soft clipper x − 4x³/27, reaching ±1 with zero slope at ±1.5.
inline double softClip (double x)
{
    return std::abs (x) < 1.5 ? x - (4.0 / 27.0) * x * x * x : std::copysign (1.0, x);
}

// Antiderivative of softClip().
inline double softClipIntegral (double x)
{
    return std::abs (x) < 1.5 ? x * x * (0.5 - x * x / 27.0) : std::abs (x) - 0.5625;
}

// Antiderivative of softClipIntegral(), odd as softClip() is.
inline double softClipSecondIntegral (double x)
{
    const double a = std::abs (x);
    return a < 1.5 ? x * x * x * (1.0 / 6.0 - x * x / 135.0) : std::copysign (a * (0.5 * a - 0.5625) + 0.225, x);
}

// The mean of softClipIntegral() from b to a: for a tiny step, its value at the midpoint
// (off by step² / 24 of the clipper's slope, far under a float's precision).
inline double softClipIntegralMean (double a, double b)
{
    const double step = a - b;
    if (std::abs (step) < 1e-5)
        return softClipIntegral (0.5 * (a + b));
    return (softClipSecondIntegral (a) - softClipSecondIntegral (b)) / step;
}

// The antialiased clipper's output for the inputs x, previous and earlier where any of
// them lies beyond the knees at ±1.5: twice the second divided difference of the second
// antiderivative. Where x and earlier nearly meet, their middle stands for both (the
// divided difference is symmetric); where all three meet, it is the clipper at their
// middle.
inline float clipBeyondKnees (float x, float previous, float earlier)
{
    const double a = x, b = previous, c = earlier;
    if (std::abs (a - c) >= 1e-3)
        return static_cast<float> (2.0 * (softClipIntegralMean (a, b) - softClipIntegralMean (b, c)) / (a - c));
    const double middle = 0.5 * (a + c), step = middle - b;
    if (std::abs (step) < 1e-3)
        return static_cast<float> (softClip (0.5 * (middle + b)));
    return static_cast<float> (2.0 * (softClipIntegral (middle) - softClipIntegralMean (middle, b)) / step);
}

// The per-sample step of the feedback loop, written once for every lane type (LoopLanes.h):
// a string sounding alone runs it on scalars, a StringBank runs up to four strings side by
// side in vector lanes. Each lane does the same float and double operations in the same
// order (the engine is built without contracting a multiply and an add into one), so a
// string sounds the same to the bit whichever way it runs.
//
// A loop holds nothing between runs: it takes the states from the strings, and what the
// run derives from their settings, and hands the states back at the end. The states live
// in locals for the run, so that they stay in registers: the stores into the lines, the
// histories and the output could otherwise alias any member.
template <typename Lanes>
class StringLoop
{
public:
    using Floats = typename Lanes::Floats;
    using Doubles = typename Lanes::Doubles;
    using Ints = typename Lanes::Ints;
    using Uints = typename Lanes::Uints;
    using Mask = typename Lanes::Mask;

    // From strings[0 .. Lanes::count - 1], none of them Idle.
    explicit StringLoop (FeedbackString* const* strings)
    {
        for (int k = 0; k < Lanes::count; ++k)
            load (k, *strings[k]);
    }

    void handBack (FeedbackString* const* strings) const
    {
        for (int k = 0; k < Lanes::count; ++k)
        {
            FeedbackString& s = *strings[k];
            s.writeIndex = Lanes::get (write, k);
            s.lowpassState = Lanes::get (lowpass, k);
            s.clipInput = Lanes::get (previous, k);
            s.clipInputBefore = Lanes::get (earlier, k);
            s.historySum = Lanes::get (sum, k);
            s.meanSquare = Lanes::get (power, k);
            s.readOffset = Lanes::get (fraction, k);
            s.clipScale = Lanes::get (clipScale, k);
            s.outScale = Lanes::get (outScale, k);
            s.fadeGain = Lanes::get (fade, k);
            s.fadeSlope = Lanes::get (fadeSlope, k);
            s.rng = Lanes::get (random, k);
            s.exciteGain = Lanes::get (exciteGain, k);
            // A released string is not excited once its excitation has faded out (over
            // its first tick): its band-pass ran, but is not its own.
            if (Lanes::get (excited, k) != 0)
            {
                s.excite.s1 = Lanes::get (s1, k);
                s.excite.s2 = Lanes::get (s2, k);
            }
        }
    }

    // Adds numSamples samples of every lane to output, the lanes in their order.
    void run (const float* input, float* output, int numSamples)
    {
        const Floats zero {};
        const Doubles lengthFraction = this->lengthFraction, inversePeriod = this->inversePeriod;
        const Floats fractionStep = this->fractionStep, lowpassCoef = this->lowpassCoef, clipStep = this->clipStep, outStep = this->outStep,
                     noiseLevel = this->noiseLevel, exciteStep = this->exciteStep, fadeSlopeStep = this->fadeSlopeStep,
                     meanSquareCoef = this->meanSquareCoef, b0 = this->b0, b1 = this->b1, b2 = this->b2, a1 = this->a1,
                     a2 = this->a2;
        const Ints mask = this->mask, behind = this->behind, length = this->length;
        const Mask excited = this->excited != 0;
        Doubles sum = this->sum;
        Floats s1 = this->s1, s2 = this->s2, lowpass = this->lowpass, previous = this->previous, earlier = this->earlier, power = this->power,
               f = this->fraction, exciteGain = this->exciteGain, clipScale = this->clipScale, outScale = this->outScale, fade = this->fade, fadeSlope = this->fadeSlope;
        Ints write = this->write;
        Uints random = this->random;

        for (int n = 0; n < numSamples; ++n)
        {
            // 4-point Catmull-Rom interpolation, a fraction f past whole sample i. The
            // delay glides across the tick: f moves by a step per sample, and may stray a
            // little past 0 or 1, where the cubic goes on smoothly.
            f += fractionStep;
            Floats u, v, w, z;
            Lanes::readTaps (line, mask, (write - behind) & mask, u, v, w, z);
            const Floats c1 = 0.5f * (w - u);
            const Floats c2 = u - 2.5f * v + 2.0f * w - 0.5f * z;
            const Floats c3 = 0.5f * (z - u) + 1.5f * (v - w);
            const Floats y = ((c3 * f + c2) * f + c1) * f + v;

            lowpass += (y - lowpass) * lowpassCoef;

            // Soft clipping: lowpass × loopGain for small signals, never above the string's
            // bound. The gains move by a step per sample across the tick towards the values
            // the tick set, so that no change of gain steps the waveform.
            clipScale += clipStep;
            outScale += outStep;
            const Floats clipIn = lowpass * clipScale;
            Floats out = antialiasedClip (clipIn, previous, earlier) * outScale;
            earlier = previous;
            previous = clipIn;
            // A numerical accident clears itself instead of spreading. (The rare cases are
            // branches, not selects, here and below: a select would put them on the path
            // from one sample to the next.)
            const Mask finite = Lanes::isFinite (out);
            if (! Lanes::all (finite))
            {
                out = finite ? out : zero;
                lowpass = finite ? lowpass : zero;
                previous = finite ? previous : zero;
                earlier = finite ? earlier : zero;
            }

            // A step of the noise, mapped to -1 .. 1 as xorshiftBipolar() maps it.
            xorshiftStep (random);
            Doubles step;
            Lanes::widen (random, step);
            Floats noise;
            Lanes::narrow (step / 4294967295.0 * 2.0 - 1.0, noise);

            // Only strings that are not released, or whose excitation is still fading
            // out, are excited; the excitation's gain ramps like the loop's. The band-pass (as
            // Biquad::process) runs in every lane; the states of the others are not handed
            // back.
            const Floats x = Lanes::broadcast (input[n]);
            const Floats band = b0 * x + s1;
            s1 = b1 * x - a1 * band + s2;
            s2 = b2 * x - a2 * band;
            exciteGain = Lanes::clampUnit (exciteGain + exciteStep);
            const Floats excitation = excited ? band * exciteGain + noiseLevel * noise : zero;

            // DC remover: subtract the mean of the last period (its whole samples, plus a
            // fraction of the one before them).
            const Floats value = excitation + out;
            Doubles wide, old;
            Lanes::widen (value, wide);
            Lanes::widen (Lanes::leaving (history, (write - length) & mask), old);
            sum += wide - old;
            const Doubles mean = (sum + lengthFraction * old) * inversePeriod;
            Floats fed;
            Lanes::narrow (wide - mean, fed);
            Lanes::store (line, history, write, fed, value);
            write = (write + 1) & mask;

            power += (out * out - power) * meanSquareCoef;
            // The fader changes by a share of itself per sample, a slope that glides across
            // the tick to the tick's rate: a fade starts and ends without a kink.
            fadeSlope += fadeSlopeStep;
            fade = Lanes::clampUnit (fade + fade * fadeSlope);
            Lanes::addTo (output[n], out * fade);
        }

        this->sum = sum;
        this->s1 = s1;
        this->s2 = s2;
        this->lowpass = lowpass;
        this->previous = previous;
        this->earlier = earlier;
        this->power = power;
        this->fraction = f;
        this->exciteGain = exciteGain;
        this->clipScale = clipScale;
        this->outScale = outScale;
        this->fade = fade;
        this->fadeSlope = fadeSlope;
        this->write = write;
        this->random = random;
    }

private:
    float* line[Lanes::count] {};
    float* history[Lanes::count] {};

    Doubles lengthFraction {}, inversePeriod {}, sum {};
    Floats fraction {}, fractionStep {}, lowpassCoef {}, clipScale {}, clipStep {}, outScale {}, outStep {}, noiseLevel {}, exciteGain {}, exciteStep {};
    Floats fadeSlope {}, fadeSlopeStep {}, meanSquareCoef {};
    Floats b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};
    Floats lowpass {}, previous {}, earlier {}, power {}, fade {};
    Ints write {}, mask {}, length {}, behind {}, excited {};
    Uints random {};

    // Lane k's state, and what its run derives from the string's settings.
    void load (int k, FeedbackString& s)
    {
        line[k] = s.line.data();
        history[k] = s.history.data();
        Lanes::set (mask, k, s.lineMask);
        Lanes::set (length, k, s.meanLength);
        // Within a tick the read lies a whole number of samples behind the write, and a
        // fraction that moves by a step per sample past a whole sample.
        Lanes::set (behind, k, s.readBehind);
        Lanes::set (fraction, k, s.readOffset);
        Lanes::set (fractionStep, k, s.readStep);
        // The DC remover's share of the sample before its whole ones.
        Lanes::set (lengthFraction, k, s.periodSamples - s.meanLength);
        Lanes::set (inversePeriod, k, 1.0 / s.periodSamples);
        Lanes::set (sum, k, s.historySum);
        Lanes::set (lowpassCoef, k, s.lowpassCoef);
        // Into the clipper: loop gain / bound; out of it: the bound.
        Lanes::set (clipScale, k, s.clipScale);
        Lanes::set (clipStep, k, s.clipStep);
        Lanes::set (outScale, k, s.outScale);
        Lanes::set (outStep, k, s.outStep);
        // A faint noise floor, 100 dB below the level, keeps the loop alive.
        Lanes::set (noiseLevel, k, s.level * 1e-5f);
        Lanes::set (exciteGain, k, s.exciteGain);
        Lanes::set (exciteStep, k, s.exciteStep);
        Lanes::set (fadeSlope, k, s.fadeSlope);
        Lanes::set (fadeSlopeStep, k, s.fadeSlopeStep);
        Lanes::set (meanSquareCoef, k, s.meanSquareCoef);
        Lanes::set (b0, k, s.excite.b0);
        Lanes::set (b1, k, s.excite.b1);
        Lanes::set (b2, k, s.excite.b2);
        Lanes::set (a1, k, s.excite.a1);
        Lanes::set (a2, k, s.excite.a2);
        Lanes::set (s1, k, s.excite.s1);
        Lanes::set (s2, k, s.excite.s2);
        Lanes::set (lowpass, k, s.lowpassState);
        Lanes::set (previous, k, s.clipInput);
        Lanes::set (earlier, k, s.clipInputBefore);
        Lanes::set (power, k, s.meanSquare);
        Lanes::set (fade, k, s.fadeGain);
        Lanes::set (write, k, s.writeIndex);
        Lanes::set (excited, k, s.excited() ? 1 : 0);
        Lanes::set (random, k, s.rng);
    }

    // The antialiased clipper (second-order antiderivative method): twice the second
    // divided difference of softClip()'s second antiderivative over the last three inputs,
    // which is the mean of softClip() over every weighted average of them, the weights
    // spread evenly. As the first-order method's mean over the step from one input to the
    // next, it smooths what the clipper adds above Nyquist before it is sampled, but holds
    // it down much further; on small signals it is the three-sample average
    // (1 + z⁻¹ + z⁻²)/3, which delays by one sample. It never leaves -1 .. 1. Between the
    // knees it is the polynomial (a + b + c)/3 − 2 h₃(a, b, c)/135, h₃ the sum of every
    // product of three of the inputs (repeats allowed), written through the power sums s,
    // q and r (h₃ = (s³ + 3sq + 2r)/6), with no division by a step that may be tiny; beyond
    // them (rarely) the lane takes clipBeyondKnees().
    static Floats antialiasedClip (Floats x, Floats previous, Floats earlier)
    {
        const Floats xx = x * x, pp = previous * previous, ee = earlier * earlier;
        const Floats s = x + previous + earlier;
        const Floats q = xx + pp + ee;
        const Floats r = xx * x + pp * previous + ee * earlier;
        Floats y = s * ((1.0f / 3.0f) - (s * s + 3.0f * q) * (1.0f / 405.0f)) - r * (2.0f / 405.0f);
        const Mask inside = Lanes::within (x, 1.5f) & Lanes::within (previous, 1.5f) & Lanes::within (earlier, 1.5f);
        if (! Lanes::all (inside))
            for (int k = 0; k < Lanes::count; ++k)
                if (! Lanes::get (inside, k))
                    Lanes::set (y, k, clipBeyondKnees (Lanes::get (x, k), Lanes::get (previous, k), Lanes::get (earlier, k)));
        return y;
    }
};

} // namespace fb
