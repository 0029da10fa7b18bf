#pragma once

#include "FeedbackString.h"

#include <cstdint>
#include <vector>

namespace fb
{

// A string keeps its loop private. The tests read the loop's tuning, gains and state
// through this friend, and set up the few situations the public calls cannot reach: a
// regulator caught in a chosen state, a numerical accident, a loop that will not die.
struct StringTestAccess
{
    static float loopHz (const FeedbackString& s) { return s.loopHz; }
    static double delaySamples (const FeedbackString& s) { return s.delaySamples; }
    static float loopGain (const FeedbackString& s) { return s.loopGain; }
    static float filterGain (const FeedbackString& s) { return s.filterGain; }
    static float lowpassCoef (const FeedbackString& s) { return s.lowpassCoef; }
    static float drive (const FeedbackString& s) { return s.drive; }
    static const Biquad& excite (const FeedbackString& s) { return s.excite; }
    static float trimDb (const FeedbackString& s) { return s.trimDb; }
    static float clipLossDb (const FeedbackString& s) { return s.clipLossDb; }
    static float meanSquare (const FeedbackString& s) { return s.meanSquare; }
    static float releaseRate (const FeedbackString& s) { return s.releaseRate; }
    static float swellDeadline (const FeedbackString& s) { return s.swellDeadline; }
    static float age (const FeedbackString& s) { return s.age; }
    static float fadeGain (const FeedbackString& s) { return s.fadeGain; }
    static const std::vector<float>& line (const FeedbackString& s) { return s.line; }
    static int writeIndex (const FeedbackString& s) { return s.writeIndex; }

    // Whether two strings' loops are in the same state: what a run hands back, and the
    // buffers it writes.
    static bool sameLoopState (const FeedbackString& a, const FeedbackString& b)
    {
        return a.line == b.line && a.history == b.history && a.writeIndex == b.writeIndex && a.historySum == b.historySum
               && a.lowpassState == b.lowpassState && a.clipInput == b.clipInput
               && a.clipInputBefore == b.clipInputBefore && a.meanSquare == b.meanSquare
               && a.fadeGain == b.fadeGain && a.rng == b.rng && a.excite.s1 == b.excite.s1 && a.excite.s2 == b.excite.s2
               && a.state == b.state;
    }

    // One more pass of the retuning, from where the last one left the read's fraction.
    static void updateFilters (FeedbackString& s) { s.updateFilters (1.0f); }

    static void setRegulator (FeedbackString& s, float trimDb, float meanSquare)
    {
        s.trimDb = trimDb;
        s.meanSquare = meanSquare;
    }
    static void setSwellDeadline (FeedbackString& s, float seconds) { s.swellDeadline = seconds; }
    // A loop gain forced on the loop at once, without the ramp a tick would give it.
    static void setLoopGain (FeedbackString& s, float gain)
    {
        s.loopGain = gain;
        s.clipScale = gain / s.clipBound();
        s.clipStep = 0.0f;
    }
};

} // namespace fb
