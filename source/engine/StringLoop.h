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
inline float softClip (float x)
{
    return std::abs (x) < 1.5f ? x - (4.0f / 27.0f) * x * x * x : std::copysign (1.0f, x);
}

// Antiderivative of softClip().
inline double softClipIntegral (double x)
{
    return std::abs (x) < 1.5 ? x * x * (0.5 - x * x / 27.0) : std::abs (x) - 0.5625;
}

// The antialiased clipper's step from `previous` to x where either lies beyond the knees
// at ±1.5: the difference quotient of the antiderivative, or for a tiny step the clipper
// at the midpoint.
inline float clipBeyondKnees (float x, float previous)
{
    const double step = static_cast<double> (x) - previous;
    if (std::abs (step) < 1e-3)
        return softClip (0.5f * (x + previous));
    return static_cast<float> ((softClipIntegral (x) - softClipIntegral (previous)) / step);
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
            s.historySum = Lanes::get (sum, k);
            s.meanSquare = Lanes::get (power, k);
            s.fadeGain = Lanes::get (fade, k);
            s.rng = Lanes::get (random, k);
            // A releasing string is not excited: its band-pass ran, but is not its own.
            if (s.state != StringState::Release)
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
        const Floats f = this->fraction, lowpassCoef = this->lowpassCoef, clipScale = this->clipScale, outScale = this->outScale,
                     noiseLevel = this->noiseLevel, exciteGain = this->exciteGain, fadeStep = this->fadeStep,
                     meanSquareCoef = this->meanSquareCoef, b0 = this->b0, b1 = this->b1, b2 = this->b2, a1 = this->a1,
                     a2 = this->a2;
        const Ints mask = this->mask, behind = this->behind, length = this->length;
        const Mask excited = this->excited != 0;
        Doubles sum = this->sum;
        Floats s1 = this->s1, s2 = this->s2, lowpass = this->lowpass, previous = this->previous, power = this->power,
               fade = this->fade;
        Ints write = this->write;
        Uints random = this->random;

        for (int n = 0; n < numSamples; ++n)
        {
            // 4-point Catmull-Rom interpolation, a fraction f past whole sample i
            Floats u, v, w, z;
            Lanes::readTaps (line, mask, (write - behind) & mask, u, v, w, z);
            const Floats c1 = 0.5f * (w - u);
            const Floats c2 = u - 2.5f * v + 2.0f * w - 0.5f * z;
            const Floats c3 = 0.5f * (z - u) + 1.5f * (v - w);
            const Floats y = ((c3 * f + c2) * f + c1) * f + v;

            lowpass += (y - lowpass) * lowpassCoef;

            // Soft clipping: lowpass × loopGain for small signals, never above 1.5 × level / drive.
            const Floats clipIn = lowpass * clipScale;
            Floats out = antialiasedClip (clipIn, previous) * outScale;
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
            }

            // A step of the noise, mapped to -1 .. 1 as xorshiftBipolar() maps it.
            xorshiftStep (random);
            Doubles step;
            Lanes::widen (random, step);
            Floats noise;
            Lanes::narrow (step / 4294967295.0 * 2.0 - 1.0, noise);

            // Only strings that are not releasing are excited. The band-pass (as
            // Biquad::process) runs in every lane; the states of the others are not handed
            // back.
            const Floats x = Lanes::broadcast (input[n]);
            const Floats band = b0 * x + s1;
            s1 = b1 * x - a1 * band + s2;
            s2 = b2 * x - a2 * band;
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
            fade = Lanes::clampUnit (fade + fadeStep);
            Lanes::addTo (output[n], out * fade);
        }

        this->sum = sum;
        this->s1 = s1;
        this->s2 = s2;
        this->lowpass = lowpass;
        this->previous = previous;
        this->power = power;
        this->fade = fade;
        this->write = write;
        this->random = random;
    }

private:
    float* line[Lanes::count] {};
    float* history[Lanes::count] {};

    Doubles lengthFraction {}, inversePeriod {}, sum {};
    Floats fraction {}, lowpassCoef {}, clipScale {}, outScale {}, noiseLevel {}, exciteGain {}, fadeStep {}, meanSquareCoef {};
    Floats b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};
    Floats lowpass {}, previous {}, power {}, fade {};
    Ints write {}, mask {}, length {}, behind {}, excited {};
    Uints random {};

    // Lane k's state, and what its run derives from the string's settings.
    void load (int k, FeedbackString& s)
    {
        line[k] = s.line.data();
        history[k] = s.history.data();
        Lanes::set (mask, k, s.lineMask);
        Lanes::set (length, k, s.meanLength);
        // The read position moves on by one sample per sample, so within a run it always
        // lies the same fraction past a whole sample, a whole number of samples behind the
        // write.
        const double wholeDelay = std::ceil (s.delaySamples);
        Lanes::set (behind, k, static_cast<int> (wholeDelay));
        Lanes::set (fraction, k, static_cast<float> (wholeDelay - s.delaySamples));
        // The DC remover's share of the sample before its whole ones.
        Lanes::set (lengthFraction, k, s.periodSamples - s.meanLength);
        Lanes::set (inversePeriod, k, 1.0 / s.periodSamples);
        Lanes::set (sum, k, s.historySum);
        Lanes::set (lowpassCoef, k, s.lowpassCoef);
        // Into the clipper: loop gain × drive / ceiling; out of it: ceiling / drive.
        const float ceiling = 1.5f * s.level;
        Lanes::set (clipScale, k, s.loopGain * s.drive / ceiling);
        Lanes::set (outScale, k, ceiling / s.drive);
        // A faint noise floor, 100 dB below the level, keeps the loop alive.
        Lanes::set (noiseLevel, k, s.level * 1e-5f);
        Lanes::set (exciteGain, k, s.exciteGain);
        Lanes::set (fadeStep, k, s.fadeStep);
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
        Lanes::set (power, k, s.meanSquare);
        Lanes::set (fade, k, s.fadeGain);
        Lanes::set (write, k, s.writeIndex);
        Lanes::set (excited, k, s.state != StringState::Release ? 1 : 0);
        Lanes::set (random, k, s.rng);
    }

    // The antialiased clipper (first-order antiderivative method): the mean of softClip()
    // over the step from the previous input to this one. It keeps harmonics above Nyquist
    // from folding back and delays by half a sample; it never leaves -1 .. 1. Between the
    // knees it is the difference quotient of the polynomial, reduced so that nothing
    // cancels; beyond them (rarely) the lane takes clipBeyondKnees().
    static Floats antialiasedClip (Floats x, Floats previous)
    {
        const Floats sum = x + previous;
        Floats y = sum * (0.5f - (x * x + previous * previous) * (1.0f / 27.0f));
        const Mask inside = Lanes::within (x, 1.5f) & Lanes::within (previous, 1.5f);
        if (! Lanes::all (inside))
            for (int k = 0; k < Lanes::count; ++k)
                if (! Lanes::get (inside, k))
                    Lanes::set (y, k, clipBeyondKnees (Lanes::get (x, k), Lanes::get (previous, k)));
        return y;
    }
};

} // namespace fb
