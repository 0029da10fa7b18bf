#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls `condition` every 20 ms until it holds (true) or `seconds` have passed (false).
inline bool waitFor (const std::function<bool()>& condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}
