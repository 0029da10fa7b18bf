#pragma once

// One 20 ms record of the feedback history, written by the audio thread and drained
// by the editor's display.
struct HistoryPoint
{
    float inputDb = -100.0f;    // peak of the engine's mono input, dBFS, floored at -100
    float feedbackDb = -100.0f; // peak of the feedback alone, dBFS, floored at -100
    int state = 0;              // fb::EngineStatus when the record was made
    int harmonic = 0;           // partial of the current (or most recent) voice, 0 before any
};

static_assert (sizeof (HistoryPoint) == 16, "history records are 16 bytes");
