#pragma once

#include <cstdint>

namespace fb
{

// 32-bit xorshift generator (shifts 13, 17, 5). The engine and every string own one
// state each, so that a voice's random wavering does not depend on the other voices. The
// step works alike on one state and on a vector of states, one in each lane.

// Where every generator starts, so that a fresh engine always plays the same.
constexpr std::uint32_t xorshiftSeed = 0x9E3779B9u;

template <typename State>
State xorshiftStep (State& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// One step, mapped to -1 .. 1 (scaled in double, then rounded to float).
inline float xorshiftBipolar (std::uint32_t& state)
{
    return static_cast<float> (static_cast<double> (xorshiftStep (state)) / 4294967295.0 * 2.0 - 1.0);
}

// One step, mapped to 0 .. 1.
inline float xorshiftUnit (std::uint32_t& state)
{
    return (xorshiftBipolar (state) + 1.0f) * 0.5f;
}

} // namespace fb
