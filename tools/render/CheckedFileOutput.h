#pragma once

#include <juce_core/juce_core.h>

// A file written without a buffer of its own, so that each write reaches the system
// whole or reports why not. The framework's file stream takes a short write (the disk
// filled up in the middle of it) for a success, and its destructor writes what it has
// buffered without a word.
class CheckedFileOutput final : public juce::OutputStream
{
public:
    // Creates the file, or empties it.
    explicit CheckedFileOutput (const juce::File& file);
    ~CheckedFileOutput() override;

    bool openedOk() const { return descriptor >= 0; }

    // The first failure, with the system's reason ("No space left on device"), or ok.
    const juce::Result& getStatus() const { return status; }

    // Asks the system to put the file on the disk; fails if it cannot, or if any write
    // before has failed.
    juce::Result sync();

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool fail();

    int descriptor = -1;
    juce::Result status = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (CheckedFileOutput)
};
