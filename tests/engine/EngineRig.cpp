/*
 * Drives an engine block by block from a sample source and logs what it shows after each block.
 * Both run and runUntil go through runBlock, and time is derived from the amount of input recorded
 * so far.
 */
#include "EngineRig.h"

#include <array>

namespace test
{

namespace
{
constexpr int blockSize = 32;
}

EngineRig::EngineRig (double rate, int partials) : sampleRate (rate), guitar (rate, partials)
{
    engine.prepare (rate);
}

void EngineRig::run (double seconds)
{
    runUntil (seconds, [] (const fb::Engine&) { return false; });
}

// The condition is tested only after a block, so one that already holds returns a block later.
// Whole blocks are run: 0.001 s is 48 samples but takes two blocks, 64 samples.
double EngineRig::runUntil (double maxSeconds, const std::function<bool (const fb::Engine&)>& done)
{
    const double end = now() + maxSeconds;
    while (now() < end)
    {
        runBlock();
        if (done (engine))
            return now();
    }
    return -1.0;
}

void EngineRig::runBlock()
{
    std::array<float, blockSize> in {}, out {};
    for (auto& x : in)
        x = source();
    engine.process (in.data(), out.data(), blockSize, settings);
    input.insert (input.end(), in.begin(), in.end());
    output.insert (output.end(), out.begin(), out.end());

    const fb::EngineReport report = engine.report();
    const int v = report.currentString;
    const auto* current = v >= 0 ? &fb::EngineTestAccess::string (engine, v) : nullptr;
    // The input was appended above, so now() is the end of this block; the first snapshot is
    // stamped 32 samples in, not zero.
    log.push_back ({ now(), report.status, v, report.lastHarmonic, current ? current->state : fb::StringState::Idle,
                     current ? current->fundamentalHz : 0.0f });
}

double EngineRig::firstTime (const std::function<bool (const Snapshot&)>& pred, double from) const
{
    for (const auto& s : log)
        if (s.time >= from && pred (s))
            return s.time;
    return -1.0;
}

} // namespace test
