#pragma once

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

// A program started by a test with a chosen environment, so that it sees a temporary
// home folder and the test's display instead of the user's. Its output goes to a log
// file, shown when the test fails. The destructor kills it if it is still running.
class LaunchedApp
{
public:
    LaunchedApp (const std::string& program, const std::map<std::string, std::string>& environment,
                 const std::string& logFile, const std::vector<std::string>& arguments = {});
    ~LaunchedApp();

    bool started() const { return pid > 0; }
    long processId() const { return static_cast<long> (pid); }
    bool isRunning();
    void sendSignal (int signal) const;

    // Waits up to `seconds` for the program to end; returns its exit code, or -1 if it
    // is still running, or 128 + the signal that ended it.
    int waitForExit (double seconds);

    std::string log() const;

private:
    pid_t pid = -1;
    int exitCode = -1;
    std::string logFile;
};
