/*
 * Feeds controller messages to the foot switches and reads the effect from the processor's
 * parameters. Messages take two ways in: handleMessage acts before it returns, while the MIDI
 * callback, called on another thread, takes effect only when the message loop runs. The switches
 * are built on the holder, which owns the processor and is created with the settings, so the
 * fixture builds settings, holder and switches in that order and takes them down in reverse.
 */
#include "FootSwitches.h"
#include "GlutwerkProcessor.h"
#include "StandaloneShell.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <thread>

// The foot switches of the application, fed with MIDI messages as a foot controller on
// an enabled MIDI input sends them.
namespace
{
juce::MidiMessage pedal (int controller, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

class FootSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::makeTemporaryFolder ("glutwerk-switches");
        ASSERT_TRUE (folder.isDirectory());
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("Glutwerk.settings"),
                                                           StandaloneShell::settingsOptions());
        startFresh();
    }

    // A new processor at its defaults, and switches whose pedals are all up.
    void startFresh()
    {
        // The switches go first because they were built on the holder. Clearing the holder before
        // the next line creates another keeps two of them from existing at once.
        switches = nullptr;
        holder = nullptr;
        holder = StandaloneShell::createHolder (*settings);
        switches = std::make_unique<FootSwitches> (*holder);
    }

    void TearDown() override
    {
        switches = nullptr;
        holder = nullptr;
        // Destroying the settings can still write their file, so this comes before the folder is
        // deleted.
        settings = nullptr;
        folder.deleteRecursively();
    }

    // Looked up on every call, since a test may replace the holder's processor and a kept
    // reference would then dangle. The cast throws if the processor is of another type.
    GlutwerkProcessor& processor() { return dynamic_cast<GlutwerkProcessor&> (*holder->processor); }
    bool isOn (const char* id) { return processor().apvts.getRawParameterValue (id)->load() > 0.5f; }

    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    std::unique_ptr<FootSwitches> switches;
};

struct PedalCase
{
    const char* what;
    bool holdBefore; // as set in the window before the pedals
    std::vector<juce::MidiMessage> messages;
    bool active;
    bool hold;
};

// Counts the gestures and changes the processor reports to its host.
struct HostSide : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    // The listener interface declares this as pure virtual, so it needs a body even though nothing
    // is counted here.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

    int changes = 0;
    int gestures = 0;
};
} // namespace

TEST_F (FootSwitchTest, PedalsHoldAndSwitchTheFeedback)
{
    // A fresh processor has the feedback on and hold off. A value of 64 or more is down, and only
    // a change between up and down acts: 127, 90, 127 on CC 80 is one press and leaves the
    // feedback off, while 127, 0, 64 is two presses and ends with it on. Up and down are kept per
    // channel, so a press on each of two channels also switches twice.
    const PedalCase cases[] = {
        { "sustain pedal down holds", false, { pedal (64, 127) }, true, true },
        { "sustain pedal up lets go", false, { pedal (64, 127), pedal (64, 0) }, true, false },
        { "64 counts as down", false, { pedal (64, 64) }, true, true },
        { "63 counts as up", false, { pedal (64, 64), pedal (64, 63) }, true, false },
        { "an up pedal repeating itself leaves the window's hold alone", true, { pedal (64, 0), pedal (64, 10) }, true, true },
        { "CC 80 pressed switches the feedback off", false, { pedal (80, 127) }, false, false },
        { "CC 80 held down switches once", false, { pedal (80, 127), pedal (80, 90), pedal (80, 127) }, false, false },
        { "CC 80 pressed again switches it back on", false, { pedal (80, 127), pedal (80, 0), pedal (80, 64) }, true, false },
        { "CC 80 released alone does nothing", false, { pedal (80, 0) }, true, false },
        { "each channel has its own pedal", false, { pedal (80, 127, 1), pedal (80, 127, 2) }, true, false },
        { "other controllers and notes do nothing", false,
          { pedal (1, 127), pedal (81, 127), pedal (65, 127), juce::MidiMessage::noteOn (1, 64, 1.0f) }, true, false },
    };

    for (const auto& c : cases)
    {
        // Without this, a pedal left down or a feedback left off by one case would change the
        // result of the next.
        startFresh();
        processor().apvts.getParameterAsValue ("hold") = c.holdBefore;
        for (const auto& message : c.messages)
            switches->handleMessage (message);

        EXPECT_EQ (isOn ("active"), c.active) << c.what;
        EXPECT_EQ (isOn ("hold"), c.hold) << c.what;
    }
}

TEST_F (FootSwitchTest, ChangesReachTheHostAsGesturesAndTheSavedState)
{
    HostSide host;
    processor().addListener (&host);

    switches->handleMessage (pedal (80, 127));
    switches->handleMessage (pedal (64, 127));

    EXPECT_EQ (host.gestures, 2);
    EXPECT_EQ (host.changes, 2);
    // The listener is a local object and the processor outlives this body, so it is removed before
    // an assertion below can leave the test early.
    processor().removeListener (&host);

    holder->savePluginState();
    juce::MemoryBlock stored;
    ASSERT_TRUE (stored.fromBase64Encoding (settings->getValue ("filterState")));
    GlutwerkProcessor nextRun;
    nextRun.setStateInformation (stored.getData(), static_cast<int> (stored.getSize()));
    // Both values are the opposite of the defaults, so they can only come from the saved state.
    EXPECT_FLOAT_EQ (nextRun.apvts.getRawParameterValue ("active")->load(), 0.0f);
    EXPECT_FLOAT_EQ (nextRun.apvts.getRawParameterValue ("hold")->load(), 1.0f);
}

TEST_F (FootSwitchTest, MessagesFromTheMidiThreadActOnTheMessageThread)
{
    std::thread midiThread ([this] {
        juce::MidiInputCallback& callback = *switches;
        callback.handleIncomingMidiMessage (nullptr, pedal (64, 127));
        callback.handleIncomingMidiMessage (nullptr, pedal (80, 127));
    });
    midiThread.join();
    // Both messages have been delivered by now, but this thread has not run its message loop yet,
    // so nothing may have changed.
    EXPECT_FALSE (isOn ("hold")) << "changed outside the message thread";

    // Runs the loop in steps of 10 ms and stops as soon as hold is on, or after 50 steps, about
    // half a second.
    for (int attempt = 0; attempt < 50 && ! isOn ("hold"); ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (isOn ("hold"));
    EXPECT_FALSE (isOn ("active"));
}

TEST_F (FootSwitchTest, KeepWorkingAfterTheProcessorIsReplaced)
{
    // "Reset to default state" replaces the holder's processor.
    holder->deletePlugin();
    holder->createPlugin();
    holder->startPlaying();

    // The switches were built before the swap and are not rebuilt, so they have to reach the new
    // processor through the holder.
    switches->handleMessage (pedal (80, 127));
    EXPECT_FALSE (isOn ("active"));
}
