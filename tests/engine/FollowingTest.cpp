// The feedback moves with the string through vibrato and bends: its pitch, read period by
// period, against the played string's exact pitch read the same way.
#include "EngineRig.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Playing
{
    const char* name;
    double vibratoCents, vibratoHz; // a vibrato around the note,
    double bendSemitones, bendSeconds; // or a bend from it, down if negative
};

// The times at which `signal`, band-passed at `hz` (Q 4), crosses zero upwards.
std::vector<double> risingCrossings (const std::vector<float>& signal, double rate, double hz)
{
    const double w = 2.0 * test::pi * hz / rate, alpha = std::sin (w) / 8.0, a0 = 1.0 + alpha;
    const double b0 = alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> crossings;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double y = b0 * signal[i] - b0 * x2 - a1 * y1 - a2 * y2;
        if (y1 < 0.0 && y >= 0.0)
            crossings.push_back (static_cast<double> (i) - 1.0 + y1 / (y1 - y));
        x2 = x1;
        x1 = signal[i];
        y2 = y1;
        y1 = y;
    }
    return crossings;
}

// Plays a held note until its voice (on `partial`) sustains, then the playing for 1.5 s.
// Returns the largest difference in cents between the feedback's pitch and the string's
// partial from 0.2 s into the playing, both read the same way: period by period, from the
// crossings of the same band-pass, the string's partial as a sine at its exact pitch. The
// band-pass's delay and its bias off its centre then fall alike on both. Counts the attacks
// while playing.
double worstCents (double rate, double hz, int partial, const Playing& playing, int& attacks)
{
    test::EngineRig rig (rate);
    rig.settings.harmonic = partial;
    rig.settings.wobble = 0.0f;
    rig.settings.swellMs = 300.0f;
    std::vector<float> played;
    double phase = 0.0;
    rig.source = [&] {
        played.push_back (static_cast<float> (std::sin (phase)));
        phase = std::fmod (phase + 2.0 * test::pi * partial * rig.guitar.currentHz() / rate, 2.0 * test::pi);
        return rig.guitar.next();
    };
    rig.run (0.1);
    rig.guitar.pluck (hz, 0.3, 1.0);
    rig.runUntil (3.0, [] (const fb::Engine& e) {
        return e.report().currentString >= 0 && e.report().strings[static_cast<size_t> (e.report().currentString)].state == fb::StringState::Sustain;
    });
    rig.run (0.3);
    const double from = (rig.now() + 0.2) * rate;
    const float onsetBefore = fb::EngineTestAccess::sinceAttack (rig.engine);
    if (playing.vibratoCents > 0.0)
        rig.guitar.setVibrato (playing.vibratoCents, playing.vibratoHz);
    if (playing.bendSemitones != 0.0)
        rig.guitar.bendTo (std::pow (2.0, playing.bendSemitones / 12.0), playing.bendSeconds);
    rig.run (1.5);
    attacks = fb::EngineTestAccess::sinceAttack (rig.engine) < onsetBefore + 1.4f ? 1 : 0;

    // The played partial's pitch between the middles of its periods, read at the middle of
    // each of the feedback's periods.
    const auto heard = risingCrossings (rig.output, rate, partial * hz);
    const auto reference = risingCrossings (played, rate, partial * hz);
    double worst = 0.0;
    size_t r = 1;
    for (size_t i = 1; i < heard.size(); ++i)
    {
        const double middle = 0.5 * (heard[i] + heard[i - 1]);
        if (middle < from)
            continue;
        while (r + 2 < reference.size() && 0.5 * (reference[r] + reference[r + 1]) < middle)
            ++r;
        const double m0 = 0.5 * (reference[r] + reference[r - 1]), m1 = 0.5 * (reference[r + 1] + reference[r]);
        if (middle > m1)
            break; // past the last of the string's periods: nothing to read its pitch from
        const double f0 = rate / (reference[r] - reference[r - 1]), f1 = rate / (reference[r + 1] - reference[r]);
        const double playedHz = f0 + (f1 - f0) * (middle - m0) / (m1 - m0);
        worst = std::max (worst, std::abs (test::centsBetween (rate / (heard[i] - heard[i - 1]), playedHz)));
    }
    return worst;
}

class Following : public testing::TestWithParam<double>
{
};

} // namespace

TEST_P (Following, TheFeedbackMovesWithTheStringThroughVibratoAndBends)
{
    // 10 cents: close enough that string and feedback do not beat audibly. A pitch read
    // once per half period of the fundamental trails fast vibrato on the partials of the
    // lowest notes most.
    const double rate = GetParam();
    const Playing playings[] = { { "vibrato ±50 cents at 7 Hz", 50.0, 7.0, 0.0, 0.0 },
                                 { "vibrato ±26 cents at 5.5 Hz", 26.0, 5.5, 0.0, 0.0 },
                                 { "bend up 3 semitones in 0.3 s", 0.0, 0.0, 3.0, 0.3 },
                                 { "bend up 2 semitones in 1 s", 0.0, 0.0, 2.0, 1.0 },
                                 { "bend up 1 semitone in 0.1 s", 0.0, 0.0, 1.0, 0.1 },
                                 { "bend down 2 semitones in 0.3 s", 0.0, 0.0, -2.0, 0.3 } };
    const std::vector<double> notes = test::thinGrid() ? std::vector<double> { 82.41, 659.26 }
                                              : std::vector<double> { 65.41, 82.41, 220.0, 659.26, 1300.0 };
    for (const double hz : notes)
    {
        for (const int partial : { 1, 2, 3, 4 })
        {
            if (partial * hz > 3000.0)
                continue;
            for (const auto& playing : playings)
            {
                if (hz * std::pow (2.0, playing.bendSemitones / 12.0) < 65.0)
                    continue; // below the lowest note the voice can follow
                SCOPED_TRACE (testing::Message() << hz << " Hz, partial " << partial << ", " << playing.name);
                int attacks = 0;
                const double worst = worstCents (rate, hz, partial, playing, attacks);
                EXPECT_EQ (attacks, 0);
                EXPECT_LT (worst, 10.0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, Following, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& info) {
                              return std::to_string (static_cast<int> (info.param)) + "Hz";
                          });
