#include "EditorFixture.h"

#include <cmath>

namespace
{
class EditorFrames : public EditorFixture
{
protected:
    EditorFrames() { openEditor(); }

    // Vertical blanks at `hz` for `seconds` from `startMs`, each late by up to `jitterMs`;
    // returns how many of them carried a frame. Before each blank the processor publishes
    // a record, which a frame takes in.
    int framesAmong (double hz, double jitterMs, double startMs, double seconds)
    {
        int frames = 0;
        const auto blanks = static_cast<int> (std::lround (hz * seconds));
        for (int i = 0; i < blanks; ++i)
        {
            {
                const auto scope = processor.historyFifo.write (1);
            } // published as the scope closes
            const auto lateMs = jitterMs * static_cast<double> ((i * 7919) % 13) / 12.0;
            Access::vBlank (*editor, startMs + 1000.0 * i / hz + lateMs);
            frames += processor.historyFifo.getNumReady() == 0 ? 1 : 0;
        }
        return frames;
    }
};
} // namespace

// The display and the meter take in the telemetry in frames on the window's vertical
// blank. Whatever the screen's refresh rate, and with the blanks' usual jitter, the
// frames come 30 times a second (or at every blank of a slower screen): fewer would move
// the curves in coarser steps and change the meter's timing, more would paint for
// nothing.
TEST_F (EditorFrames, ComeThirtyTimesASecondAtAnyRefreshRate)
{
    const struct { double hz, jitterMs; } screens[] = { { 24, 1 }, { 50, 1 }, { 60, 1.5 }, { 100, 1 }, { 144, 0.5 } };
    auto startMs = 10000.0;
    for (const auto& screen : screens)
    {
        const auto frames = framesAmong (screen.hz, screen.jitterMs, startMs, 4.0);
        EXPECT_NEAR (frames, 4.0 * std::min (screen.hz, 30.0), 1.0) << screen.hz << " Hz";
        startMs += 10000.0;
    }
}

// A window that was hidden gets no blanks; when they come again, the frames start from
// then on instead of catching up on the pause in a burst.
TEST_F (EditorFrames, AfterAPauseStartAgainWithoutCatchingUp)
{
    EXPECT_NEAR (framesAmong (100, 1, 10000.0, 1.0), 30, 1);
    EXPECT_NEAR (framesAmong (100, 1, 13000.0, 1.0), 30, 1);
    EXPECT_NEAR (framesAmong (100, 1, 14000.0, 0.1), 3, 1);
}
