#pragma once

#include <juce_core/juce_core.h>

// The settings as one run of the application sees them: the settings file's values with
// the command line's choices laid over them. Every change the application makes is
// written through to the file, except to a key that the command line covers, so that a
// choice made for one run (joining JACK, a guitar on input 1) is not remembered.
class SessionSettings : public juce::PropertySet
{
public:
    explicit SessionSettings (juce::PropertySet& file);

    // Gives the key this value for this run. Nothing written to the key during the run
    // reaches the file, which keeps what it had.
    void cover (const juce::String& key, const juce::String& valueForThisRun);

    // From now on the file keeps what it has, whatever the run changes.
    void stopWritingThrough() noexcept { writingThrough = false; }

private:
    void propertyChanged() override;

    juce::PropertySet& file;
    juce::StringArray coveredKeys;
    bool writingThrough = true;

    JUCE_DECLARE_NON_COPYABLE (SessionSettings)
};
