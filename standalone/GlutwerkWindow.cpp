/*
 * Builds the Options menu and carries out the choice made in it. A click shows the menu and
 * returns at once; the choice arrives later through menuItemChosen and goes on to chooseMenuItem,
 * which handles the two input items itself and leaves the others to the framework.
 */
#include "GlutwerkWindow.h"

#include "GlutwerkEditor.h"
#include "StandaloneShell.h"

void GlutwerkWindow::chooseMenuItem (int item)
{
    if (item == guitarOnInput1Item || item == stereoInputItem)
    {
        StandaloneShell::storeInputChoice (*pluginHolder, item == guitarOnInput1Item);
        return;
    }

    handleMenuResult (item);

    // The reset made a new processor, which starts with both inputs averaged.
    if (item == resetItem)
        StandaloneShell::applyInputChoice (*pluginHolder);
}

void GlutwerkWindow::showNotice (const juce::String& text)
{
    // The text is dropped, not kept for later, when no editor is open.
    if (pluginHolder->processor != nullptr)
        if (auto* editor = dynamic_cast<GlutwerkEditor*> (pluginHolder->processor->getActiveEditor()))
            editor->showNotice (text);
}

void GlutwerkWindow::buttonClicked (juce::Button*)
{
    const auto guitarOnInput1 = StandaloneShell::isGuitarOnInput1 (*pluginHolder);

    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetItem, TRANS ("Reset to default state"));
    menu.addSeparator();
    menu.addItem (guitarOnInput1Item, "Guitar on input 1", true, guitarOnInput1);
    menu.addItem (stereoInputItem, "Stereo input", true, ! guitarOnInput1);

    menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuItemChosen, this));
}

// The menu is asynchronous, so the window may be gone when it closes; forComponent then passes a
// null window. Item 0 means that nothing was chosen.
void GlutwerkWindow::menuItemChosen (int item, GlutwerkWindow* window)
{
    if (window != nullptr && item != 0)
        window->chooseMenuItem (item);
}
