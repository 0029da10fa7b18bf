#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

// Shows how far a render has got on standard error: on a terminal a bar with the
// percentage and the estimated time left, redrawn in place at most ten times a
// second; otherwise (a log, a pipe) one plain line for every tenth of the work. With
// no stream it shows nothing.
class ProgressReport
{
public:
    explicit ProgressReport (std::FILE* stream);

    void update (double fraction);
    void finish();

    // Ends a bar that a failed render leaves half drawn, so that its message starts on
    // a line of its own.
    void abandon();

private:
    void drawBar (double fraction);

    std::FILE* stream;
    bool onTerminal;
    double startMs;
    double lastDrawMs = -1.0e9;
    int lastTenth = 0;
};
