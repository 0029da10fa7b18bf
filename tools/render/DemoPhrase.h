#pragma once

#include <vector>

// The built-in guitar phrase of `glutwerk-render --demo`, played on one plucked string
// (mono): a low E held and then muted, a G bent up a whole tone, and a D struck while
// the G still sounds, so that the new attack cuts the running feedback.
struct DemoPhrase
{
    static constexpr double lowEHz = 82.41;
    static constexpr double gHz = 196.0;
    static constexpr double bentGHz = 220.0;
    static constexpr double dHz = 146.83;

    static constexpr double lowEAt = 0.0;
    static constexpr double lowEMutedAt = 3.0;
    static constexpr double gAt = 3.8;
    static constexpr double bendAt = 5.8;
    static constexpr double bendSeconds = 0.25;
    static constexpr double dAt = 8.3;
    static constexpr double dMutedAt = 10.5;
    static constexpr double lengthSeconds = 11.0;

    static std::vector<float> synthesise (double sampleRate);
};
