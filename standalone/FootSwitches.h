#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <array>
#include <vector>

// The two foot-switch actions of the application, "Feedback" on and off and "hold", for
// a MIDI foot controller on the MIDI inputs enabled in the device settings:
//
// - a sustain pedal (CC 64) holds the feedback while it is down: "hold" goes on when the
//   pedal goes down (value 64 or more) and off when it comes up (below 64);
// - a switch on CC 80 toggles "Feedback" each time it is pressed (64 or more after a
//   value below 64).
//
// Only changes of a pedal act, per MIDI channel, so a pedal that repeats its value does
// not undo a change made in the window meanwhile. The keys of the window (see
// FootSwitchKeys) call the same actions. Every change goes through the processor's
// parameters, as one gesture each, so the editor and the saved state follow it.
//
// Messages arrive on the MIDI thread and are handled on the message thread. The holder
// is asked for its current processor each time, so that "Reset to default state", which
// replaces the processor, leaves the switches working.
class FootSwitches : public juce::MidiInputCallback, private juce::AsyncUpdater
{
public:
    explicit FootSwitches (juce::StandalonePluginHolder& holder);
    ~FootSwitches() override;

    static constexpr int holdController = 64;
    static constexpr int feedbackController = 80;

    // From the MIDI inputs' thread: passes controller messages on to the message thread.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;

    // Message thread only.
    void handleMessage (const juce::MidiMessage& message);
    void toggleFeedback();
    void toggleHold();

private:
    void handleAsyncUpdate() override;

    void setSwitch (const char* parameterId, bool on);
    void toggle (const char* parameterId);
    juce::RangedAudioParameter* parameter (const char* parameterId) const;

    juce::StandalonePluginHolder& holder;

    // Whether each channel's pedal is down, as its last message said.
    std::array<bool, 16> holdPedalDown {};
    std::array<bool, 16> feedbackPedalDown {};

    juce::CriticalSection pendingLock;
    std::vector<juce::MidiMessage> pending;

    JUCE_DECLARE_NON_COPYABLE (FootSwitches)
};
