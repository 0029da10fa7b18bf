// Half an hour of playing, rendered offline: random notes, mutes, bends and silences
// with every parameter automated on every block. Nothing may go non-finite, memory
// may not grow, and once hold is off the last note must end.
#include "GlutwerkProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// Thirty minutes; the sanitizer builds, which run many times slower, play a shorter set.
const double totalSeconds = 60.0 * juce::SystemStats::getEnvironmentVariable ("GLUTWERK_SOAK_MINUTES", "30").getDoubleValue();
const double lastMinute = totalSeconds - 60.0;
const double finalMute = totalSeconds - 4.0;

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define GLUTWERK_ADDRESS_SANITIZER 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define GLUTWERK_ADDRESS_SANITIZER 1
#endif

long residentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return resident * sysconf (_SC_PAGESIZE);
}

// Plays random notes, mutes, bends and pauses, one event every 0.3 to 3 seconds.
class Player
{
public:
    explicit Player (std::mt19937& randomToUse) : random (randomToUse), string (sampleRate, 4) {}

    float next (double time)
    {
        if (time >= nextEvent && time < finalMute)
            playEvent (time);
        else if (time >= finalMute && ! finallyMuted)
        {
            string.mute();
            finallyMuted = true;
        }
        return string.next();
    }

private:
    void playEvent (double time)
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        const auto roll = unit (random);
        if (roll < 0.55)
            string.pluck (80.0 * std::pow (2.0, 3.0 * unit (random)), 0.05 + 0.75 * unit (random), 1.0 + 10.0 * unit (random));
        else if (roll < 0.75)
            string.mute();
        else if (roll < 0.9)
            string.bendTo (0.89 + 0.3 * unit (random), 0.05 + 0.4 * unit (random));
        else
            string.setDecay (200.0); // dies away into silence
        nextEvent = time + 0.3 + 2.7 * unit (random);
    }

    std::mt19937& random;
    test::PluckedString string;
    double nextEvent = 0.5;
    bool finallyMuted = false;
};

// Moves every parameter a small random step in its normalised range; the two switches
// and the two choices change only now and then.
void automate (GlutwerkProcessor& processor, std::mt19937& random, bool lastMinuteRules)
{
    std::normal_distribution<float> step (0.0f, 0.02f);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        const juce::String id = GlutwerkProcessor::parameterIds[static_cast<size_t> (i)];
        auto value = p->getValue();
        if (id == "active" || id == "hold" || id == "harmonic" || id == "sustain")
            value = unit (random) < 0.002f ? unit (random) : value;
        else
            value = juce::jlimit (0.0f, 1.0f, value + step (random));

        if (lastMinuteRules && id == "hold")
            value = 0.0f;
        if (lastMinuteRules && id == "release")
            value = processor.apvts.getParameter ("release")->convertTo0to1 (500.0f);
        p->setValueNotifyingHost (value);
    }
}
} // namespace

TEST (Soak, LongPlayingStaysFiniteAndEndsCleanly)
{
    GlutwerkProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    std::mt19937 random (2026);
    Player player (random);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    const auto totalBlocks = static_cast<long> (totalSeconds * sampleRate / blockSize);
    const auto firstMinuteBlocks = static_cast<long> (60.0 * sampleRate / blockSize);
    long memoryAfterFirstMinute = 0;
    std::chrono::duration<double> processing {};
    float largest = 0.0f;

    for (long b = 0; b < totalBlocks; ++b)
    {
        const auto time = static_cast<double> (b * blockSize) / sampleRate;
        automate (processor, random, time >= lastMinute);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = player.next (time + i / sampleRate);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        processing += std::chrono::steady_clock::now() - start;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = buffer.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (y)) << "at " << time << " s";
                largest = std::max (largest, std::abs (y));
            }
        if (b == firstMinuteBlocks)
            memoryAfterFirstMinute = residentBytes();
    }

    // Three strings of at most 1.5 x 0.5 / 0.2 each, plus the dry guitar (below 1), all
    // raised by at most +12 dB.
    EXPECT_LE (largest, (3.0f * 3.75f + 1.0f) * juce::Decibels::decibelsToGain (12.0f));
    EXPECT_EQ (static_cast<fb::EngineStatus> (processor.engineState.load()), fb::EngineStatus::Ready) << "a voice still sounds 4 s after the final mute";
#if ! GLUTWERK_ADDRESS_SANITIZER // its quarantine keeps freed memory resident on purpose
    EXPECT_LE (std::abs (residentBytes() - memoryAfterFirstMinute), 1L << 20);
#else
    (void) memoryAfterFirstMinute;
#endif

    const auto factor = totalSeconds / processing.count();
    std::cout << "soak: " << totalSeconds / 60.0 << " min of audio processed at " << factor << "x real time, largest output " << largest << std::endl;
    RecordProperty ("realTimeFactor", std::to_string (factor));
}
