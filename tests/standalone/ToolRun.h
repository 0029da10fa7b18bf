#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

// A command-line tool run by a test as a user runs it: a separate process, judged by
// its exit code, what it prints (standard output and error apart) and the files it
// leaves.
struct ToolRun
{
    int exitCode;             // 128 + the signal for a process ended by one
    juce::String output;      // standard output, then standard error
    juce::String standardOutput;
    juce::String standardError;
};

// Starts `program` with `arguments`, its standard output and error going to the files
// "stdout" and "stderr" in `logs`; returns its process id, or -1.
pid_t startTool (const char* program, const juce::StringArray& arguments, const juce::File& logs);

// Waits for the process to end: its exit code, or 128 + the signal that ended it.
int waitForExit (pid_t process);

// Runs `program` to its end.
ToolRun runTool (const char* program, const juce::StringArray& arguments, const juce::File& logs);
