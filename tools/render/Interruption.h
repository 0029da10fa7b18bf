#pragma once

// Ctrl-C (SIGINT), SIGTERM and SIGHUP during a render: the handler only takes note, the
// render stops at the end of its block and removes its unfinished files, and the
// process then ends by the same signal, as the shell expects of an interrupted command.
class Interruption
{
public:
    static void install();
    static bool requested();
    [[noreturn]] static void endProcess();
};
