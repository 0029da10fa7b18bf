#pragma once

#include <juce_core/juce_core.h>

// The name under which the tools write a file before it replaces its target: next to
// the target, so that the final rename stays on one file system and replaces it in one
// step, and named so that nobody takes it for a finished file
// ("take1.wav.partial-1b5a47ae"). Use it with juce::TemporaryFile, which removes it
// unless it was moved over the target.
inline juce::File partialFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".partial-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
}
