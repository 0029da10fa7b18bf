#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace test
{
// A new, empty folder in the system's temporary folder whose name no other test, and
// no other run of the same test, can get at the same time: mkdtemp picks the name and
// creates the folder in one step. Returns an invalid file if it cannot; the caller
// removes the folder when done.
inline juce::File makeTemporaryFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    return mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();
}

// The names of the files and folders in `folder`, sorted: what a tool left behind.
inline juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
} // namespace test
