#pragma once

#include "FeedbackString.h"
#include "Settings.h"
#include "StringBank.h"

#include <array>

namespace fb
{

// Every feedback string the engine owns, prepared together and rendered side by side in
// a StringBank. Voices borrow strings from the pool by index; a string released by one
// voice fades out in the pool while another voice sounds on another string.
class StringPool
{
public:
    static constexpr int size = StringBank::maxStrings;

    void prepare (double sampleRate)
    {
        for (auto& string : strings)
            string.prepare (sampleRate);
    }

    // Silences every string at once.
    void reset()
    {
        for (auto& string : strings)
            string.reset();
    }

    FeedbackString& operator[] (int index) { return strings[static_cast<size_t> (index)]; }
    const FeedbackString& operator[] (int index) const { return strings[static_cast<size_t> (index)]; }

    bool anySounding() const;

    // Every sounding string fades at `dbPerSecond` from now on.
    void releaseAll (float dbPerSecond);

    // Every fading string fades at least at `dbPerSecond` from now on.
    void hastenReleases (float dbPerSecond);

    // The level regulators of every string, once per control tick; the number of strings
    // that fell silent on it.
    int control (const Settings& settings);

    // Adds numSamples samples of every sounding string to output.
    void process (const float* input, float* output, int numSamples) { StringBank::process (strings, input, output, numSamples); }

private:
    std::array<FeedbackString, size> strings {};
};

} // namespace fb
