#pragma once

#include "FeedbackString.h"
#include "PitchFollower.h"

namespace fb
{

// One followed note, from the attack that arms it to the end of its feedback. An armed
// voice waits for the onset time and an accepted pitch; then it sounds on a string that
// the allocator lends it, and keeps that string in tune with the played string through
// bends and vibrato.
class Voice
{
public:
    void prepare (double sampleRate);

    // Unarmed and silent, as a fresh voice.
    void reset();

    // One input sample, for the follower.
    void push (float x) { follower.push (x); }

    bool armed() const { return waiting; }
    void arm() { waiting = true; }
    // Stops waiting; true if the voice was waiting.
    bool disarm()
    {
        const bool was = waiting;
        waiting = false;
        return was;
    }

    // The pool's index of the string the voice sounds on, -1 while it sounds on none.
    int string() const { return stringIndex; }
    bool sounding() const { return stringIndex >= 0; }

    // Sounds on string `index` of the pool, which has just started on `fundamentalHz`.
    void sound (int index, float fundamentalHz);

    // Leaves its string to fade out in the pool.
    void leave() { stringIndex = -1; }

    // Moves the voice's string with the played string, once per control tick `dt`
    // seconds long. `trackerHz` is the tracker's newest estimate, given only when the
    // tracker is steady and clear (else 0). While the string is not `heard` (it stands
    // too close to the rig's hum and hiss, or it is being stopped), the voice keeps the
    // pitch it has: hum read as the note, hiss in the readings or a dying wave would pull
    // it off the note it sounds. Nor does it glide faster than a player can bend.
    void follow (float dt, float trackerHz, bool heard, FeedbackString& string);

    // Not sounding: the follower rests.
    void rest() { follower.stop(); }

private:
    double sampleRate = 48000.0;
    PitchFollower follower; // the fundamental between the tracker's analyses
    float trackedHz = 0.0f; // the pitch as the tracker follows it
    int stringIndex = -1;
    bool waiting = false;
};

} // namespace fb
