#pragma once

#include "ParameterTable.h"
#include "Settings.h"

#include <cstdlib>

namespace test
{

// Under the sanitizers, which run many times slower, sweeps take a thinner grid.
inline bool thinGrid()
{
    return std::getenv ("GLUTWERK_SWEEP_QUICK") != nullptr;
}

// The engine's settings for a factory preset, as the plug-in derives them; the
// switches, gate and levels keep their defaults.
inline fb::Settings presetSettings (const Preset& p)
{
    return parameters::settingsFrom (parameters::presetValues (p));
}

} // namespace test
