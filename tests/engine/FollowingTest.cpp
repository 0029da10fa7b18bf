// The feedback moves with the string through vibrato and bends: its pitch, read period by
// period, against the played string's exact pitch averaged over the same periods.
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
    double bendSemitones, bendSeconds; // or a bend up from it
};

// Plays a held note until its voice (on `partial`) sustains, then the playing for 1.5 s.
// Returns the largest difference in cents between the feedback and the string's partial,
// each averaged over the same stretches: the feedback's periods as a band-pass (Q 4) at
// the partial finds them, and the same stretches of the played pitch, moved by that
// band-pass's delay. Counts the attacks while playing.
double worstCents (double rate, double hz, int partial, const Playing& playing, int& attacks)
{
    test::EngineRig rig (rate);
    rig.settings.harmonic = partial;
    rig.settings.wobble = 0.0f;
    rig.settings.swellMs = 300.0f;
    std::vector<double> playedHz;
    rig.source = [&] {
        playedHz.push_back (partial * rig.guitar.currentHz());
        return rig.guitar.next();
    };
    rig.run (0.1);
    rig.guitar.pluck (hz, 0.3, 1.0);
    rig.runUntil (3.0, [] (const fb::Engine& e) {
        return e.activeVoice >= 0 && e.strings[static_cast<size_t> (e.activeVoice)].state == fb::Sustain;
    });
    rig.run (0.3);
    const double from = rig.now() + 0.2;
    const float onsetBefore = rig.engine.timeSinceOnset;
    if (playing.vibratoCents > 0.0)
        rig.guitar.setVibrato (playing.vibratoCents, playing.vibratoHz);
    if (playing.bendSemitones != 0.0)
        rig.guitar.bendTo (std::pow (2.0, playing.bendSemitones / 12.0), playing.bendSeconds);
    rig.run (1.5);
    attacks = rig.engine.timeSinceOnset < onsetBefore + 1.4f ? 1 : 0;

    const double centre = partial * hz, q = 4.0;
    const double w = 2.0 * test::pi * centre / rate, alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
    const double delay = q / (test::pi * centre) * rate;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, previous = 0, last = -1, worst = 0;
    for (size_t i = 0; i < rig.output.size(); ++i)
    {
        const double y = b0 * rig.output[i] - b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = rig.output[i];
        y2 = y1;
        y1 = y;
        if (previous < 0.0 && y >= 0.0)
        {
            const double at = static_cast<double> (i) - 1.0 + previous / (previous - y);
            if (last >= 0.0 && at / rate > from)
            {
                double sum = 0.0;
                int count = 0;
                for (auto j = static_cast<long> (last - delay); j <= static_cast<long> (at - delay); ++j, ++count)
                    sum += playedHz[static_cast<size_t> (j)];
                worst = std::max (worst, std::abs (test::centsBetween (rate / (at - last), sum / count)));
            }
            last = at;
        }
        previous = y;
    }
    return worst;
}

class Following : public testing::TestWithParam<double>
{
};

} // namespace

TEST_P (Following, TheFeedbackMovesWithTheStringThroughVibratoAndBends)
{
    // Bounds from what the voice achieves: a pitch read once per half period of the
    // fundamental trails fast vibrato on the partials of the lowest notes most.
    const double rate = GetParam();
    const Playing playings[] = { { "vibrato ±50 cents at 7 Hz", 50.0, 7.0, 0.0, 0.0 },
                                 { "vibrato ±26 cents at 5.5 Hz", 26.0, 5.5, 0.0, 0.0 },
                                 { "bend up 3 semitones in 0.3 s", 0.0, 0.0, 3.0, 0.3 },
                                 { "bend up 2 semitones in 1 s", 0.0, 0.0, 2.0, 1.0 } };
    const std::vector<double> notes = test::thinGrid() ? std::vector<double> { 82.41, 659.26 }
                                              : std::vector<double> { 65.41, 82.41, 220.0, 659.26, 1300.0 };
    for (const double hz : notes)
    {
        for (const int partial : { 1, 2, 4 })
        {
            if (partial * hz > 3000.0)
                continue;
            for (const auto& playing : playings)
            {
                SCOPED_TRACE (testing::Message() << hz << " Hz, partial " << partial << ", " << playing.name);
                int attacks = 0;
                const double worst = worstCents (rate, hz, partial, playing, attacks);
                EXPECT_EQ (attacks, 0);
                EXPECT_LT (worst, partial <= 2 ? 16.0 : 22.0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, Following, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& info) {
                              return std::to_string (static_cast<int> (info.param)) + "Hz";
                          });
