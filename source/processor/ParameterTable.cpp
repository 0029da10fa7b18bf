/*
 * Holds one table row per plug-in parameter and derives the processor's work from it: the layout,
 * the engine settings and the preset values. The row order is the index order of every value
 * array, so moving a row moves the host's parameter index with it. On each block the processor
 * gathers the values in that order and settingsFrom passes each through its row's setter. A row
 * with a null setter never reaches the engine: the processor applies "dry" and "output" itself, as
 * smoothed gains.
 */
#include "ParameterTable.h"

#include <algorithm>

namespace parameters
{

namespace
{
constexpr std::array<const char*, 5> noChoices {};

// A switch is on only above 0.5; exactly 0.5 counts as off.
void active (fb::Settings& s, float v) { s.active = v > 0.5f; }
void hold (fb::Settings& s, float v) { s.hold = v > 0.5f; }
// The cast drops any fraction before the clamp, so 2.9 selects 2 and 7 ends at 4.
void harmonic (fb::Settings& s, float v) { s.harmonic = std::clamp (static_cast<int> (v), 0, 4); }
void sustain (fb::Settings& s, float v) { s.sustainMode = static_cast<int> (v) > 0 ? 1 : 0; }
void sweet (fb::Settings& s, float v) { s.sweetHz = v; }
void onset (fb::Settings& s, float v) { s.onsetMs = v; }
void swell (fb::Settings& s, float v) { s.swellMs = v; }
void release (fb::Settings& s, float v) { s.releaseMs = v; }
// Percent becomes a factor: the default 80 gives 0.8, and the top of the range, 200, gives 2.
void strength (fb::Settings& s, float v) { s.strength = v / 100.0f; }
void tone (fb::Settings& s, float v) { s.tone = v / 100.0f; }
void wobble (fb::Settings& s, float v) { s.wobble = v / 100.0f; }
void flip (fb::Settings& s, float v) { s.flip = v / 100.0f; }
void gate (fb::Settings& s, float v) { s.gateDb = v; }
} // namespace

// clang-format off
const std::array<Parameter, 15> table { {
    { "active",   "Feedback",    Kind::Switch, Unit::None,    0.0f,    1.0f,   1.0f,   0.0f,    1.0f, noChoices, nullptr,           active },
    { "hold",     "Halten",      Kind::Switch, Unit::None,    0.0f,    1.0f,   1.0f,   0.0f,    0.0f, noChoices, nullptr,           hold },
    { "harmonic", "Oberton",     Kind::Choice, Unit::None,    0.0f,    4.0f,   1.0f,   0.0f,    0.0f,
      { "Automatisch", "Grundton", "Oktave", "Duodezime (Quinte darüber)", "Doppeloktave" }, &Preset::harmonic, harmonic },
    { "sustain",  "Dauer",       Kind::Choice, Unit::None,    0.0f,    1.0f,   1.0f,   0.0f,    1.0f,
      { "Solange die Saite klingt", "Bis zum Abdämpfen" },                                &Preset::sustain,  sustain },
    { "sweet",    "Lage",        Kind::Number, Unit::Hz,    100.0f,  900.0f,   1.0f, 280.0f,  250.0f, noChoices, &Preset::sweet,    sweet },
    { "onset",    "Einsatz",     Kind::Number, Unit::Ms,      0.0f, 3000.0f,   1.0f, 500.0f,  400.0f, noChoices, &Preset::onset,    onset },
    { "swell",    "Anschwellen", Kind::Number, Unit::Ms,     50.0f, 6000.0f,   1.0f, 1000.0f, 1200.0f, noChoices, &Preset::swell,   swell },
    { "release",  "Ausklang",    Kind::Number, Unit::Ms,     20.0f, 4000.0f,   1.0f, 500.0f,  500.0f, noChoices, &Preset::release,  release },
    { "strength", "Stärke",      Kind::Number, Unit::Percent, 0.0f,  200.0f,   1.0f,   0.0f,   80.0f, noChoices, &Preset::strength, strength },
    { "tone",     "Klangfarbe",  Kind::Number, Unit::Percent, 0.0f,  100.0f,   1.0f,   0.0f,   40.0f, noChoices, &Preset::tone,     tone },
    { "wobble",   "Schwanken",   Kind::Number, Unit::Percent, 0.0f,  100.0f,   1.0f,   0.0f,   30.0f, noChoices, &Preset::wobble,   wobble },
    { "flip",     "Kippen",      Kind::Number, Unit::Percent, 0.0f,  100.0f,   1.0f,   0.0f,    0.0f, noChoices, &Preset::flip,     flip },
    { "gate",     "Schwelle",    Kind::Number, Unit::Db,    -80.0f,  -20.0f,   0.5f,   0.0f,  -50.0f, noChoices, nullptr,           gate },
    { "dry",      "Trocken",     Kind::Number, Unit::Percent, 0.0f,  100.0f,   1.0f,   0.0f,  100.0f, noChoices, nullptr,           nullptr },
    { "output",   "Ausgang",     Kind::Number, Unit::Db,    -24.0f,   12.0f,   0.1f,   0.0f,    0.0f, noChoices, nullptr,           nullptr },
} };
// clang-format on

int Parameter::numChoices() const
{
    // Unfilled slots are null, so "sustain" counts 2 of 5 and noChoices 0. The layout reads that
    // many entries from the front, so names must come first, without gaps.
    return static_cast<int> (std::count_if (choices.begin(), choices.end(), [] (const char* c) { return c != nullptr; }));
}

// Compares the text of the ids, case included: "dry" gives 13 and "output" 14.
std::size_t indexOf (std::string_view id)
{
    for (std::size_t i = 0; i < count; ++i)
        if (id == table[i].id)
            return i;
    // One past the last row means that no row has this id; it must not be used as an index.
    return count;
}

// Expects finite values in table order, since the setters cast some of them to int; the
// processor's rawValue has replaced anything else by the default.
fb::Settings settingsFrom (const std::array<float, count>& values)
{
    fb::Settings s;
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].toSettings != nullptr)
            table[i].toSettings (s, values[i]);
    return s;
}

// Rows without a preset field, such as "gate", yield their default here (-50), whereas
// setCurrentProgram leaves those parameters as they are.
std::array<float, count> presetValues (const Preset& preset)
{
    std::array<float, count> values {};
    for (std::size_t i = 0; i < count; ++i)
        values[i] = table[i].presetField != nullptr ? preset.*table[i].presetField : table[i].defaultValue;
    return values;
}

} // namespace parameters
