/*
 * Starts as a copy of the file's values and, on each change, brings the file into line with it,
 * leaving covered keys alone.
 */
#include "SessionSettings.h"

SessionSettings::SessionSettings (juce::PropertySet& fileToWriteTo)
    : juce::PropertySet (false), file (fileToWriteTo)
{
    getAllProperties() = file.getAllProperties();
}

void SessionSettings::cover (const juce::String& key, const juce::String& valueForThisRun)
{
    // Must come before setValue, which calls propertyChanged: a key not yet listed would be
    // written to the file.
    coveredKeys.addIfNotAlreadyThere (key);
    setValue (key, valueForThisRun);
}

void SessionSettings::propertyChanged()
{
    if (! writingThrough)
        return;

    const auto& values = getAllProperties();
    const auto& keys = values.getAllKeys();

    for (int i = 0; i < keys.size(); ++i)
        if (! coveredKeys.contains (keys[i]))
            file.setValue (keys[i], values.getAllValues()[i]);

    // Keys the application removed, such as the state after "Reset to default state".
    const auto storedKeys = file.getAllProperties().getAllKeys();
    // Walks a copy of the keys, as removeValue changes the file's own.
    for (const auto& key : storedKeys)
        if (! keys.contains (key) && ! coveredKeys.contains (key))
            file.removeValue (key);
}
