#include "DemoPhrase.h"
#include "PluckedString.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

// The plucked string plays the notes that the renderer's demo, the host test and other
// tests rely on: it must be in tune, follow a bend, and stop when muted.
namespace
{
std::vector<float> play (PluckedString& string, double sampleRate, double seconds, std::vector<float> signal = {})
{
    for (auto n = static_cast<size_t> (seconds * sampleRate); n > 0; --n)
        signal.push_back (string.next());
    return signal;
}

double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }
} // namespace

TEST (PluckedString, IsInTuneAcrossTheGuitarsRange)
{
    // 3 cents: well inside what a tuner shows as in tune, and finer than the 40 cents
    // within which the engine accepts three pitch estimates as one note.
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto hz : { 82.41, 110.0, 196.0, 329.63, 659.26, 1318.5 })
        {
            PluckedString string (sampleRate);
            string.pluck (hz, 0.5f);
            const auto note = play (string, sampleRate, 1.2);
            const auto measured = test::strongestFrequencyHz (note, sampleRate, 0.2, 1.2, hz * 0.8, hz * 1.2);
            EXPECT_NEAR (cents (measured, hz), 0.0, 3.0) << hz << " Hz at " << sampleRate << " Hz";
        }
}

TEST (PluckedString, StartsAtTheAmplitudeItIsPluckedWithAndDecays)
{
    constexpr double sampleRate = 48000.0;
    PluckedString string (sampleRate);
    string.pluck (110.0, 0.5f, 6.0);
    const auto note = play (string, sampleRate, 3.0);

    float peak = 0.0f;
    for (size_t i = 0; i < static_cast<size_t> (0.02 * sampleRate); ++i)
        peak = std::max (peak, std::abs (note[i]));
    EXPECT_NEAR (peak, 0.5f, 0.05f);

    // 6 s to fall 60 dB at the fundamental, 20 dB in the 2 s between the two windows;
    // the upper partials die sooner, so the whole note falls a little more.
    const auto early = test::rmsDb (note, sampleRate, 0.1, 0.3);
    const auto late = test::rmsDb (note, sampleRate, 2.1, 2.3);
    EXPECT_GT (early - late, 18.0);
    EXPECT_LT (early - late, 30.0);
}

TEST (PluckedString, MutedStringFallsSilentWithinATenthOfASecond)
{
    constexpr double sampleRate = 48000.0;
    PluckedString string (sampleRate);
    string.pluck (82.41, 0.5f);
    auto signal = play (string, sampleRate, 1.0);
    string.mute();
    signal = play (string, sampleRate, 0.3, std::move (signal));

    const auto before = test::rmsDb (signal, sampleRate, 0.9, 1.0);
    EXPECT_LT (test::rmsDb (signal, sampleRate, 1.1, 1.15), before - 60.0);
}

TEST (PluckedString, BendGlidesToTheTargetPitchWhileTheStringRings)
{
    constexpr double sampleRate = 48000.0;
    PluckedString string (sampleRate), unbent (sampleRate);
    string.pluck (DemoPhrase::gHz, 0.5f);
    unbent.pluck (DemoPhrase::gHz, 0.5f);
    auto signal = play (string, sampleRate, 0.5);
    string.bendTo (DemoPhrase::bentGHz, 0.25);
    signal = play (string, sampleRate, 1.25, std::move (signal));
    const auto reference = play (unbent, sampleRate, 1.75);

    const auto middle = test::strongestFrequencyHz (signal, sampleRate, 0.60, 0.65, 150.0, 300.0);
    const auto bent = test::strongestFrequencyHz (signal, sampleRate, 0.85, 1.75, 150.0, 300.0);
    EXPECT_NEAR (cents (bent, DemoPhrase::bentGHz), 0.0, 3.0);
    EXPECT_GT (middle, DemoPhrase::gHz + 5.0) << "no glide";
    EXPECT_LT (middle, DemoPhrase::bentGHz - 5.0) << "jumped instead of gliding";
    EXPECT_NEAR (test::rmsDb (signal, sampleRate, 1.5, 1.75), test::rmsDb (reference, sampleRate, 1.5, 1.75), 3.0)
        << "the bend changed how the string rings";
}
