// A plucked note through the engine alone, at every tone, partial, pitch across the neck
// and sample rate, and under every preset: the feedback must sustain in tune at its level
// with nothing growing below the partial, and once the note ends it must fade at its
// release rate and fall silent for good.
#include "EngineRig.h"
#include "EngineTestSupport.h"
#include "StringTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace
{

bool sustaining (const fb::Engine& e)
{
    return e.report().currentString >= 0 && e.report().strings[static_cast<size_t> (e.report().currentString)].state == fb::StringState::Sustain;
}

// What one note showed: a stretch of sustain, then the end of the note.
struct Note
{
    double from = 0.0, to = 0.0;  // the stretch of sustain, seconds
    double partialHz = 0.0;       // the voice's partial × its followed fundamental there
    double loopHz = 0.0;
    double levelDb = 0.0;         // the voice's target level
    double releasedAt = -1.0;     // when the voice was ended
    double readyAt = -1.0;        // when every string had fallen silent
    float releaseRate = 0.0f;
};

// Plucks at 0.1 s, waits for the voice to sustain, watches `sustainSeconds` of it (the
// string decaying at `heldDecay` dB/s), then lets the string die at `dyingDecay` dB/s so
// that the note ends, and runs until the engine is ready again. Dying slower than the
// mute detector's held peak (40 dB/s), the string ends the note by falling under the gate.
Note play (test::EngineRig& rig, double hz, double heldDecay, double sustainSeconds, double dyingDecay)
{
    Note note;
    rig.run (0.1);
    rig.guitar.pluck (hz, 0.3, heldDecay);
    if (rig.runUntil (6.0, sustaining) < 0.0)
        return note;
    rig.run (0.1);
    note.from = rig.now();
    const auto first = rig.log.size();
    rig.run (sustainSeconds);
    note.to = rig.now();
    const auto& voice = rig.voice();
    double sum = 0.0;
    for (auto i = first; i < rig.log.size(); ++i)
        sum += rig.log[i].voiceFundamentalHz;
    note.partialHz = voice.harmonic * sum / static_cast<double> (rig.log.size() - first);
    note.loopHz = fb::StringTestAccess::loopHz (voice);
    note.levelDb = 20.0 * std::log10 (voice.level);

    rig.guitar.setDecay (dyingDecay);
    const auto ended = [] (const fb::Engine& e) { return e.report().currentString < 0; };
    note.releasedAt = rig.runUntil (8.0, ended);
    if (note.releasedAt < 0.0)
        return note;
    // The released string: the one furthest along (Release is the last state).
    const fb::FeedbackString* released = &fb::EngineTestAccess::string (rig.engine, 0);
    for (int i = 1; i < fb::StringPool::size; ++i)
        if (fb::EngineTestAccess::string (rig.engine, i).state > released->state)
            released = &fb::EngineTestAccess::string (rig.engine, i);
    note.releaseRate = fb::StringTestAccess::releaseRate (*released);
    note.readyAt = rig.runUntil (75.0 / note.releaseRate + 2.0, [] (const fb::Engine& e) { return e.report().status == fb::EngineStatus::Ready; });
    rig.run (0.3);
    return note;
}

double loudestAfter (const test::EngineRig& rig, double from)
{
    float peak = 0.0f;
    for (auto i = static_cast<size_t> (from * rig.sampleRate); i < rig.output.size(); ++i)
        peak = std::max (peak, std::abs (rig.output[i]));
    return peak;
}

// The ends: the voice fades at its release rate, every string falls silent well before
// the fader would have to step in (75 dB at the rate plus a second), and stays silent.
void expectCleanEnd (const test::EngineRig& rig, const Note& note, bool measureRate)
{
    ASSERT_GT (note.releasedAt, 0.0) << "the note never ended";
    ASSERT_GT (note.readyAt, 0.0) << "the feedback never fell silent";
    // The string's level follower (20 ms) falls at most 10 log10(e) / 0.02 s = 217 dB/s,
    // which sets the pace for faster fades.
    const double fade = 75.0 / std::min (note.releaseRate, 217.0f);
    EXPECT_LT (note.readyAt - note.releasedAt, 1.2 * fade + 0.1);
    EXPECT_EQ (loudestAfter (rig, note.readyAt), 0.0);
    if (measureRate)
    {
        // Envelope windows of whole periods, at least 5 ms.
        const double window = std::ceil (0.005 * note.loopHz) / note.loopHz;
        EXPECT_NEAR (test::decayRateDbPerSecond (rig.output, rig.sampleRate, note.releasedAt, window), note.releaseRate,
                     0.2 * note.releaseRate);
    }
}

// Nothing grows below the partial: the energy below half the loop frequency stays 30 dB
// under the whole.
void expectNoLowMode (const test::EngineRig& rig, const Note& note)
{
    const double whole = test::rmsDb (rig.output, rig.sampleRate, note.from, note.to);
    EXPECT_LT (test::levelBelowDb (rig.output, rig.sampleRate, note.from, note.to, note.loopHz / 2.0), whole - 30.0);
}

void expectLevelAndTuning (const test::EngineRig& rig, const Note& note)
{
    EXPECT_NEAR (test::rmsDb (rig.output, rig.sampleRate, note.from, note.to), note.levelDb, 1.5);
    const double hz = test::frequencyHz (rig.output, rig.sampleRate, note.from, note.to, note.partialHz);
    EXPECT_NEAR (test::centsBetween (hz, note.partialHz), 0.0, note.partialHz <= 1500.0 ? 3.0 : 5.0);
}

fb::Settings sweepSettings (float tone, int partial)
{
    fb::Settings s;
    s.harmonic = partial;
    s.tone = tone;
    s.wobble = 0.0f;
    s.onsetMs = 0.0f;
    s.swellMs = 50.0f;
    s.sustainMode = 0;   // the note ends when the string falls under the gate,
    s.releaseMs = 500.0f; // and the voice then fades at 120 dB/s
    return s;
}

using SweepParam = std::tuple<double, float>; // sample rate, tone

class StringLoopSweep : public testing::TestWithParam<SweepParam>
{
};

} // namespace

TEST_P (StringLoopSweep, EveryPartialAndPitchSustainsInTuneAndEnds)
{
    const auto [rate, tone] = GetParam();
    if (test::thinGrid() && (rate != 48000.0 || (tone != 0.0f && tone != 0.4f && tone != 1.0f)))
        GTEST_SKIP() << "thinned grid";
    const std::vector<double> neck = test::thinGrid() ? std::vector<double> { 82.41, 246.94, 1046.5 }
                                             : std::vector<double> { 65.41, 82.41, 110.0, 146.83, 196.0, 246.94,
                                                                     329.63, 440.0, 659.26, 880.0, 1046.5, 1318.5 };
    for (const double hz : neck)
    {
        for (int partial = 1; partial <= 4; ++partial)
        {
            if (partial * hz > 3000.0)
                continue;
            SCOPED_TRACE (testing::Message() << hz << " Hz, partial " << partial);
            test::EngineRig rig (rate);
            rig.settings = sweepSettings (tone, partial);
            const Note note = play (rig, hz, 3.0, 0.5, 35.0);
            ASSERT_GT (note.to, 0.0) << "no sustained voice";
            expectLevelAndTuning (rig, note);
            expectNoLowMode (rig, note);
            expectCleanEnd (rig, note, true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndTones, StringLoopSweep,
                          testing::Combine (testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                                            testing::Values (0.0f, 0.1f, 0.25f, 0.4f, 0.6f, 0.8f, 1.0f)),
                          [] (const testing::TestParamInfo<SweepParam>& info) {
                              return std::to_string (static_cast<int> (std::get<0> (info.param))) + "Hz_tone"
                                     + std::to_string (static_cast<int> (std::lround (std::get<1> (info.param) * 100.0f)));
                          });

TEST (StringLoop, EveryPresetEndsOnEveryStringOfTheNeck)
{
    const std::vector<double> neck = test::thinGrid() ? std::vector<double> { 82.41, 1046.5 }
                                             : std::vector<double> { 82.41, 110.0, 196.0, 329.63, 1046.5, 1318.5 };
    for (const auto& preset : presets)
    {
        for (const double hz : neck)
        {
            SCOPED_TRACE (testing::Message() << preset.name << " on " << hz << " Hz");
            test::EngineRig rig (48000.0);
            rig.settings = test::presetSettings (preset);
            const Note note = play (rig, hz, 3.0, 0.3, 100.0);
            ASSERT_GT (note.to, 0.0) << "no sustained voice";
            expectNoLowMode (rig, note);
            expectCleanEnd (rig, note, false);
        }
    }
}

TEST (StringLoop, TheCasesThatRangForEverEnd)
{
    struct Case { const char* name; fb::Settings settings; double hz; double decay; };
    fb::Settings lowE;
    lowE.tone = 0.0f;
    lowE.sustainMode = 0;
    fb::Settings heldLowE;
    heldLowE.tone = 0.0f;
    heldLowE.wobble = 0.0f;
    const auto& background = *std::find_if (presets.begin(), presets.end(),
                                            [] (const Preset& p) { return std::string (p.name) == "Hauch im Hintergrund"; });
    const Case cases[] = {
        { "plucked low E, tone 0 %, sustain while the string sounds", lowE, 82.41, 10.0 },
        { "Hauch im Hintergrund on a plucked C6", test::presetSettings (background), 1046.5, 10.0 },
        { "Hauch im Hintergrund on a plucked E6", test::presetSettings (background), 1318.5, 10.0 },
        { "held low E, tone 0 % (partial 3)", heldLowE, 82.41, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::EngineRig rig (48000.0);
        rig.settings = c.settings;
        const Note note = play (rig, c.hz, c.decay, 0.5, 100.0);
        ASSERT_GT (note.to, 0.0) << "no sustained voice";
        expectNoLowMode (rig, note);
        if (c.settings.wobble == 0.0f)
            expectLevelAndTuning (rig, note);
        expectCleanEnd (rig, note, false);
    }
}
