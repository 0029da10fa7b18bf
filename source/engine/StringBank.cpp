#include "StringBank.h"

#include <cstdint>
#include <cstring>

namespace fb
{

namespace
{
// Four lanes of floats, ints and doubles, in whatever vector registers the target has:
// every operation works on each lane by itself, as the same scalar operation would.
using Floats = float __attribute__ ((vector_size (16)));
using Ints = std::int32_t __attribute__ ((vector_size (16)));
using Uints = std::uint32_t __attribute__ ((vector_size (16)));
using Doubles = double __attribute__ ((vector_size (32)));

constexpr int lanes = StringBank::maxStrings;

bool any (Ints mask)
{
    std::uint64_t halves[2];
    std::memcpy (halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The loops' states and their settings for this run, lane by lane. Lanes without a string
// hold zeros, which keep them at zero and finite, and touch no memory.
struct Loops
{
    int count = 0;
    float* line[lanes] {};
    float* history[lanes] {};

    Doubles lengthFraction {}, inversePeriod {}, sum {};
    Floats fraction {}, lowpassCoef {}, clipScale {}, outScale {}, noiseLevel {}, exciteGain {}, fadeStep {}, meanSquareCoef {};
    Floats b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};
    Floats lowpass {}, previous {}, power {}, fade {};
    Ints write {}, mask {}, length {}, behind {}, excited {};
    Uints random {};

    Loops (FeedbackString* const* strings, int numStrings) : count (numStrings)
    {
        for (int k = 0; k < count; ++k)
        {
            FeedbackString& s = *strings[k];
            line[k] = s.line.data();
            history[k] = s.history.data();
            mask[k] = s.lineMask;
            length[k] = s.meanLength;
            const FeedbackString::RunConstants constants = s.runConstants();
            behind[k] = constants.behind;
            fraction[k] = constants.fraction;
            lengthFraction[k] = constants.lengthFraction;
            inversePeriod[k] = constants.inversePeriod;
            sum[k] = s.historySum;
            lowpassCoef[k] = s.lowpassCoef;
            clipScale[k] = constants.clipScale;
            outScale[k] = constants.outScale;
            noiseLevel[k] = constants.noiseLevel;
            exciteGain[k] = s.exciteGain;
            fadeStep[k] = s.fadeStep;
            meanSquareCoef[k] = s.meanSquareCoef;
            b0[k] = s.excite.b0;
            b1[k] = s.excite.b1;
            b2[k] = s.excite.b2;
            a1[k] = s.excite.a1;
            a2[k] = s.excite.a2;
            s1[k] = s.excite.s1;
            s2[k] = s.excite.s2;
            lowpass[k] = s.lowpassState;
            previous[k] = s.clipInput;
            power[k] = s.meanSquare;
            fade[k] = s.fadeGain;
            write[k] = s.writeIndex;
            excited[k] = s.state != Release ? -1 : 0;
            random[k] = s.rng;
        }
    }

    void handBack (FeedbackString* const* strings) const
    {
        for (int k = 0; k < count; ++k)
        {
            FeedbackString& s = *strings[k];
            s.writeIndex = write[k];
            s.lowpassState = lowpass[k];
            s.clipInput = previous[k];
            s.historySum = sum[k];
            s.meanSquare = power[k];
            s.fadeGain = fade[k];
            s.rng = random[k];
            if (s.state != Release)
            {
                s.excite.s1 = s1[k];
                s.excite.s2 = s2[k];
            }
        }
    }

    // The four taps from one sample before lane k's read position: one load where they
    // lie in a row, else each wrapped on its own.
    Floats tapsOf (int k, int i) const
    {
        const float* const data = line[k];
        const int m = mask[k];
        Floats taps;
        if (static_cast<unsigned> (i - 1) <= static_cast<unsigned> (m - 3))
            std::memcpy (&taps, data + i - 1, sizeof taps);
        else
            taps = Floats { data[(i - 1) & m], data[i & m], data[(i + 1) & m], data[(i + 2) & m] };
        return taps;
    }

    // The taps of the lanes, turned into one vector per tap.
    template <int count>
    void readTaps (Ints at, Floats& u, Floats& v, Floats& w, Floats& z) const
    {
        Floats rows[lanes] {};
        for (int k = 0; k < count; ++k)
            rows[k] = tapsOf (k, at[k]);
        const Floats lo01 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
        const Floats hi01 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
        const Floats lo23 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
        const Floats hi23 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
        u = __builtin_shufflevector (lo01, lo23, 0, 1, 4, 5);
        v = __builtin_shufflevector (lo01, lo23, 2, 3, 6, 7);
        w = __builtin_shufflevector (hi01, hi23, 0, 1, 4, 5);
        z = __builtin_shufflevector (hi01, hi23, 2, 3, 6, 7);
    }

    // What leaves the DC remover's window with this sample.
    template <int count>
    Floats leaving (Ints write) const
    {
        const Ints at = (write - length) & mask;
        float old[lanes] {};
        for (int k = 0; k < count; ++k)
            old[k] = history[k][at[k]];
        return Floats { old[0], old[1], old[2], old[3] };
    }

    // The string's antialiased clipper in every lane: between the knees its polynomial
    // form, beyond them (rarely) the string's own.
    template <int count>
    Floats antialiasedClip (Floats x, Floats previous) const
    {
        const Floats sum = x + previous;
        Floats y = sum * (0.5f - (x * x + previous * previous) * (1.0f / 27.0f));
        const Ints inside = (x < 1.5f) & (x > -1.5f) & (previous < 1.5f) & (previous > -1.5f);
        if (any (~inside))
            for (int k = 0; k < count; ++k)
                if (inside[k] == 0)
                    y[k] = FeedbackString::antialiasedClip (x[k], previous[k]);
        return y;
    }

    // The states live in locals for the run, so that they stay in registers: the stores
    // into the lines, the histories and the output could otherwise alias any member.
    template <int count>
    void run (const float* input, float* output, int numSamples)
    {
        const Floats zero {};
        const Doubles lengthFraction = this->lengthFraction, inversePeriod = this->inversePeriod;
        const Floats f = this->fraction, lowpassCoef = this->lowpassCoef, clipScale = this->clipScale, outScale = this->outScale,
                     noiseLevel = this->noiseLevel, exciteGain = this->exciteGain, fadeStep = this->fadeStep,
                     meanSquareCoef = this->meanSquareCoef, b0 = this->b0, b1 = this->b1, b2 = this->b2, a1 = this->a1,
                     a2 = this->a2;
        const Ints excited = this->excited, mask = this->mask, behind = this->behind;
        Doubles sum = this->sum;
        Floats s1 = this->s1, s2 = this->s2, lowpass = this->lowpass, previous = this->previous, power = this->power,
               fade = this->fade;
        Ints write = this->write;
        Uints random = this->random;

        for (int n = 0; n < numSamples; ++n)
        {
            // 4-point Catmull-Rom interpolation, a fraction f past whole sample i
            Floats u, v, w, z;
            readTaps<count> ((write - behind) & mask, u, v, w, z);
            const Floats c1 = 0.5f * (w - u);
            const Floats c2 = u - 2.5f * v + 2.0f * w - 0.5f * z;
            const Floats c3 = 0.5f * (z - u) + 1.5f * (v - w);
            const Floats y = ((c3 * f + c2) * f + c1) * f + v;

            lowpass += (y - lowpass) * lowpassCoef;

            // Soft clipping: lowpass × loopGain for small signals, never above 1.5 × level / drive.
            const Floats clipIn = lowpass * clipScale;
            Floats out = antialiasedClip<count> (clipIn, previous) * outScale;
            previous = clipIn;
            // A numerical accident clears itself instead of spreading. (The rare cases are
            // branches, not selects, here and below: a select would put them on the path from
            // one sample to the next.)
            const Ints finite = (out - out) == 0.0f;
            if (any (~finite))
            {
                out = finite ? out : zero;
                lowpass = finite ? lowpass : zero;
                previous = finite ? previous : zero;
            }

            // One xorshift step per lane, as xorshiftBipolar() takes it.
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            const Doubles unsignedRandom = __builtin_convertvector ((Ints) (random ^ 0x80000000u), Doubles) + 2147483648.0;
            const Floats noise = __builtin_convertvector (unsignedRandom / 4294967295.0 * 2.0 - 1.0, Floats);

            // Only strings that are not releasing are excited; the band-pass runs in every
            // lane, and the states of the others are not handed back.
            const Floats x = zero + input[n];
            const Floats band = b0 * x + s1;
            s1 = b1 * x - a1 * band + s2;
            s2 = b2 * x - a2 * band;
            const Floats excitation = excited ? band * exciteGain + noiseLevel * noise : zero;

            // DC remover: subtract the mean of the last period (its whole samples, plus a
            // fraction of the one before them).
            const Floats value = excitation + out;
            const Doubles wide = __builtin_convertvector (value, Doubles);
            const Doubles old = __builtin_convertvector (leaving<count> (write), Doubles);
            sum += wide - old;
            const Doubles mean = (sum + lengthFraction * old) * inversePeriod;
            const Floats fed = __builtin_convertvector (wide - mean, Floats);
            for (int k = 0; k < count; ++k)
            {
                history[k][write[k]] = value[k];
                line[k][write[k]] = fed[k];
            }
            write = (write + 1) & mask;

            power += (out * out - power) * meanSquareCoef;
            fade += fadeStep;
            const Ints outOfRange = (fade < 0.0f) | (1.0f < fade);
            if (any (outOfRange))
            {
                fade = fade < 0.0f ? zero : fade;
                fade = 1.0f < fade ? zero + 1.0f : fade;
            }
            const Floats heard = out * fade;
            for (int k = 0; k < count; ++k)
                output[n] += heard[k];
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
};
} // namespace

void StringBank::process (FeedbackString* const* strings, int count, const float* input, float* output, int numSamples)
{
    if (count == 1)
    {
        // One string alone runs faster without the other lanes.
        strings[0]->process (input, output, numSamples);
        return;
    }
    Loops loops (strings, count);
    switch (count)
    {
        case 2: loops.run<2> (input, output, numSamples); break;
        case 3: loops.run<3> (input, output, numSamples); break;
        case 4: loops.run<4> (input, output, numSamples); break;
        default: return;
    }
    loops.handBack (strings);
}

} // namespace fb
