#include "StringBank.h"
#include "StringTestAccess.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

constexpr double fs = 48000.0;

struct Voice
{
    float hz;
    int harmonic;
    float level;
    bool releasing;   // released after a quarter of a second
    bool accident;    // its loop gain turns infinite for one tick after half a second
};

struct Outcome
{
    int differences = 0;    // samples of the summed output, and strings whose handed-back state differs
    int idle = 0;           // strings that fell silent
    float firstPeak = 0.0f; // the first string's loudest sample, against its ceiling
};

// Strings that run side by side in a bank, and copies of them that run alone, given the
// same control ticks and the same input.
template <size_t count>
Outcome compareBankWithAlone (const std::array<Voice, count>& voices, double seconds)
{
    std::array<fb::FeedbackString, count> together;
    fb::Settings settings;
    settings.tone = 1.0f;  // the highest drive: a loud input pushes the loops into the flat part
    for (size_t k = 0; k < count; ++k)
    {
        together[k].prepare (fs);
        together[k].start (voices[k].hz, voices[k].harmonic, voices[k].level, 300.0f, static_cast<std::uint32_t> (k + 1));
    }
    auto alone = together;

    const auto input = test::sine (voices[0].hz * voices[0].harmonic, 4.0, static_cast<int> (seconds * fs), fs);
    std::vector<float> bankOutput (input.size(), 0.0f), aloneOutput (input.size(), 0.0f);
    Outcome outcome;
    for (size_t start = 0; start + 32 <= input.size(); start += 32)
    {
        const double now = static_cast<double> (start) / fs;
        for (size_t k = 0; k < count; ++k)
        {
            for (auto* string : { &together[k], &alone[k] })
            {
                if (voices[k].releasing && now >= 0.25 && string->state != fb::StringState::Release && string->state != fb::StringState::Idle)
                    string->release (120.0f);
                string->control (settings);
                if (voices[k].accident && std::abs (now - 0.5) < 16.0 / fs)
                    fb::StringTestAccess::setLoopGain (*string, std::numeric_limits<float>::infinity());
            }
        }
        // A host block may end anywhere between two ticks: the bank takes a tick's samples
        // in two calls, split at a different sample each tick.
        const auto split = 1 + start / 32 % 31;
        fb::StringBank::process (together, input.data() + start, bankOutput.data() + start, static_cast<int> (split));
        fb::StringBank::process (together, input.data() + start + split, bankOutput.data() + start + split,
                                 static_cast<int> (32 - split));
        for (size_t i = start; i < start + 32; ++i)
        {
            // The bank adds the strings in their order, sample by sample.
            float sum = 0.0f;
            for (size_t k = 0; k < count; ++k)
            {
                if (alone[k].state == fb::StringState::Idle)
                    continue;
                const float y = alone[k].processSample (input[i]);
                sum += y;
                if (k == 0)
                    outcome.firstPeak = std::max (outcome.firstPeak, std::abs (y) * fb::StringTestAccess::drive (alone[0]) / (1.5f * alone[0].level));
            }
            aloneOutput[i] = sum;
            outcome.differences += std::memcmp (&bankOutput[i], &aloneOutput[i], sizeof (float)) != 0 ? 1 : 0;
        }
    }
    for (size_t k = 0; k < count; ++k)
    {
        const auto& a = together[k];
        const auto& b = alone[k];
        outcome.idle += a.state == fb::StringState::Idle ? 1 : 0;
        outcome.differences += fb::StringTestAccess::sameLoopState (a, b) ? 0 : 1;
    }
    return outcome;
}

} // namespace

TEST (StringBank, StringsSideBySideSoundExactlyAsEachAlone)
{
    // Every lane must do exactly what a string does alone: a swelling loop driven into its
    // flat part by a loud input, a releasing one (no excitation, its band-pass held), a short
    // line whose taps wrap around its end, a numerical accident in one lane that must not
    // reach the others, and a string that falls silent while the others go on.
    const std::array<Voice, 3> three { Voice { 110.0f, 1, 0.1f, false, false }, Voice { 82.41f, 3, 0.05f, true, false },
                                       Voice { 2400.0f, 4, 0.2f, false, true } };
    const auto outcome = compareBankWithAlone (three, 2.0);
    EXPECT_EQ (outcome.differences, 0);
    EXPECT_EQ (outcome.idle, 1);
    EXPECT_GT (outcome.firstPeak, 0.99f);  // the clipper reached its flat part

    const std::array<Voice, 2> two { Voice { 1318.5f, 2, 0.3f, false, false }, Voice { 65.41f, 1, 0.01f, true, true } };
    EXPECT_EQ (compareBankWithAlone (two, 1.5).differences, 0);
}
