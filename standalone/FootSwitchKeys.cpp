/*
 * Listens for two keys on the window and on whichever control inside it has the focus, moving the
 * second listener at each focus change. keyPressed() notes a key as down and keyStateChanged()
 * clears it, which is how repeats are told from new presses.
 */
#include "FootSwitchKeys.h"

const int FootSwitchKeys::feedbackKey = juce::KeyPress::pageDownKey;
const int FootSwitchKeys::holdKey = juce::KeyPress::pageUpKey;

FootSwitchKeys::FootSwitchKeys (juce::Component& windowToListenTo, FootSwitches& switchesToUse)
    : window (windowToListenTo), switches (switchesToUse)
{
    window.addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FootSwitchKeys::~FootSwitchKeys()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopListeningToFocused();
    window.removeKeyListener (this);
}

bool FootSwitchKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto code = key.getKeyCode();
    if (code != feedbackKey && code != holdKey)
        return false;

    // A repeat of a key that is still down: used, but acts only once.
    if (keysDown.contains (code))
        return true;

    keysDown.add (code);
    if (code == feedbackKey)
        switches.toggleFeedback();
    else
        switches.toggleHold();
    return true;
}

// The call does not say which key came up, so each noted key is checked. Returning false lets
// others see the event too.
bool FootSwitchKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (! isKeyDown)
        keysDown.removeIf ([] (int code) { return ! juce::KeyPress::isKeyCurrentlyDown (code); });
    return false;
}

void FootSwitchKeys::globalFocusChanged (juce::Component* focusedComponent)
{
    stopListeningToFocused();

    // isParentOf() is false for the window itself, which has its own listener already.
    if (focusedComponent != nullptr && window.isParentOf (focusedComponent))
    {
        focused = focusedComponent;
        focused->addKeyListener (this);
    }
}

void FootSwitchKeys::stopListeningToFocused()
{
    // The safe pointer turns null when the control is deleted.
    if (focused != nullptr)
        focused->removeKeyListener (this);
    focused = nullptr;
}
