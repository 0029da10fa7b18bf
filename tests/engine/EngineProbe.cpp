/*
 * Captures the state of an engine after a tick as a plain record and renders such a record as
 * text. recordTick combines the public report with per-string values read through the test access
 * classes, and describe prints them with enough digits to tell neighbouring values apart.
 */
#include "EngineProbe.h"

#include "EngineTestAccess.h"
#include "StringTestAccess.h"

#include <cstdio>

namespace test
{

TickRecord recordTick (const fb::Engine& engine, const float* output)
{
    TickRecord r {};
    const fb::EngineReport report = engine.report();
    r.status = static_cast<int> (report.status);
    r.activeVoice = report.currentString;
    r.lastHarmonic = report.lastHarmonic;
    r.stablePitchHz = report.stringPitchHz;
    for (size_t i = 0; i < r.strings.size(); ++i)
    {
        const auto& s = fb::EngineTestAccess::string (engine, static_cast<int> (i));
        r.strings[i] = { static_cast<int> (s.state), s.harmonic, s.fundamentalHz, fb::StringTestAccess::loopGain (s), fb::StringTestAccess::delaySamples (s),
                         s.level, s.heardLevel() };
    }
    // The record's array sets the length, so output must point to at least one full control period
    // of samples.
    std::copy (output, output + r.output.size(), r.output.begin());
    return r;
}

// Nine significant digits identify a float uniquely and seventeen a double, so differing numbers
// print differently. Of the output only the first and last samples are shown; records that differ
// only between them give the same text.
std::string TickRecord::describe() const
{
    char text[256];
    std::string line;
    std::snprintf (text, sizeof text, "status %d, voice %d, last partial %d, pitch %.9g Hz", status, activeVoice,
                   lastHarmonic, static_cast<double> (stablePitchHz));
    line += text;
    for (size_t i = 0; i < strings.size(); ++i)
    {
        const auto& s = strings[i];
        std::snprintf (text, sizeof text,
                       "; string %zu: state %d, partial %d, fundamental %.9g Hz, loop gain %.9g, delay %.17g, level %.9g, heard %.9g",
                       i, s.state, s.harmonic, static_cast<double> (s.fundamentalHz), static_cast<double> (s.loopGain),
                       s.delaySamples, static_cast<double> (s.level), static_cast<double> (s.heardLevel));
        line += text;
    }
    std::snprintf (text, sizeof text, "; output[0] %.9g, output[31] %.9g", static_cast<double> (output.front()),
                   static_cast<double> (output.back()));
    return line + text;
}

} // namespace test
