#include "DifferenceKernels.h"
#include "EngineTestSupport.h"
#include "GuitarTone.h"
#include "PitchTracker.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

struct Analysis
{
    float rawPitchHz;
    float clarity;
};

// Feeds the whole signal and collects the result of every analysis after `skipSeconds`.
std::vector<Analysis> analyses (fb::PitchTracker& tracker, const std::vector<float>& x, double sampleRate,
                                double skipSeconds = 0.0)
{
    std::vector<Analysis> results;
    for (size_t i = 0; i < x.size(); ++i)
        if (tracker.push (x[i]) && static_cast<double> (i) >= skipSeconds * sampleRate)
            results.push_back ({ tracker.rawPitchHz, tracker.clarity });
    return results;
}

double gainDb (fb::PitchTracker tracker, double hz, double sampleRate)
{
    const auto x = test::sine (hz, 1.0, static_cast<int> (sampleRate), sampleRate);
    double sum = 0.0;  // RMS, not the sample peak, which misses the crest near the cut-off
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double y = tracker.antiAlias[1].process (tracker.antiAlias[0].process (x[i]));
        if (i >= x.size() / 2)
            sum += y * y;
    }
    return 10.0 * std::log10 (2.0 * sum / static_cast<double> (x.size() - x.size() / 2));
}

} // namespace

TEST (PitchTracker, DecimatesToTwelveKilohertzOrMoreWithAButterworthLowpass)
{
    struct Case { double sampleRate; int decimation; };
    const Case cases[] = { { 22050, 1 }, { 32000, 2 }, { 44100, 3 }, { 48000, 4 }, { 88200, 7 },
                           { 96000, 8 }, { 192000, 16 }, { 18000, 1 }, { 12000, 1 }, { 8000, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        fb::PitchTracker tracker;
        tracker.prepare (c.sampleRate);
        EXPECT_EQ (tracker.decimation, c.decimation);
        EXPECT_DOUBLE_EQ (tracker.analysisRate, c.sampleRate / c.decimation);

        // Two sections with Q 0.54 and 1.31 give 0.54 × 1.31 (−3.0 dB) at the cut-off,
        // 0.3 × the analysis rate, and pass the guitar range unchanged.
        const double cutoff = 0.3 * tracker.analysisRate;
        EXPECT_NEAR (gainDb (tracker, cutoff, c.sampleRate), 20.0 * std::log10 (0.54 * 1.31), 0.05);
        EXPECT_NEAR (gainDb (tracker, 110.0, c.sampleRate), 0.0, 0.05);
    }
}

TEST (PitchTracker, AnalysesEveryEightMilliseconds)
{
    for (const double sampleRate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        fb::PitchTracker tracker;
        tracker.prepare (sampleRate);
        const auto x = test::sine (110.0, 0.1, static_cast<int> (sampleRate / 2), sampleRate);
        std::vector<size_t> at;
        for (size_t i = 0; i < x.size(); ++i)
            if (tracker.push (x[i]))
                at.push_back (i);
        const auto period = static_cast<size_t> (std::lround (0.008 * sampleRate));
        ASSERT_GT (at.size(), 10u);
        EXPECT_EQ (at[0], period - 1);
        for (size_t k = 1; k < at.size(); ++k)
            EXPECT_EQ (at[k] - at[k - 1], period);
    }
}

TEST (PitchTracker, ReadsASineWithinATenthOfAPercent)
{
    struct Case { double sampleRate; double hz; double amplitude; };
    const Case cases[] = { { 48000, 110.0, 0.1 },   // −20 dBFS
                           { 48000, 110.0, 1.0 },   // full scale
                           { 48000, 110.0, 0.001 }, // −60 dBFS
                           { 44100, 110.0, 0.1 },
                           { 96000, 110.0, 0.1 },
                           { 48000, 440.0, 0.1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz rate, " << c.hz << " Hz, amplitude " << c.amplitude);
        fb::PitchTracker tracker;
        tracker.prepare (c.sampleRate);
        // Skip the first 0.1 s: the ring holds about 85 ms and starts with zeros.
        const auto results = analyses (tracker, test::sine (c.hz, c.amplitude, static_cast<int> (c.sampleRate / 2), c.sampleRate),
                                       c.sampleRate, 0.1);
        ASSERT_FALSE (results.empty());
        for (const auto& r : results)
        {
            EXPECT_NEAR (r.rawPitchHz, c.hz, 0.001 * c.hz);
            EXPECT_GT (r.clarity, 0.95f);
        }
    }
}

TEST (PitchTracker, GivesNoEstimateForSilenceOrAPitchBelowRange)
{
    const double fs = 48000.0;
    const int n = static_cast<int> (fs);
    struct Case { const char* name; std::vector<float> signal; };
    std::vector<float> noteThenSilence = test::sine (110.0, 0.1, n / 2, fs);
    noteThenSilence.resize (static_cast<size_t> (n), 0.0f);
    const Case cases[] = { { "digital silence", std::vector<float> (static_cast<size_t> (n), 0.0f) },
                           { "mean square under 1e-10", test::sine (110.0, 1e-5, n, fs) },
                           { "50 Hz, below the lowest lag", test::sine (50.0, 0.1, n, fs) },
                           { "silence after a note", noteThenSilence } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fb::PitchTracker tracker;
        tracker.prepare (fs);
        // For the note, only analyses whose whole ring (85 ms) follows its end count.
        const auto results = analyses (tracker, c.signal, fs, 0.7);
        ASSERT_FALSE (results.empty());
        for (const auto& r : results)
        {
            EXPECT_EQ (r.rawPitchHz, 0.0f);
            EXPECT_EQ (r.clarity, 0.0f);
        }
    }
}

TEST (PitchTracker, ReadsTwoThousandHertzAsTheLagOfTwoPeriods)
{
    // 2000 Hz is a period of 6 samples at 12 kHz, below the smallest lag (8); the first
    // dip under the threshold is two periods, 1000 Hz.
    const double fs = 48000.0;
    fb::PitchTracker tracker;
    tracker.prepare (fs);
    const auto results = analyses (tracker, test::sine (2000.0, 0.1, static_cast<int> (fs / 2), fs), fs, 0.1);
    ASSERT_FALSE (results.empty());
    for (const auto& r : results)
    {
        EXPECT_GT (std::abs (r.rawPitchHz - 2000.0f), 200.0f);
        EXPECT_NEAR (r.rawPitchHz, 1000.0f, 10.0f);
    }
}

TEST (PitchTracker, ReadsSteadyNotesFromSixtyFiveHertzToThirteenHundredWithinThreeCents)
{
    // Every semitone from C2 to E6, as a sine and as a plucked string of six partials
    // (amplitudes 1/k, so that the upper partials of the high notes lie above half the
    // analysis rate), at the common rates: every estimate once the ring is full.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (int note = 36; note <= 88; ++note)
        {
            const double hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            for (const int partials : { 1, 6 })
            {
                SCOPED_TRACE (testing::Message() << hz << " Hz, " << partials << " partials at " << fs);
                test::PluckedString string (fs, partials);
                string.pluck (hz, 0.3, 0.0);
                std::vector<float> x (static_cast<size_t> (0.4 * fs));
                for (auto& v : x)
                    v = string.next();
                fb::PitchTracker tracker;
                tracker.prepare (fs);
                const auto results = analyses (tracker, x, fs, 0.1);
                ASSERT_FALSE (results.empty());
                for (const auto& r : results)
                    ASSERT_NEAR (test::centsBetween (r.rawPitchHz, hz), 0.0, partials == 1 ? 0.1 : 3.0);
            }
        }
    }
}

namespace
{

// YIN's decisions on the tracker's unrolled frame, written the plain way: one running sum
// per lag, every lag. Returns the difference function, the clarity and the integer lag (0 for none).
struct PlainYin
{
    std::vector<float> diff;
    float clarity = 0.0f;
    int lag = 0;
};

PlainYin plainYin (const std::vector<float>& frame, double analysisRate)
{
    const int lagMax = std::min (static_cast<int> (std::ceil (analysisRate / 65.0)), 509);
    const int diffMax = lagMax + 3;  // neighbours for the refinement
    const int lagMin = std::max (static_cast<int> (analysisRate / 1400.0), 2);
    const int window = 1023 - diffMax;
    PlainYin result;
    double energy = 0.0;
    for (int j = 0; j < window; ++j)
        energy += static_cast<double> (frame[static_cast<size_t> (j)]) * frame[static_cast<size_t> (j)];
    if (energy / window < 1e-10)
        return result;

    result.diff.assign (static_cast<size_t> (diffMax + 1), 0.0f);
    std::vector<float> cmnd (static_cast<size_t> (diffMax + 1), 1.0f);
    double runningSum = 0.0;
    for (int lag = 1; lag <= diffMax; ++lag)
    {
        float d = 0.0f;
        for (int j = 0; j < window; ++j)
        {
            const float e = frame[static_cast<size_t> (j)] - frame[static_cast<size_t> (j + lag)];
            d += e * e;
        }
        result.diff[static_cast<size_t> (lag)] = d;
        runningSum += d;
        cmnd[static_cast<size_t> (lag)] = runningSum > 0.0 ? static_cast<float> (lag * static_cast<double> (d) / runningSum) : 1.0f;
    }

    int lag = lagMin;
    while (lag <= lagMax && cmnd[static_cast<size_t> (lag)] >= 0.15f)
        ++lag;
    if (lag <= lagMax)
    {
        while (lag < lagMax && cmnd[static_cast<size_t> (lag)] > cmnd[static_cast<size_t> (lag + 1)])
            ++lag;
    }
    else
    {
        lag = static_cast<int> (std::min_element (cmnd.begin() + lagMin, cmnd.begin() + lagMax + 1) - cmnd.begin());
        if (cmnd[static_cast<size_t> (lag)] >= 1.0f || cmnd[static_cast<size_t> (lag)] > 0.35f)
            return result;
    }
    result.lag = lag;
    result.clarity = 1.0f - cmnd[static_cast<size_t> (lag)];
    return result;
}

std::vector<float> plucked (double hz, double fs, double seconds, double bendRatio)
{
    test::PluckedString string (fs);
    std::vector<float> x (static_cast<size_t> (seconds * fs), 0.0f);
    string.pluck (hz, 0.3);
    for (size_t i = x.size() / 10; i < x.size(); ++i)  // silence first, then the attack
    {
        if (i == x.size() / 2)
            string.bendTo (bendRatio, 0.1);
        x[i] = string.next();
    }
    return x;
}

} // namespace

TEST (PitchTracker, TellsTheCommonPeriodOfTwoStringsFromAStringWithAWeakFundamental)
{
    // Two strings struck together (equal-tempered, so a third is 14 cents off the 5:4 of
    // their common period), and one string alone whose fundamental lies up to 20 dB under
    // its strongest partial, with its partials at random phases and running sharp. Every
    // analysis from 0.1 s to 1.5 s after the pick that reads the common period must tell
    // the lower note as its partial, and no analysis of a string alone may tell any.
    struct Case
    {
        std::vector<double> notes;
        int lower; // the lower note as a partial of the common period, 0 for a string alone
    };
    const Case cases[] = { { { 164.81, 246.94 }, 2 }, { { 220.0, 329.63 }, 2 }, { { 146.83, 220.0 }, 2 },
                           { { 246.94, 369.99 }, 2 }, { { 329.63, 493.88 }, 2 }, { { 220.0, 293.66 }, 3 },
                           { { 261.63, 440.0 }, 3 },  { { 293.66, 369.99 }, 4 }, { { 369.99, 440.0 }, 5 },
                           { { 82.41 }, 0 },          { { 110.0 }, 0 },          { { 196.0 }, 0 },
                           { { 329.63 }, 0 },         { { 493.88 }, 0 } };
    const bool thin = test::thinGrid();
    const std::vector<double> rates = thin ? std::vector<double> { 48000.0 } : std::vector<double> { 44100.0, 48000.0, 96000.0 };
    const std::vector<unsigned> seeds = thin ? std::vector<unsigned> { 1u } : std::vector<unsigned> { 1u, 2u, 3u };
    for (const double rate : rates)
        for (const auto& c : cases)
            for (const double fundamentalDb : { 0.0, 10.0, 20.0 })
                for (const unsigned seed : seeds)
                {
                    SCOPED_TRACE (testing::Message() << rate << " Hz, " << c.notes[0] << " Hz and " << c.notes.size() - 1
                                                     << " more, fundamentals " << fundamentalDb << " dB under, seed " << seed);
                    std::vector<test::GuitarString> strings;
                    for (size_t n = 0; n < c.notes.size(); ++n)
                    {
                        strings.emplace_back (rate, test::Timbre { fundamentalDb, 1e-4, seed * 7 + static_cast<unsigned> (n) });
                        strings.back().pluck (c.notes[n], 0.2, 3.0);
                    }
                    fb::PitchTracker tracker;
                    tracker.prepare (rate);
                    const double common = c.notes[0] / std::max (c.lower, 1);
                    int readings = 0, told = 0, toldWrongly = 0;
                    for (int i = 0; i < static_cast<int> (1.5 * rate); ++i)
                    {
                        float x = 0.0f;
                        for (auto& s : strings)
                            x += s.next();
                        if (! tracker.push (x) || i < static_cast<int> (0.1 * rate))
                            continue;
                        const int lower = tracker.lowerNoteOfTwo();
                        toldWrongly += lower != 0 && lower != c.lower ? 1 : 0;
                        if (std::abs (test::centsBetween (tracker.rawPitchHz, common)) > 30.0)
                            continue;
                        ++readings;
                        told += lower == c.lower ? 1 : 0;
                    }
                    EXPECT_EQ (toldWrongly, 0);
                    if (c.lower > 0)
                    {
                        ASSERT_GT (readings, 0);
                        EXPECT_EQ (told, readings);
                    }
                }
}

TEST (PitchTracker, VectorisedSumsGiveTheDecisionsOfThePlainSums)
{
    const double fs = 48000.0;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    std::vector<float> noise (static_cast<size_t> (fs));
    for (auto& x : noise)
        x = uniform (random);

    struct Case { const char* name; std::vector<float> signal; };
    const Case cases[] = { { "110 Hz sine", test::sine (110.0, 0.1, static_cast<int> (fs), fs) },
                           { "64 Hz sine", test::sine (64.0, 0.1, static_cast<int> (fs), fs) },
                           { "2000 Hz sine", test::sine (2000.0, 0.1, static_cast<int> (fs), fs) },
                           { "plucked low E, bent", plucked (82.41, fs, 1.0, 1.12) },
                           { "plucked G, bent down", plucked (196.0, fs, 1.0, 0.9) },
                           { "white noise", noise } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fb::PitchTracker tracker;
        tracker.prepare (fs);
        for (const float x : c.signal)
        {
            if (! tracker.push (x))
                continue;
            const auto plain = plainYin (tracker.frame, tracker.analysisRate);
            ASSERT_EQ (plain.lag > 0, tracker.rawPitchHz > 0.0f);
            ASSERT_LE (static_cast<size_t> (tracker.lagsComputed), plain.diff.empty() ? 0 : plain.diff.size() - 1);
            for (int lag = 1; lag <= tracker.lagsComputed; ++lag)
                ASSERT_NEAR (tracker.diff[static_cast<size_t> (lag)], plain.diff[static_cast<size_t> (lag)],
                             1e-4 * plain.diff[static_cast<size_t> (lag)] + 1e-9)
                    << "lag " << lag;
            EXPECT_NEAR (tracker.clarity, plain.clarity, 1e-4);
            if (plain.lag > 0)
            {
                // It stopped only once the chosen lag and the lags refining it were known.
                EXPECT_GE (tracker.lagsComputed, plain.lag + fb::PitchTracker::refineReach);
                // The refinement stays within a lag of the chosen one.
                EXPECT_NEAR (tracker.analysisRate / tracker.rawPitchHz, plain.lag, 1.0 + 1e-4);
            }
            else if (! plain.diff.empty())
            {
                EXPECT_EQ (static_cast<size_t> (tracker.lagsComputed), plain.diff.size() - 1);
            }
        }
    }
}

TEST (PitchTracker, EveryVersionOfTheDifferenceFunctionGivesTheSameSums)
{
    // Whichever vector registers a machine has, the difference function adds up the same
    // numbers in the same order: 32 partial sums (j mod 32), halved to one. Every version
    // this processor runs must match that order, written out plainly, to the last bit, for
    // windows with and without samples left over, any first lag and any count of lags.
    const auto partialSums = [] (const std::vector<float>& x, int window, int lag) {
        float partial[32] = {};
        for (int j = 0; j < window; ++j)
        {
            const float d = x[static_cast<size_t> (j)] - x[static_cast<size_t> (j + lag)];
            partial[j % 32] += d * d;
        }
        for (int width = 16; width > 0; width /= 2)
            for (int k = 0; k < width; ++k)
                partial[k] += partial[k + width];
        return partial[0];
    };
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> frame (fb::PitchTracker::ringSize + fb::PitchTracker::frameSlack, 0.0f);
    for (int j = 0; j < fb::PitchTracker::ringSize; ++j)
        frame[static_cast<size_t> (j)] = uniform (random);

    const auto kernels = fb::differenceKernels();
    ASSERT_FALSE (kernels.empty());
    for (size_t k = 0; k < kernels.size(); ++k)
    {
        for (const int window : { 835, 839, 832, 511 })
        {
            for (const int firstLag : { 1, 2, 5, 13 })
            {
                SCOPED_TRACE (testing::Message() << "version " << k << ", window " << window << ", from lag " << firstLag);
                const int lastLag = fb::PitchTracker::ringSize - 1 - window;
                std::vector<float> diff (static_cast<size_t> (lastLag + 8), -1.0f);
                kernels[k] (frame.data(), window, firstLag, lastLag, diff.data());
                for (int lag = firstLag; lag <= lastLag; ++lag)
                {
                    const float expected = partialSums (frame, window, lag);
                    ASSERT_EQ (std::memcmp (&diff[static_cast<size_t> (lag)], &expected, sizeof expected), 0) << "lag " << lag;
                }
                // Nothing before the first lag or after the last is written.
                EXPECT_EQ (diff[static_cast<size_t> (firstLag - 1)], -1.0f);
                EXPECT_EQ (diff[static_cast<size_t> (lastLag + 1)], -1.0f);
            }
        }
    }
}
