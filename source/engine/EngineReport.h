#pragma once

// What the outside may read of the engine after each process() call: its status in
// one word, the accepted pitch, and each string's partial, pitch, level and state.

#include "FeedbackString.h"
#include "StringPool.h"

#include <array>
#include <cstdint>

namespace fb
{

// What the engine is doing, in one word, as the editor shows it.
enum class EngineStatus : int
{
    Ready = 0,           // nothing sounds and no attack is pending
    WaitingForOnset = 1, // an attack was heard; the feedback waits for the onset time and a stable pitch
    Swelling = 2,        // the current voice is growing
    Sustaining = 3,      // the current voice holds the note
    Flipping = 4,        // the current voice has just flipped into the next overtone (for 0.6 s)
    RingingOut = 5,      // feedback is fading and no voice is current, or the current voice is fading
    Held = 6             // hold is on and the current voice is growing or holding
};

// What the outside may know of the engine after each process() call: the processor
// publishes it to the editor, and the tools and tests read it. Nothing here feeds back
// into the engine.
struct EngineReport
{
    // One string of the pool.
    struct String
    {
        StringState state = StringState::Idle;
        int harmonic = 1;           // the partial it sounds, 1 the fundamental
        float fundamentalHz = 0.0f; // the played note it follows
        float heardLevel = 0.0f;    // RMS of what it adds to the output
    };

    EngineStatus status = EngineStatus::Ready;
    float stringPitchHz = 0.0f;  // the accepted pitch of the played string; 0 before any
    int currentString = -1;      // the string the current voice sounds on, -1 for none
    int lastHarmonic = 0;        // the partial of the most recently started voice; 0 before any
    std::uint32_t voicesStarted = 0; // since prepare, flips included
    std::uint32_t voicesEnded = 0;   // strings fallen silent since prepare
    std::array<String, StringPool::size> strings {};

    // The partial the current voice sounds, or else the latest one started.
    int currentHarmonic() const
    {
        return currentString >= 0 ? strings[static_cast<size_t> (currentString)].harmonic : lastHarmonic;
    }

    // The current voice's feedback frequency, Hz; 0 without a current voice.
    float feedbackHz() const
    {
        if (currentString < 0)
            return 0.0f;
        const String& s = strings[static_cast<size_t> (currentString)];
        return static_cast<float> (s.harmonic) * s.fundamentalHz;
    }
};

} // namespace fb
