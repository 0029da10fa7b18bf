#include "AttackDetector.h"

#include <cmath>

namespace fb
{

namespace
{
constexpr float muteDrop = 0.063095726f; // -24 dB below the held peak
constexpr float fallingPeakDecayDb = 100.0f; // per second: faster than any string decays,
constexpr float fallingDrop = 0.5f;           // so 6 dB under that peak it is being stopped
constexpr float quietGate = 0.1f;        // quiet: 20 dB under the gate ...
constexpr float quietSeconds = 0.5f;     // ... for this long
constexpr float overBackground = 6.3095734f; // a mute into the background: from 8 dB over it ...
constexpr float nearBackground = 1.9952623f; // ... to within 3 dB of it (mean squares)
constexpr double dropoutSeconds = 0.001;     // zeros in a row for longer than this are a dropout ...
constexpr double bridgeSeconds = 0.025;      // ... which changes nothing for up to this long
} // namespace

void AttackDetector::prepare (double sampleRate, int tickSamples)
{
    background.prepare (sampleRate, tickSamples);
    fastCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.004 * sampleRate)));
    slowCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.06 * sampleRate)));
    edgeCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.001 * sampleRate)));
    edgeCap = 1.0f + (clickGrowth - 1.0f) / edgeCoef;
    dropoutSamples = static_cast<int> (dropoutSeconds * sampleRate);
    bridgeSamples = static_cast<int> (std::ceil (bridgeSeconds * sampleRate));
    reset();
}

void AttackDetector::reset()
{
    background.reset();
    mutePeak = steadyPeak = onsetPeak = quietTime = 0.0f;
    fallingPeak = 0.0f;
    falling = false;
    endedSinceAttack = true;
    fastMeanSquare = slowMeanSquare = edgeMeanSquare = edgeSlowMeanSquare = 0.0f;
    jumpExcess = clickExcess = -1.0f;
    previousInput = {};
    zeroRun = 0;
    timeSinceOnset = 1e9f;
    peakAfterAttack = 0.0f;
}

AttackDetector::Cues AttackDetector::tick (float gate, float dt, bool pitchHeard)
{
    Cues cues;
    cues.level = std::sqrt (fastMeanSquare);
    if (bridging())
    {
        // Nothing is judged and no time passes while a dropout is bridged; a jump or a
        // click heard just before it is judged at the first tick after it.
        cues.sinceOnset = timeSinceOnset;
        return cues;
    }
    background.update (fastMeanSquare, pitchHeard && ! endedSinceAttack);
    const bool intoBackground = fellToBackground (dt);
    cues.muted = updateMutePeak (cues.level, gate, dt) || intoBackground;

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
    endedSinceAttack = ! cues.attack && (endedSinceAttack || cues.muted || cues.quiet);
    return cues;
}

// Holds the peak of the fast level, falling 40 dB per second. True on a mute: the fast
// level has dropped more than 24 dB below a held peak that was above the gate.
bool AttackDetector::updateMutePeak (float level, float gate, float dt)
{
    const float held = std::max (mutePeak * std::pow (10.0f, -40.0f * dt / 20.0f), level);
    const bool muted = gate < held && level < muteDrop * held;
    mutePeak = muted ? level : held;
    fallingPeak = std::max (fallingPeak * std::pow (10.0f, -fallingPeakDecayDb * dt / 20.0f), level);
    falling = level < fallingDrop * fallingPeak;
    return muted;
}

// Holds the peak of the steady level, falling 40 dB per second. True when it has fallen
// from more than 8 dB over the background to within 3 dB of it: faster than a string
// decays, and into the noise rather than only towards it.
bool AttackDetector::fellToBackground (float dt)
{
    const float steady = background.steadyMeanSquare();
    const float held = std::max (steadyPeak * std::pow (10.0f, -40.0f * dt / 10.0f), steady);
    const float floor = background.meanSquare();
    const bool fell = held > overBackground * floor && steady < nearBackground * floor;
    steadyPeak = fell ? steady : held;
    return fell;
}

// The jump and the click are judged sample by sample and start afresh here.
bool AttackDetector::isAttack (float level, float gate, float previousPeak, float sinceOnset)
{
    const bool jumpOrClick = jumpExcess > 0.0f || clickExcess > 0.0f;
    jumpExcess = clickExcess = -1.0f;
    return level > 0.5f * previousPeak && level > gate && jumpOrClick && sinceOnset > minAttackSpacing;
}

} // namespace fb
