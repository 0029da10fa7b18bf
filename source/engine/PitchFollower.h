#pragma once

#include <array>

namespace fb
{

// Follows the played string's fundamental between the pitch tracker's analyses, so that
// the feedback moves with bends and vibrato as the string does.
//
// A wide band-pass (Q 0.5) around the followed pitch leaves the fundamental, and each of
// its zero crossings, rising or falling, ends a half period: a fresh reading every half
// period that trails the string by a quarter period, with no window to wait for. The two
// halves of a period differ in length by however the string's harmonics skew the
// band-passed wave; that difference, followed over the last few halves, corrects each
// half to a whole period. A reading more than 2.5 % away from the last one (further than
// a bend or a vibrato moves in half a period) means another note, or several strings at
// once, and unlocks the follower. The readings of the last 4 ms are fitted by a straight
// line (a low note has only one or two, whose trend is taken as it is), and the line is
// carried forward to the moment a caller needs the pitch for.
class PitchFollower
{
public:
    void prepare (double sampleRate);

    // Begins following near `hz`; stop() ends it, and push() then costs nothing.
    void start (float hz);
    void stop() { active = false; }

    // Centres the band-pass on `hz` (the follower's readings stay as they are). The
    // band-pass is a state-variable filter, whose state stays valid as it moves, so a
    // retune does not shift the next crossing.
    void retune (float hz);

    void push (float x);

    // Two readings in a row agreed.
    bool locked() const { return active && agreeing >= 2; }

    // The fundamental expected `ahead` samples from now (or ago, if negative), Hz.
    float pitchAhead (double ahead) const;

    // Where the band-pass is centred and the latest reading, Hz.
    float centreHz = 0.0f;
    float readingHz = 0.0f;

private:
    double crossing (double y) const;
    void read (double at, bool rising);
    void addToFit (double at, float hz);

    double sampleRate = 48000.0;
    // The band-pass: a trapezoidal state-variable filter.
    double g = 0.0, k = 2.0, a1 = 1.0, a2 = 0.0, a3 = 0.0;
    double ic1 = 0.0, ic2 = 0.0;
    bool active = false;
    long long samples = 0;             // since start()
    double lastCrossing[2] { -1.0, -1.0 }; // the latest rising and falling crossings, in samples
    double skew = 0.0;                 // how much longer the upper half is than the lower, samples
    double readAt = 0.0;               // the moment the latest reading stands for, in samples
    double slope = 0.0;                // the change between the last two readings, Hz per sample
    double previous[3] {};             // the band-pass's last three outputs, newest first
    int agreeing = 0;                  // readings in a row that agreed
    struct Reading
    {
        double at;
        float hz;
    };
    std::array<Reading, 16> fit {};    // the latest readings, newest first
    int fitted = 0;
    double fitSpan = 192.0;            // samples of readings that are fitted
};

} // namespace fb
