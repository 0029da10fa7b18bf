#include "Engine.h"

#include "StringBank.h"
#include "Xorshift.h"

#include <algorithm>
#include <cmath>

namespace fb
{

namespace
{
constexpr float minAttackSpacing = 0.08f;   // seconds between two attacks
constexpr float muteDrop = 0.063095726f;    // -24 dB below the held peak
constexpr float attackFadeRate = 666.6666f; // 60 dB in 90 ms
constexpr float muteFadeRate = 999.99994f;  // 60 dB in 60 ms
constexpr float flipFadeRate = 171.42856f;  // 60 dB in 0.35 s
constexpr float giveUpTime = 4.0f;          // an attack whose pitch never settles starts nothing
constexpr float flipDisplaySeconds = 0.6f;
constexpr float jumpRatio = 1.9f;           // an attack: the fast level 5.6 dB over the slow level
constexpr float clickRise = 16.0f;          // or a pick's click: the edge energy 12 dB over its slow mean

float sanitise (float x)
{
    // A single NaN or Inf from the host would otherwise stick in the followers and filters.
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

void Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    tracker.prepare (newSampleRate);
    follower.prepare (newSampleRate);
    for (auto& string : strings)
        string.prepare (newSampleRate);
    fastCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.004 * newSampleRate)));
    slowCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.06 * newSampleRate)));
    edgeCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.001 * newSampleRate)));
    reset();
}

void Engine::reset()
{
    tracker.reset();
    follower.stop();
    for (auto& string : strings)
        string.reset();
    mutePeak = 0.0f;
    fastMeanSquare = slowMeanSquare = edgeMeanSquare = edgeSlowMeanSquare = 0.0f;
    jumpExcess = clickExcess = -1.0f;
    previousInput = {};
    estimatesAgree = false;
    armed = false;
    stablePitchHz = 0.0f;
    stableCount = 0;
    controlCounter = 0;
    activeVoice = -1;
    lastHarmonic = 0;
    timeSinceOnset = 1e9f;
    attackLevel = 0.0f;
    prevActive = true;
}

void Engine::process (const float* input, float* output, int numSamples, const Settings& settings)
{
    // Between two control ticks the strings depend on nothing but the input, so each run
    // of samples up to the next tick is analysed first and then rendered by the sounding
    // strings side by side. The sum over the strings keeps their order, sample for sample.
    for (int start = 0; start < numSamples;)
    {
        if (controlCounter == 0)
            controlTick (settings);
        const int length = std::min (numSamples - start, controlPeriod - controlCounter);
        controlCounter = (controlCounter + length) % controlPeriod;

        float* const x = tickInput.data();
        for (int i = 0; i < length; ++i)
        {
            x[i] = sanitise (input[start + i]);
            listen (x[i]);
            follower.push (x[i]);
            if (tracker.push (x[i]))
                acceptPitch();
        }

        std::fill_n (output + start, length, 0.0f);
        StringBank::process (strings, x, output + start, length);
        start += length;
    }
}

// The level followers, and the peaks the next tick judges an attack by.
void Engine::listen (float x)
{
    fastMeanSquare += (x * x - fastMeanSquare) * fastCoef;
    slowMeanSquare += (x * x - slowMeanSquare) * slowCoef;
    jumpExcess = std::max (jumpExcess, fastMeanSquare - jumpRatio * jumpRatio * slowMeanSquare);

    // The second difference weighs the input by the square of its frequency: a pick's
    // broadband click stands out far above the partials of ringing strings.
    const float edge = x - 2.0f * previousInput[0] + previousInput[1];
    previousInput[1] = previousInput[0];
    previousInput[0] = x;
    edgeMeanSquare += (edge * edge - edgeMeanSquare) * edgeCoef;
    edgeSlowMeanSquare += (edge * edge - edgeSlowMeanSquare) * slowCoef;
    clickExcess = std::max (clickExcess, edgeMeanSquare - clickRise * edgeSlowMeanSquare);
}

void Engine::startVoice (float fundamentalHz, int harmonic, float level, float swellMs, const Settings& settings)
{
    const int index = chooseString();
    ++voiceCounter;
    auto& string = strings[static_cast<size_t> (index)];
    string.start (fundamentalHz, harmonic, level, swellMs, voiceCounter);
    if (harmonic <= 3 && settings.flip > 0.001f)
        string.flipTime = (0.7f + 0.6f * xorshiftUnit (rng)) * (9.0f - 7.5f * settings.flip);
    activeVoice = index;
    lastHarmonic = harmonic;
    trackedHz = fundamentalHz;
    follower.start (fundamentalHz);
}

void Engine::controlTick (const Settings& settings)
{
    const float dt = static_cast<float> (controlPeriod / sampleRate);
    const float gate = std::pow (10.0f, settings.gateDb / 20.0f);
    const float level = std::sqrt (fastMeanSquare);
    const bool muted = updateMutePeak (level, gate, dt);

    timeSinceOnset += dt;
    float sinceOnset = timeSinceOnset;
    const float previousPeak = onsetPeak;
    onsetPeak = std::max (previousPeak * std::pow (10.0f, -30.0f * dt / 20.0f), level);

    followSwitch (settings);
    const bool held = isHeld (settings);

    if (isAttack (level, gate, previousPeak, sinceOnset))
    {
        timeSinceOnset = 0.0f;
        attackLevel = level;
        pitchValid = false;
        stableCount = 0;
        if (! held && settings.active)
        {
            releaseAll (attackFadeRate);
            armed = true;
        }
        sinceOnset = 0.0f;
    }
    else if (sinceOnset < minAttackSpacing)
    {
        attackLevel = std::max (attackLevel, level);
    }

    if (muted && ! held)
    {
        if (activeVoice >= 0 || armed)
            releaseAll (muteFadeRate);
        disarm();
    }

    quietTime = level < 0.1f * gate ? quietTime + dt : 0.0f;
    endNote (settings, level, gate, held);
    maybeStart (settings, sinceOnset);
    if (armed && sinceOnset > giveUpTime)
        armed = false;
    if (! held)
        followPitch (dt);
    maybeFlip (settings);
    flipDisplayTime = std::max (flipDisplayTime - dt, 0.0f);

    for (auto& string : strings)
        string.control (settings);
    if (activeVoice >= 0 && strings[static_cast<size_t> (activeVoice)].state == Idle)
        activeVoice = -1;
    status = currentStatus (held);
}

// Holds the peak of the fast level, falling 40 dB per second. True on a mute: the fast
// level has dropped more than 24 dB below a held peak that was above the gate.
bool Engine::updateMutePeak (float level, float gate, float dt)
{
    const float held = std::max (mutePeak * std::pow (10.0f, -40.0f * dt / 20.0f), level);
    const bool muted = gate < held && level < muteDrop * held;
    mutePeak = muted ? level : held;
    return muted;
}

void Engine::followSwitch (const Settings& settings)
{
    if (! settings.active)
    {
        if (prevActive)  // just switched off: 60 dB over half the release time, at least 60 ms
            releaseAll (60.0f / std::max (std::max (0.5f * settings.releaseMs, 60.0f) * 0.001f, 0.02f));
        armed = false;
    }
    prevActive = settings.active;
}

bool Engine::isHeld (const Settings& settings) const
{
    if (! settings.hold || activeVoice < 0)
        return false;
    const int state = strings[static_cast<size_t> (activeVoice)].state;
    return state == Swell || state == Sustain;
}

// Sustain mode 0 ends the voice when the string falls below the gate; any mode ends it
// after half a second more than 20 dB below the gate.
void Engine::endNote (const Settings& settings, float level, float gate, bool held)
{
    if (held || ! ((settings.sustainMode == 0 && level < gate) || quietTime > 0.5f))
        return;
    if (activeVoice >= 0)
        releaseAll (60.0f / std::max (settings.releaseMs * 0.001f, 0.02f));
    disarm();
}

// An attack whose note ends before its voice began (pick or fret noise just before the
// real pick) must not keep the real pick from counting as the next attack.
void Engine::disarm()
{
    if (armed)
        timeSinceOnset = std::max (timeSinceOnset, minAttackSpacing);
    armed = false;
}

// Over the gate, not on the decay below a recent peak, at least 80 ms after the previous
// attack, and, at any sample since the last tick, either the fast level jumped more than
// 1.9 times over the slow level or the pick's click stood out of the edge energy. Both
// are judged sample by sample and start afresh here, so the decision does not depend on
// where the tick falls.
bool Engine::isAttack (float level, float gate, float previousPeak, float sinceOnset)
{
    const bool jumpOrClick = jumpExcess > 0.0f || clickExcess > 0.0f;
    jumpExcess = clickExcess = -1.0f;
    return level > 0.5f * previousPeak && level > gate && jumpOrClick && sinceOnset > minAttackSpacing;
}

void Engine::maybeStart (const Settings& settings, float sinceOnset)
{
    if (! (armed && settings.active && sinceOnset * 1000.0f >= settings.onsetMs && pitchValid && stablePitchHz > 0.0f))
        return;
    armed = false;
    startVoice (stablePitchHz, choosePartial (settings), std::min (attackLevel * settings.strength, 0.5f),
                settings.swellMs, settings);
}

// Moves the current voice with the string. The tracker's view comes first: the voice's
// tracked pitch glides to each estimate with a 25 ms time constant, but only to estimates
// within 0.55 .. 1.8 times it (not octave errors, not another note) that agree with the
// two before them (not a chord whose readings alternate between two of its notes). While
// the follower reads the string period by period and stays within 6 % of that, the voice
// takes its pitch from the follower instead, the pitch of half a partial's period ago: a
// loop on partial k sounds the mean of its tuning over its last trip, 1/k of a period.
// Otherwise the voice keeps the tracked pitch and the follower starts over there.
void Engine::followPitch (float dt)
{
    if (activeVoice < 0)
    {
        follower.stop();
        return;
    }
    if (stableCount >= 3 && estimatesAgree && tracker.clarity > 0.75f)
    {
        const float ratio = tracker.rawPitchHz / trackedHz;
        if (0.55f < ratio && ratio < 1.8f)
            trackedHz += (tracker.rawPitchHz - trackedHz) * (1.0f - std::exp (-dt / 0.025f));
    }
    auto& voice = strings[static_cast<size_t> (activeVoice)];
    if (follower.locked() && std::abs (follower.readingHz / trackedHz - 1.0f) < 0.06f)
    {
        const double period = sampleRate / follower.readingHz;
        voice.fundamentalHz = follower.pitchAhead (-0.5 * period / voice.harmonic);
        if (std::abs (follower.centreHz / voice.fundamentalHz - 1.0f) > 0.0005f)
            follower.retune (voice.fundamentalHz);
        return;
    }
    voice.fundamentalHz = trackedHz;
    if (follower.locked() || std::abs (follower.centreHz / trackedHz - 1.0f) > 0.01f)
        follower.start (trackedHz);
}

// After its flip time of sustain a voice on partial 1 to 3 moves up to the next partial
// (from the fundamental to the octave or, less often, the twelfth) on another string.
void Engine::maybeFlip (const Settings& settings)
{
    if (activeVoice < 0 || ! settings.active)
        return;
    auto& current = strings[static_cast<size_t> (activeVoice)];
    if (current.state != Sustain || current.flipTime <= 0.0f || current.sustainTime <= current.flipTime)
        return;
    const int h = current.harmonic;
    if (h > 3)
        return;
    int next = h + 1;
    if (h == 1)
        next = xorshiftUnit (rng) < 0.35f ? 3 : 2;
    if (static_cast<float> (next) * current.fundamentalHz < 3000.0f)
    {
        current.release (flipFadeRate);
        startVoice (current.fundamentalHz, next, current.level, std::max (0.4f * settings.swellMs, 150.0f), settings);
        flipDisplayTime = flipDisplaySeconds;
    }
    else
    {
        current.flipTime = -1.0f;
    }
}

int Engine::currentStatus (bool held) const
{
    if (activeVoice < 0)
    {
        if (armed)
            return WaitingForOnset;
        const bool sounding = std::any_of (strings.begin(), strings.end(),
                                           [] (const FeedbackString& s) { return s.state != Idle; });
        return sounding ? RingingOut : Ready;
    }
    if (held)
        return Held;
    if (flipDisplayTime > 0.0f)
        return Flipping;
    const int state = strings[static_cast<size_t> (activeVoice)].state;
    return state == Swell ? Swelling : (state == Sustain ? Sustaining : RingingOut);
}

// A pitch is accepted when three good estimates in a row lie within about 40 cents.
void Engine::acceptPitch()
{
    const float m = tracker.rawPitchHz;
    if (m <= 0.0f || tracker.clarity < 0.75f || fastMeanSquare <= 1e-7f)
    {
        stableCount = 0;
        estimatesAgree = false;
        return;
    }
    pitchHistory[static_cast<size_t> (stableCount % 3)] = m;
    ++stableCount;
    if (stableCount < 3)
        return;
    const float hi = std::max ({ pitchHistory[0], pitchHistory[1], pitchHistory[2] });
    const float lo = std::min ({ pitchHistory[0], pitchHistory[1], pitchHistory[2] });
    estimatesAgree = hi / lo <= 1.0234f;
    if (estimatesAgree)
    {
        stablePitchHz = pitchHistory[0] + pitchHistory[1] + pitchHistory[2] - hi - lo;
        pitchValid = true;
    }
}

void Engine::releaseAll (float dbPerSecond)
{
    for (auto& string : strings)
    {
        if (string.state != Idle)
            string.release (dbPerSecond);
    }
    activeVoice = -1;
}

// The partial whose frequency lies closest to the sweet spot on a log scale, among those
// up to 2500 Hz (the fundamental always counts); the lower one on a tie.
int Engine::choosePartial (const Settings& settings) const
{
    if (settings.harmonic >= 1)
        return settings.harmonic;
    const float pitch = stablePitchHz;
    int best = 1;
    float bestDistance = std::abs (std::log (pitch / settings.sweetHz));
    for (int j = 2; j <= 4; ++j)
    {
        const float partialHz = static_cast<float> (j) * pitch;
        if (partialHz > 2500.0f)
            break;
        const float distance = std::abs (std::log (partialHz / settings.sweetHz));
        if (distance < bestDistance)
        {
            best = j;
            bestDistance = distance;
        }
    }
    return best;
}

// The first idle string; otherwise the quietest one that is not the current voice.
int Engine::chooseString() const
{
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i].state == Idle)
            return static_cast<int> (i);
    int best = -1;
    float bestLevel = 0.0f;
    for (int i = 0; i < static_cast<int> (strings.size()); ++i)
    {
        if (i == activeVoice)
            continue;
        const float rms = strings[static_cast<size_t> (i)].heardLevel();
        if (best < 0 || rms < bestLevel)
        {
            best = i;
            bestLevel = rms;
        }
    }
    return best;
}

} // namespace fb
