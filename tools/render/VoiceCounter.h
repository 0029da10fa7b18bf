#pragma once

#include "EngineReport.h"

#include <set>

// Counts the feedback voices in the processor's published status and partial, read
// after each block. A voice starts when the status turns to sounding (swelling,
// sustaining, flipping or held) from not sounding, or when the partial changes while
// it sounds: a flip starts a new voice on the next partial.
class VoiceCounter
{
public:
    void observe (fb::EngineStatus status, int harmonic);

    int voicesStarted() const { return voices; }
    const std::set<int>& partialsUsed() const { return partials; }

private:
    int voices = 0;
    std::set<int> partials;
    bool wasSounding = false;
    int lastHarmonic = 0;
};
