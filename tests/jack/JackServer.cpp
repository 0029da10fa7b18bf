/*
 * Runs a jackd process and finds out whether it is usable by joining it, not by reading its log.
 * The constructor launches the process, then opens and closes probe clients until one gets in, the
 * process ends or ten seconds are over; a failure is not thrown but leaves isReady() false. The
 * same name goes to jackd's command line, to the probes and into the environment for other
 * programs, so all of them meet on one server.
 */
#include "JackServer.h"

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>
#include <unistd.h>

namespace
{
std::string uniqueServerName()
{
    std::random_device random;
    return "glutwerk-test-" + std::to_string (getpid()) + "-" + std::to_string (random() % 1000000);
}

bool takesClients (const std::string& serverName)
{
    jack_status_t status {};
    // JackNoStartServer keeps libjack from starting a server by itself, which could let the probe
    // succeed although the launched one failed.
    auto* client = jack_client_open ("glutwerk-probe", static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                                     &status, serverName.c_str());
    if (client == nullptr)
        return false;
    jack_client_close (client);
    return true;
}
} // namespace

JackServer::JackServer (const std::string& logFile) : JackServer (logFile, uniqueServerName()) {}

JackServer::JackServer (const std::string& logFile, const std::string& name)
    : serverName (name)
{
    // Synchronous mode: the server waits for every client in each cycle, so a busy
    // machine slows the graph down instead of dropping a client's samples. No real-time
    // scheduling, which a test machine may not grant.
    process = std::make_unique<LaunchedApp> (GLUTWERK_JACKD, std::map<std::string, std::string> { { "JACK_NO_AUDIO_RESERVATION", "1" } },
                                             logFile,
                                             std::vector<std::string> { "--name", serverName, "--sync", "--no-realtime",
                                                                        "-d", "dummy", "--rate", std::to_string (sampleRate),
                                                                        "--period", "1024" });
    if (! process->started())
        return;

    // Probes fail until the server is up; these process-wide handlers drop libjack's messages
    // about that and stay installed afterwards.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! ready && process->isRunning() && std::chrono::steady_clock::now() < deadline)
    {
        ready = takesClients (serverName);
        if (! ready)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

JackServer::~JackServer()
{
    if (process == nullptr || ! process->isRunning())
        return;

    process->sendSignal (SIGTERM);
    process->waitForExit (5.0);
}

std::map<std::string, std::string> JackServer::clientEnvironment() const
{
    return { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_AUDIO_RESERVATION", "1" } };
}
