#include "PluckedString.h"
#include "SignalMeasure.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>

// The built plug-ins, loaded as a DAW loads them: through the framework's plug-in
// formats, from the files the build produced, and run on a plucked low E.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double lowEHz = 82.41;
constexpr double attackAt = 0.2; // after a short silence, so that the dry share has settled at 0
constexpr double lengthSeconds = 3.2;

struct PluginFile
{
    const char* formatName;
    juce::String fileOrIdentifier;
    juce::String searchFolder; // where the format looks for plug-ins, or empty
};

std::ostream& operator<< (std::ostream& stream, const PluginFile& file) { return stream << file.formatName; }

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormatManager& manager, const PluginFile& file,
                                                       juce::String& error)
{
    for (auto* format : manager.getFormats())
    {
        if (format->getName() != file.formatName)
            continue;
        if (file.searchFolder.isNotEmpty())
            format->searchPathsForPlugins (juce::FileSearchPath (file.searchFolder), false, false);

        juce::OwnedArray<juce::PluginDescription> descriptions;
        format->findAllTypesForFile (descriptions, file.fileOrIdentifier);
        if (descriptions.isEmpty())
        {
            error = "no plug-in found in " + file.fileOrIdentifier;
            return nullptr;
        }
        return manager.createPluginInstance (*descriptions[0], sampleRate, blockSize, error);
    }
    error = juce::String ("no format ") + file.formatName;
    return nullptr;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// The plug-in's output for a plucked low E on both channels; left channel only.
std::vector<float> playLowE (juce::AudioPluginInstance& plugin)
{
    PluckedString string (sampleRate);
    plugin.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> output;

    const auto total = static_cast<size_t> (lengthSeconds * sampleRate);
    const auto attack = static_cast<size_t> (attackAt * sampleRate);
    while (output.size() < total)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            if (output.size() + static_cast<size_t> (i) == attack)
                string.pluck (lowEHz, 0.5f);
            const auto sample = output.size() + static_cast<size_t> (i) >= attack ? string.next() : 0.0f;
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        plugin.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    plugin.releaseResources();
    return output;
}

class PluginInHost : public ::testing::TestWithParam<PluginFile>
{
};
} // namespace

TEST_P (PluginInHost, GivesFeedbackOnTheThirdPartialOfALowE)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();

    juce::String error;
    const auto plugin = loadPlugin (manager, GetParam(), error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "Glutwerk");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // Without the dry guitar the output is the feedback alone.
    auto* dry = parameterNamed (*plugin, "Trocken");
    ASSERT_NE (dry, nullptr);
    dry->setValueNotifyingHost (0.0f);

    const auto feedback = playLowE (*plugin);

    // Default settings: the voice starts 400 ms after the attack, on the partial nearest
    // 250 Hz, which for 82.41 Hz is the third (247.2 Hz). The start may come a few
    // control ticks and one block later.
    const auto start = measure::firstTimeAbove (feedback, sampleRate, 1.0e-4f) - attackAt;
    EXPECT_GT (start, 0.39);
    EXPECT_LT (start, 0.55);

    const auto hz = measure::strongestFrequencyHz (feedback, sampleRate, attackAt + 1.5, lengthSeconds, 60.0, 1000.0);
    EXPECT_NEAR (1200.0 * std::log2 (hz / (3.0 * lowEHz)), 0.0, 20.0) << hz << " Hz";
    EXPECT_GT (measure::rmsDb (feedback, sampleRate, attackAt + 1.5, lengthSeconds), -30.0);
}

INSTANTIATE_TEST_SUITE_P (BuiltFormats, PluginInHost,
                          ::testing::Values (PluginFile { "VST3", GLUTWERK_VST3_BUNDLE, {} },
                                             PluginFile { "LV2", GLUTWERK_LV2_URI_TEXT, GLUTWERK_LV2_FOLDER }),
                          [] (const auto& info) { return std::string (info.param.formatName); });
