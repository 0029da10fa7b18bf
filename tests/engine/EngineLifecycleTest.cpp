#include "EngineRig.h"
#include "StringTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{

using test::EngineRig;

constexpr double fs = 48000.0;
constexpr double tick = 32.0 / fs;

// Times measured from a pluck to a decision come out up to three ticks late: the attack
// registers on the first tick after the pluck, the time summed in float tick by tick may
// need one more tick to reach a limit, and a snapshot shows a tick at the end of its block.
constexpr double onsetSlack = 3.0 * tick + 1e-9;

bool hasVoice (const fb::Engine& e)
{
    return e.report().currentString >= 0;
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
    ASSERT_TRUE (hasVoice (rig.engine));
    ASSERT_EQ (rig.voice().state, fb::StringState::Sustain);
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
    EXPECT_EQ (rig.engine.report().lastHarmonic, 3);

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
        EXPECT_EQ (rig.engine.report().lastHarmonic, c.expected);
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
    const double accepted = rig.runUntil (1.0, [] (const fb::Engine& e) { return e.report().stringPitchHz > 0.0f; });
    ASSERT_GT (accepted, 0.0);
    EXPECT_FALSE (hasVoice (rig.engine));
    rig.run (tick);
    EXPECT_TRUE (hasVoice (rig.engine));
    EXPECT_NEAR (rig.engine.report().stringPitchHz, 82.41, 0.1);
}

TEST (EngineLifecycle, APitchIsAcceptedOnlyWhenThreeEstimatesInARowAgree)
{
    // A note gliding up two octaves from its attack, with onset 0. At 800 cents per second
    // three estimates (16 ms) lie 13 cents apart and the pitch is accepted at once; at
    // 6000 cents per second they lie about 96 cents apart, more than the 40 allowed, so
    // nothing is accepted before the glide stops.
    struct Case { double glideSeconds; bool acceptedWhileGliding; };
    const Case cases[] = { { 3.0, true }, { 0.4, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.glideSeconds);
        EngineRig rig;
        rig.settings.onsetMs = 0.0f;
        rig.settings.harmonic = 1;
        const double plucked = pluckAfterSilence (rig, 82.41, 0.3, 1.0);
        rig.guitar.bendTo (4.0, c.glideSeconds);
        const double started = rig.runUntil (c.glideSeconds + 1.0, hasVoice) - plucked;
        ASSERT_GT (started, 0.0);
        EXPECT_EQ (started < c.glideSeconds, c.acceptedWhileGliding);
        if (! c.acceptedWhileGliding)
        {
            // The first agreeing estimates still see the last of the glide in their 70 ms
            // window, so they read a little under the final note.
            EXPECT_NEAR (rig.voice().fundamentalHz, 4.0 * 82.41, 0.05 * 4.0 * 82.41);
        }
    }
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

TEST (EngineLifecycle, HoldKeepsTheVoiceThroughAttacksAndMutesUntilReleased)
{
    EngineRig rig;
    rig.settings.hold = true;
    sustainLowE (rig, 1.0);
    const int voice = rig.engine.report().currentString;
    rig.run (tick);
    EXPECT_EQ (rig.engine.report().status, fb::EngineStatus::Held);

    rig.guitar.pluck (82.41, 1.0);
    rig.run (0.5);
    EXPECT_LT (fb::EngineTestAccess::sinceAttack (rig.engine), 0.51f);  // the attack was seen
    rig.guitar.mute();
    rig.run (1.0);  // also more than half a second of near-silence
    EXPECT_EQ (rig.engine.report().currentString, voice);
    EXPECT_EQ (rig.engine.report().status, fb::EngineStatus::Held);
    EXPECT_EQ (rig.engine.report().lastHarmonic, 3);
    EXPECT_GT (rmsAround (rig, rig.now() - 0.1, rig.now()), -40.0);

    // Without hold the next tick's checks apply: the silent string ends the note.
    rig.settings.hold = false;
    const double releasedAt = rig.now();
    rig.run (tick);
    EXPECT_FALSE (hasVoice (rig.engine));
    rig.run (0.5);
    EXPECT_NEAR (test::decayRateDbPerSecond (rig.output, fs, releasedAt, 1.0 / 247.23), 120.0, 10.0);
}

TEST (EngineLifecycle, SwitchingOffReleasesOnceAndSwitchingOnWaitsForTheNextAttack)
{
    // 60 dB over half the release time, but at least over 60 ms.
    struct Case { float releaseMs; double rate; };
    const Case cases[] = { { 500.0f, 240.0 }, { 50.0f, 1000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.releaseMs);
        EngineRig rig;
        rig.settings.releaseMs = c.releaseMs;
        sustainLowE (rig, 1.0);
        rig.settings.active = false;
        const double off = rig.now();
        rig.run (1.0);
        EXPECT_NEAR (test::decayRateDbPerSecond (rig.output, fs, off, 1.0 / 247.23), c.rate, 0.08 * c.rate);
        EXPECT_GT (rig.firstTime ([] (const test::Snapshot& s) { return s.status == fb::EngineStatus::RingingOut; }, off), 0.0);
        EXPECT_EQ (rig.engine.report().status, fb::EngineStatus::Ready);

        const auto mutedPluck = [&rig] {
            rig.guitar.mute();
            rig.run (0.3);
            rig.guitar.pluck (82.41, 0.3, 1.0);
        };
        mutedPluck();  // an attack, but it arms nothing while switched off
        rig.run (1.0);
        EXPECT_LT (fb::EngineTestAccess::sinceAttack (rig.engine), 1.01f);
        EXPECT_EQ (rig.engine.report().status, fb::EngineStatus::Ready);
        rig.settings.active = true;
        rig.run (1.0);
        EXPECT_EQ (rig.engine.report().status, fb::EngineStatus::Ready);
        EXPECT_FALSE (hasVoice (rig.engine));

        mutedPluck();
        const double plucked = rig.now();
        EXPECT_NEAR (rig.runUntil (1.0, hasVoice) - plucked, 0.4, onsetSlack);
    }
}

TEST (EngineLifecycle, GivesUpOnAnAttackWhosePitchIsNotConfirmedWithinFourSeconds)
{
    // A plucked 50 Hz sine lies below the tracker's range; gliding it up an octave gives
    // it a pitch without a new attack.
    struct Case { double glideAt; bool starts; };
    const Case cases[] = { { 3.0, true }, { 4.5, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.glideAt);
        EngineRig rig (fs, 1);
        const double plucked = pluckAfterSilence (rig, 50.0, 0.3, 1.0);
        rig.run (c.glideAt);
        rig.guitar.bendTo (2.0, 0.1);
        rig.run (1.5);
        EXPECT_EQ (rig.firstTime ([] (const test::Snapshot& s) { return s.activeVoice >= 0; }) > 0.0, c.starts);
        if (! c.starts)
        {
            const double gaveUp = rig.firstTime ([] (const test::Snapshot& s) { return s.status == fb::EngineStatus::Ready; }, plucked + 0.1);
            EXPECT_NEAR (gaveUp - plucked, 4.0, onsetSlack);
        }
    }
}

TEST (EngineLifecycle, StatusGoesFromReadyThroughTheVoiceBackToReady)
{
    EngineRig rig;
    sustainLowE (rig);
    rig.guitar.mute();
    rig.run (1.0);
    using S = fb::EngineStatus;
    std::vector<S> sequence;
    for (const auto& s : rig.log)
        if (sequence.empty() || sequence.back() != s.status)
            sequence.push_back (s.status);
    const std::vector<S> expected { S::Ready, S::WaitingForOnset, S::Swelling, S::Sustaining, S::RingingOut, S::Ready };
    EXPECT_EQ (sequence, expected);
}

TEST (EngineLifecycle, FollowsABendButNotAJumpOutsideTheWindow)
{
    // A voice on the fundamental of a 164.8 Hz note. Ratios between 0.55 and 1.8 are
    // followed, whether glided or jumped; an octave slide (30 ms, too smooth to click like
    // a pick) is not. (Other jumps beyond 1.8 are no clean case: while the tracker's buffer
    // holds both notes it may read the new note an octave low, which lies inside the window.)
    struct Case { double ratio; double glideSeconds; bool followed; };
    const Case cases[] = { { 1.12, 0.1, true }, { 0.9, 0.1, true }, { 1.7, 0.3, true }, { 0.6, 0.0, true },
                           { 2.0, 0.03, false }, { 0.5, 0.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << " over " << c.glideSeconds << " s");
        EngineRig rig;
        rig.settings.harmonic = 1;
        pluckAfterSilence (rig, 164.8, 0.3, 1.0);
        ASSERT_GT (rig.runUntil (3.0, [] (const fb::Engine& e) {
            return e.report().currentString >= 0 && e.report().strings[static_cast<size_t> (e.report().currentString)].state == fb::StringState::Sustain;
        }), 0.0);
        rig.guitar.bendTo (c.ratio, c.glideSeconds);
        rig.run (c.glideSeconds + 0.6);
        ASSERT_TRUE (hasVoice (rig.engine));
        const double expected = c.followed ? 164.8 * c.ratio : 164.8;
        EXPECT_NEAR (rig.voice().fundamentalHz, expected, 0.005 * expected);
        if (c.followed)
        {
            const double hz = test::frequencyHz (rig.output, fs, rig.now() - 0.3, rig.now(), expected);
            EXPECT_NEAR (test::centsBetween (hz, expected), 0.0, 10.0);
        }
    }
}

TEST (EngineFlip, AFundamentalFlipsUpAfterItsFlipTimeOfSustain)
{
    // At flip 100 % the flip time is 1.05 to 1.95 s of sustain, to the octave or the twelfth.
    EngineRig rig;
    rig.settings.flip = 1.0f;
    pluckAfterSilence (rig, 196.0, 0.3, 1.0);
    rig.run (5.0);
    const double sustaining = rig.firstTime ([] (const test::Snapshot& s) { return s.voiceState == fb::StringState::Sustain; });
    const double flipped = rig.firstTime ([] (const test::Snapshot& s) { return s.lastHarmonic > 1; });
    ASSERT_GT (sustaining, 0.0);
    ASSERT_GT (flipped, 0.0);
    EXPECT_GE (flipped - sustaining, 1.05);
    EXPECT_LE (flipped - sustaining, 1.95 + onsetSlack);
    const auto& after = rig.log[static_cast<size_t> (std::lround (flipped / tick)) - 1];
    EXPECT_TRUE (after.lastHarmonic == 2 || after.lastHarmonic == 3) << after.lastHarmonic;
    EXPECT_EQ (after.status, fb::EngineStatus::Flipping);
    const double shown = rig.firstTime ([] (const test::Snapshot& s) { return s.status != fb::EngineStatus::Flipping; }, flipped);
    EXPECT_NEAR (shown - flipped, 0.6, tick + 1e-9);
}

TEST (EngineFlip, TheOctaveFlipsToTheTwelfthTheTwelfthToTheFourthPartialAndThatNever)
{
    EngineRig rig;
    rig.settings.flip = 1.0f;
    rig.settings.harmonic = 2;
    pluckAfterSilence (rig, 110.0, 0.3, 1.0);
    ASSERT_GT (rig.runUntil (1.0, hasVoice), 0.0);

    // The old voice of a flip fades at 60 dB in 0.35 s while the new one swells.
    const int first = rig.engine.report().currentString;
    ASSERT_GT (rig.runUntil (4.0, [] (const fb::Engine& e) { return e.report().lastHarmonic == 3; }), 0.0);
    EXPECT_NE (rig.engine.report().currentString, first);
    // Measured on what is heard of the old string once its fade is under way.
    const auto& old = fb::EngineTestAccess::string (rig.engine, first);
    rig.run (0.1);
    const double startDb = 20.0 * std::log10 (old.heardLevel());
    rig.run (0.2);
    EXPECT_NEAR ((startDb - 20.0 * std::log10 (old.heardLevel())) / 0.2, 171.43, 0.05 * 171.43);

    ASSERT_GT (rig.runUntil (4.0, [] (const fb::Engine& e) { return e.report().lastHarmonic == 4; }), 0.0);
    const int last = rig.engine.report().currentString;
    rig.run (4.0);
    EXPECT_EQ (rig.engine.report().currentString, last);
    EXPECT_EQ (rig.engine.report().lastHarmonic, 4);
    EXPECT_EQ (rig.engine.report().status, fb::EngineStatus::Sustaining);
}

TEST (EngineFlip, NoFlipReachesThreeKilohertz)
{
    // 1100 Hz on the octave would flip to 3300 Hz: it stays, and never tries again.
    EngineRig rig;
    rig.settings.flip = 1.0f;
    rig.settings.harmonic = 2;
    pluckAfterSilence (rig, 1100.0, 0.3, 1.0);
    ASSERT_GT (rig.runUntil (1.0, hasVoice), 0.0);
    const int voice = rig.engine.report().currentString;
    EXPECT_GT (rig.voice().flipTime, 0.0f);
    rig.run (5.0);
    EXPECT_EQ (rig.engine.report().currentString, voice);
    EXPECT_EQ (rig.engine.report().lastHarmonic, 2);
    EXPECT_EQ (rig.voice().flipTime, -1.0f);
    EXPECT_EQ (rig.engine.report().status, fb::EngineStatus::Sustaining);
}
