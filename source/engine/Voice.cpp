#include "Voice.h"

#include <algorithm>
#include <cmath>

namespace fb
{

namespace
{
constexpr float trackerGlideSeconds = 0.025f;
constexpr float lowestTrackerRatio = 0.55f; // estimates outside 0.55 .. 1.8 times the pitch are
constexpr float highestTrackerRatio = 1.8f; // octave errors or another note
constexpr float followerReach = 0.06f;      // the follower is trusted within 6 % of the tracked pitch
constexpr float retuneStep = 0.0005f;       // the follower's band-pass moves once the pitch moved this far
constexpr float restartStep = 0.01f;
constexpr float fastestGlideCents = 8000.0f; // per second: over three times a ±50-cent 7 Hz vibrato's steepest glide
} // namespace

void Voice::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    follower.prepare (newSampleRate);
}

void Voice::reset()
{
    follower = PitchFollower {};
    follower.prepare (sampleRate);
    trackedHz = 0.0f;
    stringIndex = -1;
    waiting = false;
}

void Voice::sound (int index, float fundamentalHz)
{
    stringIndex = index;
    trackedHz = fundamentalHz;
    follower.start (fundamentalHz);
}

// The tracker's view comes first: the tracked pitch glides to each estimate with a 25 ms
// time constant, but only to estimates within 0.55 .. 1.8 times it (not octave errors, not
// another note). While the follower reads the string period by period and stays within
// 6 % of that, the string takes its pitch from the follower instead, the pitch of half a
// partial's period ago: a loop on partial k sounds the mean of its tuning over its last
// trip, 1/k of a period; but it glides no faster than 8000 cents a second, for a faster
// change is the follower misreading a string being stopped, not a bend. Otherwise the
// string keeps the tracked pitch and the follower starts over there.
void Voice::follow (float dt, float trackerHz, bool heard, FeedbackString& string)
{
    if (! heard)
        return;
    if (trackerHz > 0.0f)
    {
        const float ratio = trackerHz / trackedHz;
        if (lowestTrackerRatio < ratio && ratio < highestTrackerRatio)
            trackedHz += (trackerHz - trackedHz) * (1.0f - std::exp (-dt / trackerGlideSeconds));
    }
    if (follower.locked() && std::abs (follower.readingHz / trackedHz - 1.0f) < followerReach)
    {
        const double period = sampleRate / follower.readingHz;
        const float reach = std::exp2 (fastestGlideCents / 1200.0f * dt);
        const float read = follower.pitchAhead (-0.5 * period / string.harmonic);
        string.fundamentalHz = std::clamp (read, string.fundamentalHz / reach, string.fundamentalHz * reach);
        if (std::abs (follower.centreHz / read - 1.0f) > retuneStep)
            follower.retune (read);
        return;
    }
    string.fundamentalHz = trackedHz;
    if (follower.locked() || std::abs (follower.centreHz / trackedHz - 1.0f) > restartStep)
        follower.start (trackedHz);
}

} // namespace fb
