#include "FeedbackString.h"

#include "Xorshift.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace fb
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int lineMask = FeedbackString::lineSize - 1;

float toDb (float amplitude)
{
    return 20.0f * std::log10 (std::max (amplitude, 1e-9f));
}
} // namespace

float tanhOfFloat (float x)
{
    const double d = x;
    if (std::abs (d) > 10.0)  // beyond 10 tanh rounds to ±1 in float
        return std::copysign (1.0f, x);
    if (std::abs (d) < 1e-4)  // the next term, 2x⁵/15, lies far below a float ulp
        return static_cast<float> (d - d * d * d / 3.0);
    const double e = std::exp (2.0 * d);
    return static_cast<float> ((e - 1.0) / (e + 1.0));
}

void FeedbackString::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    line.assign (lineSize, 0.0f);
    state = Idle;
}

void FeedbackString::start (float newFundamentalHz, int newHarmonic, float newLevel, float swellMs, std::uint32_t voiceNumber)
{
    clearLine();
    writeIndex = 0;
    state = Swell;
    dcY1 = lowpassState = dcX1 = 0.0f;
    meanSquare = 1e-12f;
    fundamentalHz = newFundamentalHz;
    harmonic = newHarmonic;
    level = std::max (newLevel, 1e-6f);
    swellRate = 54.0f / std::max (swellMs * 0.001f, 0.05f);
    sustainTime = age = 0.0f;
    rng ^= voiceNumber * 0x9E3779B1u;  // each voice wavers differently
    wobbleLevel = wobblePitch = wobbleTargetLevel = wobbleTargetPitch = wobbleSegmentLeft = 0.0f;
    trimDb = 0.0f;
    swellDeadline = 2.0f * swellMs * 0.001f + 0.5f;
    excite.s1 = excite.s2 = 0.0f;
    updateFilters (1.0f);
    flipTime = -1.0f;
}

float FeedbackString::processSample (float input)
{
    float output = 0.0f;
    process (&input, &output, 1);
    return output;
}

void FeedbackString::process (const float* input, float* output, int numSamples)
{
    // The loop's state lives in locals for the run, so that it stays in registers: the
    // output pointer could otherwise alias any member.
    float* const data = line.data();
    int write = writeIndex;
    float lowpass = lowpassState, x1 = dcX1, y1 = dcY1, power = meanSquare;
    std::uint32_t random = rng;
    Biquad band = excite;
    const bool excited = state != Release;
    const float ceiling = 1.5f * level;
    const float noiseLevel = level * 1e-5f; // a faint noise floor, 100 dB below the level, keeps the loop alive

    for (int n = 0; n < numSamples; ++n)
    {
        double readPos = write - delaySamples;
        while (readPos < 0.0)
            readPos += lineSize;
        const int i = static_cast<int> (readPos);
        const float f = static_cast<float> (readPos - i);

        // 4-point Catmull-Rom interpolation
        const float u = data[(i - 1) & lineMask];
        const float v = data[i & lineMask];
        const float w = data[(i + 1) & lineMask];
        const float z = data[(i + 2) & lineMask];
        const float c1 = 0.5f * (w - u);
        const float c2 = u - 2.5f * v + 2.0f * w - 0.5f * z;
        const float c3 = 0.5f * (z - u) + 1.5f * (v - w);
        const float y = ((c3 * f + c2) * f + c1) * f + v;

        lowpass += (y - lowpass) * lowpassCoef;
        const float h = dcPole * y1 + (lowpass - x1);
        x1 = lowpass;
        y1 = h;

        // Soft saturation: h × loopGain for small signals, never above 1.5 × level / drive.
        float out = ceiling * tanhOfFloat (h * loopGain * drive / ceiling) / drive;
        if (! std::isfinite (out))
            out = 0.0f;

        const float noise = xorshiftBipolar (random);
        const float excitation = excited ? band.process (input[n]) * exciteGain + noiseLevel * noise : 0.0f;

        data[write] = excitation + out;
        write = (write + 1) & lineMask;
        power += (out * out - power) * meanSquareCoef;
        output[n] += out;
    }

    writeIndex = write;
    lowpassState = lowpass;
    dcX1 = x1;
    dcY1 = y1;
    meanSquare = power;
    rng = random;
    excite = band;
}

void FeedbackString::control (const Settings& settings)
{
    if (state == Idle)
        return;
    const float dt = static_cast<float> (32.0 / sampleRate);
    advanceWobble (dt);

    const float outDb = toDb (std::sqrt (meanSquare));
    const float levelDb = toDb (level);
    const float targetDb = state == Sustain ? levelDb + 3.5f * settings.wobble * wobbleLevel : levelDb;
    const float rate = growthRate (outDb, levelDb, targetDb, dt);
    if (state == Idle)
        return;

    tone = settings.tone;
    updateFilters (std::pow (2.0f, wobblePitch * 7.0f * settings.wobble / 1200.0f));
    updateTrim (outDb, targetDb, dt);

    // Dividing the rate by the loop frequency turns dB per second into dB per trip.
    const float trim = state == Release ? 0.0f : trimDb;
    loopGain = std::pow (10.0f, (rate / loopHz + trim) / 20.0f) / filterGain;
    exciteGain = state == Swell ? 0.06f : (state == Sustain ? 0.01f : 0.0f);
    drive = 1.2f * tone + 0.2f;
}

void FeedbackString::advanceWobble (float dt)
{
    age += dt;
    wobbleSegmentLeft -= dt;
    if (wobbleSegmentLeft <= 0.0f)
    {
        wobbleSegmentLeft = 0.4f + 0.8f * xorshiftUnit (rng);
        wobbleTargetLevel = xorshiftBipolar (rng);
        wobbleTargetPitch = xorshiftBipolar (rng);
    }
    const float k = 1.0f - std::exp (-dt / 0.35f);
    wobbleLevel += k * (wobbleTargetLevel - wobbleLevel);
    wobblePitch += k * (wobbleTargetPitch - wobblePitch);
}

// Growth rate in dB per second for the current state; also moves Swell to Sustain and a
// faded Release to Idle.
float FeedbackString::growthRate (float outDb, float levelDb, float targetDb, float dt)
{
    if (state == Release)
    {
        if (outDb < levelDb - 75.0f)
        {
            state = Idle;
            clearLine();
            return 0.0f;
        }
        return -releaseRate;
    }
    if (state == Sustain)
    {
        sustainTime += dt;
        return std::clamp (12.0f * (targetDb - outDb), -40.0f, 40.0f);
    }
    const float rate = std::min (12.0f * (targetDb - outDb), swellRate);
    if (outDb > targetDb - 1.0f || age > swellDeadline)
        state = Sustain;
    return rate;
}

// Slow correction for the level lost in saturation. While swelling it starts only near
// the target, so that the limited growth rate is not mistaken for a lack of gain.
void FeedbackString::updateTrim (float outDb, float targetDb, float dt)
{
    const float step = 0.8f * (targetDb - outDb) * dt;
    if (state == Sustain || (state == Swell && outDb > targetDb - 12.0f))
        trimDb = std::clamp (trimDb + step, -0.5f, 9.0f);
}

void FeedbackString::updateFilters (float pitchFactor)
{
    const float f = pitchFactor * static_cast<float> (harmonic) * fundamentalHz;
    loopHz = f < 40.0f ? 40.0f : static_cast<float> (std::min (static_cast<double> (f), 0.2 * sampleRate));

    const double cutoff = std::min ((1.2 + 9.0 * tone) * loopHz, 0.45 * sampleRate);
    lowpassCoef = static_cast<float> (1.0 - std::exp (-twoPi * cutoff / sampleRate));
    dcPole = static_cast<float> (1.0 - twoPi * 12.0 / sampleRate);

    // Response of the low-pass and the DC blocker at the loop frequency: its magnitude is
    // cancelled by the loop gain, its phase by a shorter line, so one trip is one period.
    const double omega = twoPi * loopHz / sampleRate;
    const double g = lowpassCoef;
    const double pole = dcPole;
    const std::complex<double> zInv = std::polar (1.0, -omega);
    const std::complex<double> response = g / (1.0 - (1.0 - g) * zInv) * (1.0 - zInv) / (1.0 - pole * zInv);
    filterGain = static_cast<float> (std::max (std::abs (response), 0.001));
    delaySamples = std::clamp ((std::arg (response) + twoPi) / omega, 4.0, static_cast<double> (lineSize - 4));

    // Band-pass with 0 dB peak gain and Q 3 at the loop frequency.
    const double w0 = twoPi * std::min (static_cast<double> (loopHz), 0.45 * sampleRate) / sampleRate;
    const double alpha = std::sin (w0) / 6.0;
    excite.b0 = static_cast<float> (alpha / (1.0 + alpha));
    excite.b1 = 0.0f;
    excite.b2 = static_cast<float> (-alpha / (1.0 + alpha));
    excite.a1 = static_cast<float> (-2.0 * std::cos (w0) / (1.0 + alpha));
    excite.a2 = static_cast<float> ((1.0 - alpha) / (1.0 + alpha));

    meanSquareCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
}

void FeedbackString::clearLine()
{
    std::fill (line.begin(), line.end(), 0.0f);
}

} // namespace fb
