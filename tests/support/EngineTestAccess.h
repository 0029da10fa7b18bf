#pragma once

#include "Engine.h"

namespace fb
{

// What tests and benchmarks may see of the engine's insides beyond its report: the
// strings with their loop settings, the tracker's counters, how long ago the latest
// attack was, and a way to start a voice without playing a note.
struct EngineTestAccess
{
    static const FeedbackString& string (const Engine& e, int index) { return e.strings[index]; }
    static const PitchTracker& tracker (const Engine& e) { return e.tracker; }
    static PitchTracker& tracker (Engine& e) { return e.tracker; }
    static float sinceAttack (const Engine& e) { return e.detector.sinceAttack(); }

    // Starts a voice on `harmonic` × `hz` on a free (or the quietest other) string.
    static void startVoice (Engine& e, float hz, int harmonic, float level, float swellMs, const Settings& settings)
    {
        e.voices.start (e.strings, hz, harmonic, level, swellMs, settings);
    }
};

} // namespace fb
