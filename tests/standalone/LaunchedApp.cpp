/*
 * Spawns a child process with an adjusted environment and its output sent to a log file, then
 * follows it through one stored pid and exit code. The constructor sets the pid, and a pid of -1
 * makes signalling and waiting do nothing. waitForExit is the one place that reaps the child and
 * records its exit code; isRunning and the destructor rely on it.
 */
#include "LaunchedApp.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <thread>
#include <sys/wait.h>

extern char** environ;

namespace
{
// The parent's environment with the given variables replaced or added.
std::vector<std::string> mergedEnvironment (const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> result;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        // Compares whole names up to the first '=', so overriding HOME drops "HOME=/x" but keeps
        // "HOMEPAGE=y".
        if (overrides.count (variable.substr (0, variable.find ('='))) == 0)
            result.push_back (variable);
    }
    for (const auto& [name, value] : overrides)
        result.push_back (name + "=" + value);
    return result;
}
} // namespace

LaunchedApp::LaunchedApp (const std::string& program, const std::map<std::string, std::string>& environment,
                          const std::string& log, const std::vector<std::string>& arguments)
    : logFile (log)
{
    auto variables = mergedEnvironment (environment);
    std::vector<char*> envp;
    // envp and argv point into these strings, so neither vector may change before the spawn.
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    std::vector<std::string> words { program };
    words.insert (words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open, so that stderr joins the log rather than the parent's stdout.
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

LaunchedApp::~LaunchedApp()
{
    if (isRunning())
    {
        sendSignal (SIGKILL);
        waitForExit (5.0);
    }
}

bool LaunchedApp::isRunning()
{
    // -1 also comes back for a program that never started, hence the pid check.
    return waitForExit (0.0) == -1 && pid > 0;
}

void LaunchedApp::sendSignal (int signal) const
{
    if (pid > 0)
        kill (pid, signal);
}

int LaunchedApp::waitForExit (double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    // A child can be reaped once only, so later calls return the stored code.
    while (pid > 0 && exitCode == -1)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            // SIGKILL (9), for example, gives 137.
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            break;
        }
        // Checked after polling, so zero seconds still polls once without sleeping.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return exitCode;
}

std::string LaunchedApp::log() const
{
    std::ifstream stream (logFile);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}
