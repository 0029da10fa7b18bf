#pragma once

namespace fb
{

// The control record the processor fills once per block. The defaults equal the
// plug-in's parameter defaults except `tone` (parameter default 0.4).
struct Settings
{
    bool active = true;
    bool hold = false;
    int harmonic = 0;        // 0 automatic, 1..4 partial number
    float sweetHz = 250.0f;
    float onsetMs = 400.0f;
    float swellMs = 1200.0f;
    float releaseMs = 500.0f;
    float strength = 0.8f;   // 1 = as loud as the attack
    float flip = 0.0f;       // 0..1
    float wobble = 0.3f;     // 0..1
    float tone = 0.5f;       // 0 dark .. 1 bright
    int sustainMode = 1;     // 0 ends below the gate, 1 ends on mute or new attack
    float gateDb = -50.0f;
};

} // namespace fb
