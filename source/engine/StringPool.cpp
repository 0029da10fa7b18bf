#include "StringPool.h"

#include <algorithm>

namespace fb
{

bool StringPool::anySounding() const
{
    return std::any_of (strings.begin(), strings.end(), [] (const FeedbackString& s) { return s.state != Idle; });
}

void StringPool::releaseAll (float dbPerSecond)
{
    for (auto& string : strings)
    {
        if (string.state != Idle)
            string.release (dbPerSecond);
    }
}

int StringPool::control (const Settings& settings)
{
    int ended = 0;
    for (auto& string : strings)
    {
        const bool sounding = string.state != Idle;
        string.control (settings);
        ended += sounding && string.state == Idle;
    }
    return ended;
}

} // namespace fb
