#pragma once

#include "FootSwitches.h"

// Keys for foot pedals that type instead of sending MIDI (most USB and Bluetooth page
// turners send Page Up and Page Down): Page Down switches "Feedback" on and off, Page Up
// switches "hold" on and off.
//
// The keys work whatever has the keyboard focus in the window: the listener sits on the
// focused control as well as on the window, and the focused control hears a key first.
// A key held down, which the system repeats, acts once until it is released.
class FootSwitchKeys : private juce::KeyListener, private juce::FocusChangeListener
{
public:
    FootSwitchKeys (juce::Component& window, FootSwitches& switches);
    ~FootSwitchKeys() override;

    static const int feedbackKey; // Page Down
    static const int holdKey;     // Page Up

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void stopListeningToFocused();

    juce::Component& window;
    FootSwitches& switches;
    juce::Component::SafePointer<juce::Component> focused;
    juce::Array<int> keysDown;

    JUCE_DECLARE_NON_COPYABLE (FootSwitchKeys)
};
