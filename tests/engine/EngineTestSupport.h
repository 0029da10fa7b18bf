#pragma once

#include "Presets.h"
#include "Settings.h"

#include <cstdlib>

namespace test
{

// Under the sanitizers, which run many times slower, sweeps take a thinner grid.
inline bool thinGrid()
{
    return std::getenv ("GLUTWERK_SWEEP_QUICK") != nullptr;
}

// The engine's settings for a factory preset, as the plug-in derives them (percentages
// as fractions); the switches, gate and levels keep their defaults.
inline fb::Settings presetSettings (const Preset& p)
{
    fb::Settings s;
    s.harmonic = p.harmonic;
    s.sustainMode = p.sustain;
    s.sweetHz = p.sweet;
    s.onsetMs = p.onset;
    s.swellMs = p.swell;
    s.releaseMs = p.release;
    s.strength = p.strength / 100.0f;
    s.tone = p.tone / 100.0f;
    s.wobble = p.wobble / 100.0f;
    s.flip = p.flip / 100.0f;
    return s;
}

} // namespace test
