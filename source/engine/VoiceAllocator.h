#pragma once

#include "Settings.h"
#include "StringPool.h"
#include "Voice.h"
#include "Xorshift.h"

#include <cstdint>

namespace fb
{

// Maps attacks and notes to voices, and voices to strings of the pool. One note is
// followed at a time: an attack releases whatever sounds and arms the voice; once it
// starts, the voice sounds on a free string (or the quietest one that is not its own)
// among the first three of the pool, so that the current voice and the two before it
// may still be fading; after its flip time a voice on partial 1 to 3 moves to the next
// partial on another string.
class VoiceAllocator
{
public:
    // Strings that single notes take turns on.
    static constexpr int singleNoteStrings = 3;

    void prepare (double sampleRate);

    // No voice armed or sounding, and the random choices and counts start over, as in a
    // fresh allocator (the pool is reset by its owner).
    void reset();

    // The voice of the note being followed.
    Voice& current() { return voice; }
    const Voice& current() const { return voice; }

    // One input sample, for every voice's follower.
    void push (float x) { voice.push (x); }

    // A new attack: everything sounding fades within 90 ms and the voice waits for its onset.
    void attack (StringPool& pool);

    // Every sounding string fades at `dbPerSecond`; no voice sounds any more.
    void releaseAll (StringPool& pool, float dbPerSecond);

    // Starts the voice on `harmonic` × `fundamentalHz` on a string of the pool.
    void start (StringPool& pool, float fundamentalHz, int harmonic, float level, float swellMs, const Settings& settings);

    // After its flip time of sustain, moves the voice to the next partial.
    void maybeFlip (StringPool& pool, const Settings& settings);

    // Once per control tick, `dt` seconds long.
    void advance (float dt);

    // The voice flipped within the last 0.6 s.
    bool justFlipped() const { return flipDisplayTime > 0.0f; }

    // The partial of the most recently started voice; 0 before any.
    int lastHarmonic() const { return latestHarmonic; }

    // Voices started since the engine was prepared, flips included.
    std::uint32_t voicesStarted() const { return started; }

private:
    int chooseString (const StringPool& pool) const;

    Voice voice;
    std::uint32_t rng = xorshiftSeed;
    std::uint32_t started = 0;
    int latestHarmonic = 0;
    float flipDisplayTime = 0.0f;
};

} // namespace fb
