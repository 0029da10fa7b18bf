#include "VoiceCounter.h"

#include "Settings.h"

void VoiceCounter::observe (int status, int harmonic)
{
    const auto sounding = status == fb::Swelling || status == fb::Sustaining || status == fb::Flipping
                          || status == fb::Held;

    if (sounding && (! wasSounding || harmonic != lastHarmonic))
    {
        ++voices;
        partials.insert (harmonic);
    }

    wasSounding = sounding;
    lastHarmonic = harmonic;
}
