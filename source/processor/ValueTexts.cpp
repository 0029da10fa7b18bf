#include "ValueTexts.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace ValueTexts
{
namespace
{
// Rounds to the nearest integer with exact halves going to the even one.
juce::String wholeNumber (float value)
{
    return juce::String (static_cast<long long> (std::nearbyint (static_cast<double> (value))));
}

// Fixed notation in the classic locale, whatever locale the host has set.
juce::String withDecimals (double value, int decimals)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << std::fixed << std::setprecision (decimals) << value;
    return juce::String (stream.str());
}

// The number the text starts with. Text that is not a number reads as 0, "nan" too: a
// value box must never hand a parameter something that is not a number.
float leadingNumber (const juce::String& text)
{
    const auto value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}
} // namespace

juce::String hzText (float value, int)
{
    return wholeNumber (value) + " Hz";
}

juce::String msText (float value, int)
{
    if (value >= 999.5f)
        return withDecimals (static_cast<double> (value / 1000.0f), 2) + " s";
    return wholeNumber (value) + " ms";
}

juce::String percentText (float value, int)
{
    return wholeNumber (value) + " %";
}

juce::String dbText (float value, int)
{
    if (std::abs (value) < 0.05f)
        return "0.0 dB";
    return juce::String (value > 0.0f ? "+" : "") + withDecimals (static_cast<double> (value), 1) + " dB";
}

float msValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto unit = trimmed.trimCharactersAtStart ("+-0123456789.eE ").trim().toLowerCase();
    const auto number = leadingNumber (trimmed);
    return unit == "s" ? number * 1000.0f : number;
}

float plainValue (const juce::String& text)
{
    return leadingNumber (text.trim());
}
} // namespace ValueTexts
