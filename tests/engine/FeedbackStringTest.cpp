#include "FeedbackString.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{

constexpr double fs = 48000.0;

double toDb (double amplitude)
{
    return 20.0 * std::log10 (amplitude);
}

// Drives one string the way the engine does: control() on every 32nd sample, before it.
struct StringRig
{
    StringRig()
    {
        string.prepare (fs);
        settings.wobble = 0.0f;
    }

    void start (float hz, int harmonic, float level, float swellMs = 1200.0f)
    {
        string.start (hz, harmonic, level, swellMs, 1);
    }

    // Runs whole control periods; `onTick` sees the string just before each control().
    void run (double seconds, const std::function<float (size_t)>& input = {},
              const std::function<void (const fb::FeedbackString&)>& onTick = {})
    {
        const auto end = output.size() + static_cast<size_t> (seconds * fs);
        while (output.size() < end)
        {
            if (onTick)
                onTick (string);
            string.control (settings);
            for (int i = 0; i < 32; ++i)
            {
                const float x = input ? input (output.size()) : 0.0f;
                output.push_back (string.state == fb::Idle ? 0.0f : string.processSample (x));
            }
        }
    }

    // Excites the string with a loud tone at its loop frequency until it sustains.
    void swellWithTone (double seconds = 1.0)
    {
        const double hz = string.loopHz;
        run (seconds, [hz] (size_t i) { return static_cast<float> (0.3 * std::sin (2.0 * test::pi * hz * i / fs)); });
    }

    double now() const { return static_cast<double> (output.size()) / fs; }

    // The growth rate the regulator chose, recovered from the loop gain it set.
    double chosenRate() const
    {
        const double dbPerTrip = toDb (static_cast<double> (string.loopGain) * string.filterGain);
        const double trim = string.state == fb::Release ? 0.0 : string.trimDb;
        return (dbPerTrip - trim) * string.loopHz;
    }

    fb::FeedbackString string;
    fb::Settings settings;
    std::vector<float> output;
};

} // namespace

TEST (FeedbackString, TunesOneTripAroundTheLoopToOnePeriodOfThePartial)
{
    for (const int harmonic : { 1, 3 })
    {
        SCOPED_TRACE (harmonic);
        StringRig rig;
        // A low drive keeps the loop nearly linear; harder saturation pulls the pitch a
        // few cents flat, which is not a tuning error.
        rig.settings.tone = 0.2f;
        rig.start (82.41f, harmonic, 0.1f);
        const double hz = 82.41 * harmonic;
        rig.swellWithTone (1.5);
        EXPECT_FLOAT_EQ (rig.string.loopHz, static_cast<float> (hz));
        // The loop filters add phase (low-pass lag minus DC-blocker lead), so the line is
        // a little shorter than one period.
        EXPECT_LT (rig.string.delaySamples, fs / hz);
        EXPECT_GT (rig.string.delaySamples, 0.95 * fs / hz);

        // Left alone, the loop rings at the partial: measured over 1 s of free sustain.
        rig.run (1.5);
        EXPECT_EQ (rig.string.state, fb::Sustain);
        EXPECT_NEAR (test::centsBetween (test::frequencyHz (rig.output, fs, rig.now() - 1.0, rig.now(), hz), hz), 0.0, 0.5);
    }
}

TEST (FeedbackString, ExcitationBandPassPeaksAtZeroDecibelsOnTheLoopFrequency)
{
    StringRig rig;
    rig.start (110.0f, 2, 0.1f);
    rig.run (32 / fs);
    const auto gainDb = [&] (double hz) {
        fb::Biquad filter = rig.string.excite;
        filter.s1 = filter.s2 = 0.0f;
        const auto x = test::sine (hz, 1.0, static_cast<int> (fs), fs);
        double sum = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double y = filter.process (x[i]);
            if (i >= x.size() / 2)
                sum += y * y;
        }
        return 10.0 * std::log10 (4.0 * sum / static_cast<double> (x.size()));
    };
    EXPECT_NEAR (gainDb (220.0), 0.0, 0.05);
    // Q 3: an octave away the band-pass is down by about 13 dB.
    EXPECT_NEAR (gainDb (440.0), -13.3, 0.5);
    EXPECT_NEAR (gainDb (110.0), -13.3, 0.5);
}

TEST (FeedbackString, ClampsTheLoopFrequencyAndTheFilters)
{
    struct Case { double sampleRate; float hz; int harmonic; float loopHz; };
    const Case cases[] = { { 48000, 20.0f, 1, 40.0f },     // below 40 Hz
                           { 48000, 3000.0f, 4, 9600.0f }, // 0.2 × the sample rate
                           { 96000, 5000.0f, 4, 19200.0f },
                           { 48000, 39.0f, 1, 40.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz × " << c.harmonic << " at " << c.sampleRate);
        fb::FeedbackString string;
        string.prepare (c.sampleRate);
        string.start (c.hz, c.harmonic, 0.1f, 1200.0f, 1);
        fb::Settings settings;
        settings.tone = 1.0f;
        string.control (settings);
        EXPECT_EQ (string.loopHz, c.loopHz);
        EXPECT_GE (string.delaySamples, 4.0);
        EXPECT_LE (string.delaySamples, 8188.0);
        const double cutoff = -std::log (1.0 - string.lowpassCoef) * c.sampleRate / (2.0 * test::pi);
        EXPECT_LE (cutoff, 0.45 * c.sampleRate * (1.0 + 1e-5));
    }
}

TEST (FeedbackString, ToneSetsTheLowpassAndTheDrive)
{
    struct Case { float tone; float hz; double cutoffPerLoopHz; float drive; };
    const Case cases[] = { { 0.0f, 110.0f, 1.2, 0.2f }, { 1.0f, 110.0f, 10.2, 1.4f }, { 0.5f, 110.0f, 5.7, 0.8f },
                           { 1.0f, 4000.0f, 0.45 * fs / 4000.0, 1.4f } };  // capped at 0.45 × the rate
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tone " << c.tone << " at " << c.hz << " Hz");
        StringRig rig;
        rig.settings.tone = c.tone;
        rig.start (c.hz, 1, 0.1f);
        // A loud tone saturates the loop: its peak shows the ceiling 1.5 × level / drive.
        const double hz = c.hz;
        rig.run (1.0, [hz] (size_t i) { return static_cast<float> (10.0 * std::sin (2.0 * test::pi * hz * i / fs)); });
        const double cutoff = -std::log (1.0 - rig.string.lowpassCoef) * fs / (2.0 * test::pi);
        EXPECT_NEAR (cutoff / c.hz, c.cutoffPerLoopHz, 1e-4 * c.cutoffPerLoopHz);
        EXPECT_NEAR (rig.string.drive, c.drive, 1e-6f);
        float peak = 0.0f;
        for (const float y : rig.output)
            peak = std::max (peak, std::abs (y));
        const float ceiling = 1.5f * 0.1f / c.drive;
        EXPECT_LE (peak, ceiling * 1.0001f);
    }
}

TEST (FeedbackString, SwellGrowsNoFasterThanFiftyFourDecibelsOverTheSwellTime)
{
    // Without input only the faint noise floor excites the loop, so it swells from about
    // −100 dB and spends a long stretch at the rate limit. The first half second is left
    // out: there the injected noise still adds noticeably to the growing tone.
    struct Case { float swellMs; double from; double to; };
    const Case cases[] = { { 1200.0f, 1.0, 1.8 }, { 600.0f, 0.5, 0.9 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.swellMs);
        StringRig rig;
        rig.start (250.0f, 1, 0.1f, c.swellMs);
        rig.run (c.to + 0.02);
        ASSERT_EQ (rig.string.state, fb::Swell);
        const double slope = (test::rmsDb (rig.output, fs, c.to, c.to + 0.02) - test::rmsDb (rig.output, fs, c.from, c.from + 0.02))
                             / (c.to - c.from);
        // A little below the limit: the interpolating read of the line loses a trace per trip.
        const double limit = 54.0 / (c.swellMs * 0.001);
        EXPECT_LE (slope, limit * 1.01);
        EXPECT_GE (slope, limit * 0.97);
    }
}

TEST (FeedbackString, EntersSustainWithinOneDecibelOfTheTargetOrAtTheDeadline)
{
    struct Case { const char* name; float deadline; bool withTone; };
    // Default deadline: 2 × 1.2 s + 0.5 s; a tone swells the string well before it.
    // A short deadline (set after the start) ends a swell from the noise floor early.
    const Case cases[] = { { "reaches the target", 2.9f, true }, { "deadline first", 0.3f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StringRig rig;
        rig.start (250.0f, 1, 0.1f, 1200.0f);
        EXPECT_FLOAT_EQ (rig.string.swellDeadline, 2.9f);
        rig.string.swellDeadline = c.deadline;

        struct Tick { int state; double outDb; double ageAfter; };
        std::vector<Tick> ticks;
        const auto tone = [&] (size_t i) {
            return c.withTone ? static_cast<float> (0.3 * std::sin (2.0 * test::pi * 250.0 * i / fs)) : 0.0f;
        };
        rig.run (3.0, tone, [&] (const fb::FeedbackString& s) {
            ticks.push_back ({ s.state, toDb (std::sqrt (s.meanSquare)), s.age + 32 / fs });
        });

        const double targetDb = toDb (0.1);
        size_t k = 0;
        while (k + 1 < ticks.size() && ticks[k + 1].state == fb::Swell)
            ++k;
        ASSERT_LT (k + 1, ticks.size());
        EXPECT_EQ (ticks[k + 1].state, fb::Sustain);
        const auto due = [&] (const Tick& t) { return t.outDb > targetDb - 1.0 || t.ageAfter > c.deadline; };
        EXPECT_TRUE (due (ticks[k]));
        for (size_t j = 0; j < k; ++j)
            ASSERT_FALSE (due (ticks[j])) << "tick " << j;
        if (c.withTone)
            EXPECT_LT (ticks[k].ageAfter, c.deadline);
        else
            EXPECT_LT (ticks[k].outDb, targetDb - 20.0);
    }
}

TEST (FeedbackString, RegulatorCorrectsTwelveDecibelsPerSecondPerDecibelUpToForty)
{
    // In Sustain the rate is 12 dB/s per dB of error, clamped to ±40 dB/s, and the trim
    // integrates 0.8 dB per second per dB of error within −0.5 … 9 dB. While swelling the
    // rate is only capped (by 45 dB/s at 1200 ms) and the trim moves only within 12 dB
    // of the target.
    const double dt = 32 / fs;
    struct Case { int state; double outputBelowTargetDb; float trimBefore; double rate; double trimAfter; };
    const Case cases[] = { { fb::Sustain, 0.5, 0.0f, 6.0, 0.4 * dt },
                           { fb::Sustain, -2.0, 1.0f, -24.0, 1.0 - 1.6 * dt },
                           { fb::Sustain, 3.0, 0.0f, 36.0, 2.4 * dt },
                           { fb::Sustain, 5.0, 0.0f, 40.0, 4.0 * dt },
                           { fb::Sustain, -10.0, 0.0f, -40.0, -8.0 * dt },
                           { fb::Sustain, 30.0, 8.99f, 40.0, 9.0 },
                           { fb::Sustain, -30.0, -0.49f, -40.0, -0.5 },
                           { fb::Swell, 20.0, 0.0f, 45.0, 0.0 },
                           { fb::Swell, 3.0, 0.0f, 36.0, 2.4 * dt } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "state " << c.state << ", " << c.outputBelowTargetDb << " dB below");
        StringRig rig;
        rig.start (250.0f, 1, 0.1f);
        rig.string.state = c.state;
        rig.string.trimDb = c.trimBefore;
        rig.string.meanSquare = static_cast<float> (std::pow (10.0, (toDb (0.1) - c.outputBelowTargetDb) / 10.0));
        rig.string.control (rig.settings);
        EXPECT_NEAR (rig.chosenRate(), c.rate, 0.01);
        EXPECT_NEAR (rig.string.trimDb, c.trimAfter, 1e-5);
    }
}

TEST (FeedbackString, ReleaseFadesAtItsRateAndFallsIdleAboutSeventyFiveDecibelsDown)
{
    for (const float rate : { 120.0f, 171.42856f, 666.6666f, 999.99994f })
    {
        SCOPED_TRACE (rate);
        StringRig rig;
        rig.start (250.0f, 1, 0.1f);
        rig.swellWithTone();
        rig.run (0.5);
        ASSERT_EQ (rig.string.state, fb::Sustain);
        const double releasedAt = rig.now();
        rig.string.state = fb::Release;
        rig.string.releaseRate = rate;
        rig.run (1.5);

        // Envelope windows of one period at 250 Hz.
        EXPECT_NEAR (test::decayRateDbPerSecond (rig.output, fs, releasedAt, 0.004), rate, 0.05 * rate);
        EXPECT_EQ (rig.string.state, fb::Idle);
        EXPECT_TRUE (std::all_of (rig.string.line.begin(), rig.string.line.end(), [] (float v) { return v == 0.0f; }));
        if (rate < 200.0f)
        {
            // About 75 dB at the rate: the release drops the trim at once (a step of a dB
            // or two), and the 20 ms level follower trails the fade by a few dB.
            const auto lastSound = std::find_if (rig.output.rbegin(), rig.output.rend(), [] (float v) { return v != 0.0f; });
            const double idleAfter = static_cast<double> (rig.output.rend() - lastSound) / fs - releasedAt;
            EXPECT_GT (idleAfter, 0.9 * 75.0 / rate);
            EXPECT_LT (idleAfter, 1.15 * 75.0 / rate);
        }
    }
}

TEST (FeedbackString, WobbleMovesLevelAndPitchSlowlyAndZeroWobbleNotAtAll)
{
    for (const float wobble : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (wobble);
        StringRig rig;
        rig.settings.wobble = wobble;
        rig.start (250.0f, 1, 0.1f);
        rig.swellWithTone();
        double maxCents = 0.0, maxRateError = 0.0;
        float lastMeanSquare = 0.0f;
        int lastState = fb::Swell;
        rig.run (6.0, {}, [&] (const fb::FeedbackString& s) {
            maxCents = std::max (maxCents, std::abs (test::centsBetween (s.loopHz, 250.0)));
            if (s.state == fb::Sustain && lastState == fb::Sustain)
            {
                // The rate chosen on the previous tick against that tick's output level.
                const double rate = std::clamp (12.0 * (toDb (0.1) - toDb (std::sqrt (lastMeanSquare))), -40.0, 40.0);
                maxRateError = std::max (maxRateError, std::abs (rig.chosenRate() - rate));
            }
            lastMeanSquare = s.meanSquare;
            lastState = s.state;
        });
        if (wobble == 0.0f)
        {
            EXPECT_EQ (maxCents, 0.0);
            EXPECT_LT (maxRateError, 0.01);
        }
        else
        {
            EXPECT_GT (maxCents, 1.0);
            EXPECT_LE (maxCents, 7.0);
            EXPECT_GT (maxRateError, 1.0);
        }
    }
}

TEST (FeedbackString, ZeroesANonFiniteLoopOutput)
{
    StringRig rig;
    rig.start (250.0f, 1, 0.1f);
    rig.run (32 / fs);
    // The line is still silent, so the loop multiplies 0 by an infinite gain.
    rig.string.loopGain = std::numeric_limits<float>::infinity();
    EXPECT_EQ (rig.string.processSample (0.0f), 0.0f);
    EXPECT_TRUE (std::isfinite (rig.string.line[static_cast<size_t> (rig.string.writeIndex - 1)]));
    // The next control tick restores a finite gain and the loop goes on swelling.
    rig.swellWithTone();
    EXPECT_TRUE (std::all_of (rig.output.begin(), rig.output.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_GT (test::rmsDb (rig.output, fs, rig.now() - 0.1, rig.now()), toDb (0.1) - 3.0);
}

TEST (FeedbackString, SaturationTanhAgreesWithTheExactValueWithinAnUlp)
{
    // Logarithmic sweep over both signs, from far below an ulp of 1 up to where tanh is ±1.
    for (double magnitude = 1e-12; magnitude < 40.0; magnitude *= 1.001)
    {
        for (const double x : { magnitude, -magnitude })
        {
            const auto xf = static_cast<float> (x);
            const double exact = std::tanh (static_cast<double> (xf));
            const float ours = fb::tanhOfFloat (xf);
            const float ulp = std::nextafter (std::abs (static_cast<float> (exact)), 2.0f) - std::abs (static_cast<float> (exact));
            ASSERT_LE (std::abs (ours - exact), ulp) << "x = " << xf;
        }
    }
    EXPECT_EQ (fb::tanhOfFloat (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_TRUE (std::isnan (fb::tanhOfFloat (std::numeric_limits<float>::quiet_NaN())));
}
