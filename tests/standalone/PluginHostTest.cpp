#include "PluckedString.h"
#include "TemporaryFolder.h"
#include "TestDisplay.h"
#include "TestSignals.h"
#include "X11Windows.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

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

// Deletes a plug-in's editor the way a host built on the framework's window embedding
// (7.0.5) has to. The embedding component answers each resize of the window it embeds
// with an asynchronous call that keeps a plain pointer to it, so a call still queued when
// the editor is deleted runs on freed memory. Detaching the embedded windows stops new
// calls, unless an event that embeds a window again (its reparenting or creation) still
// waits in Xlib's queue: the framework handles X events only when its connection turns
// readable, so events that a round trip took in can wait there for a long time. A nudge
// from another connection has them handled first; then the windows are detached, the
// queued calls run, and only then does the editor go.
void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    X11Windows (TestDisplay::name()).nudge (reinterpret_cast<unsigned long> (editor->getPeer()->getNativeHandle()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    std::function<void (juce::Component&)> detachEmbeddedWindows = [&] (juce::Component& component) {
        if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (&component))
            embedding->removeClient();
        for (auto* child : component.getChildren())
            detachEmbeddedWindows (*child);
    };
    detachEmbeddedWindows (*editor);

    auto queuedCallsRan = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([queuedCallsRan] { *queuedCallsRan = true; });
    for (int wait = 0; wait < 1000 && ! *queuedCallsRan; ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (*queuedCallsRan) << "the message queue did not drain";
    editor.reset();
}

// Threads of this process; a plug-in that leaves one behind after unloading keeps
// running inside the host.
size_t threadCount()
{
    const std::filesystem::path tasks ("/proc/self/task");
    return static_cast<size_t> (std::distance (std::filesystem::directory_iterator (tasks), {}));
}

constexpr int numOwnParameters = 15;

class PluginInHost : public ::testing::TestWithParam<PluginFile>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto plugin = loadPlugin (manager, GetParam(), error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    void SetUp() override
    {
        // A home of its own, so that plug-ins installed for the user are never found.
        home = test::makeTemporaryFolder ("glutwerk-host-home");
        ASSERT_TRUE (home.isDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        manager.addDefaultFormats();
    }

    void TearDown() override { home.deleteRecursively(); }

    juce::File home;
    juce::AudioPluginFormatManager manager;
};
} // namespace

TEST_P (PluginInHost, ShowsFifteenParametersWithTheirDefaultsAndTenPrograms)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const char* names[] = { "Feedback", "Halten", "Oberton", "Dauer", "Lage", "Einsatz", "Anschwellen", "Ausklang",
                            "Stärke", "Klangfarbe", "Schwanken", "Kippen", "Schwelle", "Trocken", "Ausgang" };
    // Normalised defaults: on, off, the first choice, the second of two, and the float
    // defaults through their ranges. The four time and frequency ranges are skewed,
    // ((v - min) / (max - min)) ^ skew: 250 Hz on 100..900 Hz with skew 0.46468 gives
    // 0.45938, 400 ms on 0..3000 ms with 0.38685 gives 0.45865, 1200 ms on 50..6000 ms
    // with 0.37780 gives 0.53745, and 500 ms on 20..4000 ms with 0.32769 gives 0.5.
    // LV2 describes a range by its ends alone, so an LV2 host spreads it linearly:
    // 0.1875, 0.13333, 0.19328 and 0.12060 there.
    const auto inOrder = juce::String (GetParam().formatName) == "VST3";
    const float skewed[] = { 0.45938f, 0.45865f, 0.53745f, 0.5f };
    const float linear[] = { 0.1875f, 400.0f / 3000.0f, 1150.0f / 5950.0f, 480.0f / 3980.0f };
    const auto* ranged = inOrder ? skewed : linear;
    const float defaults[] = { 1.0f, 0.0f, 0.0f, 1.0f, ranged[0], ranged[1], ranged[2], ranged[3],
                               0.4f, 0.4f, 0.3f, 0.0f, 0.5f, 1.0f, 24.0f / 36.0f };

    // A VST3 host sees them in their order; an LV2 host reads them from the plug-in's
    // description, where they are found by their URIs, not by position.
    for (int i = 0; i < numOwnParameters; ++i)
    {
        const auto name = juce::String::fromUTF8 (names[i]);
        auto* parameter = parameterNamed (*plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        if (inOrder)
        {
            EXPECT_EQ (parameter->getParameterIndex(), i) << name;
        }
        EXPECT_NEAR (parameter->getDefaultValue(), defaults[i], 1e-4f) << name;
        EXPECT_NEAR (parameter->getValue(), defaults[i], 1e-4f) << name;
    }

    // LV2 presets are found by URI too, so only the VST3 list keeps the factory order.
    juce::StringArray programs, expected;
    for (auto* name : { "Standard", "Sanftes Aufblühen", "Sofort da", "Grundton", "Oktave", "Duodezime (Quinte darüber)",
                        "Kippt in den Oberton", "Wilde Bühne", "Folgt dem Ton", "Hauch im Hintergrund" })
        expected.add (juce::String::fromUTF8 (name));
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programs.add (plugin->getProgramName (i));
    if (! inOrder)
    {
        programs.sort (false);
        expected.sort (false);
    }
    EXPECT_EQ (programs, expected);
}

// The framework's wrappers add a bypass of their own (the plug-in has none), and the
// VST3 wrapper also a program parameter, after the plug-in's fifteen.
TEST_P (PluginInHost, WrappersAddABypassAndForVst3AProgramParameter)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    if (juce::String (GetParam().formatName) == "VST3")
    {
        ASSERT_EQ (parameters.size(), numOwnParameters + 2);
        EXPECT_EQ (bypass, parameters[numOwnParameters]);
        EXPECT_EQ (parameters[numOwnParameters + 1]->getNumSteps(), 10);
    }
    else
    {
        EXPECT_EQ (parameters.size(), numOwnParameters + 1);
        EXPECT_EQ (bypass->getName (100), "Bypass");
    }
}

// An LV2 plug-in hears of parameter changes, and the host of restored values, only
// while audio runs; hosts keep running blocks, so the test does too.
void runOneBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

TEST_P (PluginInHost, StateSavedThroughTheHostRestoresInAFreshInstance)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (sampleRate, blockSize);

    // Every parameter goes to the end of its range away from its default: a legal value
    // for switches, choices and stepped ranges alike, and a change for each of them.
    std::vector<std::pair<juce::String, float>> expected;
    for (auto* parameter : plugin->getParameters())
    {
        if (parameter == plugin->getBypassParameter() || parameter->getName (100) == "Program")
            continue;
        const auto value = parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f;
        parameter->setValueNotifyingHost (value);
        expected.push_back ({ parameter->getName (100), value });
    }
    ASSERT_EQ (expected.size(), static_cast<size_t> (numOwnParameters));
    runOneBlock (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);

    const auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->prepareToPlay (sampleRate, blockSize);
    fresh->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    runOneBlock (*fresh);

    for (const auto& [name, value] : expected)
    {
        auto* restored = parameterNamed (*fresh, name);
        ASSERT_NE (restored, nullptr);
        EXPECT_NEAR (restored->getValue(), value, 1e-6f) << name;
    }
    juce::MemoryBlock restoredState;
    fresh->getStateInformation (restoredState);
    EXPECT_EQ (restoredState, state);
}

// A host that sends NaN for a parameter: through the VST3 wrapper as a normalised
// value, through the LV2 wrapper as a real value in a patch message (the framework's
// LV2 host maps a normalised NaN to a real NaN). The sound stays finite, then and
// after a good value, and a project saved meanwhile reopens with usable values.
TEST_P (PluginInHost, NotANumberFromTheHostNeverReachesTheSound)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto finite = [] (const std::vector<float>& samples) {
        return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
    };

    for (auto* parameter : plugin->getParameters())
    {
        if (parameter == plugin->getBypassParameter() || parameter->getName (100) == "Program")
            continue;
        const auto name = parameter->getName (100);
        const auto good = parameter->getDefaultValue();
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        EXPECT_TRUE (finite (playLowE (*plugin))) << name;

        // The LV2 host formats values itself; a VST3 host asks the plug-in.
        if (juce::String (GetParam().formatName) == "VST3")
        {
            const auto text = parameter->getText (std::numeric_limits<float>::quiet_NaN(), 100);
            EXPECT_FALSE (text.isEmpty() || text.containsIgnoreCase ("nan") || text.contains ("922337")) << name << ": " << text;
        }

        plugin->prepareToPlay (sampleRate, blockSize);
        runOneBlock (*plugin);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        const auto reopened = load();
        ASSERT_NE (reopened, nullptr);
        reopened->prepareToPlay (sampleRate, blockSize);
        reopened->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        runOneBlock (*reopened);
        const auto restored = parameterNamed (*reopened, name)->getValue();
        EXPECT_TRUE (restored >= 0.0f && restored <= 1.0f) << name << " reopens as " << restored;

        parameter->setValueNotifyingHost (good);
        const auto after = playLowE (*plugin);
        EXPECT_TRUE (finite (after)) << name;
        EXPECT_GT (test::rmsDb (after, sampleRate, attackAt, lengthSeconds), -40.0) << name;
    }
}

TEST_P (PluginInHost, EditorOpensInAWindowAndCloses)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "the test display is missing";
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_TRUE (editor->isShowing());
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 680);
    closeEditor (editor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}

TEST_P (PluginInHost, UnloadingLeavesNoThreadRunning)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    const auto before = threadCount();
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        playLowE (*plugin);
    }
    // Threads may take a moment to finish after being told to stop.
    for (int wait = 0; wait < 50 && threadCount() > before; ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (threadCount(), before);
}

TEST_P (PluginInHost, GivesFeedbackOnTheThirdPartialOfALowE)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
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
    const auto start = test::firstTimeAbove (feedback, sampleRate, 1.0e-4f) - attackAt;
    EXPECT_GT (start, 0.39);
    EXPECT_LT (start, 0.55);

    const auto hz = test::strongestFrequencyHz (feedback, sampleRate, attackAt + 1.5, lengthSeconds, 60.0, 1000.0);
    EXPECT_NEAR (1200.0 * std::log2 (hz / (3.0 * lowEHz)), 0.0, 20.0) << hz << " Hz";
    EXPECT_GT (test::rmsDb (feedback, sampleRate, attackAt + 1.5, lengthSeconds), -30.0);
}

INSTANTIATE_TEST_SUITE_P (BuiltFormats, PluginInHost,
                          ::testing::Values (PluginFile { "VST3", GLUTWERK_VST3_BUNDLE, {} },
                                             PluginFile { "LV2", GLUTWERK_LV2_URI_TEXT, GLUTWERK_LV2_FOLDER }),
                          [] (const auto& info) { return std::string (info.param.formatName); });
