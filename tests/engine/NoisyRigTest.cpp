// A real rig hums, hisses and glitches: a mute must end the feedback however close the
// string has decayed to the hum or the hiss, a dropout, a repeated or skipped block or a
// single-sample spike must neither end a sustaining voice nor start one, hum or buzz
// switching on must never be taken for a note, and a string fading into the hum or hiss
// must not drag the voice off its note.
#include "EngineRig.h"
#include "EngineTestSupport.h"
#include "GuitarTone.h"
#include "RigNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

namespace
{

using Edit = std::function<std::vector<float> (std::vector<float>)>;

// A note plucked at 0.1 s and left to ring (decaying 1 dB/s unless told), its recorded
// stream edited by `edit`, played through the engine for `seconds`.
struct Glitched
{
    std::vector<float> output;
    std::vector<test::Snapshot> log;
    unsigned voicesStarted;
    bool sounding;
};

Glitched playEdited (double rate, double hz, double seconds, const Edit& edit, double* partialHz = nullptr, double decayDbPerSecond = 1.0)
{
    test::PluckedString guitar (rate);
    std::vector<float> input (static_cast<size_t> (0.1 * rate), 0.0f);
    guitar.setPickClick (0.3, 2.0);
    guitar.pluck (hz, 0.2, decayDbPerSecond);
    while (input.size() < static_cast<size_t> ((seconds + 0.1) * rate))
        input.push_back (guitar.next());
    input = edit (std::move (input));

    EngineRig rig (rate);
    rig.settings.wobble = 0.0f;
    size_t n = 0;
    rig.source = [&] { return n < input.size() ? input[n++] : 0.0f; };
    rig.run (seconds);
    if (partialHz != nullptr)
        *partialHz = rig.engine.report().feedbackHz();
    return { rig.output, rig.log, rig.engine.report().voicesStarted, hasVoice (rig.engine) };
}

// The feedback's level (dB) and frequency over 50 ms windows from `from` to `to`, where
// the clean note's feedback has its partial near `partialHz`.
struct Heard
{
    std::vector<double> levelDb;
    std::vector<double> hz;
};

Heard listen (const std::vector<float>& output, double rate, double from, double to, double partialHz)
{
    Heard heard;
    for (double t = from; t + 0.05 <= to + 1e-9; t += 0.05)
    {
        heard.levelDb.push_back (test::rmsDb (output, rate, t, t + 0.05));
        heard.hz.push_back (test::frequencyHz (output, rate, t, t + 0.05, partialHz));
    }
    return heard;
}

std::vector<float> withSpikeUp (std::vector<float> x, size_t at, size_t)
{
    return test::withSpike (std::move (x), at, 1.0f);
}

std::vector<float> withSpikeDown (std::vector<float> x, size_t at, size_t)
{
    return test::withSpike (std::move (x), at, -1.0f);
}

std::vector<double> glitchRates()
{
    return test::thinGrid() ? std::vector<double> { 48000.0 } : std::vector<double> { 44100.0, 48000.0, 96000.0 };
}

} // namespace

TEST (Dropouts, AGapARepeatedOrSkippedBlockOrASpikeLeavesTheFeedbackAsItWas)
{
    // At 2.5 s, while the voice sustains, the stream drops out (exact zeros), plays a
    // block twice, loses one (one sample up to 25 ms), or one sample spikes to full
    // scale. The same voice must go on, in every 50 ms from the glitch to 0.6 s after it
    // within 1 dB of the level the unglitched note's feedback has there. From 50 ms after
    // the glitch on its frequency must stay within 3 cents of the unglitched one, under
    // the 5 cents a listener tells apart on a held tone (the reading of a steady tone over
    // 50 ms scatters by well under a cent). The 50 ms that hold the glitch may read up to
    // 40 cents off: a step in the input's phase, or the first millisecond of a gap (which
    // the pitch followers hear before it can be told from a quantised wave's slow zero
    // crossing), shifts the feedback's phase there by up to a fifth of a period, and the
    // loop's delay, which moves by at most a sample per tick, takes a few ticks to return.
    constexpr double glitchAt = 2.5, seconds = glitchAt + 0.6;
    struct Glitch
    {
        const char* name;
        std::vector<float> (*edit) (std::vector<float>, size_t at, size_t length);
        double ms; // the glitch's length, at least one sample
    };
    const Glitch glitches[] = { { "one zero", test::withZeroGap, 0.0 },
                                { "a 64-sample gap", test::withZeroGap, 64.0 / 48.0 },
                                { "a 1024-sample gap", test::withZeroGap, 1024.0 / 48.0 },
                                { "a 25 ms gap", test::withZeroGap, 25.0 },
                                { "a 5.3 ms block repeated", test::withRepeatedBlock, 5.3 },
                                { "a 25 ms block repeated", test::withRepeatedBlock, 25.0 },
                                { "a 5.3 ms block skipped", test::withSkippedBlock, 5.3 },
                                { "a 25 ms block skipped", test::withSkippedBlock, 25.0 },
                                { "a spike to +1", withSpikeUp, 0.0 },
                                { "a spike to -1", withSpikeDown, 0.0 } };
    for (const double rate : glitchRates())
        for (const double hz : { 82.41, 196.0, 659.26 })
        {
            double partialHz = 0.0;
            const Glitched clean = playEdited (rate, hz, seconds, [] (std::vector<float> x) { return x; }, &partialHz);
            ASSERT_TRUE (clean.sounding);
            const Heard expected = listen (clean.output, rate, glitchAt, seconds, partialHz);
            for (const auto& glitch : glitches)
            {
                SCOPED_TRACE (testing::Message() << glitch.name << ", " << hz << " Hz at " << rate);
                const auto at = static_cast<size_t> (glitchAt * rate);
                const auto length = std::max<size_t> (1, static_cast<size_t> (std::lround (glitch.ms * 0.001 * rate)));
                const Glitched glitched = playEdited (rate, hz, seconds, [&] (std::vector<float> x) { return glitch.edit (std::move (x), at, length); });
                EXPECT_EQ (glitched.voicesStarted, 1u);
                ASSERT_TRUE (glitched.sounding);
                const Heard heard = listen (glitched.output, rate, glitchAt, seconds, partialHz);
                for (size_t w = 0; w < heard.levelDb.size(); ++w)
                {
                    SCOPED_TRACE (testing::Message() << "the 50 ms from " << glitchAt + 0.05 * static_cast<double> (w) << " s");
                    EXPECT_NEAR (heard.levelDb[w], expected.levelDb[w], 1.0);
                    EXPECT_NEAR (test::centsBetween (heard.hz[w], expected.hz[w]), 0.0, w == 0 ? 40.0 : 3.0);
                }
            }
        }
}

TEST (Dropouts, ASpikeStartsNothing)
{
    // A single sample at full scale (or a quarter of it) in silence or over hiss at
    // -60 dBFS: it must not count as a pick, so no voice is armed or started.
    for (const double rate : glitchRates())
        for (const float value : { 1.0f, -1.0f, 0.25f })
            for (const bool hissing : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "a spike to " << value << " at " << rate << (hissing ? " over hiss" : " in silence"));
                EngineRig rig (rate);
                test::Hiss hiss (-60.0);
                std::vector<float> input (static_cast<size_t> (5.0 * rate));
                for (auto& x : input)
                    x = hissing ? hiss.next() : 0.0f;
                input = test::withSpike (std::move (input), static_cast<size_t> (0.5 * rate), value);
                size_t n = 0;
                rig.source = [&] { return input[n++]; };
                rig.run (5.0);
                EXPECT_EQ (rig.engine.report().voicesStarted, 0u);
                EXPECT_EQ (rig.firstTime ([] (const test::Snapshot& s) { return s.status == fb::EngineStatus::WaitingForOnset; }), -1.0);
            }
}

TEST (Dropouts, AStreamThatStopsDeadEndsTheFeedbackAsAMuteDoes)
{
    // The input falls to exact zeros for good while the voice sustains: silence longer
    // than a dropout is a stop, and the feedback must fall 60 dB within 0.15 s, as after
    // a mute (the first 25 ms of it are taken for a dropout).
    constexpr double stopAt = 2.5;
    for (const double rate : glitchRates())
        for (const double hz : { 82.41, 196.0, 659.26 })
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz at " << rate);
            const Glitched stopped = playEdited (rate, hz, stopAt + 0.3, [&] (std::vector<float> x) {
                x.resize (static_cast<size_t> (stopAt * rate));
                return x;
            });
            EXPECT_EQ (stopped.voicesStarted, 1u);
            EXPECT_GE (test::rmsDb (stopped.output, rate, stopAt - 0.1, stopAt) - test::rmsDb (stopped.output, rate, stopAt + 0.15, stopAt + 0.2), 60.0);
        }
}

TEST (Dropouts, AQuantisedWavesSlowZeroCrossingsAreNoDropout)
{
    // A note fading at 12 dB/s through 16-bit quantisation: where its wave crosses zero
    // slowly (this string's six partials cross flat at half the period) it holds exact
    // zeros for a few samples, which are part of the wave, not a dropout. From -37 to
    // -68 dBFS the feedback must keep the frequency it has on the unquantised note, within
    // 0.5 cents (the two read alike to a few hundredths of a cent per 0.2 s).
    for (const double rate : glitchRates())
        for (const double hz : { 82.41, 196.0 })
        {
            SCOPED_TRACE (testing::Message() << hz << " Hz at " << rate);
            const auto quantised = [] (std::vector<float> x) {
                for (auto& v : x)
                    v = std::round (v * 32767.0f) / 32767.0f;
                return x;
            };
            double partialHz = 0.0;
            const Glitched exact = playEdited (rate, hz, 4.6, [] (std::vector<float> x) { return x; }, &partialHz, 12.0);
            const Glitched rounded = playEdited (rate, hz, 4.6, quantised, nullptr, 12.0);
            ASSERT_TRUE (rounded.sounding);
            for (double t = 2.0; t + 0.2 <= 4.6; t += 0.2)
            {
                SCOPED_TRACE (testing::Message() << "the 0.2 s from " << t << " s");
                EXPECT_NEAR (test::centsBetween (test::frequencyHz (rounded.output, rate, t, t + 0.2, partialHz),
                                                 test::frequencyHz (exact.output, rate, t, t + 0.2, partialHz)),
                             0.0, 0.5);
            }
        }
}

namespace
{

// How far the voice's pitch strays from the played string's while the string fades
// into the background: the largest error in cents while the string's strongest partial
// is at least 20 dB over the background's RMS, and from then until the end.
struct Stray
{
    double loud = 0.0, fading = 0.0;
    bool sounded = false;
};

Stray strayWhileFading (const Background& background, double rate, double hz, const test::Timbre& timbre)
{
    constexpr double pluckAt = 0.2, startAboveDb = 45.0, decayDbPerSecond = 10.0;
    EngineRig rig (rate);
    rig.settings.wobble = 0.0f;
    rig.settings.sustainMode = 1; // the voice sounds on until the note is gone
    test::GuitarString guitar (rate, timbre);
    auto noise = background.make (rate);
    rig.source = [&] { return guitar.next() + noise(); };
    rig.run (pluckAt);
    guitar.pluck (hz, fromDb (background.rmsDb + startAboveDb) * std::sqrt (2.0), decayDbPerSecond);
    rig.run (startAboveDb / decayDbPerSecond + 1.0);
    Stray stray;
    for (const auto& tick : rig.log)
    {
        if (tick.activeVoice < 0 || tick.voiceFundamentalHz <= 0.0f || tick.time < pluckAt + 0.5)
            continue;
        stray.sounded = true;
        const double above = startAboveDb - decayDbPerSecond * (tick.time - pluckAt);
        double& worst = above >= 20.0 ? stray.loud : stray.fading;
        worst = std::max (worst, std::abs (test::centsBetween (tick.voiceFundamentalHz, hz)));
    }
    return stray;
}

} // namespace

TEST (FadingIntoNoise, TheVoiceKeepsThePitchOfTheStringWhileItFadesIntoHumOrHiss)
{
    // A string of a real guitar's timbre (the fundamental 10 dB under the strongest
    // partial), its strongest partial plucked 45 dB over hum or buzz at -40 dBFS or hiss
    // at -60 dBFS, fading by 10 dB/s until it is gone under them. While the string is 20 dB or more over the
    // background the voice must stay within 3 cents of it, and as it fades on, still
    // within 3 cents (the voice holds the last pitch it read clearly): under the 5 cents a
    // listener tells apart on a held tone.
    const bool thin = test::thinGrid();
    const std::vector<double> rates = thin ? std::vector<double> { 48000.0 } : std::vector<double> { 44100.0, 48000.0, 96000.0 };
    const std::vector<double> notes = thin ? std::vector<double> { 65.41, 196.0, 1318.5 }
                                           : std::vector<double> { 65.41, 82.41, 130.81, 196.0, 329.63, 659.26, 1318.5 };
    const std::vector<Background> backgrounds = { hum ("50 Hz hum", 50.0, test::singleCoilHum, -40.0),
                                                  hum ("60 Hz hum", 60.0, test::singleCoilHum, -40.0),
                                                  hum ("50 Hz buzz, second harmonic strongest", 50.0, test::buzzSecondStrong, -40.0),
                                                  hum ("60 Hz buzz, third harmonic strongest", 60.0, test::buzzThirdStrong, -40.0),
                                                  hiss (-60.0) };
    for (const auto& background : backgrounds)
        for (const double rate : rates)
            for (const double hz : notes)
            {
                SCOPED_TRACE (testing::Message() << background.name << ", " << hz << " Hz at " << rate);
                const Stray stray = strayWhileFading (background, rate, hz, { 10.0, 0.0, 7 });
                ASSERT_TRUE (stray.sounded);
                EXPECT_LE (stray.loud, 3.0);
                EXPECT_LE (stray.fading, 3.0);
            }
}
