#pragma once

#include "LaunchedApp.h"

#include <map>
#include <memory>
#include <string>

// A private JACK server for one test: Debian's jackd with its dummy driver (no sound
// card), under a name of its own, so that no other server's clients reach it. Clients
// of the same name on two servers still clash (see CMakeLists.txt), so the tests that
// use one take turns. The destructor stops it.
class JackServer
{
public:
    static constexpr int sampleRate = 48000;

    explicit JackServer (const std::string& logFile);
    // A server under the name of one that was stopped, as after a restart.
    JackServer (const std::string& logFile, const std::string& name);
    ~JackServer();

    // True once the server takes clients.
    bool isReady() const { return ready; }
    const std::string& name() const { return serverName; }
    std::string log() const { return process != nullptr ? process->log() : std::string(); }

    // What a program needs in its environment to join this server.
    std::map<std::string, std::string> clientEnvironment() const;

private:
    std::string serverName;
    std::unique_ptr<LaunchedApp> process;
    bool ready = false;
};
