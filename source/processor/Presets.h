#pragma once

#include <array>

// One factory program: the ten parameters that give the feedback its character.
// Switches, gate and levels are deliberately absent, so a program never turns the
// effect on or off or changes the mix.
struct Preset
{
    const char* name;
    float harmonic; // the index of the "Oberton" choice
    float sustain;  // the index of the "Dauer" choice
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
