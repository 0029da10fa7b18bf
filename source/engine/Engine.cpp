#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace fb
{

namespace
{
constexpr float muteFadeRate = 999.99994f; // 60 dB in 60 ms
constexpr float giveUpTime = 4.0f;         // an attack whose pitch never settles starts nothing
constexpr float highestAutoPartialHz = 2500.0f;
constexpr float maxVoiceLevel = 0.5f;
constexpr float heardOverBackground = 100.0f; // the strings stand 20 dB over hum and hiss: their pitch is read

float sanitise (float x)
{
    // A single NaN or Inf from the host would otherwise stick in the followers and filters.
    return std::isfinite (x) ? x : 0.0f;
}

// A release over `seconds`: 60 dB in that time, never faster than in 20 ms.
float fadeRateOver (float seconds)
{
    return 60.0f / std::max (seconds, 0.02f);
}
} // namespace

void Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    tracker.prepare (newSampleRate);
    voices.prepare (newSampleRate);
    strings.prepare (newSampleRate);
    detector.prepare (newSampleRate, controlPeriod);
    reset();
}

void Engine::reset()
{
    tracker.reset();
    voices.reset();
    strings.reset();
    detector.reset();
    acceptor.reset();
    status = EngineStatus::Ready;
    stringsEnded = 0;
    controlCounter = 0;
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
            detector.listen (x[i]);
            if (detector.bridging())
                continue; // a dropout: the pitch goes on from where it was before it
            voices.push (x[i]);
            if (tracker.push (x[i]))
                acceptor.take (heardNote(), tracker.clarity, detector.fastLevelSquared(), readsAChordsRoot());
        }

        std::fill_n (output + start, length, 0.0f);
        strings.process (x, output + start, length);
        start += length;
    }
}

EngineReport Engine::report() const
{
    EngineReport r;
    r.status = status;
    r.stringPitchHz = acceptor.acceptedHz();
    r.currentString = voices.current().string();
    r.lastHarmonic = voices.lastHarmonic();
    r.voicesStarted = voices.voicesStarted();
    r.voicesEnded = stringsEnded;
    for (int i = 0; i < StringPool::size; ++i)
    {
        const FeedbackString& s = strings[i];
        r.strings[static_cast<size_t> (i)] = { s.state, s.harmonic, s.fundamentalHz, s.heardLevel() };
    }
    return r;
}

void Engine::controlTick (const Settings& settings)
{
    const float dt = static_cast<float> (controlPeriod / sampleRate);
    const float gate = std::pow (10.0f, settings.gateDb / 20.0f);
    const AttackDetector::Cues cues = detector.tick (gate, dt, notePitched());

    followSwitch (settings);
    const bool held = isHeld (settings);

    if (cues.attack)
    {
        acceptor.restart();
        if (! held && settings.active)
            voices.attack (strings);
    }

    if (cues.muted && ! held)
    {
        if (voices.current().sounding() || voices.current().armed())
            voices.releaseAll (strings, muteFadeRate);
        // A mute stops the strings by hand: feedback already fading more slowly (the note
        // ended under the gate just before the mute was heard) fades as fast from here.
        strings.hastenReleases (muteFadeRate);
        disarm();
    }

    endNote (settings, cues, gate, held);
    maybeStart (settings, cues.sinceOnset);
    if (voices.current().armed() && cues.sinceOnset > giveUpTime)
        voices.current().disarm();
    if (! held)
        followPitch (dt);
    voices.maybeFlip (strings, settings);
    voices.advance (dt);

    stringsEnded += static_cast<std::uint32_t> (strings.control (settings));
    Voice& voice = voices.current();
    if (voice.sounding() && strings[voice.string()].state == StringState::Idle)
        voice.leave();
    status = currentStatus (held);
}

void Engine::followSwitch (const Settings& settings)
{
    if (! settings.active)
    {
        if (prevActive) // just switched off: 60 dB over half the release time, at least 60 ms
            voices.releaseAll (strings, fadeRateOver (std::max (0.5f * settings.releaseMs, 60.0f) * 0.001f));
        voices.current().disarm();
    }
    prevActive = settings.active;
}

bool Engine::isHeld (const Settings& settings) const
{
    const Voice& voice = voices.current();
    if (! settings.hold || ! voice.sounding())
        return false;
    const StringState state = strings[voice.string()].state;
    return state == StringState::Swell || state == StringState::Sustain;
}

// Sustain mode 0 ends the voice when the string falls below the gate; any mode ends it
// after half a second more than 20 dB below the gate.
void Engine::endNote (const Settings& settings, const AttackDetector::Cues& cues, float gate, bool held)
{
    if (held || ! ((settings.sustainMode == 0 && cues.level < gate) || cues.quiet))
        return;
    if (voices.current().sounding())
        voices.releaseAll (strings, fadeRateOver (settings.releaseMs * 0.001f));
    disarm();
}

void Engine::disarm()
{
    if (voices.current().disarm())
        detector.allowNextAttack();
}

void Engine::maybeStart (const Settings& settings, float sinceOnset)
{
    if (! (voices.current().armed() && settings.active && sinceOnset * 1000.0f >= settings.onsetMs && notePitched()))
        return;
    voices.current().disarm();
    voices.start (strings, acceptor.acceptedHz(), choosePartial (settings),
                  std::min (detector.attackLevel() * settings.strength, maxVoiceLevel), settings.swellMs, settings);
}

// The note the tracker's latest estimate stands for: while a voice waits for its note,
// the common period of two strings struck together stands for the lower of them. (Once
// the voice sounds, an estimate that far under it is not followed anyway.)
float Engine::heardNote() const
{
    const int lower = voices.current().armed() ? tracker.lowerNoteOfTwo() : 0;
    return lower > 0 ? static_cast<float> (lower) * tracker.rawPitchHz : tracker.rawPitchHz;
}

// While a voice waits for its note, an estimate less clear than a note alone, as a
// chord's are, may read its root: a string plays it when the frame carries its fundamental.
bool Engine::readsAChordsRoot() const
{
    const float clarity = tracker.clarity;
    return clarity >= PitchAcceptor::chordClarity && clarity < PitchAcceptor::minClarity && voices.current().armed()
           && tracker.carriesItsFundamental();
}

// A pitch was accepted since the latest attack, and it is not one that hum or buzz reads
// as: hum switching on is heard as an attack, but it is no note to grow feedback from.
bool Engine::notePitched() const
{
    return acceptor.hasPitch() && ! NoiseFloor::mayBeHum (acceptor.acceptedHz());
}

void Engine::followPitch (float dt)
{
    Voice& voice = voices.current();
    if (! voice.sounding())
    {
        voice.rest();
        return;
    }
    const bool trackerSteady = acceptor.steady() && tracker.clarity > PitchAcceptor::minClarity;
    voice.follow (dt, trackerSteady ? tracker.rawPitchHz : 0.0f, detector.clearOf (heardOverBackground) && ! detector.fallingFast(), strings[voice.string()]);
}

// The partial whose frequency lies closest to the sweet spot on a log scale, among those
// up to 2500 Hz (the fundamental always counts); the lower one on a tie.
int Engine::choosePartial (const Settings& settings) const
{
    if (settings.harmonic >= 1)
        return settings.harmonic;
    const float pitch = acceptor.acceptedHz();
    int best = 1;
    float bestDistance = std::abs (std::log (pitch / settings.sweetHz));
    for (int j = 2; j <= 4; ++j)
    {
        const float partialHz = static_cast<float> (j) * pitch;
        if (partialHz > highestAutoPartialHz)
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

EngineStatus Engine::currentStatus (bool held) const
{
    const Voice& voice = voices.current();
    if (! voice.sounding())
    {
        if (voice.armed())
            return EngineStatus::WaitingForOnset;
        return strings.anySounding() ? EngineStatus::RingingOut : EngineStatus::Ready;
    }
    if (held)
        return EngineStatus::Held;
    if (voices.justFlipped())
        return EngineStatus::Flipping;
    const StringState state = strings[voice.string()].state;
    return state == StringState::Swell ? EngineStatus::Swelling : (state == StringState::Sustain ? EngineStatus::Sustaining : EngineStatus::RingingOut);
}

} // namespace fb
