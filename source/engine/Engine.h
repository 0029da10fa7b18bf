#pragma once

#include "AttackDetector.h"
#include "ControlTick.h"
#include "EngineReport.h"
#include "PitchAcceptor.h"
#include "PitchTracker.h"
#include "Settings.h"
#include "StringPool.h"
#include "VoiceAllocator.h"

#include <array>

namespace fb
{

// Turns a mono guitar signal into the feedback signal alone (without the dry guitar).
//
// Per sample the engine feeds the attack detector, the voices' pitch followers and the
// pitch tracker (none of them within a dropout: from 1 ms of exact zeros up to 25 ms),
// and sums the sounding strings. Every decision is taken on a control
// tick every 32 samples, counted across blocks, so the output does not depend on how the
// host divides the audio. A tick, in this order:
//  1. the attack detector judges the samples since the last tick: attack, mute, quiet;
//  2. "Feedback" switched off releases every string; with "Halten" on, a growing or
//     holding voice ignores attacks, mutes and the end of its note;
//  3. an attack makes the pitch be accepted anew, releases whatever sounds and arms the
//     voice; a mute releases everything; the note's end (under the gate with
//     "Dauer" set so, or quiet for half a second) releases it over "Ausklang";
//  4. an armed voice starts once the onset time has passed and a pitch is accepted that
//     hum or buzz could not have given, on the partial nearest the sweet spot (or the
//     one chosen), and gives up after 4 s;
//  5. the sounding voice follows the string, and may flip to the next partial;
//  6. every string's level regulator runs, and the status is decided.
// Pitch estimates arrive between ticks, when the tracker completes an analysis.
class Engine
{
public:
    static constexpr int controlPeriod = controlTickSamples;

    // Sizes every buffer and computes every rate-dependent coefficient, then resets.
    void prepare (double newSampleRate);

    // Returns analysis and voices to idle, silencing every string at once: from here the
    // engine plays exactly as a freshly prepared one.
    void reset();

    // Reads numSamples input samples and writes the feedback alone; nothing for numSamples < 1.
    void process (const float* input, float* output, int numSamples, const Settings& settings);

    // What the engine is doing now.
    EngineReport report() const;

private:
    friend struct EngineTestAccess;

    void controlTick (const Settings& settings);
    void followSwitch (const Settings& settings);
    bool isHeld (const Settings& settings) const;
    void endNote (const Settings& settings, const AttackDetector::Cues& cues, float gate, bool held);
    void disarm();
    void maybeStart (const Settings& settings, float sinceOnset);
    bool notePitched() const;
    float heardNote() const;
    bool readsAChordsRoot() const;
    void followPitch (float dt);
    int choosePartial (const Settings& settings) const;
    EngineStatus currentStatus (bool held) const;

    double sampleRate = 48000.0;
    AttackDetector detector;
    PitchTracker tracker;
    PitchAcceptor acceptor;
    VoiceAllocator voices;
    StringPool strings;
    EngineStatus status = EngineStatus::Ready;
    std::uint32_t stringsEnded = 0;
    int controlCounter = 0;
    bool prevActive = true;
    std::array<float, controlPeriod> tickInput {}; // the sanitised input of one run between ticks
};

} // namespace fb
