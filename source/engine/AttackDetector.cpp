#include "AttackDetector.h"

#include <cmath>

namespace fb
{

namespace
{
constexpr float muteDrop = 0.063095726f; // -24 dB below the held peak
constexpr float quietGate = 0.1f;        // quiet: 20 dB under the gate ...
constexpr float quietSeconds = 0.5f;     // ... for this long
} // namespace

void AttackDetector::prepare (double sampleRate)
{
    fastCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.004 * sampleRate)));
    slowCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.06 * sampleRate)));
    edgeCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.001 * sampleRate)));
    reset();
}

void AttackDetector::reset()
{
    mutePeak = onsetPeak = quietTime = 0.0f;
    fastMeanSquare = slowMeanSquare = edgeMeanSquare = edgeSlowMeanSquare = 0.0f;
    jumpExcess = clickExcess = -1.0f;
    previousInput = {};
    timeSinceOnset = 1e9f;
    peakAfterAttack = 0.0f;
}

AttackDetector::Cues AttackDetector::tick (float gate, float dt)
{
    Cues cues;
    cues.level = std::sqrt (fastMeanSquare);
    cues.muted = updateMutePeak (cues.level, gate, dt);

    timeSinceOnset += dt;
    cues.sinceOnset = timeSinceOnset;
    const float previousPeak = onsetPeak;
    onsetPeak = std::max (previousPeak * std::pow (10.0f, -30.0f * dt / 20.0f), cues.level);

    cues.attack = isAttack (cues.level, gate, previousPeak, cues.sinceOnset);
    if (cues.attack)
    {
        timeSinceOnset = 0.0f;
        peakAfterAttack = cues.level;
        cues.sinceOnset = 0.0f;
    }
    else if (cues.sinceOnset < minAttackSpacing)
    {
        peakAfterAttack = std::max (peakAfterAttack, cues.level);
    }

    quietTime = cues.level < quietGate * gate ? quietTime + dt : 0.0f;
    cues.quiet = quietTime > quietSeconds;
    return cues;
}

// Holds the peak of the fast level, falling 40 dB per second. True on a mute: the fast
// level has dropped more than 24 dB below a held peak that was above the gate.
bool AttackDetector::updateMutePeak (float level, float gate, float dt)
{
    const float held = std::max (mutePeak * std::pow (10.0f, -40.0f * dt / 20.0f), level);
    const bool muted = gate < held && level < muteDrop * held;
    mutePeak = muted ? level : held;
    return muted;
}

// The jump and the click are judged sample by sample and start afresh here.
bool AttackDetector::isAttack (float level, float gate, float previousPeak, float sinceOnset)
{
    const bool jumpOrClick = jumpExcess > 0.0f || clickExcess > 0.0f;
    jumpExcess = clickExcess = -1.0f;
    return level > 0.5f * previousPeak && level > gate && jumpOrClick && sinceOnset > minAttackSpacing;
}

} // namespace fb
