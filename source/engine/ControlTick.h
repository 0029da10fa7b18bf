#pragma once

namespace fb
{

// Every decision of the engine, and every string's level regulator, runs once per control
// tick of this many samples, counted across blocks; control values hold until the next.
constexpr int controlTickSamples = 32;

} // namespace fb
