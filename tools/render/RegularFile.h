#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// Whether the path names a regular file (after links). Opening a named pipe blocks
// until something writes into it, and a device may never end; the renderer reads
// neither.
inline bool isRegularFile (const juce::File& file)
{
    struct stat status {};
    return stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
}
