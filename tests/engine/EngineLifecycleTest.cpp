#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace
{

using test::EngineRig;

constexpr double fs = 48000.0;
constexpr double tick = 32.0 / fs;

// The attack registers on the first tick after the pluck and the onset time is counted
// in ticks, so a voice with the default onset starts 400 ms plus up to two ticks later.
constexpr double onsetSlack = 2.0 * tick + 1e-9;

bool hasVoice (const fb::Engine& e)
{
    return e.activeVoice >= 0;
}

// Lets the engine settle on silence, then plucks; returns the time of the pluck.
double pluckAfterSilence (EngineRig& rig, double hz, double amplitude = 0.3, double decayDb = 3.0)
{
    rig.run (0.1);
    rig.guitar.pluck (hz, amplitude, decayDb);
    return rig.now();
}

// Plucked low E at default settings, sustaining on partial 3 after 2 s.
void sustainLowE (EngineRig& rig, double decayDb = 3.0)
{
    pluckAfterSilence (rig, 82.41, 0.3, decayDb);
    rig.run (2.0);
    ASSERT_EQ (rig.engine.status, fb::Sustaining);
}

double rmsAround (const EngineRig& rig, double from, double to)
{
    return test::rmsDb (rig.output, fs, from, to);
}

} // namespace

TEST (EngineLifecycle, DefaultSettingsTurnAHeldLowEIntoFeedbackOnTheTwelfth)
{
    EngineRig rig;
    const double plucked = pluckAfterSilence (rig, 82.41);
    const double started = rig.runUntil (1.0, hasVoice);
    EXPECT_GE (started - plucked, 0.4);
    EXPECT_LE (started - plucked, 0.4 + onsetSlack);
    EXPECT_EQ (rig.engine.lastHarmonic, 3);

    rig.run (2.5);
    const double hz = test::frequencyHz (rig.output, fs, rig.now() - 1.0, rig.now(), 3 * 82.41);
    EXPECT_NEAR (test::centsBetween (hz, 3 * 82.41), 0.0, 10.0);

    const double muted = rig.now();
    rig.guitar.mute();
    rig.run (0.2);
    const double before = rmsAround (rig, muted - 0.05, muted);
    EXPECT_LT (rmsAround (rig, muted + 0.1, muted + 0.11), before - 60.0);
}

TEST (EngineLifecycle, ChoosesThePartialNearestTheSweetSpotUpTo2500Hz)
{
    struct Case { double hz; float sweetHz; int harmonic; int expected; };
    const Case cases[] = {
        { 82.41, 250.0f, 0, 3 },  // 247 Hz
        { 196.0, 250.0f, 0, 1 },
        { 110.0, 250.0f, 0, 2 },
        { 700.0, 3000.0f, 0, 3 }, // 2800 Hz would be closer, but lies above 2500 Hz
        { 1300.0, 3000.0f, 0, 1 }, // 2600 Hz would be closer, but lies above 2500 Hz
        { 82.41, 250.0f, 4, 4 },  // chosen by hand
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, sweet spot " << c.sweetHz << ", harmonic " << c.harmonic);
        EngineRig rig;
        rig.settings.sweetHz = c.sweetHz;
        rig.settings.harmonic = c.harmonic;
        pluckAfterSilence (rig, c.hz);
        ASSERT_GT (rig.runUntil (1.0, hasVoice), 0.0);
        EXPECT_EQ (rig.engine.lastHarmonic, c.expected);
        EXPECT_EQ (rig.voice().harmonic, c.expected);
        // The voice is on the played note (the tracker's accuracy is tested on its own;
        // near 1300 Hz its lags are only about nine samples long).
        EXPECT_NEAR (rig.voice().fundamentalHz, c.hz, 0.015 * c.hz);
    }
}

TEST (EngineLifecycle, OnsetZeroStartsOnTheTickAfterThePitchIsAccepted)
{
    EngineRig rig;
    rig.settings.onsetMs = 0.0f;
    pluckAfterSilence (rig, 82.41);
    const double accepted = rig.runUntil (1.0, [] (const fb::Engine& e) { return e.pitchValid; });
    ASSERT_GT (accepted, 0.0);
    EXPECT_FALSE (hasVoice (rig.engine));
    rig.run (tick);
    EXPECT_TRUE (hasVoice (rig.engine));
    EXPECT_NEAR (rig.engine.stablePitchHz, 82.41, 0.1);
}

TEST (EngineLifecycle, ASecondAttackCountsOnlyEightyMillisecondsAfterTheFirst)
{
    struct Case { double gap; double startAfterFirst; };
    const Case cases[] = { { 0.05, 0.4 }, { 0.1, 0.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gap);
        EngineRig rig;
        const double first = pluckAfterSilence (rig, 82.41, 0.05);
        rig.run (c.gap);
        rig.guitar.pluck (82.41, 0.3);  // 16 dB louder: a clear jump of the level
        const double started = rig.runUntil (1.0, hasVoice);
        EXPECT_GE (started - first, c.startAfterFirst);
        EXPECT_LE (started - first, c.startAfterFirst + onsetSlack);
    }
}

TEST (EngineLifecycle, EachEndingFadesAtItsOwnRate)
{
    enum Event { Mute, Attack, FadeOut };
    // Fades in dB per second: mute 60 dB in 60 ms, new attack 60 dB in 90 ms, end of the
    // note 60 dB over the release time (500 ms).
    struct Case { const char* name; int sustainMode; Event event; double rate; };
    const Case cases[] = { { "mute, sustain mode 0", 0, Mute, 1000.0 },
                           { "mute, sustain mode 1", 1, Mute, 1000.0 },
                           { "new attack, sustain mode 0", 0, Attack, 666.67 },
                           { "new attack, sustain mode 1", 1, Attack, 666.67 },
                           { "string below the gate, sustain mode 0", 0, FadeOut, 120.0 },
                           { "string far below the gate, sustain mode 1", 1, FadeOut, 120.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.settings.sustainMode = c.sustainMode;
        sustainLowE (rig);
        const double eventAt = rig.now();
        const double inputDb = test::rmsDb (rig.input, fs, eventAt - 0.05, eventAt);
        if (c.event == Mute)
            rig.guitar.mute();
        else if (c.event == Attack)
            rig.guitar.pluck (82.41, 1.0);
        else
            rig.guitar.setDecay (35.0);  // slower than the held peak falls (40 dB/s): no mute

        const double released = rig.runUntil (4.0, [] (const fb::Engine& e) { return ! hasVoice (e); });
        ASSERT_GT (released, 0.0);
        rig.run (0.5);
        EXPECT_NEAR (test::decayRateDbPerSecond (rig.output, fs, released - tick, 1.0 / 247.23), c.rate, 0.08 * c.rate);

        // When the voice ended: a mute within the time the followers take to see it, an
        // attack on the first tick that sees it (the tick at the event itself does not);
        // in mode 0 when the input falls below the gate, in mode 1 half a second after it
        // fell more than 20 dB below it. The 4 ms level of an 82 Hz note ripples by a few
        // dB, which at 35 dB/s moves those crossings by up to 0.1 s.
        const double delay = released - eventAt;
        if (c.event == Mute)
            EXPECT_LT (delay, 0.03);
        else if (c.event == Attack)
            EXPECT_LE (delay, 2.0 * tick + 1e-9);
        else if (c.sustainMode == 0)
            EXPECT_NEAR (delay, (inputDb - rig.settings.gateDb) / 35.0, 0.1);
        else
            EXPECT_NEAR (delay, (inputDb - rig.settings.gateDb + 20.0) / 35.0 + 0.5, 0.1);
    }
}
