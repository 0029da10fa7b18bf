#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testutils::allValues;
using testutils::parameter;
using testutils::setParameter;

// Values that no well-behaved host sends, the two ways they arrive: VST3 hosts send a
// normalised value, which the framework's wrapper hands to the parameter as it is;
// LV2 hosts send a real value, which the wrapper normalises first.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

struct HostValue
{
    const char* name;
    bool normalised;
    float value;
};

const HostValue hostValues[] = {
    { "normalised NaN", true, notANumber },      { "normalised +inf", true, inf }, { "normalised -inf", true, -inf },
    { "normalised 5", true, 5.0f },       { "normalised -3", true, -3.0f }, { "real NaN", false, notANumber },
    { "real +inf", false, inf },          { "real -inf", false, -inf },     { "real 1e30", false, 1.0e30f },
};

void send (juce::RangedAudioParameter& p, const HostValue& v)
{
    p.setValueNotifyingHost (v.normalised ? v.value : p.convertTo0to1 (v.value));
}

float defaultOf (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }

// The value that stands for one that is not a number: the default, except for a choice,
// which the framework's own parameter turns into its first entry before anything else
// sees the value.
float standIn (juce::RangedAudioParameter& p)
{
    return dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr ? 0.0f : defaultOf (p);
}

juce::MemoryBlock save (GlutwerkProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (auto s : samples)
        sum += static_cast<double> (s) * s;
    return std::sqrt (sum / static_cast<double> (samples.size()));
}
} // namespace

// What the host reads back and what the next save holds: a finite value in range, the
// default for a value that is not a number, and never a text like "nan dB".
TEST (HostValues, EveryParameterShowsAndSavesAUsableValue)
{
    for (auto* id : GlutwerkProcessor::parameterIds)
    {
        for (const auto& hostValue : hostValues)
        {
            GlutwerkProcessor processor;
            auto& p = parameter (processor, id);
            send (p, hostValue);
            const auto text = p.getCurrentValueAsText();
            const auto where = juce::String (id) + ", " + hostValue.name + ": " + text;
            EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf") || text.contains ("922337"))
                << where;
            EXPECT_FALSE (text.isEmpty()) << where;
            if (std::isnan (hostValue.value))
            {
                EXPECT_EQ (text, p.getText (p.convertTo0to1 (standIn (p)), 0)) << where;
            }

            const auto state = save (processor);
            const auto xml = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8,
                                                     static_cast<int> (state.getSize()) - 9);
            EXPECT_FALSE (xml.containsIgnoreCase ("nan") || xml.containsIgnoreCase ("inf")) << where << "\n" << xml;

            GlutwerkProcessor reopened;
            reopened.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            const auto restored = testutils::realValue (reopened, id);
            const auto& range = p.getNormalisableRange();
            EXPECT_TRUE (restored >= range.start && restored <= range.end) << where << " reopens as " << restored;
            if (std::isnan (hostValue.value))
            {
                EXPECT_EQ (restored, standIn (p)) << where;
            }
        }
    }
}

// A value that is not a number plays as the default while it lasts, and leaves nothing
// behind: the next notes after a good value sound as on a fresh processor.
TEST (HostValues, NotANumberPlaysAsTheDefaultAndLeavesNothingBehind)
{
    const auto note = testutils::pluckedTone (sampleRate, 82.41f, 2.5);
    GlutwerkProcessor reference;
    reference.prepareToPlay (sampleRate, 512);
    const auto expected = testutils::render (reference, note, 2, { 512 })[0];

    for (auto* id : GlutwerkProcessor::parameterIds)
    {
        GlutwerkProcessor processor;
        processor.prepareToPlay (sampleRate, 512);
        auto& p = parameter (processor, id);
        p.setValueNotifyingHost (notANumber);
        const auto whileNan = testutils::render (processor, note, 2, { 512 })[0];
        EXPECT_TRUE (allFinite (whileNan)) << id;
        EXPECT_EQ (whileNan, expected) << id << " NaN does not play as the default";

        setParameter (processor, id, defaultOf (p));
        const auto after = testutils::render (processor, note, 2, { 512 })[0];
        EXPECT_TRUE (allFinite (after)) << id;
        EXPECT_GT (rms (after), 0.5 * rms (expected)) << id;
    }
}

// The mix as the player hears it: with the feedback off, "dry" and "output" at NaN pass
// the guitar through exactly, as at their defaults (100 %, 0 dB), not as noise or
// silence.
TEST (HostValues, NotANumberForDryAndOutputPassesTheGuitarThrough)
{
    GlutwerkProcessor processor;
    setParameter (processor, "active", 0.0f);
    parameter (processor, "dry").setValueNotifyingHost (notANumber);
    parameter (processor, "output").setValueNotifyingHost (notANumber);
    processor.prepareToPlay (sampleRate, 256);
    const auto input = testutils::pluckedTone (sampleRate, 110.0f, 0.5);
    EXPECT_EQ (testutils::render (processor, input, 2, { 256 })[1], input);
}
