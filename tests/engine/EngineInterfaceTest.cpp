/*
 * Tests the engine through its process, prepare and reset calls: block sizes must not affect the
 * output, empty calls and non-finite samples must leave no trace, level, gate and string choice
 * must follow their rules, and a restarted engine must equal a fresh one. The comparison tests
 * feed identical input to separate engines and compare floats exactly, so leftover state shows as
 * a difference. The others mostly use EngineRig, which supplies the plucked-string input and keeps
 * the output and a snapshot per tick. Each engine is prepared before its first process call.
 */
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{

constexpr double fs = 48000.0;

// Four seconds of playing: a low E, bent, struck again, muted, then a G.
std::vector<float> performance()
{
    test::PluckedString guitar (fs);
    std::vector<float> x (static_cast<size_t> (4.0 * fs), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / fs;
        if (i == static_cast<size_t> (0.05 * fs))
            guitar.pluck (82.41, 0.3);
        if (i == static_cast<size_t> (1.6 * fs))
            guitar.bendTo (1.06, 0.2);
        if (i == static_cast<size_t> (2.2 * fs))
            guitar.pluck (110.0, 0.5);
        if (i == static_cast<size_t> (3.0 * fs))
            guitar.mute();
        if (i == static_cast<size_t> (3.3 * fs))
            guitar.pluck (196.0, 0.2);
        // The events above fire before the sample is drawn, so sample 2400 (0.05 s) is already the
        // first of the plucked note. Until then the input is plain zeros and the guitar is not
        // advanced.
        x[i] = t >= 0.05 ? guitar.next() : 0.0f;
    }
    return x;
}

// Plays the input through a newly prepared engine, cycling through blockSizes until the input is
// used up. The list must not be empty, since its size is the divisor of a modulo, and its sizes
// must be positive for the position to advance as intended.
std::vector<float> runInBlocks (const std::vector<float>& input, const std::vector<int>& blockSizes, const fb::Settings& settings)
{
    fb::Engine engine;
    engine.prepare (fs);
    std::vector<float> output (input.size(), 0.0f);
    size_t position = 0;
    for (size_t b = 0; position < input.size(); ++b)
    {
        // The last block is cut to what remains: 192000 samples in blocks of 4096 give 46 full
        // blocks and one of 3584.
        const auto n = std::min (static_cast<size_t> (blockSizes[b % blockSizes.size()]), input.size() - position);
        engine.process (input.data() + position, output.data() + position, static_cast<int> (n), settings);
        position += n;
    }
    return output;
}

} // namespace

TEST (EngineInterface, OutputIsTheSameSampleForSampleForAnyBlockDivision)
{
    const auto input = performance();
    fb::Settings settings;
    settings.flip = 1.0f;
    settings.onsetMs = 200.0f;
    const auto reference = runInBlocks (input, { 1 }, settings);
    // Without this check the comparisons below could pass on nothing but silence. The window from
    // 1 to 2 s lies well after the first pluck and its 200 ms onset.
    ASSERT_GT (test::rmsDb (reference, fs, 1.0, 2.0), -40.0);  // there is feedback to compare

    // The fixed seed repeats the same sizes on each run with a given standard library. 200 sizes
    // of at most 700 cover at most 140000 of the 192000 samples, so the list is always cycled.
    std::mt19937 random (3);
    std::vector<int> irregular (200);
    for (auto& n : irregular)
        n = std::uniform_int_distribution<int> (1, 700) (random);
    // The sizes lie on both sides of the 32-sample control period: 13 splits ticks at shifting
    // places, 64 and 4096 hold several whole ticks, and the irregular list mixes both. It is
    // traced as -1.
    const std::vector<std::vector<int>> divisions { { 13 }, { 32 }, { 64 }, { 480 }, { 4096 }, irregular };
    for (const auto& blocks : divisions)
    {
        SCOPED_TRACE (blocks.size() == 1 ? blocks[0] : -1);
        EXPECT_EQ (runInBlocks (input, blocks, settings), reference);
    }
}

TEST (EngineInterface, ProcessingZeroSamplesChangesNothing)
{
    const auto input = performance();
    const fb::Settings settings;
    fb::Engine touched, untouched;
    touched.prepare (fs);
    untouched.prepare (fs);
    std::vector<float> outA (input.size()), outB (input.size());
    // 96000 is 3000 whole ticks of 32 samples, so the extra 5 leave both engines five samples into
    // a tick. An empty call that disturbed a partly filled tick would then show up in the second
    // half.
    const auto half = static_cast<int> (input.size() / 2) + 5;  // not on a tick
    touched.process (input.data(), outA.data(), half, settings);
    untouched.process (input.data(), outB.data(), half, settings);

    float sentinel[4] = { 7.0f, 7.0f, 7.0f, 7.0f };
    touched.process (input.data() + half, sentinel, 0, settings);
    // A negative count must act like zero. The sentinel shows that neither call writes output; the
    // comparison at the end shows that neither moved the engine's state.
    touched.process (input.data() + half, sentinel, -3, settings);
    for (const float v : sentinel)
        EXPECT_EQ (v, 7.0f);

    const auto rest = static_cast<int> (input.size()) - half;
    touched.process (input.data() + half, outA.data() + half, rest, settings);
    untouched.process (input.data() + half, outB.data() + half, rest, settings);
    EXPECT_EQ (outA, outB);
}

TEST (EngineInterface, NonFiniteInputSamplesCountAsSilence)
{
    test::EngineRig rig;
    rig.run (0.1);
    std::vector<float> spikes { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    std::vector<float> out (spikes.size());
    // These samples go straight to the engine, so the rig neither records them nor counts them in
    // now(). From here on the rig's blocks sit three samples off the engine's own count.
    rig.engine.process (spikes.data(), out.data(), static_cast<int> (spikes.size()), rig.settings);
    for (const float v : out)
        EXPECT_EQ (v, 0.0f);

    rig.run (0.05);
    const double plucked = rig.now();
    rig.guitar.pluck (82.41, 0.3);
    // A NaN kept in a filter or level follower would spread to everything computed from it
    // afterwards. An onset at the usual 0.4 s, then the usual third partial (247.23 Hz), shows
    // that detection and sound still work.
    EXPECT_NEAR (rig.runUntil (1.0, [] (const fb::Engine& e) { return e.report().currentString >= 0; }) - plucked, 0.4, 0.003);
    rig.run (2.5);
    EXPECT_EQ (rig.engine.report().lastHarmonic, 3);
    for (const float v : rig.output)
        ASSERT_TRUE (std::isfinite (v));
    const double hz = test::frequencyHz (rig.output, fs, rig.now() - 1.0, rig.now(), 3 * 82.41);
    EXPECT_NEAR (test::centsBetween (hz, 3 * 82.41), 0.0, 10.0);
}

TEST (EngineInterface, FeedbackLevelIsTheAttackTimesStrengthAtMostMinusTenDbfs)
{
    // A plucked 330 Hz sine: its attack level is its RMS, amplitude / √2. However loud the
    // attack and the strength, a string is held at −10 dBFS RMS at most, so that its peaks
    // stay clear of full scale.
    struct Case { double amplitude; float strength; };
    // The first two cases stay below the ceiling: 0.05 / √2 · 0.8 is about −31 dBFS and 0.2 / √2 ·
    // 0.5 about −23 dBFS. The last two would reach about −3 and +23 dBFS, so both are expected at
    // −10.
    const Case cases[] = { { 0.05, 0.8f }, { 0.2, 0.5f }, { 1.0, 1.0f }, { 10.0, 2.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amplitude " << c.amplitude << ", strength " << c.strength);
        test::EngineRig rig (fs, 1);
        rig.settings.wobble = 0.0f;  // no level wavering
        rig.settings.harmonic = 1;
        rig.settings.strength = c.strength;
        rig.run (0.1);
        rig.guitar.pluck (330.0, c.amplitude, 1.0);
        rig.run (3.5);
        const double expected = std::min (20.0 * std::log10 (c.amplitude / std::sqrt (2.0) * c.strength), -10.0);
        // Only the last half second is measured, when the swell is over and the level has settled.
        EXPECT_NEAR (test::rmsDb (rig.output, fs, rig.now() - 0.5, rig.now()), expected, 1.0);
    }
}

TEST (EngineInterface, AStringBelowTheGateStartsNothing)
{
    test::EngineRig rig (fs, 1);
    rig.run (0.1);
    rig.guitar.pluck (330.0, 0.002, 1.0);  // −57 dBFS RMS, under the −50 dBFS gate
    rig.run (1.0);
    // Here −1 is the passing result: firstTime found no snapshot with a status other than Ready.
    EXPECT_EQ (rig.firstTime ([] (const test::Snapshot& s) { return s.status != fb::EngineStatus::Ready; }), -1.0);
}

TEST (EngineInterface, ANewVoiceTakesAnIdleStringOrTheQuietestOtherThanTheCurrent)
{
    struct Case { float levels[3]; int expected; };
    // Voices start on strings 0, 1, 2 in turn; the last started is the current one.
    const Case cases[] = { { { 0.05f, 0.2f, 0.1f }, 0 }, { { 0.2f, 0.1f, 0.05f }, 1 }, { { 0.1f, 0.1f, 0.2f }, 0 } };
    // String 2 is current in each case, so the choice is between 0 and 1. In the second case
    // string 2 is the quietest at 0.05 but is spared, and string 1 at 0.1 is taken. In the third,
    // 0 and 1 tie and the lower index wins.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        fb::Engine engine;
        engine.prepare (fs);
        const fb::Settings settings;
        // A faint constant input: no attack, no pitch, but not silent enough to end the notes.
        std::vector<float> in (48000, 0.001f), out (48000);
        for (int i = 0; i < 3; ++i)
        {
            fb::EngineTestAccess::startVoice (engine, 110.0f * (i + 1), 1, c.levels[i], 50.0f, settings);
            EXPECT_EQ (engine.report().currentString, i);
        }
        // One second: long enough for each string to swell to its level from the noise floor.
        engine.process (in.data(), out.data(), static_cast<int> (in.size()), settings);
        ASSERT_EQ (engine.report().currentString, 2);
        fb::EngineTestAccess::startVoice (engine, 440.0f, 1, 0.1f, 50.0f, settings);
        EXPECT_EQ (engine.report().currentString, c.expected);
        // The earlier voices have fundamentals of 110, 220 and 330 Hz, so 440 Hz proves that this
        // string was really retuned for the new voice.
        EXPECT_EQ (fb::EngineTestAccess::string (engine, c.expected).fundamentalHz, 440.0f);
    }
}

// Whatever an engine played before, after reset() or prepare() it plays exactly as a
// fresh one: the same output and the same report on every tick.
TEST (EngineInterface, ResetAndPreparePlayExactlyAsAFreshEngine)
{
    struct Case
    {
        const char* name;
        std::function<void (fb::Engine&)> restart;
    };
    const Case cases[] = {
        { "reset", [] (fb::Engine& e) { e.reset(); } },
        { "prepare", [] (fb::Engine& e) { e.prepare (fs); } },
        { "prepare at another rate and back", [] (fb::Engine& e) { e.prepare (44100.0); e.prepare (fs); } },
    };

    // The first phrase leaves a flipped voice sounding, an attack pending and the pitch
    // accepted; the second is what both engines then play.
    fb::Settings flipping;
    flipping.flip = 1.0f;
    flipping.onsetMs = 100.0f;
    // Feeds the engine one control period at a time and keeps the output and report after each.
    // The guitar is created anew on every call, so two calls with the same arguments give their
    // engines identical input. 2.5 s make 3750 ticks.
    const auto play = [] (fb::Engine& engine, const fb::Settings& settings, double hz, double seconds) {
        test::PluckedString guitar (fs);
        guitar.pluck (hz, 0.5);
        std::vector<std::pair<std::vector<float>, fb::EngineReport>> ticks;
        for (int t = 0; t < static_cast<int> (seconds * fs) / fb::Engine::controlPeriod; ++t)
        {
            std::vector<float> in (fb::Engine::controlPeriod), out (in.size());
            for (auto& x : in)
                x = guitar.next();
            engine.process (in.data(), out.data(), static_cast<int> (in.size()), settings);
            ticks.emplace_back (out, engine.report());
        }
        return ticks;
    };
    const auto same = [] (const fb::EngineReport& a, const fb::EngineReport& b) {
        // Compares raw bytes, which is stricter than comparing fields: 0.0f and -0.0f count as
        // different, and padding bytes, if the report has them, take part too.
        return std::memcmp (&a, &b, sizeof a) == 0;
    };

    fb::Engine fresh;
    fresh.prepare (fs);
    const auto expected = play (fresh, fb::Settings {}, 196.0, 2.5);
    for (const auto& c : cases)
    {
        fb::Engine engine;
        engine.prepare (fs);
        // The first phrase differs from the second in pitch, settings and length, so that anything
        // surviving the restart has a chance to be heard or reported.
        play (engine, flipping, 110.0, 5.5);
        c.restart (engine);
        const auto played = play (engine, fb::Settings {}, 196.0, 2.5);
        for (size_t t = 0; t < expected.size(); ++t)
        {
            // A failed ASSERT leaves the whole test, so only the first differing tick of the first
            // failing case is reported.
            ASSERT_EQ (played[t].first, expected[t].first) << c.name << ": the output differs at tick " << t;
            ASSERT_TRUE (same (played[t].second, expected[t].second)) << c.name << ": the report differs at tick " << t;
        }
    }
}
