#pragma once

#include "Biquad.h"

namespace fb
{

// Follows the played string's fundamental between the pitch tracker's analyses, so that
// the feedback moves with bends and vibrato as the string does.
//
// A wide band-pass (Q 0.7) around the followed pitch leaves the fundamental, and each of
// its zero crossings, rising or falling, gives the period that has just ended: two fresh
// readings per period, with no window to wait for. A reading more than 2.5 % away from
// the last one (further than a bend or a vibrato moves in half a period) means another
// note, or several strings at once, and unlocks the follower. The trend of the last two
// readings is carried forward to the moment a caller needs the pitch for, which covers
// the band-pass's delay and the half period by which a reading trails.
class PitchFollower
{
public:
    void prepare (double sampleRate);

    // Begins following near `hz`; stop() ends it, and push() then costs nothing.
    void start (float hz);
    void stop() { active = false; }

    // Centres the band-pass on `hz` (the follower's readings stay as they are).
    void retune (float hz);

    void push (float x);

    // Two readings in a row agreed.
    bool locked() const { return active && agreeing >= 2; }

    // The fundamental expected `ahead` samples from now, Hz.
    float pitchAhead (double ahead) const;

    // Where the band-pass is centred and the latest reading, Hz.
    float centreHz = 0.0f;
    float readingHz = 0.0f;

private:
    double sampleRate = 48000.0;
    Biquad band;
    bool active = false;
    long long samples = 0;             // since start()
    double lastCrossing[2] { -1.0, -1.0 }; // the latest rising and falling crossings, in samples
    double readAt = 0.0;               // when the latest reading was taken, in samples
    double slope = 0.0;                // the change between the last two readings, Hz per sample
    float previous = 0.0f;             // the band-pass's previous output
    int agreeing = 0;                  // readings in a row that agreed
};

} // namespace fb
