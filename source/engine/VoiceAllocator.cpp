#include "VoiceAllocator.h"

#include "Xorshift.h"

#include <algorithm>

namespace fb
{

namespace
{
constexpr float attackFadeRate = 666.6666f; // 60 dB in 90 ms
constexpr float flipFadeRate = 171.42856f;  // 60 dB in 0.35 s
constexpr float flipDisplaySeconds = 0.6f;
constexpr float highestFlipHz = 3000.0f;    // a flip never takes the loop above this
} // namespace

void VoiceAllocator::prepare (double sampleRate)
{
    voice.prepare (sampleRate);
}

void VoiceAllocator::reset()
{
    voice.reset();
    rng = xorshiftSeed;
    started = 0;
    latestHarmonic = 0;
    flipDisplayTime = 0.0f;
}

void VoiceAllocator::attack (StringPool& pool)
{
    releaseAll (pool, attackFadeRate);
    voice.arm();
}

void VoiceAllocator::releaseAll (StringPool& pool, float dbPerSecond)
{
    pool.releaseAll (dbPerSecond);
    voice.leave();
}

void VoiceAllocator::start (StringPool& pool, float fundamentalHz, int harmonic, float level, float swellMs,
                            const Settings& settings)
{
    const int index = chooseString (pool);
    ++started;
    auto& string = pool[index];
    string.start (fundamentalHz, harmonic, level, swellMs, started);
    if (harmonic <= 3 && settings.flip > 0.001f)
        string.flipTime = (0.7f + 0.6f * xorshiftUnit (rng)) * (9.0f - 7.5f * settings.flip);
    latestHarmonic = harmonic;
    voice.sound (index, fundamentalHz);
}

// From the fundamental the voice flips to the octave or, less often, the twelfth; from
// the octave or the twelfth to the partial above.
void VoiceAllocator::maybeFlip (StringPool& pool, const Settings& settings)
{
    if (! voice.sounding() || ! settings.active)
        return;
    auto& current = pool[voice.string()];
    if (current.state != StringState::Sustain || current.flipTime <= 0.0f || current.sustainTime <= current.flipTime)
        return;
    const int h = current.harmonic;
    if (h > 3)
        return;
    int next = h + 1;
    if (h == 1)
        next = xorshiftUnit (rng) < 0.35f ? 3 : 2;
    if (static_cast<float> (next) * current.fundamentalHz < highestFlipHz)
    {
        current.release (flipFadeRate);
        start (pool, current.fundamentalHz, next, current.level, std::max (0.4f * settings.swellMs, 150.0f), settings);
        flipDisplayTime = flipDisplaySeconds;
    }
    else
    {
        current.flipTime = -1.0f;
    }
}

void VoiceAllocator::advance (float dt)
{
    flipDisplayTime = std::max (flipDisplayTime - dt, 0.0f);
}

// The first idle string; otherwise the quietest one that is not the current voice's.
int VoiceAllocator::chooseString (const StringPool& pool) const
{
    for (int i = 0; i < singleNoteStrings; ++i)
        if (pool[i].state == StringState::Idle)
            return i;
    int best = -1;
    float bestLevel = 0.0f;
    for (int i = 0; i < singleNoteStrings; ++i)
    {
        if (i == voice.string())
            continue;
        const float rms = pool[i].heardLevel();
        if (best < 0 || rms < bestLevel)
        {
            best = i;
            bestLevel = rms;
        }
    }
    return best;
}

} // namespace fb
