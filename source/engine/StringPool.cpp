/*
 * Passes each request on to the strings one by one, telling sounding from silent ones by their
 * state.
 */
#include "StringPool.h"

#include <algorithm>

namespace fb
{

bool StringPool::anySounding() const
{
    return std::any_of (strings.begin(), strings.end(), [] (const FeedbackString& s) { return s.state != StringState::Idle; });
}

void StringPool::releaseAll (float dbPerSecond)
{
    for (auto& string : strings)
    {
        if (string.state != StringState::Idle)
            string.release (dbPerSecond);
    }
}

void StringPool::hastenReleases (float dbPerSecond)
{
    for (auto& string : strings)
        string.fadeAtLeast (dbPerSecond);
}

int StringPool::control (const Settings& settings)
{
    int ended = 0;
    for (auto& string : strings)
    {
        // Taken before the control step, so a string that was already Idle is not counted: one
        // ending beside two Idle ones gives 1.
        const bool sounding = string.state != StringState::Idle;
        string.control (settings);
        ended += sounding && string.state == StringState::Idle;
    }
    return ended;
}

} // namespace fb
