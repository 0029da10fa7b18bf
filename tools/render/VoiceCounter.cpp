/*
 * Compares each reading with the one before, so sounding on 2, 2, 3, then silent, then 3 counts
 * three voices.
 */
#include "VoiceCounter.h"

void VoiceCounter::observe (fb::EngineStatus status, int harmonic)
{
    using S = fb::EngineStatus;
    const auto sounding = status == S::Swelling || status == S::Sustaining || status == S::Flipping || status == S::Held;

    if (sounding && (! wasSounding || harmonic != lastHarmonic))
    {
        ++voices;
        partials.insert (harmonic);
    }

    wasSounding = sounding;
    lastHarmonic = harmonic;
}
