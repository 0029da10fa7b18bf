#include "FeedbackString.h"
#include "EngineTestSupport.h"
#include "StringTestAccess.h"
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

using Access = fb::StringTestAccess;

constexpr double fs = 48000.0;

double toDb (double amplitude)
{
    return 20.0 * std::log10 (amplitude);
}

// Drives one string the way the engine does: control() on every 32nd sample, before it.
struct StringRig
{
    explicit StringRig (double rate = fs) : sampleRate (rate)
    {
        string.prepare (rate);
        settings.wobble = 0.0f;
    }

    void start (float hz, int harmonic, float level, float swellMs = 1200.0f)
    {
        string.start (hz, harmonic, level, swellMs, 1);
    }

    // Runs whole control periods; `onTick` sees the string just before each control(),
    // `tamper` may change it right after.
    void run (double seconds, const std::function<float (size_t)>& input = {},
              const std::function<void (const fb::FeedbackString&)>& onTick = {})
    {
        const auto end = output.size() + static_cast<size_t> (seconds * sampleRate);
        while (output.size() < end)
        {
            if (onTick)
                onTick (string);
            string.control (settings);
            if (tamper)
                tamper (string);
            for (int i = 0; i < 32; ++i)
            {
                const float x = input ? input (output.size()) : 0.0f;
                output.push_back (string.state == fb::StringState::Idle ? 0.0f : string.processSample (x));
            }
        }
    }

    // Excites the string with a loud tone at its loop frequency.
    void swellWithTone (double seconds = 1.0)
    {
        run (seconds, toneAtLoopFrequency());
    }

    std::function<float (size_t)> toneAtLoopFrequency (double amplitude = 0.3) const
    {
        const double hz = Access::loopHz (string), rate = sampleRate;
        return [hz, rate, amplitude] (size_t i) { return static_cast<float> (amplitude * std::sin (2.0 * test::pi * hz * i / rate)); };
    }

    double now() const { return static_cast<double> (output.size()) / sampleRate; }

    // The growth rate the regulator chose, recovered from the loop gain it set.
    double chosenRate() const
    {
        const double dbPerTrip = toDb (static_cast<double> (Access::loopGain (string)) * Access::filterGain (string));
        const double trim = string.state == fb::StringState::Release ? 0.0 : Access::trimDb (string) + Access::clipLossDb (string);
        return (dbPerTrip - trim) * Access::loopHz (string);
    }

    double sampleRate;
    fb::FeedbackString string;
    fb::Settings settings;
    std::function<void (fb::FeedbackString&)> tamper;
    std::vector<float> output;
};

// What a power spectrum (bin k at k × rate / n) shows of a tone: the frequency of its
// strongest line, and the strongest bin away from every multiple of it, in dB against
// the strongest, and where that lies. Away means more than 6 bins off: the window's main
// lobe reaches 4 bins to either side, and the level's slow wavering widens a line a little.
struct Lines
{
    double toneHz;
    double strayDb;
    double strayHz;
};

Lines strongestLines (const std::vector<double>& power, double sampleRate)
{
    const double bin = sampleRate / (2.0 * static_cast<double> (power.size()));
    const auto top = std::max_element (power.begin() + 1, power.end() - 1);
    const double a = std::log (top[-1]), b = std::log (top[0]), c = std::log (top[1]);
    Lines lines { (static_cast<double> (top - power.begin()) + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin, -400.0, 0.0 };
    for (size_t k = 1; k < power.size(); ++k)
    {
        const double f = static_cast<double> (k) * bin;
        const double db = 10.0 * std::log10 (std::max (power[k], 1e-40) / *top);
        if (std::abs (f - std::max (1.0, std::round (f / lines.toneHz)) * lines.toneHz) > 6.0 * bin && db > lines.strayDb)
        {
            lines.strayDb = db;
            lines.strayHz = f;
        }
    }
    return lines;
}

} // namespace

TEST (FeedbackString, TunesOneTripAroundTheLoopToOnePeriodOfThePartial)
{
    for (const int harmonic : { 1, 3 })
    {
        SCOPED_TRACE (harmonic);
        StringRig rig;
        rig.settings.tone = 0.5f;
        rig.start (82.41f, harmonic, 0.1f, 300.0f);
        const double hz = 82.41 * harmonic;
        rig.swellWithTone (1.5);
        EXPECT_FLOAT_EQ (Access::loopHz (rig.string), static_cast<float> (hz));
        // The low-pass lags and the clipper's averaging delays a sample, so the line
        // is a little shorter than one period.
        EXPECT_LT (Access::delaySamples (rig.string), fs / hz - 0.5);
        EXPECT_GT (Access::delaySamples (rig.string), 0.9 * fs / hz);

        // Left alone, the loop rings at the partial: measured over 1 s of free sustain.
        rig.run (1.5);
        EXPECT_EQ (rig.string.state, fb::StringState::Sustain);
        EXPECT_NEAR (test::centsBetween (test::frequencyHz (rig.output, fs, rig.now() - 1.0, rig.now(), hz), hz), 0.0, 1.5);
    }
}

TEST (FeedbackString, RingsInTuneDownToTheLowestLoopAtEveryRate)
{
    // prepare() sizes the line for a period of 40 Hz, so low loops are neither clamped
    // nor detuned however high the rate.
    for (const double rate : { 44100.0, 192000.0, 384000.0, 768000.0 })
    {
        for (const float hz : { 40.0f, 82.41f })
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz at " << rate);
            StringRig rig (rate);
            rig.start (hz, 1, 0.1f, 50.0f);
            rig.swellWithTone (0.5);
            rig.run (1.0);
            EXPECT_NEAR (test::centsBetween (test::frequencyHz (rig.output, rate, rig.now() - 0.8, rig.now(), hz), hz), 0.0, 3.0);
        }
    }
}

TEST (FeedbackString, AGlideEndsTunedAsAVoiceStartedOnItsTarget)
{
    // Each retuning refines the read's fraction by one pass from where the last one left
    // it. After the fundamental has glided a whole tone as fast as the engine follows a
    // bend (25 ms), with the fraction moving on every tick, a high loop (whose read falls
    // furthest short of an exact delay) must settle on the delay, and ring at the pitch,
    // of a voice started right on the target.
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const float from : { 1200.0f, 2400.0f })
        {
            SCOPED_TRACE (testing::Message() << from << " Hz at " << rate);
            const float to = from * std::pow (2.0f, 2.0f / 12.0f);
            StringRig glided (rate), direct (rate);
            for (auto* rig : { &glided, &direct })
            {
                rig->settings.tone = 1.0f;
                rig->start (rig == &glided ? from : to, 1, 0.1f, 50.0f);
                rig->swellWithTone (0.5);
            }
            const double step = 1.0 - std::exp (-32.0 / rate / 0.025);
            glided.tamper = [to, step] (fb::FeedbackString& s) {
                s.fundamentalHz += static_cast<float> ((to - s.fundamentalHz) * step);
            };
            glided.run (0.2);
            glided.string.fundamentalHz = to;
            glided.tamper = {};
            glided.run (0.5);
            direct.run (0.7);

            EXPECT_NEAR (Access::delaySamples (glided.string), Access::delaySamples (direct.string), 1e-9);
            const auto pitch = [rate, to] (const StringRig& rig) {
                return test::frequencyHz (rig.output, rate, rig.now() - 0.4, rig.now(), to);
            };
            EXPECT_NEAR (test::centsBetween (pitch (glided), pitch (direct)), 0.0, 0.01);
        }
    }
}

TEST (FeedbackString, ATickThatMovesTheLoopFarIsTunedAtOnce)
{
    // One refining pass per tick follows the wobble. A voice's first tick (a fresh string
    // has the default tone), a turn of the tone or a hammer-on moves a high loop's delay
    // much further in one tick; that tick's delay must already be the one that further
    // passes settle on.
    struct Case
    {
        const char* what;
        int ticksBefore;
        float toneBefore, toneAfter, jump;
    };
    const Case cases[] = { { "first tick, dark", 0, 0.5f, 0.0f, 1.0f },      { "first tick, bright", 0, 0.5f, 1.0f, 1.0f },
                           { "tone turned up", 20, 0.0f, 1.0f, 1.0f },       { "tone turned down", 20, 1.0f, 0.0f, 1.0f },
                           { "hammer-on, a fifth up", 20, 0.4f, 0.4f, 1.5f }, { "pull-off, a tone down", 20, 0.4f, 0.4f, 0.8909f } };
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const float hz : { 1200.0f, 2637.0f })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (testing::Message() << c.what << ", " << hz << " Hz at " << rate);
                StringRig rig (rate);
                rig.settings.tone = c.toneBefore;
                rig.start (hz / c.jump, 1, 0.1f, 50.0f);
                rig.run (c.ticksBefore * 32 / rate);
                rig.settings.tone = c.toneAfter;
                rig.string.fundamentalHz = hz;
                rig.run (32 / rate);
                const double delay = Access::delaySamples (rig.string);
                for (int pass = 0; pass < 10; ++pass)
                    Access::updateFilters (rig.string);
                EXPECT_NEAR (test::centsBetween (Access::delaySamples (rig.string), delay), 0.0, 0.001);
            }
        }
    }
}

TEST (FeedbackString, ExcitationBandPassPeaksAtZeroDecibelsOnTheLoopFrequency)
{
    StringRig rig;
    rig.start (110.0f, 2, 0.1f);
    rig.run (32 / fs);
    const auto gainDb = [&] (double hz) {
        fb::Biquad filter = Access::excite (rig.string);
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
        EXPECT_EQ (Access::loopHz (string), c.loopHz);
        EXPECT_GE (Access::delaySamples (string), 4.0);
        EXPECT_LE (Access::delaySamples (string), 8188.0);
        const double cutoff = -std::log (1.0 - Access::lowpassCoef (string)) * c.sampleRate / (2.0 * test::pi);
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
        const double cutoff = -std::log (1.0 - Access::lowpassCoef (rig.string)) * fs / (2.0 * test::pi);
        EXPECT_NEAR (cutoff / c.hz, c.cutoffPerLoopHz, 1e-4 * c.cutoffPerLoopHz);
        EXPECT_NEAR (Access::drive (rig.string), c.drive, 1e-6f);
        float peak = 0.0f;
        for (const float y : rig.output)
            peak = std::max (peak, std::abs (y));
        const float ceiling = 1.5f * 0.1f / c.drive;
        EXPECT_LE (peak, ceiling * 1.0001f);
    }
}

TEST (FeedbackString, SwellRisesFiftyFourDecibelsOverTheSwellTime)
{
    // A steady tone at the loop frequency, as loud as the voice's level, fills the loop
    // within a fraction of a second; what the listener hears must still rise from far
    // below at 54 dB per swell time.
    // Levels are RMS over windows of five periods, against the sustained level at the end.
    for (const double rate : { 44100.0, 96000.0 })
    {
        for (const float swellMs : { 50.0f, 300.0f, 1200.0f, 3000.0f, 6000.0f })
        {
            SCOPED_TRACE (testing::Message() << swellMs << " ms at " << rate << " Hz");
            StringRig rig (rate);
            rig.start (220.0f, 1, 0.1f, swellMs);
            const double swell = swellMs * 0.001;
            rig.run (swell + 1.5, rig.toneAtLoopFrequency (0.1 * std::sqrt (2.0)));
            const double window = 5.0 / 220.0;
            const auto levelAt = [&] (double t) { return test::rmsDb (rig.output, rate, t, t + window); };
            const double sustained = test::rmsDb (rig.output, rate, rig.now() - 0.5, rig.now());
            EXPECT_NEAR (sustained, toDb (0.1), 0.5);

            EXPECT_LT (levelAt (0.0), sustained - 40.0);
            double loudest = -200.0;
            for (double t = 0.0; t + window <= rig.now(); t += 0.01)
                loudest = std::max (loudest, levelAt (t));
            EXPECT_LT (loudest, sustained + 1.0);
            if (swellMs == 50.0f)
            {
                EXPECT_GT (levelAt (0.5), sustained - 3.0);
            }
            if (swellMs == 6000.0f)
            {
                EXPECT_LT (levelAt (0.5), sustained - 15.0);
            }
            if (swellMs >= 300.0f)
            {
                // The rise from 40 to 10 dB under the sustained level, where the fader
                // alone sets the level.
                const auto crossing = [&] (double below) {
                    double t = 0.0;
                    while (t < rig.now() && levelAt (t) < sustained - below)
                        t += 0.01;
                    return t;
                };
                const double slope = 30.0 / (crossing (10.0) - crossing (40.0));
                EXPECT_NEAR (slope, 54.0 / swell, 0.25 * 54.0 / swell);
            }
        }
    }
}

TEST (FeedbackString, EntersSustainWithinOneDecibelOfTheTargetOrAtTheDeadline)
{
    struct Case { const char* name; float deadline; bool withTone; };
    // Default deadline: 2 × 1.2 s + 0.5 s; with a tone the loop and the fader are up well
    // before it, the fader after the swell time.
    // A short deadline (set after the start) ends a swell from the noise floor early.
    const Case cases[] = { { "reaches the target", 2.9f, true }, { "deadline first", 0.3f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StringRig rig;
        rig.start (250.0f, 1, 0.1f, 1200.0f);
        EXPECT_FLOAT_EQ (Access::swellDeadline (rig.string), 2.9f);
        Access::setSwellDeadline (rig.string, c.deadline);

        struct Tick { fb::StringState state; double outDb; double ageAfter; float fadeGain; };
        std::vector<Tick> ticks;
        const auto tone = [&] (size_t i) {
            return c.withTone ? static_cast<float> (0.3 * std::sin (2.0 * test::pi * 250.0 * i / fs)) : 0.0f;
        };
        rig.run (3.0, tone, [&] (const fb::FeedbackString& s) {
            ticks.push_back ({ s.state, toDb (std::sqrt (Access::meanSquare (s))), Access::age (s) + 32 / fs, Access::fadeGain (s) });
        });

        const double targetDb = toDb (0.1);
        size_t k = 0;
        while (k + 1 < ticks.size() && ticks[k + 1].state == fb::StringState::Swell)
            ++k;
        ASSERT_LT (k + 1, ticks.size());
        EXPECT_EQ (ticks[k + 1].state, fb::StringState::Sustain);
        // The loop must be within 1 dB and the fader within 0.1 dB of full, unless the
        // deadline passed.
        const auto due = [&] (const Tick& t) { return (t.outDb > targetDb - 1.0 && toDb (t.fadeGain) > -0.1) || t.ageAfter > c.deadline; };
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
    // integrates 0.8 dB per second per dB of error within −0.5 … 9 dB; on loops above
    // 250 Hz it integrates more slowly in proportion. While swelling the rate is only
    // capped (by 45 dB/s at 1200 ms) and the trim stays where it is.
    const double dt = 32 / fs;
    struct Case { fb::StringState state; float hz; double outputBelowTargetDb; float trimBefore; double rate; double trimAfter; };
    const Case cases[] = { { fb::StringState::Sustain, 250.0f, 0.5, 0.0f, 6.0, 0.4 * dt },
                           { fb::StringState::Sustain, 250.0f, -2.0, 1.0f, -24.0, 1.0 - 1.6 * dt },
                           { fb::StringState::Sustain, 250.0f, 3.0, 0.0f, 36.0, 2.4 * dt },
                           { fb::StringState::Sustain, 250.0f, 5.0, 0.0f, 40.0, 4.0 * dt },
                           { fb::StringState::Sustain, 250.0f, -10.0, 0.0f, -40.0, -8.0 * dt },
                           { fb::StringState::Sustain, 250.0f, 30.0, 8.99f, 40.0, 9.0 },
                           { fb::StringState::Sustain, 250.0f, -30.0, -0.49f, -40.0, -0.5 },
                           { fb::StringState::Sustain, 1000.0f, 3.0, 0.0f, 36.0, 0.6 * dt },
                           { fb::StringState::Swell, 250.0f, 20.0, 0.0f, 45.0, 0.0 },
                           { fb::StringState::Swell, 250.0f, 3.0, 0.0f, 36.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "state " << static_cast<int> (c.state) << " at " << c.hz << " Hz, " << c.outputBelowTargetDb << " dB below");
        StringRig rig;
        rig.start (c.hz, 1, 0.1f);
        rig.string.state = c.state;
        Access::setRegulator (rig.string, c.trimBefore,
                              static_cast<float> (std::pow (10.0, (toDb (0.1) - c.outputBelowTargetDb) / 10.0)));
        rig.string.control (rig.settings);
        EXPECT_NEAR (rig.chosenRate(), c.rate, 0.01);
        EXPECT_NEAR (Access::trimDb (rig.string), c.trimAfter, 1e-5);
    }
}

TEST (FeedbackString, ReleaseFadesAtItsRateAndFallsIdleNinetyDecibelsDown)
{
    for (const float rate : { 120.0f, 171.42856f, 666.6666f, 999.99994f })
    {
        SCOPED_TRACE (rate);
        StringRig rig;
        rig.start (250.0f, 1, 0.1f);
        rig.swellWithTone();
        rig.run (0.5);
        ASSERT_EQ (rig.string.state, fb::StringState::Sustain);
        const double releasedAt = rig.now();
        rig.string.release (rate);
        rig.run (1.5);

        // Envelope windows of one period at 250 Hz.
        EXPECT_NEAR (test::decayRateDbPerSecond (rig.output, fs, releasedAt, 0.004), rate, 0.05 * rate);
        EXPECT_EQ (rig.string.state, fb::StringState::Idle);
        const auto& line = Access::line (rig.string);
        EXPECT_TRUE (std::all_of (line.begin(), line.end(), [] (float v) { return v == 0.0f; }));
        // The fader alone fades: 90 dB at the rate, give or take the tick on which the
        // fade starts and the one on which the string is found below.
        const auto lastSound = std::find_if (rig.output.rbegin(), rig.output.rend(), [] (float v) { return v != 0.0f; });
        const double idleAfter = static_cast<double> (rig.output.rend() - lastSound) / fs - releasedAt;
        EXPECT_GT (idleAfter, 90.0 / rate - 32.0 / fs);
        EXPECT_LT (idleAfter, 90.0 / rate + 3.0 * 32.0 / fs);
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
        fb::StringState lastState = fb::StringState::Swell;
        rig.run (6.0, {}, [&] (const fb::FeedbackString& s) {
            maxCents = std::max (maxCents, std::abs (test::centsBetween (Access::loopHz (s), 250.0)));
            if (s.state == fb::StringState::Sustain && lastState == fb::StringState::Sustain)
            {
                // The rate chosen on the previous tick against that tick's output level.
                const double rate = std::clamp (12.0 * (toDb (0.1) - toDb (std::sqrt (lastMeanSquare))), -40.0, 40.0);
                maxRateError = std::max (maxRateError, std::abs (rig.chosenRate() - rate));
            }
            lastMeanSquare = Access::meanSquare (s);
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

TEST (FeedbackString, WobbleGlidesWithoutAKinkInPitch)
{
    // Where the wavering draws a new target, the slope of its pitch must not jump: a kink
    // spreads a skirt around every partial that falls only 18 dB an octave (60 dB under
    // E6's third partial 11 Hz away). Read over 8 ticks, the second difference of the pitch
    // shows a kink as 8 times the jump of the slope: a glide through one stage of 0.35 s
    // jumps by 0.0019 per tick of the step to the new target, 7 cents at full wobble, so
    // 0.1 cents for a step of 1. Through two stages of 0.175 s the slope only bends, by at
    // most 0.0038² × 14 cents per tick, which over 8 ticks comes to 0.013 cents.
    constexpr size_t span = 8;
    StringRig rig;
    rig.settings.wobble = 1.0f;
    rig.start (1000.0f, 1, 0.1f);
    std::vector<double> cents;
    rig.run (6.0, {}, [&cents] (const fb::FeedbackString& s) { cents.push_back (test::centsBetween (Access::loopHz (s), 1000.0)); });
    double largest = 0.0, swing = 0.0;
    for (size_t n = span; n + span < cents.size(); ++n)
    {
        largest = std::max (largest, std::abs (cents[n + span] - 2.0 * cents[n] + cents[n - span]));
        swing = std::max (swing, std::abs (cents[n]));
    }
    EXPECT_GT (swing, 1.0);
    EXPECT_LT (largest, 0.03);
}

TEST (FeedbackString, ZeroesANonFiniteLoopOutput)
{
    StringRig rig;
    rig.start (250.0f, 1, 0.1f, 50.0f);
    rig.run (32 / fs);
    // The line is still silent, so the loop multiplies 0 by an infinite gain.
    Access::setLoopGain (rig.string, std::numeric_limits<float>::infinity());
    EXPECT_EQ (rig.string.processSample (0.0f), 0.0f);
    EXPECT_TRUE (std::isfinite (Access::line (rig.string)[static_cast<size_t> (Access::writeIndex (rig.string) - 1)]));
    // The next control tick restores a finite gain and the loop goes on swelling.
    rig.swellWithTone();
    EXPECT_TRUE (std::all_of (rig.output.begin(), rig.output.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_GT (test::rmsDb (rig.output, fs, rig.now() - 0.1, rig.now()), toDb (0.1) - 3.0);
}

TEST (FeedbackString, AReleaseIsFadedWhateverTheLoopDoes)
{
    // A loop forced to keep growing after its release: the clipper's bound holds it, and
    // the fader fades it out all the same and lets it fall idle, without a cut.
    for (const float rate : { 120.0f, 999.99994f })
    {
        SCOPED_TRACE (rate);
        StringRig rig;
        rig.start (250.0f, 1, 0.1f, 50.0f);
        rig.swellWithTone (0.5);
        rig.string.release (rate);
        const double releasedAt = rig.now();
        rig.tamper = [] (fb::FeedbackString& s) {
            if (s.state == fb::StringState::Release)
                Access::setLoopGain (s, 1.05f / Access::filterGain (s));
        };
        // The loop can grow by the bound's 17 dB over the level before the fader's 90 dB.
        const double deadline = releasedAt + (90.0 + 17.0) / rate + 2.0 * 32.0 / fs;
        rig.run (deadline - releasedAt + 0.1);

        EXPECT_EQ (rig.string.state, fb::StringState::Idle);
        const auto lastSound = std::find_if (rig.output.rbegin(), rig.output.rend(), [] (float v) { return v != 0.0f; });
        EXPECT_LE (static_cast<double> (rig.output.rend() - lastSound) / fs, deadline);
        EXPECT_LT (std::abs (*lastSound), 1e-4f);
    }
}

TEST (FeedbackString, SaturatesWithoutTonesThatAreNotHarmonicsOfTheLoop)
{
    // The clipper's harmonics above half the rate must not fold back into the audible band:
    // at a fixed pitch, after a second of free sustain, no line that is not a harmonic of
    // the loop stands within 65 dB of the strongest. The brightest tone and the highest
    // loops (an E6 on its second partial) fold back the most.
    struct Case { double rate; float tone; float hz; };
    std::vector<Case> cases;
    for (const double rate : { 44100.0, 48000.0 })
        for (const float tone : { 0.0f, 0.5f, 1.0f })
            for (const float hz : { 660.0f, 1320.0f, 2637.0f })
                if (! test::thinGrid() || (rate == 44100.0 && tone == 1.0f))
                    cases.push_back ({ rate, tone, hz });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, tone " << c.tone << " at " << c.rate);
        StringRig rig (c.rate);
        rig.settings.tone = c.tone;
        rig.start (c.hz, 1, 0.1f, 50.0f);
        rig.swellWithTone (0.5);
        rig.run (1.0);
        ASSERT_EQ (rig.string.state, fb::StringState::Sustain);
        const size_t from = rig.output.size(), n = 65536;
        rig.run (static_cast<double> (n) / c.rate + 0.01);
        const Lines lines = strongestLines (test::powerSpectrum (rig.output, from, n), c.rate);
        // The strongest line is the loop's own, as in tune as the sweeps ask of high notes.
        EXPECT_NEAR (test::centsBetween (lines.toneHz, c.hz), 0.0, 5.0);
        EXPECT_LT (lines.strayDb, -65.0) << "at " << lines.strayHz << " Hz";
    }
}
