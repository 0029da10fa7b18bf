#pragma once

#include <array>
#include <cstdint>

// One factory program: the ten parameters that give the feedback its character.
// Switches, gate and levels are deliberately absent, so a program never turns the
// effect on or off or changes the mix.
struct Preset
{
    const char* name;
    std::int32_t harmonic;
    std::int32_t sustain;
    float sweet;
    float onset;
    float swell;
    float release;
    float strength;
    float tone;
    float wobble;
    float flip;
};

extern const std::array<Preset, 10> presets;
