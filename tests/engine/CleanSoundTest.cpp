// The feedback alone, listened to closely: no click when a voice ends or flips, a mute
// that ends every voice whatever "Dauer" and "Ausklang" say, peaks that keep clear of
// full scale, and no tone in it that is not a harmonic of the note.
#include "EngineRig.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr double tick = 32.0 / 48000.0;

bool sustaining (const fb::Engine& e)
{
    const auto report = e.report();
    return report.currentString >= 0 && report.strings[static_cast<size_t> (report.currentString)].state == fb::StringState::Sustain;
}

size_t sampleAt (const test::EngineRig& rig, double seconds)
{
    return std::min (static_cast<size_t> (std::max (seconds, 0.0) * rig.sampleRate), rig.output.size());
}

// The largest second difference x[n+1] − 2x[n] + x[n−1] in [from, to): what a step or a
// kink in the waveform shows, against the curvature of the steady tone.
double largestSecondDifference (const test::EngineRig& rig, double from, double to)
{
    double largest = 0.0;
    for (size_t n = std::max<size_t> (sampleAt (rig, from), 1); n + 1 < sampleAt (rig, to); ++n)
        largest = std::max (largest, std::abs (static_cast<double> (rig.output[n + 1]) - 2.0 * rig.output[n] + rig.output[n - 1]));
    return largest;
}

// RMS in dB of the output above `cutoffHz` in [from, to).
double levelAboveDb (const test::EngineRig& rig, double from, double to, double cutoffHz)
{
    return test::levelAboveDb (rig.output, rig.sampleRate, from, to, cutoffHz);
}

// ---------------------------------------------------------------------------------------
// Transitions

enum class Event { mute, newPick, flip, release, switchOff, holdReleased };

const char* nameOf (Event e)
{
    switch (e)
    {
        case Event::mute: return "mute";
        case Event::newPick: return "new pick";
        case Event::flip: return "flip";
        case Event::release: return "release";
        case Event::switchOff: return "Feedback off";
        case Event::holdReleased: return "hold released";
    }
    return "";
}

constexpr double noFlip = -2.0;

// Plucks, lets the voice sustain for a second, then brings about the event; the time it
// came (the tick that released or flipped the voice, or the player's act), -1 if it did
// not come, or noFlip for a flip of a voice that never flips (its fourth partial).
double bringAbout (test::EngineRig& rig, double hz, Event event)
{
    rig.run (0.1);
    rig.guitar.setPickClick (0.4, 3.0); // a pick's click, so that the new pick counts as one
    rig.guitar.pluck (hz, 0.3);
    if (rig.runUntil (6.0, sustaining) < 0.0)
        return -1.0;
    rig.run (1.0);
    const auto voiceGone = [] (const fb::Engine& e) { return e.report().currentString < 0; };
    switch (event)
    {
        case Event::mute:
            rig.guitar.mute();
            return rig.now();
        case Event::newPick:
            rig.guitar.pluck (hz * 1.5, 0.3);
            return rig.now();
        case Event::flip:
        {
            if (rig.voice().harmonic > 3)
                return noFlip;
            const auto started = rig.engine.report().voicesStarted;
            const double flipped = rig.runUntil (8.0, [started] (const fb::Engine& e) { return e.report().voicesStarted > started; });
            return flipped < 0.0 ? -1.0 : flipped - tick;
        }
        case Event::release:
        {
            // Slower than the mute detector's held peak falls: the note dies by itself.
            rig.guitar.setDecay (30.0);
            const double ended = rig.runUntil (6.0, voiceGone);
            return ended < 0.0 ? -1.0 : ended - tick;
        }
        case Event::switchOff:
            rig.settings.active = false;
            return rig.now();
        case Event::holdReleased:
        {
            // A mute under hold is ignored; letting go of hold ends the silent note.
            rig.settings.hold = true;
            rig.run (0.2);
            rig.guitar.mute();
            rig.run (1.0);
            rig.settings.hold = false;
            const double ended = rig.runUntil (0.1, voiceGone);
            return ended < 0.0 ? -1.0 : ended - tick;
        }
    }
    return -1.0;
}

// Within 100 ms of the event the waveform's largest second difference stays within 6 dB
// of the steady half second before it (a step or a kink of a few per cent of the peak
// shows 30 to 50 dB above it), and the energy above 5 kHz rises by 3 dB at most. That
// energy counts from 60 dB under the feedback: a click brings it to within 20 to 40 dB of
// the feedback, while the faint copy of a new pick that the loop takes in before the
// attack is heard lies lower, far under the pick itself. Every preset, three notes.
void expectNoClick (const std::vector<Event>& events)
{
    const auto& all = presets;
    const std::vector<size_t> chosen = test::thinGrid() ? std::vector<size_t> { 0, 3, 6 } : std::vector<size_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    const std::vector<double> notes = test::thinGrid() ? std::vector<double> { 82.41 } : std::vector<double> { 82.41, 196.0, 659.26 };
    for (const size_t p : chosen)
    {
        for (const double hz : notes)
        {
            for (const Event event : events)
            {
                if (event == Event::flip && all[p].flip <= 0.0f)
                    continue;
                SCOPED_TRACE (testing::Message() << "preset " << p << " (" << all[p].name << "), " << hz << " Hz, " << nameOf (event));
                test::EngineRig rig;
                rig.settings = test::presetSettings (all[p]);
                const double at = bringAbout (rig, hz, event);
                if (at == noFlip)
                    continue;
                ASSERT_GT (at, 0.0) << "the event never came";
                rig.run (0.2);

                const double steady = largestSecondDifference (rig, at - 0.5, at);
                const double around = largestSecondDifference (rig, at, at + 0.1);
                EXPECT_LE (20.0 * std::log10 (around / steady), 6.0);

                const double floor = test::rmsDb (rig.output, rig.sampleRate, at - 0.5, at) - 60.0;
                const double before = std::max (levelAboveDb (rig, at - 0.1, at, 5000.0), floor);
                const double after = std::max (levelAboveDb (rig, at, at + 0.1, 5000.0), floor);
                EXPECT_LE (after - before, 3.0) << "above 5 kHz " << before << " dB before, " << after << " dB after, " << floor + 60.0 << " dB in all";
            }
        }
    }
}

} // namespace

TEST (CleanSound, NoVoiceEndsOrFlipsWithAClick)
{
    expectNoClick ({ Event::newPick, Event::flip, Event::release, Event::switchOff, Event::holdReleased });
}

// In the 10 ms before a mute is detected the dying string misleads the pitch follower
// (up to 9 % at 82 Hz), and a string that followed it would click.
TEST (CleanSound, AMuteEndsWithoutAClick)
{
    expectNoClick ({ Event::mute });
}

TEST (CleanSound, AMuteEndsEveryVoiceWhateverDauerAndAusklang)
{
    // Muted after 4 s, the feedback is 60 dB down within 0.15 s at either "Dauer" and a
    // short or long "Ausklang"; also when the string was quiet enough that it fell under
    // the gate (ending the note over "Ausklang") just before the mute was heard.
    struct Case { int sustainMode; float releaseMs; double amplitude; };
    std::vector<Case> cases;
    for (const int mode : { 0, 1 })
        for (const float releaseMs : { 400.0f, 4000.0f })
            for (const double amplitude : { 0.3, 0.012 })
                cases.push_back ({ mode, releaseMs, amplitude });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "Dauer " << c.sustainMode << ", Ausklang " << c.releaseMs << " ms, pluck " << c.amplitude);
        test::EngineRig rig;
        rig.settings.sustainMode = c.sustainMode;
        rig.settings.releaseMs = c.releaseMs;
        rig.run (0.1);
        rig.guitar.pluck (196.0, c.amplitude, 0.5);
        ASSERT_GT (rig.runUntil (3.5, sustaining), 0.0);
        rig.run (4.1 - rig.now());
        const double sounding = test::rmsDb (rig.output, rig.sampleRate, rig.now() - 0.2, rig.now());
        const double mutedAt = rig.now();
        rig.guitar.mute();
        rig.run (0.2);
        EXPECT_LT (test::rmsDb (rig.output, rig.sampleRate, mutedAt + 0.14, mutedAt + 0.15), sounding - 60.0);
    }
}

TEST (CleanSound, ANoteLeftToDieEndsOverAusklang)
{
    // With "Dauer: Solange die Saite klingt" a string that fades (slower than a mute) ends
    // the note under the gate, and the feedback then fades 60 dB over "Ausklang".
    for (const float releaseMs : { 400.0f, 4000.0f })
    {
        SCOPED_TRACE (testing::Message() << "Ausklang " << releaseMs << " ms");
        test::EngineRig rig;
        rig.settings.sustainMode = 0;
        rig.settings.releaseMs = releaseMs;
        rig.run (0.1);
        rig.guitar.pluck (196.0, 0.3, 3.0);
        ASSERT_GT (rig.runUntil (3.5, sustaining), 0.0);
        rig.run (0.5);
        rig.guitar.setDecay (20.0);
        const double ended = rig.runUntil (4.0, [] (const fb::Engine& e) { return e.report().currentString < 0; });
        ASSERT_GT (ended, 0.0);
        rig.run (1.5 * releaseMs * 0.001 + 0.2);
        const double rate = 60.0 / (releaseMs * 0.001);
        EXPECT_NEAR (test::decayRateDbPerSecond (rig.output, rig.sampleRate, ended - tick, 5.0 / 196.0), rate, 0.1 * rate);
    }
}

TEST (CleanSound, TheFeedbackAlonePeaksBelowMinusThreeDbfs)
{
    // At the extremes: "Stärke" 200 %, "Schwanken" 100 %, "Klangfarbe" 0 and 100 %, a
    // pick peaking at −0.5 dBFS (a plucked sine, and six partials as loud), a fast and a
    // slow swell, and "Kippen" 100 % so that old and new voices overlap.
    const std::vector<double> notes = test::thinGrid() ? std::vector<double> { 82.41 } : std::vector<double> { 82.41, 329.63, 1318.51 };
    const std::vector<float> swells = test::thinGrid() ? std::vector<float> { 50.0f } : std::vector<float> { 50.0f, 1200.0f };
    for (const float tone : { 0.0f, 1.0f })
        for (const float swellMs : swells)
            for (const double hz : notes)
                for (const int partials : { 1, 6 })
                {
                    SCOPED_TRACE (testing::Message() << "tone " << tone << ", swell " << swellMs << " ms, " << hz << " Hz, " << partials << " partials");
                    test::EngineRig rig (48000.0, partials);
                    rig.settings.strength = 2.0f;
                    rig.settings.wobble = 1.0f;
                    rig.settings.tone = tone;
                    rig.settings.swellMs = swellMs;
                    rig.settings.flip = 1.0f;
                    rig.run (0.1);
                    rig.guitar.pluck (hz, partials == 1 ? 0.944 : 0.52, 1.0);
                    rig.run (8.0);
                    const auto peakOf = [] (const std::vector<float>& x) {
                        float peak = 0.0f;
                        for (const float v : x)
                            peak = std::max (peak, std::abs (v));
                        return 20.0 * std::log10 (peak);
                    };
                    ASSERT_GT (peakOf (rig.input), -1.5);
                    EXPECT_LT (peakOf (rig.output), -3.0);
                }
}

namespace
{

struct Purity
{
    double strayDb;      // the strongest bin away from every harmonic of the note, against the strongest bin
    double belowDb;      // the energy from 3 to 25 Hz, against the strongest bin
    double dcShare;      // the windowed mean, against the RMS
    double strayHz;      // where the strongest stray bin lies
};

// A bin near a multiple of `hz`: within 6 bins (the window's main lobe and the level's
// slow wavering) plus 5 cents (the pitch's wavering).
bool nearMultiple (double f, double hz, double bin)
{
    const double m = std::max (1.0, std::round (f / hz));
    return std::abs (f - m * hz) <= 6.0 * bin + 0.003 * f;
}

// A second of sustain of the note's feedback. Harmonic are the multiples of the feedback's
// own tone (its strongest line, which may lie a few cents from the string's partial) and
// of the note (what the loop takes in from the string); the strongest bin stands for a
// line, the band's sum for a spread.
Purity measurePurity (const test::EngineRig& rig, double hz, size_t from, size_t n)
{
    const auto power = test::powerSpectrum (rig.output, from, n);
    const double bin = rig.sampleRate / static_cast<double> (n);
    const auto top = std::max_element (power.begin() + 1, power.end() - 1);
    const double strongest = *top;
    const double a = std::log (top[-1]), b = std::log (top[0]), c = std::log (top[1]);
    const double toneHz = (static_cast<double> (top - power.begin()) + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin;
    double stray = 0.0, below = 0.0, strayHz = 0.0;
    for (size_t k = 1; k < power.size(); ++k)
    {
        const double f = static_cast<double> (k) * bin;
        if (f < 25.0)
        {
            if (f >= 3.0)
                below += power[k];
            continue;
        }
        if (! nearMultiple (f, toneHz, bin) && ! nearMultiple (f, hz, bin) && power[k] > stray)
        {
            stray = power[k];
            strayHz = f;
        }
    }
    // The mean under the window (a plain mean over a part of a period is no DC).
    double squares = 0.0;
    for (size_t i = from; i < from + n; ++i)
        squares += static_cast<double> (rig.output[i]) * rig.output[i];
    const double mean = std::sqrt (power[0]) / (0.35875 * static_cast<double> (n));
    return { 10.0 * std::log10 (std::max (stray, 1e-30) / strongest), 10.0 * std::log10 (std::max (below, 1e-30) / strongest),
             std::abs (mean) / std::sqrt (squares / static_cast<double> (n)), strayHz };
}

// No line that is not a harmonic stands above −65 dB against the strongest, nothing
// under 25 Hz above −60 dB, no DC (a mean under 0.1 % of the RMS): both rates, every
// "Klangfarbe", partials 1 to 4.
void expectPurity (const std::vector<double>& notes)
{
    const std::vector<double> rates = test::thinGrid() ? std::vector<double> { 44100.0 } : std::vector<double> { 44100.0, 48000.0 };
    const std::vector<float> tones = test::thinGrid() ? std::vector<float> { 1.0f } : std::vector<float> { 0.0f, 0.5f, 1.0f };
    const std::vector<int> partials = test::thinGrid() ? std::vector<int> { 1, 4 } : std::vector<int> { 1, 2, 3, 4 };
    for (const double rate : rates)
        for (const float tone : tones)
            for (const double hz : notes)
                for (const int partial : partials)
                {
                    SCOPED_TRACE (testing::Message() << rate << " Hz, tone " << tone << ", " << hz << " Hz × " << partial);
                    test::EngineRig rig (rate);
                    rig.settings.harmonic = partial;
                    rig.settings.tone = tone;
                    rig.settings.swellMs = 300.0f;
                    rig.run (0.1);
                    rig.guitar.pluck (hz, 0.3);
                    ASSERT_GT (rig.runUntil (4.0, sustaining), 0.0);
                    rig.run (0.5);
                    const size_t from = rig.output.size(), n = 65536;
                    rig.run (static_cast<double> (n) / rate + 0.01);
                    const Purity purity = measurePurity (rig, hz, from, n);
                    EXPECT_LT (purity.strayDb, -65.0) << "at " << purity.strayHz << " Hz";
                    EXPECT_LT (purity.belowDb, -60.0);
                    EXPECT_LT (purity.dcShare, 1e-3);
                }
}

} // namespace

TEST (CleanSound, NoToneButTheHarmonicsOfTheNote)
{
    expectPurity (test::thinGrid() ? std::vector<double> { 82.41 } : std::vector<double> { 82.41, 196.0, 329.63 });
}

TEST (CleanSound, NoToneButTheHarmonicsOfTheHighestNotes)
{
    expectPurity ({ 659.26, 987.77, 1318.51 });
}
