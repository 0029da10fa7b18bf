// Holds the engine's behaviour to the bit across changes that must not alter it: every
// control tick of a set of phrases is reduced to a digest and compared with the digests
// stored in tests/engine/golden. A change that is meant to alter the sound writes new
// digests with GLUTWERK_GOLDEN_UPDATE=1 and says why in its commit.
//
// The phrases cover every factory preset, plucks across the neck, a riff with hammer-ons
// and pull-offs, a bend with vibrato, the switches (off, on, hold, the gate's end) and the
// renderer's demo phrase, at 44.1, 48 and 96 kHz. Each is played once a tick at a time,
// which the digests see, and once in blocks of irregular sizes, which must give the same
// output to the bit.

#include "DemoPhrase.h"
#include "EngineProbe.h"
#include "EngineTestSupport.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace
{

constexpr int tick = fb::Engine::controlPeriod;

// A phrase: its input at a rate, and the settings from each tick on.
struct Phrase
{
    std::string name;
    std::vector<float> input;
    std::vector<std::pair<int, fb::Settings>> settings; // (first tick, settings), ascending, from tick 0
};

// Plays a test string through a score of timed actions, sample by sample.
class Score
{
public:
    Score (double rate, double seconds) : rate (rate), length (static_cast<int> (seconds * rate)), guitar (rate) {}

    Score& at (double seconds, std::function<void (test::PluckedString&)> action)
    {
        actions.emplace (static_cast<int> (seconds * rate), std::move (action));
        return *this;
    }

    std::vector<float> play()
    {
        std::vector<float> x (static_cast<size_t> (length));
        auto next = actions.begin();
        for (int n = 0; n < length; ++n)
        {
            for (; next != actions.end() && next->first <= n; ++next)
                next->second (guitar);
            x[static_cast<size_t> (n)] = guitar.next();
        }
        return x;
    }

private:
    double rate;
    int length;
    test::PluckedString guitar;
    std::multimap<int, std::function<void (test::PluckedString&)>> actions;
};

auto pluck (double hz, double amplitude = 0.5, double decay = 3.0)
{
    return [=] (test::PluckedString& g) { g.pluck (hz, amplitude, decay); };
}

// Every later pluck is picked: 3 ms of noise at 0.4 times the pluck's amplitude, enough to
// stand out of a high string still ringing. A string plucked again without a click or a
// rise in level is only a step in its wave, as a glitching stream makes, and no pick.
auto pickClick()
{
    return [] (test::PluckedString& g) { g.setPickClick (0.4, 3.0); };
}

auto mute()
{
    return [] (test::PluckedString& g) { g.mute(); };
}

auto bend (double ratio, double seconds)
{
    return [=] (test::PluckedString& g) { g.bendTo (ratio, seconds); };
}

fb::Settings pluginDefaults()
{
    fb::Settings s;
    s.tone = 0.4f;
    return s;
}

std::vector<Phrase> phrases (double rate)
{
    std::vector<Phrase> list;
    const auto add = [&] (std::string name, std::vector<float> input, std::vector<std::pair<int, fb::Settings>> settings) {
        list.push_back ({ std::move (name), std::move (input), std::move (settings) });
    };
    const auto secondsToTick = [rate] (double seconds) { return static_cast<int> (seconds * rate / tick); };

    for (size_t p = 0; p < presets.size(); ++p)
    {
        // A preset that flips into the next partial holds the note long enough to flip.
        const double held = presets[p].flip > 0.0f ? 7.5 : 3.7;
        Score score (rate, held + 0.7);
        score.at (0.05, [] (test::PluckedString& g) { g.setPickClick (0.3, 2.0); })
            .at (0.1, pluck (110.0, 0.4, 1.5))
            .at (held, mute());
        add ("preset" + std::to_string (p), score.play(), { { 0, test::presetSettings (presets[p]) } });
    }

    {
        Score neck (rate, 11.5);
        const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 659.26, 880.0, 1318.5 };
        neck.at (0.05, pickClick());
        double t = 0.1;
        for (double hz : notes)
        {
            neck.at (t, pluck (hz, 0.45, 2.0));
            t += 1.2;
        }
        neck.at (t, mute());
        add ("neck", neck.play(), { { 0, pluginDefaults() } });
    }

    {
        Score riff (rate, 5.0);
        riff.at (0.05, pickClick()).at (0.1, pluck (146.83, 0.5)).at (0.35, pluck (164.81, 0.5)).at (0.6, pluck (196.0, 0.5))
            .at (1.6, bend (220.0 / 196.0, 0.0))   // hammer-on
            .at (2.6, bend (1.0, 0.0))             // pull-off
            .at (3.1, pluck (130.81, 0.6))
            .at (3.5, bend (146.83 / 130.81, 0.0))
            .at (4.6, mute());
        fb::Settings s = pluginDefaults();
        s.onsetMs = 250.0f;
        s.flip = 0.6f;
        add ("riff", riff.play(), { { 0, s } });
    }

    {
        Score bendPhrase (rate, 4.5);
        bendPhrase.at (0.1, pluck (196.0, 0.5, 2.0))
            .at (1.5, bend (std::pow (2.0, 2.0 / 12.0), 0.3))
            .at (2.2, [] (test::PluckedString& g) { g.setVibrato (30.0, 6.0); })
            .at (3.2, bend (1.0, 0.4))
            .at (4.1, mute());
        fb::Settings s = pluginDefaults();
        s.harmonic = 2;
        s.wobble = 0.8f;
        s.flip = 1.0f;
        add ("bend", bendPhrase.play(), { { 0, s } });
    }

    {
        Score switches (rate, 6.0);
        switches.at (0.05, pickClick()).at (0.1, pluck (110.0, 0.5)).at (3.0, pluck (146.83, 0.5)).at (3.9, pluck (196.0, 0.5))
            .at (4.8, mute());
        fb::Settings on = pluginDefaults();
        fb::Settings off = on;
        off.active = false;
        fb::Settings held = on;
        held.hold = true;
        fb::Settings gated = on;
        gated.sustainMode = 0;
        gated.gateDb = -30.0f;
        add ("switches", switches.play(),
             { { 0, on }, { secondsToTick (1.5), off }, { secondsToTick (2.0), on }, { secondsToTick (3.6), held },
               { secondsToTick (4.5), on }, { secondsToTick (5.0), gated } });
    }

    add ("demo", DemoPhrase::synthesise (rate), { { 0, pluginDefaults() } });
    return list;
}

const fb::Settings& settingsAt (const Phrase& phrase, int tickIndex)
{
    const fb::Settings* current = &phrase.settings.front().second;
    for (const auto& [from, s] : phrase.settings)
        if (from <= tickIndex)
            current = &s;
    return *current;
}

// FNV-1a over the record's fields, each by its bytes.
class Digest
{
public:
    template <typename T>
    void add (const T& value)
    {
        unsigned char bytes[sizeof (T)];
        std::memcpy (bytes, &value, sizeof (T));
        for (unsigned char b : bytes)
            hash = (hash ^ b) * 0x100000001B3ull;
    }

    void add (const test::TickRecord& r)
    {
        add (r.status);
        add (r.activeVoice);
        add (r.lastHarmonic);
        add (r.stablePitchHz);
        for (const auto& s : r.strings)
        {
            add (s.state);
            add (s.harmonic);
            add (s.fundamentalHz);
            add (s.loopGain);
            add (s.delaySamples);
            add (s.level);
            add (s.heardLevel);
        }
        for (float x : r.output)
            add (x);
    }

    std::uint64_t value() const { return hash; }

    // The whole digest folded into one byte: what the stored file keeps per tick.
    std::uint8_t folded() const
    {
        std::uint64_t h = hash;
        h ^= h >> 32;
        h ^= h >> 16;
        h ^= h >> 8;
        return static_cast<std::uint8_t> (h);
    }

private:
    std::uint64_t hash = 0xCBF29CE484222325ull;
};

struct Played
{
    std::vector<test::TickRecord> records;
    std::vector<std::uint8_t> tickDigests;
    std::uint64_t digest = 0; // of every record in order
    std::vector<float> output;
};

Played playByTicks (const Phrase& phrase, double rate)
{
    fb::Engine engine;
    engine.prepare (rate);
    Played played;
    Digest whole;
    const int ticks = static_cast<int> (phrase.input.size()) / tick;
    played.output.resize (static_cast<size_t> (ticks * tick));
    for (int t = 0; t < ticks; ++t)
    {
        float* out = played.output.data() + t * tick;
        engine.process (phrase.input.data() + t * tick, out, tick, settingsAt (phrase, t));
        const test::TickRecord record = test::recordTick (engine, out);
        Digest one;
        one.add (record);
        whole.add (record);
        played.records.push_back (record);
        played.tickDigests.push_back (one.folded());
    }
    played.digest = whole.value();
    return played;
}

// The same phrase in blocks of many sizes; a block ends where the settings change, as a
// host's block would end where its automation does.
std::vector<float> playInBlocks (const Phrase& phrase, double rate, size_t length)
{
    static constexpr int sizes[] = { 1, 45, 256, 7, 511, 33, 64, 129 };
    fb::Engine engine;
    engine.prepare (rate);
    std::vector<float> output (length);
    size_t k = 0;
    for (int start = 0; start < static_cast<int> (length);)
    {
        const int t = start / tick;
        int end = std::min (start + sizes[k++ % std::size (sizes)], static_cast<int> (length));
        for (const auto& change : phrase.settings)
            if (change.first * tick > start)
            {
                end = std::min (end, change.first * tick);
                break;
            }
        engine.process (phrase.input.data() + start, output.data() + start, end - start, settingsAt (phrase, t));
        start = end;
    }
    return output;
}

std::string caseName (const Phrase& phrase, double rate)
{
    return phrase.name + "-" + std::to_string (static_cast<int> (rate));
}

std::string goldenPath (const std::string& name)
{
    return std::string (GLUTWERK_GOLDEN_DIR) + "/" + name + ".ticks";
}

// The stored digests: a file per case with one byte per tick, and an index of every
// case's tick count and whole digest.
std::map<std::string, std::pair<int, std::uint64_t>> readIndex()
{
    std::map<std::string, std::pair<int, std::uint64_t>> index;
    std::ifstream in (std::string (GLUTWERK_GOLDEN_DIR) + "/index.txt");
    std::string name, digest;
    int ticks = 0;
    while (in >> name >> ticks >> digest)
        index[name] = { ticks, std::stoull (digest, nullptr, 16) };
    return index;
}

void writeGolden (const std::map<std::string, Played>& all)
{
    std::ofstream index (std::string (GLUTWERK_GOLDEN_DIR) + "/index.txt");
    for (const auto& [name, played] : all)
    {
        std::ofstream (goldenPath (name), std::ios::binary)
            .write (reinterpret_cast<const char*> (played.tickDigests.data()), static_cast<std::streamsize> (played.tickDigests.size()));
        std::ostringstream digest;
        digest << std::hex << played.digest;
        index << name << ' ' << played.records.size() << ' ' << digest.str() << '\n';
    }
}

// Where a case first departs from its stored digests, and how the engine stood then.
std::string firstDifference (const std::string& name, const Played& played, double rate)
{
    std::ifstream in (goldenPath (name), std::ios::binary);
    const std::vector<std::uint8_t> stored ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    for (size_t t = 0; t < played.tickDigests.size(); ++t)
    {
        if (t < stored.size() && stored[t] == played.tickDigests[t])
            continue;
        std::ostringstream report;
        report << name << ": tick " << t << " (" << static_cast<double> (t * tick) / rate << " s) is the first to differ.";
        if (t > 0)
            report << "\n  the tick before, as stored: " << played.records[t - 1].describe();
        report << "\n  this tick now: " << played.records[t].describe();
        return report.str();
    }
    return name + ": every tick's digest matches but the whole digest does not (a collision of the per-tick digests)";
}

std::vector<double> rates()
{
    if (test::thinGrid())
        return { 48000.0 };
    return { 44100.0, 48000.0, 96000.0 };
}

} // namespace

TEST (GoldenTest, EveryTickMatchesTheStoredDigests)
{
    const bool update = std::getenv ("GLUTWERK_GOLDEN_UPDATE") != nullptr;
    const auto index = readIndex();
    std::map<std::string, Played> all;
    for (double rate : rates())
    {
        for (const Phrase& phrase : phrases (rate))
        {
            const std::string name = caseName (phrase, rate);
            Played played = playByTicks (phrase, rate);

            const std::vector<float> blocks = playInBlocks (phrase, rate, played.output.size());
            EXPECT_EQ (0, std::memcmp (blocks.data(), played.output.data(), blocks.size() * sizeof (float)))
                << name << ": the output in irregular blocks differs from the output a tick at a time";

            if (! update)
            {
                const auto stored = index.find (name);
                ASSERT_NE (stored, index.end()) << name << " has no stored digests; write them with GLUTWERK_GOLDEN_UPDATE=1";
                EXPECT_EQ (stored->second.first, static_cast<int> (played.records.size())) << name;
                if (stored->second.second != played.digest)
                    ADD_FAILURE() << firstDifference (name, played, rate);
            }
            all.emplace (name, std::move (played));
        }
    }
    if (update)
    {
        ASSERT_EQ (rates().size(), 3u) << "write the digests from the full grid";
        writeGolden (all);
    }
}
