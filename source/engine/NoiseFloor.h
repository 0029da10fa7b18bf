#pragma once

namespace fb
{

// Measures the background the guitar sounds over: the hum and hiss of the rig, which
// stay when the strings are silent. A mute then counts when the level falls from well
// over that background to it, however close to it the string had decayed.
//
// It reads the detector's fast level once per control tick and smooths it further, so
// that the ripple of 50 or 60 Hz hum in a 4 ms level (±2 dB) shrinks to a few hundredths
// of a dB. While no note rings the background is the lowest of that steady level over
// the last 64 to 128 ms, which still holds what sounded before a pick when the pick's
// pitch is recognised. While a note rings the background can only fall (to the lowest
// level since), or rise to a level that has stayed within 1.5 dB for two seconds: noise
// holds still, a ringing string decays.
class NoiseFloor
{
public:
    void prepare (double sampleRate, int tickSamples);

    // Nothing heard yet: the background is silence.
    void reset();

    // One control tick's fast mean square; `noteRings` while a played note sounds.
    void update (float fastMeanSquare, bool noteRings);

    // A pitch the rig's hum or buzz may read as: under the lowest note (65 Hz, where 50
    // or 60 Hz hum reads), or within 15 cents of the 2nd to 4th harmonic of 50 or 60 Hz
    // mains (buzz often carries more of one of those than of its fundamental). No note
    // of a guitar tuned to A 440 lies within 30 cents of them.
    static bool mayBeHum (float hz);

    // The level smoothed free of hum ripple, and the background, as mean squares.
    float steadyMeanSquare() const { return steady; }
    float meanSquare() const { return floor; }

    // The quietest background: what stays when every string is silent. Until the first
    // note rings it is the background; then it falls with it at once, but rises only
    // while no note rings and by 6 dB a second, so that strings still ringing when the
    // next note is picked are not taken for the rig's noise.
    float quietestMeanSquare() const { return quietest; }

private:
    void updateStillness();
    float recentLowest();

    float coef = 0.08f;       // each of the two smoothing stages, per tick (8 ms)
    int stillTicks = 3000;    // ticks a level must hold still to be taken as background
    int spanTicks = 96;       // ticks in each of the two spans of recent lows (64 ms)
    float smoothed = 0.0f;    // the first stage
    float steady = 0.0f;      // the second
    float floor = 0.0f;
    float quietest = 0.0f;
    float quietestRise = 1.0f; // per tick
    bool noteHeard = false;   // a note has rung since the reset
    float stillLow = 0.0f;    // the range the steady level has kept for `still` ticks
    float stillHigh = 0.0f;
    int still = 0;
    float lowNow = 0.0f;      // the lowest steady level in the current span
    float lowBefore = 0.0f;   // and in the one before
    int spanTick = 0;
};

} // namespace fb
