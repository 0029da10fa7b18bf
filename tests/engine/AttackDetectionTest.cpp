// What counts as a pick: the decision must not depend on where the control tick falls,
// pick noise before a note must not swallow the note, picks at even loudness over
// ringing strings count, and hammer-ons, bends, vibrato and chords do not.
#include "EngineRig.h"
#include "EngineTestSupport.h"
#include "GuitarTone.h"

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

// Seconds of white noise at the given RMS level, from a fixed seed.
class Noise
{
public:
    explicit Noise (double rms) : scale (rms * std::sqrt (3.0)) {}
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float> (scale * (static_cast<double> (state) / 2147483647.5 - 1.0));
    }

private:
    double scale;
    unsigned state = 0x1234567u;
};

} // namespace

TEST (AttackDetection, ARePickNearTheThresholdIsDecidedTheSameWhereverTheTickFalls)
{
    // An A2 rings; at 1 s it is stopped and an E2 picked, at loudnesses stepping across
    // the threshold: the fast level crests around 1.9 times the slow level, for well under
    // a tick near the threshold. The E2 lies lower and fades in over 2 ms, so that it
    // carries no click and only the level tells. Shifting the phrase by 0 to 31 samples
    // moves the ticks across that crest: each loudness must get one decision at every
    // shift, and the steps must span both decisions.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        std::vector<bool> decisions;
        for (const double amplitude : { 0.45, 0.462, 0.464, 0.466, 0.48 })
        {
            std::vector<bool> counted;
            for (int delay = 0; delay < 32; delay += test::thinGrid() ? 5 : 1)
            {
                EngineRig rig (rate);
                rig.settings.onsetMs = 2000.0f; // no voice: only the attacks matter here
                test::PluckedString a2 (rate), e2 (rate);
                const auto pluckAt = static_cast<long> (0.1 * rate) + delay;
                const auto repickAt = static_cast<long> (1.0 * rate) + delay;
                const double fadeIn = 0.002 * rate;
                long n = 0;
                rig.source = [&] {
                    if (n == pluckAt)
                        a2.pluck (110.0, 0.3);
                    if (n == repickAt)
                    {
                        a2.mute();
                        e2.pluck (82.41, amplitude);
                    }
                    const double since = static_cast<double> (n++ - repickAt);
                    const double gain = since < 0.0 ? 0.0 : 0.5 - 0.5 * std::cos (test::pi * std::min (1.0, since / fadeIn));
                    return a2.next() + static_cast<float> (gain * e2.next());
                };
                rig.run (1.04);
                counted.push_back (fb::EngineTestAccess::sinceAttack (rig.engine) < 0.04f);
            }
            EXPECT_TRUE (std::all_of (counted.begin(), counted.end(), [&] (bool c) { return c == counted.front(); }))
                << "amplitude " << amplitude << " at " << rate << ": " << std::count (counted.begin(), counted.end(), true)
                << " of " << counted.size() << " shifts count the pick";
            decisions.push_back (counted.front());
        }
        EXPECT_FALSE (decisions.front()) << rate;
        EXPECT_TRUE (decisions.back()) << rate;
    }
}

TEST (AttackDetection, EveryPickShapeStartsOneVoiceUnderEveryPreset)
{
    // A held low E at −16 dBFS, plucked after 0.2 s. The shapes: clean; 25 ms of pick
    // noise 5 dB over the gate before it, dipping under the gate for 6 ms; 40 ms of noise
    // that stays over the gate; a pick that rises over 20 ms; a second pick 50 ms after
    // the first. Each must start exactly one voice, at the clean pick's time after the
    // pick (measured from the first pick). Noise may itself count as the attack, 80 ms
    // keeping the pick from counting again, and start the voice up to its own length
    // early; noise whose note ended before its voice began blocks nothing.
    constexpr double fs = 48000.0;
    constexpr double pickAt = 0.2;
    const double amplitude = 0.158 / 0.9; // RMS −16 dBFS for six partials at 1/k
    const double gate = std::pow (10.0, -50.0 / 20.0);
    struct Shape { const char* name; double earliest; double latest; };
    const Shape shapes[] = { { "clean", 0.0, 0.0 },
                             { "25 ms of noise, dipping under the gate", -0.026, 0.0 },
                             { "40 ms of noise over the gate", -0.041, 0.0 },
                             { "a 20 ms rise", 0.0, 0.021 },
                             { "two picks 50 ms apart", 0.0, 0.0 } };
    for (const auto& preset : presets)
    {
        double clean = 0.0;
        for (size_t shape = 0; shape < std::size (shapes); ++shape)
        {
            SCOPED_TRACE (testing::Message() << preset.name << ", " << shapes[shape].name);
            EngineRig rig (fs);
            rig.settings = test::presetSettings (preset);
            Noise noise (gate * std::pow (10.0, 5.0 / 20.0));
            size_t n = 0;
            const auto pick = static_cast<size_t> (pickAt * fs);
            rig.source = [&]() -> float {
                const double t = static_cast<double> (n++) / fs - pickAt;
                if (n - 1 == pick)
                    rig.guitar.pluck (82.41, amplitude, 1.0);
                if (shape == 4 && n - 1 == pick + static_cast<size_t> (0.05 * fs))
                    rig.guitar.pluck (82.41, amplitude, 1.0);
                if (t < 0.0)
                {
                    const bool dip = t > -0.016 && t < -0.010;
                    if ((shape == 1 && t >= -0.025 && ! dip) || (shape == 2 && t >= -0.040))
                        return noise.next();
                    return 0.0f;
                }
                const float x = rig.guitar.next();
                return shape == 3 && t < 0.02 ? static_cast<float> (x * t / 0.02) : x;
            };
            const double started = rig.runUntil (pickAt + preset.onset * 0.001 + 1.0, hasVoice);
            ASSERT_GT (started, 0.0) << "no voice";
            rig.run (0.3);
            EXPECT_EQ (rig.engine.report().voicesStarted, 1u);
            if (shape == 0)
                clean = started;
            else
            {
                constexpr double tick = 32.0 / fs;
                EXPECT_GE (started, clean + shapes[shape].earliest - tick);
                EXPECT_LE (started, clean + shapes[shape].latest + tick);
            }
        }
    }
}

namespace
{

// Several strings of one guitar, summed; each keeps ringing until it is plucked again.
struct Strings
{
    explicit Strings (double rate, int count) : strings (static_cast<size_t> (count), test::PluckedString (rate))
    {
        for (auto& s : strings)
            s.setPickClick (0.5, 3.0);
    }
    float next()
    {
        float sum = 0.0f;
        for (auto& s : strings)
            sum += s.next();
        return sum;
    }
    std::vector<test::PluckedString> strings;
};

struct Played
{
    std::vector<double> attacks;  // times at which the engine registered an attack
    double voiceAt = -1.0;        // start of the first voice
    unsigned voices = 0;
};

// Runs the rig for `seconds`, noting each attack (the time since the last one restarts).
void watch (EngineRig& rig, double seconds, Played& played)
{
    float last = fb::EngineTestAccess::sinceAttack (rig.engine);
    const double end = rig.now() + seconds;
    while (rig.now() < end)
    {
        rig.run (32.0 / rig.sampleRate);
        if (fb::EngineTestAccess::sinceAttack (rig.engine) < last)
            played.attacks.push_back (rig.now());
        last = fb::EngineTestAccess::sinceAttack (rig.engine);
        if (played.voiceAt < 0.0 && hasVoice (rig.engine))
            played.voiceAt = rig.now();
    }
    played.voices = rig.engine.report().voicesStarted;
}

} // namespace

TEST (AttackDetection, PicksCountAndHammerOnsBendsVibratoAndChordsDoNot)
{
    constexpr double fs = 48000.0;

    {
        SCOPED_TRACE ("a riff of eight picks at even loudness over ringing strings");
        // Eighth notes at 140 bpm across three strings, each note still ringing when the
        // next is picked; the last one is held.
        EngineRig rig (fs);
        Strings guitar (fs, 3);
        rig.source = [&] { return guitar.next(); };
        const double notes[] = { 246.94, 293.66, 329.63, 246.94, 293.66, 329.63, 293.66, 246.94 };
        Played played;
        rig.run (0.1);
        double lastPick = 0.0;
        for (size_t i = 0; i < std::size (notes); ++i)
        {
            lastPick = rig.now();
            guitar.strings[i % 3].pluck (notes[i], 0.2, i + 1 < std::size (notes) ? 12.0 : 2.0);
            watch (rig, i + 1 < std::size (notes) ? 60.0 / 140.0 / 2.0 : 1.0, played);
        }
        EXPECT_EQ (played.attacks.size(), std::size (notes));
        EXPECT_EQ (played.voices, 1u);
        EXPECT_NEAR (played.voiceAt - lastPick, 0.4, 0.01);
        EXPECT_NEAR (rig.voice().fundamentalHz, 246.94, 0.01 * 246.94);
    }

    // A held G3 on its fundamental, sustaining; then the playing that must not count.
    struct Case { const char* name; std::function<void (test::PluckedString&)> play; double followedHz; };
    const Case cases[] = {
        { "a hammer-on a whole tone up", [] (test::PluckedString& s) { s.bendTo (std::pow (2.0, 2.0 / 12.0), 0.0); }, 220.0 },
        { "a bend up a whole tone over 0.3 s", [] (test::PluckedString& s) { s.bendTo (std::pow (2.0, 2.0 / 12.0), 0.3); }, 220.0 },
        { "a vibrato of ±30 cents at 5.5 Hz", [] (test::PluckedString& s) { s.setVibrato (30.0, 5.5); }, 196.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig (fs);
        rig.settings.harmonic = 1;
        rig.guitar.setPickClick (0.5, 3.0);
        rig.run (0.1);
        rig.guitar.pluck (196.0, 0.3, 1.0);
        Played played;
        watch (rig, 2.0, played);
        ASSERT_EQ (played.voices, 1u);
        c.play (rig.guitar);
        watch (rig, 1.0, played);
        EXPECT_EQ (played.attacks.size(), 1u) << "only the pick counts";
        EXPECT_EQ (played.voices, 1u);
        ASSERT_TRUE (hasVoice (rig.engine));
        EXPECT_NEAR (test::centsBetween (rig.voice().fundamentalHz, c.followedHz), 0.0, 35.0);
    }
}

TEST (AttackDetection, AChordWhoseReadingsAlternateHoldsItsFeedbackStill)
{
    // A held E3 with a B3 ringing beside it. A real open chord makes the tracker read one
    // of its notes or the other from one analysis to the next, by the phase at which the
    // analysis falls; here each analysis is made to see one of the two notes alone, in
    // turns, by filling the tracker's ring just before it runs. The voice on E3 must not
    // wander towards B3 (a fifth up, inside the window that bends may cover).
    constexpr double fs = 48000.0;
    EngineRig rig (fs);
    rig.settings.harmonic = 1;
    test::PluckedString b3 (fs);
    rig.source = [&] { return rig.guitar.next() + b3.next(); };
    rig.run (0.1);
    rig.guitar.pluck (164.81, 0.3, 1.0);
    b3.pluck (246.94, 0.05, 1.0);
    ASSERT_GT (rig.runUntil (2.0, hasVoice), 0.0);
    rig.run (0.5);

    auto& tracker = fb::EngineTestAccess::tracker (rig.engine);
    int analysis = 0;
    double farthest = 0.0;
    for (int n = 0; n < static_cast<int> (fs); ++n)
    {
        const bool nextAnalyses = tracker.hopCounter == 95 && tracker.decimationCounter == tracker.decimation - 1;
        if (nextAnalyses)
        {
            const double hz = analysis++ % 2 == 0 ? 164.81 : 246.94;
            // Oldest first from the slot after the one this sample will fill.
            const size_t size = tracker.ring.size();
            for (size_t j = 0; j < size; ++j)
                tracker.ring[(static_cast<size_t> (tracker.ringWrite) + 1 + j) % size]
                    = static_cast<float> (0.2 * std::sin (2.0 * test::pi * hz * static_cast<double> (j) / tracker.analysisRate));
        }
        float in = rig.source(), out = 0.0f;
        rig.engine.process (&in, &out, 1, rig.settings);
        if (hasVoice (rig.engine))
            farthest = std::max (farthest, std::abs (test::centsBetween (rig.voice().fundamentalHz, 164.81)));
    }
    ASSERT_GT (analysis, 100);
    ASSERT_TRUE (hasVoice (rig.engine));
    EXPECT_LT (farthest, 10.0);
}

TEST (AttackDetection, TwoStringsSoundOnTheLowerNoteNeverOnTheirCommonPeriod)
{
    // Two strings struck together (a fifth, as in a power chord without its root, a
    // fourth, a major sixth, a major third), of a real guitar's timbre: the tracker reads
    // their common period, which no string plays. The feedback must sound on the lower
    // note (with "Grundton" on its fundamental), within 30 cents, from its start.
    const std::pair<double, double> pairs[] = { { 164.81, 246.94 }, { 220.0, 329.63 }, { 146.83, 220.0 },
                                                { 220.0, 293.66 },  { 261.63, 440.0 },  { 293.66, 369.99 } };
    for (const auto& [lower, upper] : pairs)
        for (const int harmonic : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << lower << " Hz and " << upper << " Hz, partial setting " << harmonic);
            constexpr double fs = 48000.0;
            EngineRig rig (fs);
            rig.settings.harmonic = harmonic;
            test::GuitarString low (fs, { 10.0, 1e-4, 3 }), high (fs, { 10.0, 1e-4, 4 });
            rig.source = [&] { return low.next() + high.next(); };
            rig.run (0.1);
            low.pluck (lower, 0.15, 2.0);
            high.pluck (upper, 0.12, 2.0);
            rig.run (3.0);
            double farthest = 0.0;
            int ticks = 0;
            for (const auto& t : rig.log)
                if (t.activeVoice >= 0)
                {
                    ++ticks;
                    farthest = std::max (farthest, std::abs (test::centsBetween (t.voiceFundamentalHz, lower)));
                }
            ASSERT_GT (ticks, 0);
            EXPECT_LT (farthest, 30.0);
        }
}

TEST (AttackDetection, APowerChordSoundsOnAPartialOfItsRootOrFifthNeverBelowTheRoot)
{
    // Root, fifth and octave struck together, strings of a real guitar's timbre (their
    // partials never quite coincide, so the chord reads less clearly than a note alone).
    // A voice must start, and sound a partial of the root or the fifth (within 30 cents),
    // never below the root, on every preset's partial choice ("Grundton" and automatic).
    struct Chord
    {
        const char* name;
        double root;
    };
    const bool thin = test::thinGrid();
    const std::vector<Chord> chords = thin ? std::vector<Chord> { { "E5", 82.41 }, { "B5", 123.47 } }
                                           : std::vector<Chord> { { "E5", 82.41 }, { "G5", 98.0 }, { "A5", 110.0 }, { "B5", 123.47 }, { "D5", 146.83 } };
    const std::vector<unsigned> seeds = thin ? std::vector<unsigned> { 2u } : std::vector<unsigned> { 1u, 2u, 3u };
    for (const auto& chord : chords)
        for (const int harmonic : { 0, 1 })
            for (const unsigned seed : seeds)
            {
                SCOPED_TRACE (testing::Message() << chord.name << ", partial setting " << harmonic << ", seed " << seed);
                constexpr double fs = 48000.0;
                const double fifth = chord.root * std::pow (2.0, 7.0 / 12.0);
                const double notes[] = { chord.root, fifth, 2.0 * chord.root };
                EngineRig rig (fs);
                rig.settings.harmonic = harmonic;
                std::vector<test::GuitarString> strings;
                for (size_t n = 0; n < std::size (notes); ++n)
                    strings.emplace_back (fs, test::Timbre { 10.0, 1e-4, seed * 10 + static_cast<unsigned> (n) });
                rig.source = [&] {
                    float sum = 0.0f;
                    for (auto& s : strings)
                        sum += s.next();
                    return sum;
                };
                rig.run (0.1);
                for (size_t n = 0; n < strings.size(); ++n)
                {
                    strings[n].pluck (notes[n], 0.15, 2.0);
                    rig.run (0.005); // a downstroke
                }
                rig.run (3.0);
                EXPECT_EQ (rig.engine.report().voicesStarted, 1u);
                double farthest = 0.0, lowest = 1e9;
                for (const auto& t : rig.log)
                {
                    if (t.activeVoice < 0)
                        continue;
                    double nearest = 1e9;
                    for (const double note : { chord.root, fifth })
                        for (int k = 1; k <= 4; ++k)
                            nearest = std::min (nearest, std::abs (test::centsBetween (t.voiceFundamentalHz * t.lastHarmonic, k * note)));
                    farthest = std::max (farthest, nearest);
                    lowest = std::min (lowest, static_cast<double> (t.voiceFundamentalHz));
                }
                EXPECT_LT (farthest, 30.0);
                EXPECT_GT (test::centsBetween (lowest, chord.root), -30.0);
            }
}
