/*
 * Runs a program as a child process with its output sent to two files. runTool reads them after
 * the process has ended, so the text is complete. Each start truncates them, so overlapping runs
 * need separate folders.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

pid_t startTool (const char* program, const juce::StringArray& arguments, const juce::File& logs)
{
    std::vector<std::string> words { program };
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    std::vector<char*> argv;
    // The pointers lead into the strings, so they are taken after the last push_back: a growing
    // vector would move the strings.
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    const auto standardOutput = logs.getChildFile ("stdout").getFullPathName();
    const auto standardError = logs.getChildFile ("stderr").getFullPathName();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, standardOutput.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, standardError.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn (&pid, program, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

int waitForExit (pid_t process)
{
    int status = 0;
    // waitpid takes 0 and negative ids as groups of children, so a failed start (-1) is stopped
    // here.
    if (process <= 0 || waitpid (process, &status, 0) != process)
        return -1;
    // A process ended by SIGKILL (9) gives 137.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

ToolRun runTool (const char* program, const juce::StringArray& arguments, const juce::File& logs)
{
    const auto exitCode = waitForExit (startTool (program, arguments, logs));
    const auto out = logs.getChildFile ("stdout").loadFileAsString();
    const auto err = logs.getChildFile ("stderr").loadFileAsString();
    return { exitCode, out + err, out, err };
}
