/*
 * Renders the phrase along a timeline: playUntil fills in samples up to the next event, which then
 * shapes the samples after it, so the times must ascend.
 */
#include "DemoPhrase.h"

#include "PluckedString.h"

#include <cstddef>

std::vector<float> DemoPhrase::synthesise (double sampleRate)
{
    PluckedString string (sampleRate);
    std::vector<float> phrase;
    phrase.reserve (static_cast<std::size_t> (lengthSeconds * sampleRate) + 1);

    const auto playUntil = [&] (double seconds) {
        // Counts from the phrase's start, so rounding does not add up: 3 s at 48000 Hz ends at
        // 144000 samples.
        while (static_cast<double> (phrase.size()) < seconds * sampleRate)
            phrase.push_back (string.next());
    };

    constexpr float amplitude = 0.5f;
    string.pluck (lowEHz, amplitude);
    playUntil (lowEMutedAt);
    string.mute();
    playUntil (gAt);
    string.pluck (gHz, amplitude);
    playUntil (bendAt);
    string.bendTo (bentGHz, bendSeconds);
    playUntil (dAt);
    string.pluck (dHz, amplitude);
    playUntil (dMutedAt);
    string.mute();
    playUntil (lengthSeconds);
    return phrase;
}
