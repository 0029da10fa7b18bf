/*
 * Notes a termination signal in an atomic for the program to poll, so that it can end later by
 * that same signal.
 */
#include "Interruption.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace
{
std::atomic<int> received { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler may touch lock-free atomics only");

const int handledSignals[] = { SIGINT, SIGTERM, SIGHUP };

void takeNote (int signal)
{
    received.store (signal);
}
} // namespace

void Interruption::install()
{
    for (const auto signal : handledSignals)
        std::signal (signal, takeNote);
}

bool Interruption::requested()
{
    return received.load() != 0;
}

void Interruption::endProcess()
{
    const auto signal = received.load();
    // With the default action back, raise ends the process as the signal itself would have.
    std::signal (signal, SIG_DFL);
    std::raise (signal);
    std::_Exit (128 + signal); // only if the signal was blocked
}
