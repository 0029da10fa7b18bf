#pragma once

#include "Engine.h"
#include "EngineTestAccess.h"
#include "TestSignals.h"

#include <functional>
#include <vector>

namespace test
{

// What the engine showed after one 32-sample block (one control tick).
struct Snapshot
{
    double time;
    fb::EngineStatus status;
    int activeVoice;
    int lastHarmonic;
    fb::StringState voiceState; // state of the current voice's string, Idle without one
    float voiceFundamentalHz;
};

// An engine fed by a plucked string, run in blocks of one control period so that every
// snapshot shows the result of exactly one tick. Keeps the whole input and output.
class EngineRig
{
public:
    explicit EngineRig (double sampleRate = 48000.0, int partials = 6);
    EngineRig (const EngineRig&) = delete; // the source reads this rig's own guitar
    EngineRig& operator= (const EngineRig&) = delete;

    void run (double seconds);
    // Runs until `done` holds after a block or `maxSeconds` have passed; the time, or -1.
    double runUntil (double maxSeconds, const std::function<bool (const fb::Engine&)>& done);

    double now() const { return static_cast<double> (input.size()) / sampleRate; }
    // First snapshot time at or after `from` where `pred` holds, or -1.
    double firstTime (const std::function<bool (const Snapshot&)>& pred, double from = 0.0) const;
    const fb::FeedbackString& voice() const { return fb::EngineTestAccess::string (engine, engine.report().currentString); }

    double sampleRate;
    fb::Engine engine;
    fb::Settings settings;
    PluckedString guitar;
    // Where the input comes from: the guitar string unless a test plays several.
    std::function<float()> source = [this] { return guitar.next(); };
    std::vector<float> input;
    std::vector<float> output;
    std::vector<Snapshot> log;

private:
    void runBlock();
};

} // namespace test
