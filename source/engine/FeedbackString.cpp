#include "FeedbackString.h"

#include "StringLoop.h"
#include "Xorshift.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace fb
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float swellDepthDb = 54.0f;      // the fader rises this far over the swell time
constexpr float fadeSettleSeconds = 0.02f; // near full level the fader glides in at this time constant
constexpr float idleDepthDb = 90.0f;       // a released string heard this far below its level is silent
constexpr float trimCalmHz = 250.0f;       // loop frequency above which the trim integrates more slowly
constexpr float loudestTargetDb = -10.0f;  // the highest RMS a string is held at, dBFS
constexpr float peakBound = 0.7f;          // what the clipper lets out at most (−3.1 dBFS)
constexpr float wobbleStageSeconds = 0.175f; // each of the wavering's two glide stages: 0.35 s in all

float toDb (float amplitude)
{
    return 20.0f * std::log10 (std::max (amplitude, 1e-9f));
}

float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// e^(jω), e^(-jω) and e^(2jω) at the loop frequency: what the interpolator's taps turn
// each harmonic by.
struct Turns
{
    explicit Turns (double omega)
        : ahead (std::polar (1.0, omega)), back (std::polar (1.0, -omega)), twoAhead (std::polar (1.0, 2.0 * omega))
    {
    }

    std::complex<double> ahead, back, twoAhead;
};

// Response of the 4-point Catmull-Rom read at angular frequency omega, relative to an
// exact delay, when the read position lies `fraction` of a sample past a whole sample.
std::complex<double> interpolationError (double omega, const Turns& turns, double fraction)
{
    const double f = fraction, f2 = f * f, f3 = f2 * f;
    const double before = -0.5 * f + f2 - 0.5 * f3;  // the tap one sample older
    const double at = 1.0 - 2.5 * f2 + 1.5 * f3;
    const double after = 0.5 * f + 2.0 * f2 - 1.5 * f3;
    const double twoAfter = -0.5 * f2 + 0.5 * f3;
    const std::complex<double> taps = at + before * turns.back + after * turns.ahead + twoAfter * turns.twoAhead;
    return taps * std::polar (1.0, -omega * f);
}
} // namespace

void FeedbackString::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The longest loop is one period of the lowest loop frequency; a few samples more
    // leave room for the interpolator's taps.
    size_t size = 16;
    while (static_cast<double> (size) < newSampleRate / lowestLoopHz + 8.0)
        size *= 2;
    line.assign (size, 0.0f);
    history.assign (size, 0.0f);
    lineMask = static_cast<int> (size) - 1;
    meanSquareCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * newSampleRate)));
    wobbleCoef = 1.0f - std::exp (-tickSeconds() / wobbleStageSeconds);
    reset();
}

void FeedbackString::reset()
{
    // Every setting but what prepare() derived from the rate returns to a fresh string's
    // value (the random wavering too), so that a reset string plays as a new one; the
    // buffers keep their storage and are cleared.
    FeedbackString fresh;
    fresh.sampleRate = sampleRate;
    fresh.lineMask = lineMask;
    fresh.meanSquareCoef = meanSquareCoef;
    fresh.wobbleCoef = wobbleCoef;
    fresh.line.swap (line);
    fresh.history.swap (history);
    *this = std::move (fresh);
    clearBuffers();
}

void FeedbackString::start (float newFundamentalHz, int newHarmonic, float newLevel, float swellMs, std::uint32_t voiceNumber)
{
    clearBuffers();
    writeIndex = 0;
    state = StringState::Swell;
    lowpassState = clipInput = clipInputBefore = 0.0f;
    meanSquare = 1e-12f;
    fundamentalHz = newFundamentalHz;
    harmonic = newHarmonic;
    level = std::max (newLevel, 1e-6f);
    swellRate = 54.0f / std::max (swellMs * 0.001f, 0.05f);
    sustainTime = age = 0.0f;
    fadeGain = dbToGain (-swellDepthDb);
    fadeSlope = fadeSlopeStep = 0.0f;
    rng ^= voiceNumber * 0x9E3779B1u;  // each voice wavers differently
    wobbleLevel = wobblePitch = Glide {};
    wobbleTargetLevel = wobbleTargetPitch = wobbleSegmentLeft = 0.0f;
    trimDb = 0.0f;
    swellDeadline = 2.0f * swellMs * 0.001f + 0.5f;
    excite.s1 = excite.s2 = 0.0f;
    // From an exact delay (no read error), three passes find the read's fraction.
    readFraction = 0.0;
    for (int pass = 0; pass < 3; ++pass)
        updateFilters (1.0f);
    flipTime = -1.0f;
}

void FeedbackString::release (float dbPerSecond)
{
    state = StringState::Release;
    releaseRate = dbPerSecond;
}

void FeedbackString::fadeAtLeast (float dbPerSecond)
{
    if (state == StringState::Release && releaseRate < dbPerSecond)
        release (dbPerSecond);
}

float FeedbackString::processSample (float input)
{
    float output = 0.0f;
    process (&input, &output, 1);
    return output;
}

void FeedbackString::process (const float* input, float* output, int numSamples)
{
    FeedbackString* const self = this;
    StringLoop<ScalarLane> loop (&self);
    loop.run (input, output, numSamples);
    loop.handBack (&self);
}

void FeedbackString::control (const Settings& settings)
{
    if (state == StringState::Idle)
        return;
    // A voice's first tick sets the gains at once: its loop is still empty.
    const bool first = age == 0.0f;
    const float dt = tickSeconds();
    advanceWobble (dt);

    const float outDb = toDb (std::sqrt (meanSquare));
    const float levelDb = toDb (level);
    const float wobbledDb = state != StringState::Swell ? levelDb + 3.5f * settings.wobble * wobbleLevel.value : levelDb;
    const float targetDb = std::min (wobbledDb, loudestTargetDb);
    const float rate = growthRate (outDb, levelDb, targetDb, dt);
    if (state == StringState::Idle)
        return;

    tone = settings.tone;
    retune (std::pow (2.0f, wobblePitch.value * 7.0f * settings.wobble / 1200.0f));
    updateRead (first);
    updateTrim (outDb, targetDb, dt);
    updateFader();

    updateExcitation (outDb, targetDb, first);
    drive = (1.2f * tone + 0.2f) * foldEasing();

    // Up to its level the loop also makes up what the clipper takes from a sine at the
    // target, so the trim only has a small rest to find. A released loop keeps its
    // make-up, so that the release does not step the waveform: the fader ends it.
    if (state != StringState::Release)
        clipLossDb = clipLoss (targetDb);
    updateGains (rate, first);
}

// Dividing the rate by the loop frequency turns dB per second into dB per trip. The
// gains into and out of the clipper ramp to their new values across the tick.
void FeedbackString::updateGains (float rate, bool jump)
{
    loopGain = dbToGain (rate / loopHz + trimDb + clipLossDb) / filterGain;
    const float bound = clipBound();
    const float clipTarget = loopGain / bound;
    if (jump || ! std::isfinite (clipScale))
    {
        clipScale = clipTarget;
        outScale = bound;
    }
    clipStep = (clipTarget - clipScale) / static_cast<float> (controlTickSamples);
    outStep = (bound - outScale) / static_cast<float> (controlTickSamples);
}

// The guitar drives a swelling loop hard until it is full, then only lightly, and less
// the further the loop stands above its target (20 dB less per dB), so that even a string
// far louder than full scale does not push the loop past its level. A released string's
// excitation fades out over the tick: it ends on the tick's last sample but one.
void FeedbackString::updateExcitation (float outDb, float targetDb, bool jump)
{
    float target = 0.0f;
    if (state != StringState::Release)
        target = outDb < targetDb - 1.0f && state == StringState::Swell ? 0.06f : 0.01f * dbToGain (-20.0f * std::max (outDb - targetDb, 0.0f));
    if (jump)
        exciteGain = target;
    const int samples = target > 0.0f ? controlTickSamples : controlTickSamples - 1;
    exciteStep = (target - exciteGain) / static_cast<float> (samples);
}

// The read glides from where it lies towards the new delay across the tick, by a sample
// at most, around a whole sample halfway: a pitch that jumps (a new note followed) is
// reached over a few ticks instead of stepping the waveform. A voice's first tick takes
// the delay at once.
void FeedbackString::updateRead (bool jump)
{
    double from = readBehind - static_cast<double> (readOffset);
    if (jump)
        from = delaySamples;
    const double to = from + std::clamp (delaySamples - from, -1.0, 1.0);
    readBehind = static_cast<int> (std::ceil (0.5 * (from + to)));
    readOffset = static_cast<float> (readBehind - from);
    readStep = static_cast<float> ((from - to) / controlTickSamples);
}

// How far the drive eases off on a loop above a tenth of the rate. There the fifth
// harmonic the clipper makes of the loop and the loop's own third lies above Nyquist, and
// what even the antialiased clipper folds back of it (a tone that is no harmonic, at 17.7
// kHz for a loop of 5.3 kHz at 44.1 kHz) grows with the fourth power of the drive: the
// drive falls as the square of the loop frequency, which on the highest loops takes
// nothing audible but a little of a third harmonic above 13 kHz.
float FeedbackString::foldEasing() const
{
    const float ratio = static_cast<float> (0.1 * sampleRate) / loopHz;
    return std::min (ratio * ratio, 1.0f);
}

// The most the clipper lets out: 1.5 × level / drive, never above the peak bound.
float FeedbackString::clipBound() const
{
    return std::min (1.5f * level / drive, peakBound);
}

// The clipper's gain for the fundamental of a sine whose RMS is targetDb, in dB of loss:
// the clipper sees the peak √2 × RMS / bound, where x − 4x³/27 passes the fundamental of
// a sine of amplitude a at 1 − a²/9.
float FeedbackString::clipLoss (float targetDb) const
{
    const float peak = std::min (std::sqrt (2.0f) * dbToGain (targetDb) / clipBound(), 1.5f);
    return -20.0f * std::log10 (1.0f - peak * peak / 9.0f);
}

float FeedbackString::tickSeconds() const
{
    return static_cast<float> (controlTickSamples / sampleRate);
}

float FeedbackString::heardLevel() const
{
    return std::sqrt (meanSquare) * fadeGain;
}

// The wavering draws a new target for level and pitch every 0.4 to 1.2 s and glides to it
// (see Glide).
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
    wobbleLevel.step (wobbleTargetLevel, wobbleCoef);
    wobblePitch.step (wobbleTargetPitch, wobbleCoef);
}

// Growth rate in dB per second for the current state; also moves Swell to Sustain and a
// faded Release to Idle.
float FeedbackString::growthRate (float outDb, float levelDb, float targetDb, float dt)
{
    if (state == StringState::Release)
    {
        if (toDb (heardLevel()) < levelDb - idleDepthDb || fadeGain <= 0.0f)
        {
            fallSilent();
            return 0.0f;
        }
        // The fader fades the release. The loop goes on as it sustained, so that the
        // release changes nothing in it, but never grows faster than half the fade.
        return std::clamp (12.0f * (targetDb - outDb), -40.0f, std::min (40.0f, 0.5f * releaseRate));
    }
    if (state == StringState::Sustain)
    {
        sustainTime += dt;
        return std::clamp (12.0f * (targetDb - outDb), -40.0f, 40.0f);
    }
    const float rate = std::min (12.0f * (targetDb - outDb), swellRate);
    if ((outDb > targetDb - 1.0f && fadeGain > dbToGain (-0.1f)) || age > swellDeadline)
        state = StringState::Sustain;
    return rate;
}

// Slow correction, while sustaining, for what the loop gains or loses beyond its filters
// and the clipper's loss on a sine (the excitation, the clipper's extra loss on a richer
// waveform). A swelling loop's shortfall is its limited growth, not a lack of gain.
//
// The trim acts once per trip, so the loop's level moves by trim × loopHz dB per second:
// above 250 Hz the trim integrates more slowly in proportion, which keeps the regulator
// as calm on a high loop as on a low one instead of letting the level swing.
void FeedbackString::updateTrim (float outDb, float targetDb, float dt)
{
    const float step = 0.8f * (targetDb - outDb) * dt * std::min (1.0f, trimCalmHz / loopHz);
    if (state == StringState::Sustain)
        trimDb = std::clamp (trimDb + step, -0.5f, 9.0f);
}

// Sets the fader's rate over the coming tick. A new voice rises from 54 dB down at the
// swell rate, so the listener hears it grow over the swell time however fast the loop
// itself fills, and glides into full level; a released string falls at the release rate.
void FeedbackString::updateFader()
{
    const float dbPerSecond = state == StringState::Release ? -releaseRate
                                                            : std::min (swellRate, -toDb (fadeGain) / fadeSettleSeconds);
    const double nepersPerSample = dbPerSecond / sampleRate * std::log (10.0) / 20.0;
    const float slope = static_cast<float> (std::expm1 (nepersPerSample));
    fadeSlopeStep = (slope - fadeSlope) / static_cast<float> (controlTickSamples);
}

// One refining pass keeps up with the small steps of the wobble and of a followed vibrato
// from tick to tick. Where a pass moves the read's fraction by a thousandth of a sample or
// more (a voice's first tick, whose string last ran at another tone; a turn of the tone; a
// hammer-on), up to two more passes bring the delay to where passes from scratch would.
void FeedbackString::retune (float pitchFactor)
{
    for (int pass = 0; pass < 3; ++pass)
    {
        const double before = readFraction;
        updateFilters (pitchFactor);
        const double moved = readFraction - before;
        if (std::abs (moved - std::round (moved)) < 1e-3)
            return;
    }
}

void FeedbackString::updateFilters (float pitchFactor)
{
    const float f = pitchFactor * static_cast<float> (harmonic) * fundamentalHz;
    loopHz = f < lowestLoopHz ? lowestLoopHz : static_cast<float> (std::min (static_cast<double> (f), 0.2 * sampleRate));

    const double cutoff = std::min ((1.2 + 9.0 * tone) * loopHz, 0.45 * sampleRate);
    lowpassCoef = static_cast<float> (1.0 - std::exp (-twoPi * cutoff / sampleRate));
    setPeriod (sampleRate / loopHz);

    // Response of the loop's filters at the loop frequency (low-pass, DC remover, the
    // clipper's three-sample average, and how far the interpolated read falls short of an
    // exact delay): its magnitude is cancelled by the loop gain, its phase by a shorter
    // line, so one trip is one period. The read's error depends on the fraction of the
    // delay, so the delay is found by refining: each retuning takes one pass from the
    // fraction the one before arrived at. From one tick to the next the delay moves by a
    // small part of a sample, so it stays where passes from scratch would put it, and the
    // retuning waits for one arc tangent instead of a chain of them.
    const double omega = twoPi * loopHz / sampleRate;
    const Turns turns (omega);
    const double g = lowpassCoef;
    const std::complex<double> zInv = turns.back;
    const std::complex<double> zInvLength = std::polar (1.0, -omega * meanLength);
    const std::complex<double> window = ((1.0 - zInvLength) / (1.0 - zInv) + (periodSamples - meanLength) * zInvLength) / periodSamples;
    const std::complex<double> filters = g / (1.0 - (1.0 - g) * zInv) * (1.0 - window) * (1.0 + zInv + zInv * zInv) / 3.0;
    const std::complex<double> response = filters * interpolationError (omega, turns, readFraction);
    delaySamples = std::clamp ((std::arg (response) + twoPi) / omega, 4.0, static_cast<double> (lineMask - 3));
    readFraction = std::ceil (delaySamples) - delaySamples;
    filterGain = static_cast<float> (std::max (std::abs (response), 0.001));

    // Band-pass with 0 dB peak gain and Q 3 at the loop frequency (never above 0.2 × the
    // rate), from the turn e^(jω) = cos ω + j sin ω.
    const double alpha = turns.ahead.imag() / 6.0;
    excite.b0 = static_cast<float> (alpha / (1.0 + alpha));
    excite.b1 = 0.0f;
    excite.b2 = static_cast<float> (-alpha / (1.0 + alpha));
    excite.a1 = static_cast<float> (-2.0 * turns.ahead.real() / (1.0 + alpha));
    excite.a2 = static_cast<float> ((1.0 - alpha) / (1.0 + alpha));
}

// The DC remover averages over one period: its whole samples, plus a fraction of the one
// before them. When the period crosses a whole sample, the running sum takes in or gives
// back the oldest sample, so it always holds exactly the window.
void FeedbackString::setPeriod (double samples)
{
    periodSamples = samples;
    const int length = std::clamp (static_cast<int> (samples), 1, lineMask - 8);
    while (meanLength < length)
        historySum += history[static_cast<size_t> ((writeIndex - ++meanLength) & lineMask)];
    while (meanLength > length)
        historySum -= history[static_cast<size_t> ((writeIndex - meanLength--) & lineMask)];
}

void FeedbackString::fallSilent()
{
    clearBuffers();
    state = StringState::Idle;
}

void FeedbackString::clearBuffers()
{
    std::fill (line.begin(), line.end(), 0.0f);
    std::fill (history.begin(), history.end(), 0.0f);
    historySum = 0.0;
}

} // namespace fb
