// A real rig hums, hisses and glitches: a mute must end the feedback however close the
// string has decayed to the hum or the hiss, a dropout, a repeated or skipped block or a
// single-sample spike must neither end a sustaining voice nor start one, and hum or buzz
// switching on must never be taken for a note.
#include "EngineRig.h"
#include "EngineTestSupport.h"
#include "RigNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

using test::EngineRig;

bool hasVoice (const fb::Engine& e)
{
    return e.report().currentString >= 0;
}

// The RMS of the fixture's plucked string (six partials at 1/k) per unit of amplitude.
const double pluckRms = std::sqrt ((1.0 + 1.0 / 4 + 1.0 / 9 + 1.0 / 16 + 1.0 / 25 + 1.0 / 36) / 2.0);

double fromDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

// A background the rig adds to the guitar, at its RMS level in dBFS.
struct Background
{
    const char* name;
    double rmsDb;
    std::function<std::function<float()> (double rate)> make;
};

Background hum (const char* name, double mainsHz, std::vector<double> (*harmonics)(), double rmsDb)
{
    return { name, rmsDb, [=] (double rate) {
                return [h = test::MainsHum (rate, mainsHz, harmonics(), rmsDb)]() mutable { return h.next(); };
            } };
}

Background hiss (double rmsDb)
{
    return { "hiss", rmsDb, [=] (double) { return [h = test::Hiss (rmsDb)]() mutable { return h.next(); }; } };
}

// Plays a string plucked at `pluckAt` over the background, muted at `muteAt`, its RMS
// `aboveDb` over the background's at the mute. Returns how far the feedback fell from the
// 0.1 s before the mute to 0.15 .. 0.2 s after it, in dB (positive: down).
struct MuteCase
{
    double rate;
    double hz;
    double aboveDb;
    double muteAt;
};

double dropAfterMute (const Background& background, const MuteCase& c, const fb::Settings& settings, bool& sounded)
{
    constexpr double pluckAt = 0.2, decayDbPerSecond = 4.0;
    EngineRig rig (c.rate);
    rig.settings = settings;
    rig.settings.wobble = 0.0f;
    auto noise = background.make (c.rate);
    rig.source = [&] { return rig.guitar.next() + noise(); };
    rig.run (pluckAt);
    const double levelDb = background.rmsDb + c.aboveDb + decayDbPerSecond * (c.muteAt - pluckAt);
    rig.guitar.pluck (c.hz, fromDb (levelDb) / pluckRms, decayDbPerSecond);
    rig.run (c.muteAt - pluckAt);
    sounded = hasVoice (rig.engine);
    rig.guitar.mute();
    rig.run (0.2);
    return test::rmsDb (rig.output, c.rate, c.muteAt - 0.1, c.muteAt)
           - test::rmsDb (rig.output, c.rate, c.muteAt + 0.15, c.muteAt + 0.2);
}

std::vector<Background> mutingBackgrounds()
{
    return { hum ("50 Hz hum", 50.0, test::singleCoilHum, -50.0),
             hum ("60 Hz hum", 60.0, test::singleCoilHum, -50.0),
             hum ("50 Hz buzz, second harmonic strongest", 50.0, test::buzzSecondStrong, -50.0),
             hum ("60 Hz buzz, third harmonic strongest", 60.0, test::buzzThirdStrong, -50.0),
             hiss (-60.0) };
}

} // namespace

TEST (MuteUnderNoise, AMuteEndsTheFeedbackWhileTheStringIsTenDecibelsOverHumOrHiss)
{
    // Across the neck and the rates: muted while swelling (1 s) and while sustaining
    // (2.5 s), 10.5 dB over the background (where the level can fall no further than
    // to the background) and 25 dB over it. The feedback must fall 60 dB within 0.15 s.
    const bool thin = test::thinGrid();
    const std::vector<double> rates = thin ? std::vector<double> { 48000.0 } : std::vector<double> { 44100.0, 48000.0, 96000.0 };
    const std::vector<double> notes = thin ? std::vector<double> { 82.41, 659.26 }
                                           : std::vector<double> { 65.41, 82.41, 146.83, 246.94, 440.0, 659.26, 1318.5 };
    for (const auto& background : mutingBackgrounds())
        for (const double rate : rates)
            for (const double hz : notes)
                for (const double above : { 10.5, 25.0 })
                    for (const double muteAt : { 1.0, 2.5 })
                    {
                        SCOPED_TRACE (testing::Message() << background.name << ", " << hz << " Hz at " << rate << ", "
                                                         << above << " dB over it, muted at " << muteAt << " s");
                        bool sounded = false;
                        const double drop = dropAfterMute (background, { rate, hz, above, muteAt }, fb::Settings {}, sounded);
                        ASSERT_TRUE (sounded);
                        EXPECT_GE (drop, 60.0);
                    }
}

TEST (MuteUnderNoise, EveryPresetHearsTheMute)
{
    // Muted half a second into each preset's sustain, 10.5 dB over the hum or hiss; with
    // the presets whose feedback ends when the string falls under the gate, 6 dB over it.
    for (const auto& preset : presets)
        for (const auto& background : { mutingBackgrounds().front(), mutingBackgrounds().back() })
            for (const double hz : { 82.41, 329.63 })
            {
                SCOPED_TRACE (testing::Message() << preset.name << ", " << background.name << ", " << hz << " Hz");
                const double muteAt = 0.2 + (preset.onset + preset.swell) * 0.001 + 0.5;
                bool sounded = false;
                const fb::Settings settings = test::presetSettings (preset);
                const double overGate = settings.gateDb + 6.0 - background.rmsDb;
                const double above = settings.sustainMode == 0 ? std::max (10.5, overGate) : 10.5;
                const double drop = dropAfterMute (background, { 48000.0, hz, above, muteAt }, settings, sounded);
                ASSERT_TRUE (sounded);
                EXPECT_GE (drop, 60.0);
            }
}

TEST (HumStartsNothing, HumOrBuzzSteadyOrSwitchedNeverStartsAVoice)
{
    // Hum and buzz at -40 dBFS, from the first sample, switched on at 0.5 s, or switched
    // on and off every 0.6 s, for 6 s: longer than any preset waits for a pitch. Every
    // preset at 48 kHz, the default one at the other rates.
    const bool thin = test::thinGrid();
    const std::vector<double> rates = thin ? std::vector<double> { 48000.0 } : std::vector<double> { 44100.0, 48000.0, 96000.0 };
    enum Pattern { Steady, SwitchedOn, OnAndOff };
    const char* patternNames[] = { "steady", "switched on", "switched on and off" };
    for (const double mainsHz : { 50.0, 60.0 })
        for (const auto harmonics : { test::singleCoilHum, test::buzzSecondStrong, test::buzzThirdStrong })
            for (const double rate : rates)
                for (const Pattern pattern : { Steady, SwitchedOn, OnAndOff })
                    for (const auto& preset : presets)
                    {
                        if ((thin || rate != 48000.0) && &preset != &presets[0])
                            continue;
                        SCOPED_TRACE (testing::Message() << mainsHz << " Hz, harmonics from " << harmonics()[0] << ", "
                                                         << rate << ", " << patternNames[pattern] << ", " << preset.name);
                        EngineRig rig (rate);
                        rig.settings = test::presetSettings (preset);
                        test::MainsHum hum (rate, mainsHz, harmonics(), -40.0);
                        long n = 0;
                        rig.source = [&] {
                            const double t = static_cast<double> (n++) / rate;
                            hum.setOn (pattern == Steady || (pattern == SwitchedOn && t >= 0.5)
                                       || (pattern == OnAndOff && std::fmod (t, 1.2) >= 0.6));
                            return hum.next();
                        };
                        rig.run (6.0);
                        EXPECT_EQ (rig.engine.report().voicesStarted, 0u);
                    }
}

TEST (HumStartsNothing, AfterAMuteOverBuzzNothingSounds)
{
    // A low E sustaining over buzz at -40 dBFS (the second harmonic strongest), 20 dB
    // over it, is muted: the feedback ends within 0.15 s and nothing starts on the buzz.
    for (const double mainsHz : { 50.0, 60.0 })
    {
        SCOPED_TRACE (testing::Message() << mainsHz << " Hz");
        constexpr double rate = 48000.0, muteAt = 2.5;
        EngineRig rig (rate);
        test::MainsHum buzz (rate, mainsHz, test::buzzSecondStrong(), -40.0);
        rig.source = [&] { return rig.guitar.next() + buzz.next(); };
        rig.run (0.2);
        rig.guitar.pluck (82.41, fromDb (-20.0 + 2.0 * 2.3) / pluckRms, 2.0);
        rig.run (muteAt - 0.2);
        ASSERT_TRUE (hasVoice (rig.engine));
        rig.guitar.mute();
        rig.run (3.0);
        EXPECT_GE (test::rmsDb (rig.output, rate, muteAt - 0.1, muteAt) - test::rmsDb (rig.output, rate, muteAt + 0.15, muteAt + 0.2), 60.0);
        EXPECT_EQ (rig.engine.report().voicesStarted, 1u);
        EXPECT_LT (test::rmsDb (rig.output, rate, muteAt + 0.2, muteAt + 3.0), -120.0);
    }
}
