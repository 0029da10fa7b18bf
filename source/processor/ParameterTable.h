#pragma once

#include "Presets.h"
#include "Settings.h"

#include <array>
#include <cstddef>
#include <string_view>

// Every parameter of the plug-in, in one table: its ID, its German name, its range,
// default and unit, its choices, which field of a factory preset sets it, and how it
// reaches the engine's settings. The plug-in's parameter layout, its programs, its saved
// state, its audio callback and the tests all read this table.
//
// The order is the hosts' parameter order, part of the plug-in's outside interface:
// host automation and saved projects refer to it, so a new parameter goes at the end.
namespace parameters
{
enum class Kind
{
    Switch, // off or on
    Choice, // one of its choices, by index
    Number  // a float in its unit
};

enum class Unit
{
    None,
    Hz,
    Ms,
    Percent,
    Db
};

struct Parameter
{
    const char* id;
    const char* name;              // UTF-8
    Kind kind;
    Unit unit;
    float min, max;
    float step;                    // 0 for none
    float centre;                  // the value at the middle of a control's travel; 0 for a linear travel
    float defaultValue;
    std::array<const char*, 5> choices; // UTF-8; unused entries null
    float Preset::* presetField;   // the factory presets' value, or null for one they leave alone
    void (*toSettings) (fb::Settings&, float value); // null for one the engine does not hear

    int numChoices() const;
};

extern const std::array<Parameter, 15> table;

constexpr std::size_t count = 15;

// The table index of the parameter with this ID; count if there is none.
std::size_t indexOf (std::string_view id);

// The engine's settings for a set of values in table order.
fb::Settings settingsFrom (const std::array<float, count>& values);

// The values of a factory preset in table order, with the defaults for what it leaves alone.
std::array<float, count> presetValues (const Preset& preset);
} // namespace parameters
