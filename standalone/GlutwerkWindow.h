#pragma once

#include "FootSwitchKeys.h"
#include "FootSwitches.h"
#include "X11EventWaker.h"

// The framework's standalone window with Glutwerk's additions: the input choice in the
// Options menu, the foot switches (MIDI and keys) working on the window's processor, and
// X events that the framework has taken in handled without waiting for further ones.
class GlutwerkWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    // Items of the Options menu: the framework's four, numbered as the framework numbers
    // them, then the input choice.
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem,
        loadStateItem,
        resetItem,
        guitarOnInput1Item,
        stereoInputItem
    };

    void chooseMenuItem (int item);

    // Puts a text in the editor's status line, or with an empty text takes it away.
    void showNotice (const juce::String&);

private:
    void buttonClicked (juce::Button*) override;
    static void menuItemChosen (int item, GlutwerkWindow* window);

    FootSwitches footSwitches { *pluginHolder };
    FootSwitchKeys footSwitchKeys { *this, footSwitches };
    X11EventWaker eventWaker { *this };
};
